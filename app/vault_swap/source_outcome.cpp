/*
 * Turns finality evidence into a journaled outcome and later holds fresh chain data against it.
 * record_source_outcome fills the outcome through build_source_outcome and hands it to the journal
 * under the wallet's locks. The two checks work on a record that already carries source_outcome
 * and refuse one without it: one compares a receipt, the other the finality evidence needed before
 * a delivery. Neither check changes the record.
 */
#include "app/vault_swap/source_outcome.hpp"

#include <optional>
#include <string>
#include <utility>

#include "base/common/decimal.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_error.hpp"
#include "vault/swap_journal/swap_transitions.hpp"

namespace velk::vault_swap {
namespace {

// A fresh block or head number: canonical decimal, not zero, at most 128 bits.
Result<U128, CanonicalDecimalFault> fresh_number(std::string_view text) {
  // Only the kind of fault is kept: the caller has its own messages and needs just to tell a
  // number that is too large from one that is malformed.
  auto value = parse_canonical_u128(text, "", true);
  if (!value) return Err<CanonicalDecimalFault>{value.error().fault};
  return *value;
}

}  // namespace

// Copies its arguments and checks none of them, outcome_word included. The time is passed in, so
// the result depends on the arguments alone.
swap_journal::EvmVaultSwapSourceOutcome build_source_outcome(const swap_journal::EvmVaultSwapRecord& record,
                                                        std::string_view outcome_word,
                                                        const eth_rpc::EvmFinalityFinal& final,
                                                        std::uint64_t observed_at_unix_ms) {
  swap_journal::EvmVaultSwapSourceOutcome outcome;
  outcome.schema = swap_journal::swap::kSourceOutcomeSchema;
  outcome.verification = swap_journal::swap::kSourceOutcomeVerification;
  outcome.chain_id = record.binding.chain_id;
  outcome.pay_tx = record.pay_tx;
  outcome.outcome = outcome_word;
  outcome.finalized_block_number = final.finalized_block_number;
  outcome.finalized_block_hash = final.finalized_block_hash;
  outcome.finality_method = final.finality_method;
  outcome.finalized_head_number = final.finalized_head_number;
  outcome.finality_confirmations = final.finality_confirmations;
  outcome.observed_at_unix_ms = observed_at_unix_ms;
  return outcome;
}

Result<swap_journal::EvmVaultSwapRecord> record_source_outcome(const app::Services& services, app::WalletState& state,
                                                          const swap_journal::EvmVaultSwapRecord& record,
                                                          std::string_view outcome_word,
                                                          const eth_rpc::EvmFinalityFinal& final) {
  return app::without_lock_wait(state, [&]() -> Result<swap_journal::EvmVaultSwapRecord> {
    // Taken before the session lock and held until the journal has answered; other code that needs
    // both must keep this order, or the two can deadlock.
    auto held = state.lock_lifecycle();
    state.lock_if_expired(held);
    return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<swap_journal::EvmVaultSwapRecord> {
      if (!session) return err(text::kOutcomeVaultLocked);
      // The clock is read once the locks are held, so time spent waiting for them does not make
      // the stamp older than the write.
      const auto outcome = build_source_outcome(record, outcome_word, final, services.wall_clock->unix_millis());
      const journal::JournalContext context{*session, state.vault_path(), services.data_protection(), services.journal_memo.get()};
      auto written = swap_journal::record_evm_vault_swap_source_outcome(context, record.pay_tx, outcome);
      if (!written) return err(swap_journal::evm_vault_swap_error_message(written.error()));
      return std::move(*written);
    });
  });
}

Status<> require_fresh_receipt_matches_outcome(const swap_journal::EvmVaultSwapRecord& record,
                                               const std::optional<eth_rpc::EthReceipt>& fresh) {
  if (!record.source_outcome) return err(text::kNoSignedOutcome);
  if (!fresh) return err(eth_rpc::text::kSourceNotMined);
  // Whatever is not Success is expected to be journaled as reverted; there is no third word.
  const std::string_view expected =
      fresh->outcome == eth_rpc::EthReceiptOutcome::Success ? kOutcomeSuccess : kOutcomeReverted;
  const swap_journal::EvmVaultSwapSourceOutcome& o = *record.source_outcome;
  // The first two tests compare the record with its own outcome, which ties that outcome to this
  // payment. The block hash is needed beside the number because after a reorganisation the same
  // height can hold another block.
  if (o.chain_id != record.binding.chain_id || o.pay_tx != record.pay_tx || o.outcome != expected ||
      o.finalized_block_number != fresh->block_number || o.finalized_block_hash != fresh->block_hash)
    return err(text::kFreshReceiptMismatch);
  return ok_status;
}

Status<> recheck_source_before_delivery(const swap_journal::EvmVaultSwapRecord& record, const eth_rpc::EvmFinalityFinal& fresh) {
  if (!record.source_outcome) return err(text::kDeliveryNeedsOutcome);
  const swap_journal::EvmVaultSwapSourceOutcome& o = *record.source_outcome;
  // A reverted payment stops here even when its block matches, since only a successful one may
  // lead to a delivery.
  if (o.outcome != kOutcomeSuccess || o.finalized_block_number != fresh.finalized_block_number ||
      o.finalized_block_hash != fresh.finalized_block_hash)
    return err(text::kFreshFinalityUnbound);
  // Both must be canonical before either is judged by size.
  const auto block = fresh_number(fresh.finalized_block_number);
  const auto head = fresh_number(fresh.finalized_head_number);
  // Every fault except ExceedsBounds counts as noncanonical. With a block above 128 bits and a
  // head of "007", the answer is therefore kFreshNoncanonical and not kFreshBlockBounds.
  const auto noncanonical = [](const Result<U128, CanonicalDecimalFault>& n) {
    return !n && n.error() != CanonicalDecimalFault::ExceedsBounds;
  };
  if (noncanonical(block) || noncanonical(head)) return err(text::kFreshNoncanonical);
  if (!block) return err(text::kFreshBlockBounds);
  if (!head) return err(text::kFreshHeadBounds);
  auto count = eth_rpc::check_finality_bounds(*block, *head);
  if (!count) return err(std::move(count).error());
  // The count is derived again from the two numbers, and the evidence's own figure must equal it.
  // The depth test below uses the derived one.
  if (*count != fresh.finality_confirmations) return err(text::kFreshCountInconsistent);
  // Evidence from the finalized tag needs no minimum depth, so the chain's required count is not
  // looked up.
  if (fresh.finality_method == eth_rpc::kFinalizedTagMethod) return ok_status;
  if (fresh.finality_method == eth_rpc::kHeadConfirmationsMethod) {
    // The chain id comes from the record and not from the fresh evidence, so the evidence has no
    // say in how deep it must be.
    auto chain_id = parse_decimal_u64(record.binding.chain_id);
    if (!chain_id) return err(text::kSignedChainInvalid);
    auto required = eth_rpc::required_finality_confirmations(*chain_id);
    if (!required) return err(std::move(required).error());
    // Reaching the depth exactly is enough: if 12 were required, 12 would pass and 11 would be
    // refused.
    if (*count < *required) return err(text::kFallbackTooShallow);
    return ok_status;
  }
  return err(text::kFreshMethodUnsupported);
}

}  // namespace velk::vault_swap
