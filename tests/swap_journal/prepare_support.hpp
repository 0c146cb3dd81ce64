#pragma once
// What the prepare and transition tests hand the journal: the page's review and payment for a
// binding, and the unsigned outcome and delivery a reconcile would build. The payment's fields are
// the swap builder's, so a prepared record equals the builder's record of the same binding.

#include <map>
#include <string>

#include "model/requests/swap_requests.hpp"
#include "tests/support/files.hpp"
#include "tests/swap_journal/swap_builder.hpp"
#include "tests/swap_journal/swap_dir.hpp"
#include "vault/swap_journal/swap_prepare.hpp"
#include "vault/swap_journal/swap_transitions.hpp"

namespace velk::swap_journal::swap_test {

inline requests::EvmVaultSwapReview review_of(const EvmVaultSwapBinding& b) {
  return {b.owner, b.source_amount_base_units, b.rail,    b.route_id,   b.target_asset, b.target_denom,
          b.recipient, b.min_output_base,       b.pool,    b.account_id, b.pay_denom};
}

// The builder's record of a binding in a status: "prepared" without evidence,
// "source_succeeded" with its outcome, "source_reverted_manual" with a "reverted" outcome,
// "delivered" with both.
inline EvmVaultSwapRecord record_in(const UnlockedVault& vault, const EvmVaultSwapBinding& binding,
                                    const std::string& status, const SwapHooks& more = {}) {
  SwapHooks hooks = more;
  hooks.inputs = [&](SwapInputs& in) {
    in.binding = binding;
    in.status = status;
    in.with_outcome = status != swap::kStatusPrepared;
    in.with_delivery = status == swap::kStatusDelivered;
    if (status == swap::kStatusSourceRevertedManual) in.outcome_word = "reverted";
    if (more.inputs) more.inputs(in);
  };
  return build_swap(vault, hooks);
}

// The payment the builder signs for this binding (value 0, the binding's digest as last word).
inline EvmTx payment_of(const UnlockedVault& vault, const EvmVaultSwapBinding& b) {
  return stored_tx_to_evm_tx(record_in(vault, b, std::string(swap::kStatusPrepared)).tx).value();
}

// The evidence as a reconcile hands it in: its reference, signer and signature empty.
inline EvmVaultSwapSourceOutcome unsigned_outcome(EvmVaultSwapSourceOutcome o) {
  o.outcome_ref.clear();
  o.native_signer.clear();
  o.native_signature.clear();
  return o;
}
inline EvmVaultSwapDeliveryEvidence unsigned_delivery(EvmVaultSwapDeliveryEvidence d) {
  d.bridge_response_sha256.clear();
  d.delivery_evidence_ref.clear();
  d.native_signer.clear();
  d.native_signature.clear();
  return d;
}

// The closure a reconcile hands in for a "prepared" swap whose nonce the chain counted as used
// (unsigned, two endpoints, the count one past the nonce).
inline EvmVaultSwapClosure never_mined_closure(const EvmVaultSwapRecord& prepared) {
  EvmVaultSwapClosure closure;
  closure.schema = swap::kClosureSchema;
  closure.verification = swap::kClosureVerification;
  closure.chain_id = prepared.binding.chain_id;
  closure.pay_tx = prepared.pay_tx;
  closure.nonce = prepared.binding.nonce;
  closure.observed_transaction_count = std::to_string(std::stoull(prepared.binding.nonce) + 1);
  closure.endpoints_asked = 2;
  closure.observed_at_unix_ms = 1'800'000'000'000;
  return closure;
}

// The extension under which a record of this status rests.
// An unsigned reopening of `closed` under `verification`, on a receipt in this block.
inline EvmVaultSwapReopening reopening_of(const EvmVaultSwapRecord& closed, std::string_view verification,
                                          const std::string& block_number, const std::string& block_hash) {
  EvmVaultSwapReopening reopening;
  reopening.schema = swap::kReopeningSchema;
  reopening.verification = verification;
  reopening.chain_id = closed.binding.chain_id;
  reopening.pay_tx = closed.pay_tx;
  reopening.receipt_block_number = block_number;
  reopening.receipt_block_hash = block_hash;
  reopening.observed_at_unix_ms = 1'800'000'100'000;
  return reopening;
}

inline std::string ext_of(const std::string& status) {
  if (status == swap::kStatusDelivered) return "settled";
  if (status == swap::kStatusSourceRevertedManual) return "reverted";
  if (status == swap::kStatusClosedNeverMined || status == swap::kStatusLeftReceiptGone) return "closed";
  return "bin";
}

// Every file of a directory (dot files included) with its bytes.
inline std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    out[entry.path().filename().string()] = test_files::read_text(entry.path());
  }
  return out;
}

}  // namespace velk::swap_journal::swap_test
