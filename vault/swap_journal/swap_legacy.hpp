#pragma once
// The checks of the two older record versions. Only the signed payment and its authorization
// are believed; whatever else an older record says is dropped, and it continues as "prepared".

#include "base/common/result.hpp"
#include "vault/swap_journal/swap_error.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::swap_journal {

// A v2 record whose payment and authorization hold, as a current "prepared" record without
// source outcome and delivery (neither is examined); else Corrupt.
Result<EvmVaultSwapRecord, EvmVaultSwapError> upgrade_v2_swap_record(EvmVaultSwapRecord record);

// A v1 record whose payment, authorization and completion (present exactly when "completed")
// hold, unchanged; else Corrupt.
Result<LegacyEvmVaultSwapRecord, EvmVaultSwapError> verify_legacy_evm_vault_swap(LegacyEvmVaultSwapRecord record);

}  // namespace velk::swap_journal
