/*
 * Turns a delivered bridge reply into unsigned evidence, refusing at the first field that
 * disagrees with the journaled swap record. The checks go from the fields echoed from the record,
 * through the output floor and the assigned vault, to the proof of the swap's rail, which is
 * delegated to the EVM settlement or the Cosmos delivery check. Values read on the way are kept
 * and moved into the evidence only once everything has passed.
 */
#include "app/bridge_delivery/delivery_reply.hpp"

#include <utility>

#include "app/bridge_delivery/cosmos_delivery.hpp"
#include "app/bridge_delivery/delivery_request.hpp"
#include "app/bridge_delivery/receipt_readers.hpp"
#include "app/bridge_delivery/receipt_texts.hpp"
#include "app/bridge_delivery/settlement_receipt.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_evidence.hpp"

namespace velk::bridge_delivery {
namespace {

// As require_reply_string_equal, but a different text gives "Bridge source authorization <key> mismatch".
Status<> require_authorization_equal(const Json& object, std::string_view key, std::string_view expected) {
  // An unreadable member keeps the reader's error; only a readable but different text gets the
  // message that names the key.
  auto text = require_reply_string(object, key);
  if (!text) return Err{std::move(text).error()};
  if (*text != expected) return err("Bridge source authorization " + std::string(key) + " mismatch");
  return ok_status;
}

// The reply's members that repeat the record, in the order they are checked.
Status<> check_common_fields(const Json& reply, const swap_journal::EvmVaultSwapRecord& record) {
  // The pairs come from the journal, so the set of echoed fields is defined there, and the first
  // one that differs decides the error.
  for (const auto& [key, expected] : swap_journal::delivery_reply_echo(record)) {
    if (auto s = require_reply_string_equal(reply, key, expected); !s) return s;
  }
  // The expected "source" follows from the record's rail, so a reply made for another kind of
  // delivery is refused.
  auto kind = delivery_kind_for_rail(record.binding.rail);
  if (!kind) return Err{std::move(kind).error()};
  if (auto s = require_reply_string_equal(reply, "source", *kind); !s) return s;
  // The request is sent with "broadcast" true, and the reply has to confirm it; a missing flag
  // counts as not executed.
  if (!is_json_true(json_member(reply, "broadcast_requested"))) return refuse(kNotExecutedBroadcast);
  return ok_status;
}

}  // namespace

// Compares the echoed authorization first, then copies the four vault fields, then checks them
// against the payment's recipient and the chain's fixed intake address. The proof is returned only
// as a whole; any failure gives an error instead of a partly filled value.
Result<AssignedVaultProof> verify_source_authorization(const Json& value, const swap_journal::EvmVaultSwapRecord& record) {
  if (!value.is_object()) return err(std::string(kSourceAuthorizationNotObject));
  const auto& b = record.binding;
  for (const auto& [key, expected] : swap_journal::delivery_authorization_echo(record)) {
    if (auto s = require_authorization_equal(value, key, expected); !s) return Err{std::move(s).error()};
  }
  if (!is_json_true(json_member(value, "authorization_verified"))) {
    return err(std::string(kSourceAuthorizationNotVerified));
  }
  AssignedVaultProof proof;
  // Each key is paired with a pointer to its field in `proof`, so the loop fills the struct
  // directly and `proof` must outlive it.
  const std::pair<std::string_view, std::string*> copied[] = {
      {"assigned_vault", &proof.assigned_vault},
      {"assigned_vault_account_ref", &proof.assigned_vault_account_ref},
      {"assigned_vault_intake", &proof.assigned_vault_intake},
      {"assigned_vault_query_block", &proof.assigned_vault_query_block},
  };
  for (const auto& [key, out] : copied) {
    auto text = require_reply_string(value, key);
    if (!text) return Err{std::move(text).error()};
    *out = std::move(*text);
  }
  std::string_view intake;
  // The chain id is compared as decimal text, so a form such as "0x1" counts as unsupported. A
  // chain added here also needs its own intake constant in the journal.
  if (b.chain_id == "1") {
    intake = swap_journal::swap::kChain1IntakeAddress;
  } else if (b.chain_id == "137") {
    intake = swap_journal::swap::kChain137IntakeAddress;
  } else {
    return err(std::string(kUnsupportedChain));
  }
  // The assigned vault must be the very address the payment was sent to. All of these are text
  // comparisons, so letter case matters. An intake of 42 characters is "0x" and 40 hex digits, the
  // length of an EVM address.
  if (proof.assigned_vault != b.tx_to || !is_lower_hex_id(proof.assigned_vault, 20, true) ||
      !is_lower_hex_id(proof.assigned_vault_account_ref, 32, true) || proof.assigned_vault_intake.size() != 42 ||
      proof.assigned_vault_intake != intake) {
    return err(std::string(kAssignedVaultMismatch));
  }
  // The block is parsed only to prove that it is a well-formed number other than zero; the proof
  // keeps the text as received.
  auto block = eth_rpc::parse_evm_quantity(proof.assigned_vault_query_block, "assigned vault query block");
  if (!block) return Err{std::move(block).error()};
  if (*block == 0) return err(std::string(kAssignedVaultMismatch));
  return proof;
}

// The order matters for the error a caller sees: common fields, denomination, floor, source
// authorization, then the rail's proof. `reply_text` and `reply` must come from the same response,
// because the checks read only the parsed value while the evidence stores the text.
Result<swap_journal::EvmVaultSwapDeliveryEvidence> verify_bridge_delivery(const settings::Settings& settings, const WallClock& clock,
                                                                     std::string reply_text, const Json& reply,
                                                                     const swap_journal::EvmVaultSwapRecord& record,
                                                                     std::string_view endpoint_path) {
  if (!reply.is_object()) return err(std::string(kReplyNotObject));
  if (auto s = check_common_fields(reply, record); !s) return Err{std::move(s).error()};
  const auto& b = record.binding;

  auto delivery_denom = require_reply_string(reply, "delivery_denom");
  if (!delivery_denom) return Err{std::move(delivery_denom).error()};
  // The denomination will be stored in the evidence, so its text is vetted before anything else
  // uses it.
  if (!is_safe_record_text(*delivery_denom)) return err(std::string(kUnsafeConcreteDenom));
  auto output_text = require_reply_string(reply, "output_base");
  if (!output_text) return Err{std::move(output_text).error()};
  // The amounts are compared as numbers because text order would mislead: "900" sorts after
  // "1000". The original text is kept for the evidence.
  auto output = receipt_decimal_text(parse_canonical_u128(*output_text, "output_base", true));
  if (!output) return Err{std::move(output).error()};
  // The floor comes from the record and not from the reply, so the bridge cannot lower it. An
  // output equal to the floor passes.
  auto floor = receipt_decimal_text(parse_canonical_u128(b.min_output_base, "authenticated min_output_base", true));
  if (!floor) return Err{std::move(floor).error()};
  if (*output < *floor) return err(std::string(kOutputBelowFloor));

  const Json* source_authorization = json_member(reply, "source_authorization");
  if (source_authorization == nullptr) return err(std::string(kOmittedSourceAuthorization));
  auto proof = verify_source_authorization(*source_authorization, record);
  if (!proof) return Err{std::move(proof).error()};

  // Starts out as a refusal, so a rail that neither branch takes ends in the unsupported-rail
  // error below. A new rail must set the reference and the proof kind together.
  Result<std::string> delivery_ref = err(std::string(kUnsupportedRail));
  std::string_view proof_kind;
  if (b.rail == "eth-pol" || b.rail == "pol-eth") {
    delivery_ref = verify_evm_settlement(reply, record);
    proof_kind = kSettlementProofKind;
  } else if (cosmos_delivery_rail(b.rail) != nullptr) {
    // The Cosmos check borrows the denomination as a view and compares it with the first
    // receipt's, so it has to run before the string is moved into the evidence.
    delivery_ref = verify_cosmos_delivery(reply, record, *delivery_denom);
    proof_kind = kCosmosDeliveryProofKind;
  }
  if (!delivery_ref) return Err{std::move(delivery_ref).error()};

  // What the record or the settings already fix is copied from there. Only the vault proof,
  // denomination, output, reference and raw response come from the reply.
  swap_journal::EvmVaultSwapDeliveryEvidence e;
  e.schema = swap_journal::swap::kDeliverySchema;
  e.verification = swap_journal::swap::kDeliveryVerification;
  e.bridge_origin = settings.bridge_origin;
  e.endpoint_path = endpoint_path;
  e.pay_tx = record.pay_tx;
  e.authorization_evidence_ref = record.authorization.evidence_ref;
  e.target_asset = b.target_asset;
  e.target_denom = b.target_denom;
  e.recipient = b.recipient;
  e.source_amount_base_units = b.source_amount_base_units;
  e.min_output_base = b.min_output_base;
  e.assigned_vault = std::move(proof->assigned_vault);
  e.assigned_vault_account_ref = std::move(proof->assigned_vault_account_ref);
  e.assigned_vault_intake = std::move(proof->assigned_vault_intake);
  e.assigned_vault_query_block = std::move(proof->assigned_vault_query_block);
  e.delivery_denom = std::move(*delivery_denom);
  e.output_base = std::move(*output_text);
  e.delivery_ref = std::move(*delivery_ref);
  e.proof_kind = proof_kind;
  e.bridge_response_json = std::move(reply_text);
  // The clock is read after every check has passed, so a refused reply never reads it.
  e.fetched_at_unix_ms = clock.unix_millis();
  return e;
}

}  // namespace velk::bridge_delivery
