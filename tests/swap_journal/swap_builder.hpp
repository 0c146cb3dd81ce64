#pragma once
// Whole, consistent vault-swap records made with the journal tests' sealed vault: the payment is
// signed, its hash, digest and authorization derived, and the outcome and delivery signed, after
// each hook had its say. A hook that changes an input before a step leaves everything after it
// consistent; the record hook breaks the finished record without re-signing anything.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/common/bytes.hpp"
#include "base/hash/hash.hpp"
#include "base/json/json.hpp"
#include "tests/journal/journal_fixture.hpp"
#include "vault/evm/evm.hpp"
#include "vault/swap_journal/swap_binding.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_evidence.hpp"
#include "vault/swap_journal/swap_records.hpp"
#include "vault/swap_journal/swap_texts.hpp"

namespace velk::swap_journal::swap_test {

inline constexpr const char* kVaultAddress = "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf";

// What the builder starts from; the inputs hook may change any of it.
struct SwapInputs {
  EvmVaultSwapBinding binding;
  std::string status{swap::kStatusDelivered};
  bool with_outcome = true;
  std::string outcome_word = "success";
  bool with_delivery = true;
  std::uint64_t max_priority_fee_per_gas = 1500000000;
  std::uint64_t max_fee_per_gas = 40000000000;
  std::uint64_t gas_limit = 180000;
  const UnlockedVault* payment_signer = nullptr;  // the owner's vault unless set
};

struct SwapHooks {
  std::function<void(SwapInputs&)> inputs{};
  std::function<void(Bytes&)> call_data{};               // before the payment is signed
  std::function<void(EvmTx&)> tx{};                      // before the payment is signed
  std::function<void(EvmVaultSwapStoredTx&)> stored{};   // the stored texts of the signed payment
  std::function<void(EvmVaultSwapSourceOutcome&)> outcome{};     // before it is signed
  std::function<void(EvmVaultSwapDeliveryEvidence&)> delivery{};  // before the reply is made
  std::function<void(Json&)> reply{};                    // the bridge's reply, before it is kept
  std::function<void(std::string&)> reply_text{};        // the kept reply, before it is signed
  std::function<void(EvmVaultSwapRecord&)> record{};     // the finished record
};

// The binding of a chain-1 swap to ATOM for `owner`.
inline EvmVaultSwapBinding eth_cosmos_binding(const std::string& owner) {
  return {"1",     "5",     owner, "1000000000000000", "eth-cosmos", "ethereum-eth-atom-opening", "ATOM", "uatom",
          "cosmos1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5lzv7xu", "990000", std::string(swap::kPoolAddress), kVaultAddress,
          "account-0", "ueth"};
}

// The vault call of a binding whose amount fits 64 bits.
inline Bytes vault_call_for(const EvmVaultSwapBinding& binding) {
  Bytes data{0xf4, 0xc6, 0xd9, 0xe0};
  data.resize(16, 0);
  const auto pool = from_hex(swap::kPoolAddress.substr(2)).value();
  data.insert(data.end(), pool.begin(), pool.end());
  const std::uint64_t amount = std::stoull(binding.source_amount_base_units);
  data.resize(data.size() + 24, 0);
  for (int shift = 56; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(amount >> shift));
  const auto digest = crypto::sha256(as_bytes(binding_text(binding)));
  data.insert(data.end(), digest.begin(), digest.end());
  return data;
}

// The reply a bridge gives for a delivery of this record.
inline Json bridge_reply_for(const EvmVaultSwapRecord& r, const EvmVaultSwapDeliveryEvidence& e) {
  const EvmVaultSwapBinding& b = r.binding;
  Json source_authorization = {{"schema", swap::kAuthorizationSchema},
                               {"proof_kind", swap::kAuthorizationProofKind},
                               {"pay_tx", r.pay_tx},
                               {"evidence_ref", r.authorization.evidence_ref},
                               {"route_id", b.route_id},
                               {"authorization_verified", true},
                               {"assigned_vault", e.assigned_vault}};
  if (e.assigned_vault_account_ref) source_authorization["assigned_vault_account_ref"] = *e.assigned_vault_account_ref;
  if (e.assigned_vault_intake) source_authorization["assigned_vault_intake"] = *e.assigned_vault_intake;
  if (e.assigned_vault_query_block) source_authorization["assigned_vault_query_block"] = *e.assigned_vault_query_block;
  return {{"status", "delivered"},
          {"receipt_schema", "wallet_swap_delivery.v1"},
          {"pay_tx", r.pay_tx},
          {"paid_wei", b.source_amount_base_units},
          {"eth_owner", b.owner},
          {"recipient", b.recipient},
          {"target_asset", b.target_asset},
          {"target_denom", b.target_denom},
          {"min_output_base", b.min_output_base},
          {"source", find_swap_rail(b.rail) ? std::string(find_swap_rail(b.rail)->delivery_kind) : "unknown"},
          {"delivery_denom", e.delivery_denom},
          {"output_base", e.output_base},
          {"delivery_ref", e.delivery_ref},
          {"delivery_proof_kind", e.proof_kind},
          {"broadcast_requested", true},
          {"source_authorization", source_authorization}};
}

inline std::string lower_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Builds with `owner_vault` as the binding's owner; a failed signing step fails the test and
// leaves that part out.
inline EvmVaultSwapRecord build_swap(const UnlockedVault& owner_vault, const SwapHooks& hooks = {}) {
  const std::string owner = lower_case(account_eth_address(owner_vault).value());
  SwapInputs in;
  in.binding = eth_cosmos_binding(owner);
  if (hooks.inputs) hooks.inputs(in);
  const EvmVaultSwapBinding& b = in.binding;

  EvmTx tx;
  tx.chain_id = std::stoull(b.chain_id);
  tx.nonce = std::stoull(b.nonce);
  tx.max_priority_fee_per_gas = in.max_priority_fee_per_gas;
  tx.max_fee_per_gas = in.max_fee_per_gas;
  tx.gas_limit = in.gas_limit;
  EvmAddress to{};
  const auto to_bytes = from_hex(b.tx_to.substr(2)).value();
  std::copy(to_bytes.begin(), to_bytes.end(), to.begin());
  tx.to = to;
  tx.data = vault_call_for(b);
  if (hooks.call_data) hooks.call_data(tx.data);
  if (hooks.tx) hooks.tx(tx);
  const auto signed_tx = sign_eip1559_tx(in.payment_signer ? *in.payment_signer : owner_vault, tx);
  EXPECT_TRUE(signed_tx.ok());

  EvmVaultSwapRecord r;
  r.schema = swap::kRecordSchemaV3;
  r.status = in.status;
  r.created_at_unix_ms = 1765000000000;
  r.pay_tx = signed_tx->hash;
  r.raw_tx = signed_tx->raw;
  r.raw_tx_sha256 = "0x" + crypto::sha256_hex(from_hex(r.raw_tx.substr(2)).value());
  r.tx = {std::to_string(tx.chain_id), std::to_string(tx.nonce), std::to_string(tx.max_priority_fee_per_gas),
          std::to_string(tx.max_fee_per_gas), std::to_string(tx.gas_limit), "0x" + to_hex(*tx.to),
          std::to_string(tx.value), "0x" + to_hex(tx.data)};
  if (hooks.stored) hooks.stored(r.tx);
  r.binding = b;
  r.authorization = {std::string(swap::kAuthorizationSchema), std::string(swap::kAuthorizationProofKind), r.pay_tx,
                     binding_evidence_ref(b), b};

  if (in.with_outcome) {
    EvmVaultSwapSourceOutcome o;
    o.schema = swap::kSourceOutcomeSchema;
    o.verification = swap::kSourceOutcomeVerification;
    o.chain_id = b.chain_id;
    o.pay_tx = r.pay_tx;
    o.outcome = in.outcome_word;
    o.finalized_block_number = "19000000";
    o.finalized_block_hash = "0x" + crypto::sha256_hex(as_bytes("block " + r.pay_tx));
    o.finality_method = "canonical_finalized_block_tag_v1";
    o.finalized_head_number = "19000031";
    o.finality_confirmations = 32;
    o.observed_at_unix_ms = 1765000100000;
    if (hooks.outcome) hooks.outcome(o);
    auto signed_outcome = sign_source_outcome(owner_vault, r, o);
    EXPECT_TRUE(signed_outcome.ok());
    if (signed_outcome) r.source_outcome = std::move(*signed_outcome);
  }
  if (in.with_delivery) {
    const SwapRail* rail = find_swap_rail(b.rail);
    EvmVaultSwapDeliveryEvidence e;
    e.schema = swap::kDeliverySchema;
    e.verification = swap::kDeliveryVerification;
    e.bridge_origin = swap::kBridgeOrigin;
    e.endpoint_path = rail ? rail->delivery_path : "/unknown";
    e.pay_tx = r.pay_tx;
    e.authorization_evidence_ref = r.authorization.evidence_ref;
    e.target_asset = b.target_asset;
    e.target_denom = b.target_denom;
    e.recipient = b.recipient;
    e.source_amount_base_units = b.source_amount_base_units;
    e.min_output_base = b.min_output_base;
    e.assigned_vault = b.tx_to;
    e.assigned_vault_account_ref = "0x" + crypto::sha256_hex(as_bytes("account " + b.owner));
    e.assigned_vault_intake = std::string(b.chain_id == "137" ? swap::kChain137IntakeAddress : swap::kChain1IntakeAddress);
    e.assigned_vault_query_block = "0x121eac0";
    e.delivery_denom = b.target_denom;
    e.output_base = "995000";
    e.delivery_ref = crypto::sha256_hex(as_bytes("delivery " + r.pay_tx));
    e.proof_kind = "bridge_user_swap_delivery";
    e.fetched_at_unix_ms = 1765000200000;
    if (hooks.delivery) hooks.delivery(e);
    Json reply = bridge_reply_for(r, e);
    if (hooks.reply) hooks.reply(reply);
    e.bridge_response_json = reply.dump(2);
    if (hooks.reply_text) hooks.reply_text(e.bridge_response_json);
    auto signed_delivery = sign_delivery_evidence(owner_vault, r, e);
    EXPECT_TRUE(signed_delivery.ok());
    if (signed_delivery) r.delivery = std::move(*signed_delivery);
  }
  if (hooks.record) hooks.record(r);
  return r;
}

}  // namespace velk::swap_journal::swap_test
