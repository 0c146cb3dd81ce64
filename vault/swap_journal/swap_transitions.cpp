#include "vault/swap_journal/swap_transitions.hpp"

#include <string>

#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_evidence.hpp"
#include "vault/swap_journal/swap_file.hpp"
#include "vault/swap_journal/swap_seams.hpp"
#include "vault/swap_journal/swap_store.hpp"

namespace velk::swap_journal {
namespace {

using SwapKind = EvmVaultSwapError::Kind;
using SwapAnswer = Result<EvmVaultSwapRecord, EvmVaultSwapError>;

Err<EvmVaultSwapError> transition_fail(SwapKind kind) { return Err{EvmVaultSwapError(kind)}; }

// Writes the moved-on record over the swap's "bin" file. A terminal status then moves the file
// to its terminal name; a live one is read back from "bin" and checked.
SwapAnswer write_transition(const JournalContext& context, const EvmVaultSwapRecord& record, std::string_view step) {
  auto bin = evm_vault_swap_file_path(context.vault_path, record.pay_tx, kSwapExtBin);
  if (!bin) return Err{bin.error()};
  std::optional<fs::path> terminal;
  if (const auto ext = evm_vault_swap_terminal_extension(record.status)) {
    auto to = evm_vault_swap_file_path(context.vault_path, record.pay_tx, *ext);
    if (!to) return Err{to.error()};
    terminal = std::move(*to);
  }
  if (auto written = serialize_evm_vault_swap_record(record, *bin); !written) return Err{written.error()};
  swap_seams::reached(std::string(step) + "_written");
  SwapAnswer answer = [&]() -> SwapAnswer {
    if (terminal) return move_evm_vault_swap_to_terminal(*bin, *terminal, record.status);
    auto back = read_evm_vault_swap_file(*bin);
    if (!back) return back;
    return verify_evm_vault_swap_record(std::move(*back));
  }();
  if (answer) swap_seams::reached(std::string(step) + "_checked");
  return answer;
}

// Moves the record's closure and the reopening that ended it to the end of its history, so that
// a new closure takes their place without losing them.
void keep_earlier(EvmVaultSwapRecord& record) {
  if (!record.closure || !record.reopening) return;
  std::string entry = "{\"closure\":";
  serialize_evm_vault_swap_closure(*record.closure, entry);
  entry += ",\"reopening\":";
  serialize_evm_vault_swap_reopening(*record.reopening, entry);
  entry += '}';
  if (record.earlier && record.earlier->size() >= 2 && record.earlier->back() == ']') {
    record.earlier->pop_back();
    *record.earlier += ',' + entry + ']';
  } else {
    record.earlier = '[' + entry + ']';
  }
  record.closure.reset();
  record.reopening.reset();
}

// The owner's signed closure bound to the record under `status`, a closure and reopening it had
// kept in its history; written under the "closed" name.
SwapAnswer bind_closure(const JournalContext& context, EvmVaultSwapRecord record, const EvmVaultSwapClosure& closure,
                        std::string_view status) {
  keep_earlier(record);
  auto signed_closure = sign_closure(context.vault, record, closure);
  if (!signed_closure) return Err{signed_closure.error()};
  if (auto valid = verify_closure(*signed_closure, record); !valid) return Err{valid.error()};
  record.status = status;
  record.closure = std::move(*signed_closure);
  return write_transition(context, record, "closure");
}

// A swap `from` a live status to a closed one `to`: an unpaid swap closed on a closure of the
// never-mined kinds, a paid one left on one of the receipt-gone kind. A swap there already answers
// its record. A swap opened again whose receipt has gone since may be closed anew: its old closure
// and reopening go to the record's history.
SwapAnswer close_swap(const JournalContext& context, std::string_view pay_tx, const EvmVaultSwapClosure& closure,
                      std::string_view from, std::string_view to) {
  return with_evm_vault_swap_store<EvmVaultSwapRecord>(context, [&]() -> SwapAnswer {
    const std::string key = evm_vault_swap_lowercase(pay_tx);
    auto record = read_evm_vault_swap(context.vault, context.vault_path, key);
    if (!record) return record;
    if (record->status == to) return record;
    const bool paid = to == swap::kStatusLeftReceiptGone;
    if (record->status != from || record->delivery || record->source_outcome.has_value() != paid ||
        (closure.verification == swap::kClosureVerificationReceiptGone) != paid)
      return transition_fail(SwapKind::BadTransition);
    return bind_closure(context, *record, closure, to);
  });
}

// A swap opened again on two endpoints' receipt is paid in the block that receipt names: an
// outcome in any other block is not signed on it.
bool outcome_outside_reopening(const EvmVaultSwapRecord& record, const EvmVaultSwapSourceOutcome& outcome) {
  if (!record.reopening || record.reopening->verification != swap::kReopeningVerificationTwoEndpoints) return false;
  return outcome.finalized_block_number != record.reopening->receipt_block_number ||
         outcome.finalized_block_hash != record.reopening->receipt_block_hash;
}

}  // namespace

bool evm_vault_swap_source_outcome_eq(const EvmVaultSwapSourceOutcome& a, const EvmVaultSwapSourceOutcome& b) {
  return a.schema == b.schema && a.verification == b.verification && a.chain_id == b.chain_id &&
         a.pay_tx == b.pay_tx && a.outcome == b.outcome && a.finalized_block_number == b.finalized_block_number &&
         a.finalized_block_hash == b.finalized_block_hash;
}

EvmVaultSwapDeliveryEvidence clone_evm_vault_swap_delivery(const EvmVaultSwapDeliveryEvidence& delivery) {
  EvmVaultSwapDeliveryEvidence copy = delivery;
  copy.fetched_at_unix_ms = 0;
  copy.delivery_evidence_ref.clear();
  copy.native_signature.clear();
  return copy;
}

bool evm_vault_swap_delivery_eq(const EvmVaultSwapDeliveryEvidence& a, const EvmVaultSwapDeliveryEvidence& b) {
  return clone_evm_vault_swap_delivery(a) == clone_evm_vault_swap_delivery(b);
}

Result<EvmVaultSwapRecord, EvmVaultSwapError> record_evm_vault_swap_source_outcome(
    const JournalContext& context, std::string_view pay_tx, const EvmVaultSwapSourceOutcome& outcome) {
  return with_evm_vault_swap_store<EvmVaultSwapRecord>(context, [&]() -> SwapAnswer {
    const std::string key = evm_vault_swap_lowercase(pay_tx);
    auto record = read_evm_vault_swap(context.vault, context.vault_path, key);
    if (!record) return record;
    auto signed_outcome = sign_source_outcome(context.vault, *record, outcome);
    if (!signed_outcome) return Err{signed_outcome.error()};
    if (auto valid = verify_source_outcome(*signed_outcome, *record); !valid) return Err{valid.error()};
    if (outcome_outside_reopening(*record, *signed_outcome)) return transition_fail(SwapKind::OutcomeOutsideReopening);
    if (record->source_outcome) {
      if (evm_vault_swap_source_outcome_eq(*record->source_outcome, *signed_outcome)) return record;
      return transition_fail(SwapKind::SourceOutcomeConflict);
    }
    if (record->status != swap::kStatusPrepared) return transition_fail(SwapKind::BadTransition);
    record->status = signed_outcome->outcome == "success" ? swap::kStatusSourceSucceeded
                                                          : swap::kStatusSourceRevertedManual;
    record->source_outcome = std::move(*signed_outcome);
    return write_transition(context, *record, "outcome");
  });
}

Result<EvmVaultSwapRecord, EvmVaultSwapError> close_evm_vault_swap_never_mined(const JournalContext& context,
                                                                              std::string_view pay_tx,
                                                                              const EvmVaultSwapClosure& closure) {
  return close_swap(context, pay_tx, closure, swap::kStatusPrepared, swap::kStatusClosedNeverMined);
}

Result<EvmVaultSwapRecord, EvmVaultSwapError> reopen_evm_vault_swap(const JournalContext& context,
                                                                   std::string_view pay_tx,
                                                                   const EvmVaultSwapReopening& reopening) {
  return with_evm_vault_swap_store<EvmVaultSwapRecord>(context, [&]() -> SwapAnswer {
    const std::string key = evm_vault_swap_lowercase(pay_tx);
    auto record = read_evm_vault_swap(context.vault, context.vault_path, key);
    if (!record) return record;
    if (record->status != swap::kStatusClosedNeverMined) {
      // Opened already (by another call): the same receipt answers the record as it stands.
      const bool same = record->reopening && record->reopening->receipt_block_number == reopening.receipt_block_number &&
                        record->reopening->receipt_block_hash == reopening.receipt_block_hash;
      if (same) return record;
      return transition_fail(SwapKind::BadTransition);
    }
    EvmVaultSwapReopening unsigned_reopening = reopening;
    unsigned_reopening.closure_ref = record->closure->closure_ref;
    auto signed_reopening = sign_reopening(context.vault, *record, std::move(unsigned_reopening));
    if (!signed_reopening) return Err{signed_reopening.error()};
    if (auto valid = verify_reopening(*signed_reopening, *record); !valid) return Err{valid.error()};
    record->status = swap::kStatusPrepared;
    record->reopening = std::move(*signed_reopening);
    auto closed = evm_vault_swap_file_path(context.vault_path, record->pay_tx, kSwapExtClosed);
    if (!closed) return Err{closed.error()};
    auto bin = evm_vault_swap_file_path(context.vault_path, record->pay_tx, kSwapExtBin);
    if (!bin) return Err{bin.error()};
    // Written over the closed file, then moved to "bin": a read between the two finishes the move.
    return rewrite_evm_vault_swap_as_prepared(*closed, *bin, *record);
  });
}

Result<EvmVaultSwapRecord, EvmVaultSwapError> leave_evm_vault_swap_receipt_gone(const JournalContext& context,
                                                                              std::string_view pay_tx,
                                                                              const EvmVaultSwapClosure& closure) {
  return close_swap(context, pay_tx, closure, swap::kStatusSourceSucceeded, swap::kStatusLeftReceiptGone);
}

Result<EvmVaultSwapRecord, EvmVaultSwapError> record_evm_vault_swap_delivery(
    const JournalContext& context, std::string_view pay_tx, const EvmVaultSwapDeliveryEvidence& delivery) {
  return with_evm_vault_swap_store<EvmVaultSwapRecord>(context, [&]() -> SwapAnswer {
    const std::string key = evm_vault_swap_lowercase(pay_tx);
    auto record = read_evm_vault_swap(context.vault, context.vault_path, key);
    if (!record) return record;
    auto signed_delivery = sign_delivery_evidence(context.vault, *record, delivery);
    if (!signed_delivery) return Err{signed_delivery.error()};
    if (auto valid = verify_delivery_evidence(*signed_delivery, *record); !valid) return Err{valid.error()};
    if (record->delivery) {
      if (evm_vault_swap_delivery_eq(*record->delivery, *signed_delivery)) return record;
      return transition_fail(SwapKind::DeliveryConflict);
    }
    if (record->status != swap::kStatusSourceSucceeded) return transition_fail(SwapKind::BadTransition);
    record->status = swap::kStatusDelivered;
    record->delivery = std::move(*signed_delivery);
    return write_transition(context, *record, "delivery");
  });
}

}  // namespace velk::swap_journal
