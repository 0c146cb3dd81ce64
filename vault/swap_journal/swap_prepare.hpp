#pragma once
// Preparing a vault swap: the reviewed swap is bound to its payment, the payment's nonce is
// checked free among the owner's transactions and swaps on its chain (a swap's nonce stays taken
// whatever became of it), the payment is signed with
// its call data committed to the binding, and the "prepared" record is written as the swap's
// "bin" file before anything leaves the machine. Nothing is broadcast here; the payment leaves
// later, from the record, when the swap is reconciled.
//
//   auto record = prepare_evm_vault_swap(context, *services.wall_clock, tx, review);
//   if (!record) return evm_vault_swap_error_message(record.error());

#include <filesystem>
#include <string>

#include "base/common/clock.hpp"
#include "base/common/result.hpp"
#include "model/requests/swap_requests.hpp"
#include "vault/evm/evm.hpp"
#include "vault/swap_journal/swap_error.hpp"
#include "vault/swap_journal/swap_records.hpp"
#include "vault/swap_journal/journal_names.hpp"

namespace velk::swap_journal {

// "0x" and the 40 lower-case hexadecimal digits of the address.
std::string evm_address_text(const EvmAddress& address);

// The payment's fields as stored texts; InvalidBinding without a destination.
Result<EvmVaultSwapStoredTx, EvmVaultSwapError> evm_tx_to_stored_tx(const EvmTx& tx);

// Every rule prepare applies before it signs, under the vault-wide lock, writing nothing: the
// owner's saved transactions on the chain (one without final result, or one at this nonce), the
// binding and its owner, and any swap of the owner that holds the chain and nonce, whatever its
// status. NonceTaken carries a text that names the nonce and what holds it. True when the journal
// holds this very payment already (the same binding and transaction fields), whatever its status:
// prepare answers that record and writes nothing.
Result<bool, EvmVaultSwapError> check_evm_vault_swap_prepare(const JournalContext& context, const EvmTx& tx,
                                                             const requests::EvmVaultSwapReview& review);

// Signs and journals the payment of a reviewed swap under the vault-wide lock, and answers the
// record read back and checked. The same payment and review again answer the stored record,
// whatever its status, and write nothing. created_at_unix_ms is read from `clock`.
Result<EvmVaultSwapRecord, EvmVaultSwapError> prepare_evm_vault_swap(const JournalContext& context,
                                                                    const WallClock& clock, const EvmTx& tx,
                                                                    const requests::EvmVaultSwapReview& review);

}  // namespace velk::swap_journal
