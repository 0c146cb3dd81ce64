#pragma once
// The two steps that move a prepared swap forward, each binding one signed piece of evidence:
// the payment's final outcome on its chain ("prepared" to "source_succeeded", or to
// "source_reverted_manual" under the "reverted" name), then the bridge's delivery
// ("source_succeeded" to "delivered" under the "settled" name). Each signs the evidence with the
// session's account, checks it against the record, writes, renames when the stage is terminal,
// and answers the record read back and checked. The same evidence again answers the stored record
// and writes nothing; other evidence for a stage already bound is a conflict.
//
// A third step ends a swap whose payment cannot be mined as the chain stands: "prepared" (with no
// outcome) to "closed_never_mined" under the "closed" name, binding the owner's signed closure.
// The record, its payment and its authorization stay; the swap no longer counts as live, and its
// nonce stays taken unless the closure was over a nonce the chain had not reached.
//
// A fourth undoes the third when a receipt of the payment turns up after all:
// "closed_never_mined" back to "prepared" under the "bin" name, binding the owner's signed
// reopening beside the closure; the swap then goes on to its outcome and delivery as any paid one.
// A reopening on two endpoints' word names the block of the receipt: the outcome is signed only
// in that block. Closing such a swap again keeps the closure and reopening in its history.
//
// A fifth leaves a paid swap whose receipt two endpoints no longer show: "source_succeeded" to
// "left_receipt_gone" under the "closed" name, binding the owner's signed closure of that kind.

#include <string_view>

#include "base/common/result.hpp"
#include "vault/swap_journal/swap_error.hpp"
#include "vault/swap_journal/swap_records.hpp"
#include "vault/swap_journal/journal_names.hpp"

namespace velk::swap_journal {

// Same outcome: schema, verification, chain_id, pay_tx, outcome and the finalized block's number
// and hash; how and when it was judged may differ.
bool evm_vault_swap_source_outcome_eq(const EvmVaultSwapSourceOutcome& a, const EvmVaultSwapSourceOutcome& b);

// The delivery with fetched_at_unix_ms, delivery_evidence_ref and native_signature cleared.
EvmVaultSwapDeliveryEvidence clone_evm_vault_swap_delivery(const EvmVaultSwapDeliveryEvidence& delivery);
// Same delivery: every field equal but those three (an absent optional differs from an empty one).
bool evm_vault_swap_delivery_eq(const EvmVaultSwapDeliveryEvidence& a, const EvmVaultSwapDeliveryEvidence& b);

// Under the vault-wide lock; `pay_tx` in either case.
Result<EvmVaultSwapRecord, EvmVaultSwapError> record_evm_vault_swap_source_outcome(
    const JournalContext& context, std::string_view pay_tx, const EvmVaultSwapSourceOutcome& outcome);
Result<EvmVaultSwapRecord, EvmVaultSwapError> record_evm_vault_swap_delivery(
    const JournalContext& context, std::string_view pay_tx, const EvmVaultSwapDeliveryEvidence& delivery);
// `closure` unsigned (closure_ref, native_signer and native_signature empty). A swap closed
// already answers its record; any status but "prepared" is BadTransition.
Result<EvmVaultSwapRecord, EvmVaultSwapError> close_evm_vault_swap_never_mined(const JournalContext& context,
                                                                              std::string_view pay_tx,
                                                                              const EvmVaultSwapClosure& closure);
// `closure` unsigned, of the receipt-gone kind: a "source_succeeded" swap whose receipt two
// endpoints no longer show is left ("left_receipt_gone", final, its nonce taken). A swap left
// already answers its record; any other status is BadTransition. A closure and reopening the swap
// had go to its history first.
Result<EvmVaultSwapRecord, EvmVaultSwapError> leave_evm_vault_swap_receipt_gone(const JournalContext& context,
                                                                              std::string_view pay_tx,
                                                                              const EvmVaultSwapClosure& closure);
// `reopening` unsigned (closure_ref, reopening_ref, native_signer and native_signature empty; the
// closure is the record's). A swap opened already with the same receipt answers its record; any
// other status is BadTransition.
Result<EvmVaultSwapRecord, EvmVaultSwapError> reopen_evm_vault_swap(const JournalContext& context,
                                                                   std::string_view pay_tx,
                                                                   const EvmVaultSwapReopening& reopening);

}  // namespace velk::swap_journal
