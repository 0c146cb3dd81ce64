#pragma once
// The record checks the swap store calls before it believes a state file, in the form the store
// uses them. This version holds the checks of form only: the schema, the creation time, the
// status and the parts it requires, the owner, the copies of the binding and the payment hash,
// and an older completion's own fields. The payment, authorization and evidence signatures are
// checked by the full record checks, which replace this file whole.

#include "base/common/result.hpp"
#include "vault/journal/swap_error.hpp"
#include "vault/journal/swap_records.hpp"

namespace velk::journal {

// A current record whose schema, creation time, status and parts agree; else Corrupt.
Result<EvmVaultSwapRecord, EvmVaultSwapError> verify_evm_vault_swap_record(EvmVaultSwapRecord record);

// A v2 record made current: status "prepared", its source outcome and delivery dropped
// unchecked. Corrupt unless it is a v2 record with a creation time and a known status word.
Result<EvmVaultSwapRecord, EvmVaultSwapError> upgrade_v2_swap_record(EvmVaultSwapRecord record);

// An older (v1) record unchanged: "prepared" without a completion, or "completed" with one that
// names this payment and its authorization; else Corrupt.
Result<LegacyEvmVaultSwapRecord, EvmVaultSwapError> verify_legacy_evm_vault_swap(LegacyEvmVaultSwapRecord record);

}  // namespace velk::journal
