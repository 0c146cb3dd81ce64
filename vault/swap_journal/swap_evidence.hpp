#pragma once
// The owner's signatures over a vault swap's source outcome and delivery, their checks, the
// check of the bridge reply a delivery keeps, and the check every current record passes before
// the journal uses it.

#include <array>
#include <string_view>
#include <utility>

#include "base/common/result.hpp"
#include "vault/swap_journal/swap_error.hpp"
#include "vault/swap_journal/swap_records.hpp"
#include "vault/keys/unlocked_vault.hpp"

namespace velk::swap_journal {

// "0x" and lower-case hexadecimal digits, the first not 0 (so zero itself fails).
bool is_canonical_quantity(std::string_view text);

// Fills outcome_ref, native_signer and native_signature. InvalidBinding when any of them is
// already filled or the open account is not the binding's owner; Vault when the key fails.
Result<EvmVaultSwapSourceOutcome, EvmVaultSwapError> sign_source_outcome(const UnlockedVault& vault,
                                                                         const EvmVaultSwapRecord& record,
                                                                         EvmVaultSwapSourceOutcome outcome);

// Fills closure_ref, native_signer and native_signature, with the same errors.
Result<EvmVaultSwapClosure, EvmVaultSwapError> sign_closure(const UnlockedVault& vault, const EvmVaultSwapRecord& record,
                                                            EvmVaultSwapClosure closure);

// Fills reopening_ref, native_signer and native_signature, with the same errors.
Result<EvmVaultSwapReopening, EvmVaultSwapError> sign_reopening(const UnlockedVault& vault,
                                                                const EvmVaultSwapRecord& record,
                                                                EvmVaultSwapReopening reopening);

// Fills bridge_response_sha256, delivery_evidence_ref, native_signer and native_signature, with
// the same errors.
Result<EvmVaultSwapDeliveryEvidence, EvmVaultSwapError> sign_delivery_evidence(
    const UnlockedVault& vault, const EvmVaultSwapRecord& record, EvmVaultSwapDeliveryEvidence delivery);

// A member of the bridge's delivered reply that repeats its swap record: key and the record's text
// (borrowed from `record`).
using DeliveryReplyEcho = std::pair<std::string_view, std::string_view>;
// The reply's own members that repeat the record, in the order the wallet checks them.
std::array<DeliveryReplyEcho, 9> delivery_reply_echo(const EvmVaultSwapRecord& record);
// The members of its "source_authorization" that repeat the record's authorization.
std::array<DeliveryReplyEcho, 5> delivery_authorization_echo(const EvmVaultSwapRecord& record);

// Each: success or Corrupt.
Status<EvmVaultSwapError> verify_source_outcome(const EvmVaultSwapSourceOutcome& outcome,
                                                const EvmVaultSwapRecord& record);
Status<EvmVaultSwapError> verify_closure(const EvmVaultSwapClosure& closure, const EvmVaultSwapRecord& record);
// Checked against the record's closure, which it must name.
Status<EvmVaultSwapError> verify_reopening(const EvmVaultSwapReopening& reopening, const EvmVaultSwapRecord& record);
// A closure over a nonce the chain had not reached: the swap no longer holds that nonce.
bool closure_frees_nonce(const EvmVaultSwapClosure& closure);
Status<EvmVaultSwapError> verify_delivery_evidence(const EvmVaultSwapDeliveryEvidence& delivery,
                                                   const EvmVaultSwapRecord& record);
// The bridge's reply kept in the delivery agrees with the delivery and the record.
Status<EvmVaultSwapError> verify_bridge_response_json(const EvmVaultSwapDeliveryEvidence& delivery,
                                                      const EvmVaultSwapRecord& record);

// A current record whose status, parts, payment, authorization and signed evidence all hold:
// the record back unchanged, or Corrupt.
Result<EvmVaultSwapRecord, EvmVaultSwapError> verify_evm_vault_swap_record(EvmVaultSwapRecord record);

}  // namespace velk::swap_journal
