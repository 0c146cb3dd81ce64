/*
 * Builds one swap's journal record in memory, so that a test can have a filled-in record without
 * reading a file. sample_record joins the smaller samples, and the status it is given decides
 * which later parts the record carries. The parts are tied together by shared values: hex64('1')
 * stands in the record, the authorization, the outcome and the delivery, and hex64('2') in both
 * the authorization and the delivery. A change to one of these has to be made in each part that
 * repeats it.
 */
#pragma once
// Records of the vault-swap journal for the tests: each field a distinct text, so that a field
// read into the wrong place shows.

#include <string>

#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::swap_journal::swap_test {

inline std::string hex64(char c) { return "0x" + std::string(64, c); }

inline EvmVaultSwapBinding sample_binding() {
  return {"1",  "7",          "0x" + std::string(40, 'a'), "1000000", "eth-cosmos", "route-eth-atom", "ATOM",
          "uatom", "cosmos1recipient", "990", std::string(swap::kPoolAddress), "0x" + std::string(40, 'b'),
          "account-0", "ueth"};
}

inline EvmVaultSwapStoredTx sample_tx() {
  return {"1", "7", "1000000000", "30000000000", "120000", "0x" + std::string(40, 'b'), "0", "0xf4c6d9e0" + std::string(192, '0')};
}

inline EvmVaultSwapAuthorization sample_authorization() {
  return {std::string(swap::kAuthorizationSchema), std::string(swap::kAuthorizationProofKind), hex64('1'), hex64('2'),
          sample_binding()};
}

inline EvmVaultSwapSourceOutcome sample_outcome(std::string word = "success") {
  return {std::string(swap::kSourceOutcomeSchema),
          std::string(swap::kSourceOutcomeVerification),
          "1",
          hex64('1'),
          std::move(word),
          "100",
          hex64('3'),
          "canonical_head_confirmations_v1",
          "111",
          12,
          1700000000123,
          hex64('4'),
          "0x" + std::string(40, 'a'),
          "0x" + std::string(130, '5')};
}

// With false, the three assigned_vault fields set inside the if keep their default state, so both
// shapes of a delivery can be tried.
inline EvmVaultSwapDeliveryEvidence sample_delivery(bool with_optional) {
  EvmVaultSwapDeliveryEvidence e;
  e.schema = swap::kDeliverySchema;
  e.verification = swap::kDeliveryVerification;
  e.bridge_origin = swap::kBridgeOrigin;
  e.endpoint_path = "/eth-vault-swap-to-cosmos";
  e.pay_tx = hex64('1');
  e.authorization_evidence_ref = hex64('2');
  e.target_asset = "ATOM";
  e.target_denom = "uatom";
  e.recipient = "cosmos1recipient";
  e.source_amount_base_units = "1000000";
  e.min_output_base = "990";
  e.assigned_vault = "0x" + std::string(40, 'b');
  if (with_optional) {
    e.assigned_vault_account_ref = hex64('6');
    e.assigned_vault_intake = std::string(swap::kChain1IntakeAddress);
    e.assigned_vault_query_block = "0x1f";
  }
  e.delivery_denom = "uatom";
  e.output_base = "995";
  e.delivery_ref = std::string(64, '7');
  e.proof_kind = "bridge_user_swap_delivery";
  // The text holds a real line break and backslash-quote pairs, so a writer that puts it inside
  // another JSON string has to escape quotes, backslashes and the newline to get the same text
  // back.
  e.bridge_response_json = "{\"ok\":true,\n\"note\":\"a \\\"quoted\\\" reply\"}";
  e.bridge_response_sha256 = hex64('8');
  e.fetched_at_unix_ms = 1700000000456;
  e.delivery_evidence_ref = hex64('9');
  e.native_signer = "0x" + std::string(40, 'a');
  e.native_signature = "0x" + std::string(130, 'c');
  return e;
}

inline EvmVaultSwapRecord sample_record(std::string_view status = swap::kStatusPrepared) {
  EvmVaultSwapRecord r;
  r.schema = swap::kRecordSchemaV3;
  r.status = status;
  r.created_at_unix_ms = 1700000000000;
  r.pay_tx = hex64('1');
  r.raw_tx = "0x02f8";
  r.raw_tx_sha256 = hex64('d');
  r.tx = sample_tx();
  r.binding = sample_binding();
  r.authorization = sample_authorization();
  // A prepared record has neither an outcome nor a delivery. A reverted one has a "reverted"
  // outcome alone, a delivered one a "success" outcome and a delivery with its optional fields,
  // and other statuses a "success" outcome alone.
  if (status != swap::kStatusPrepared) {
    r.source_outcome = sample_outcome(status == swap::kStatusSourceRevertedManual ? "reverted" : "success");
  }
  if (status == swap::kStatusDelivered) r.delivery = sample_delivery(true);
  return r;
}

}  // namespace velk::swap_journal::swap_test
