#pragma once
// Preparing a vault swap: the reviewed swap is bound to its payment, the payment's nonce is
// checked free among the owner's transactions and swaps on its chain, the payment is signed with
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
#include "vault/journal/swap_error.hpp"
#include "vault/journal/swap_records.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace velk::journal {

// "0x" and the 40 lower-case hexadecimal digits of the address.
std::string evm_address_text(const EvmAddress& address);

// The payment's fields as stored texts; InvalidBinding without a destination.
Result<EvmVaultSwapStoredTx, EvmVaultSwapError> evm_tx_to_stored_tx(const EvmTx& tx);

// True when the record in a "settled" or "reverted" file is one a later read brings back to
// "bin" (an older v2 record, or a current "prepared" one), so its swap may still be live; false
// for any other record and for a file that cannot be parsed (Corrupt); other errors as they are.
Result<bool, EvmVaultSwapError> terminal_file_holds_prepared_swap(const std::filesystem::path& path);

// Signs and journals the payment of a reviewed swap under the vault-wide lock, and answers the
// record read back and checked. The same payment and review again answer the stored record,
// whatever its status, and write nothing. created_at_unix_ms is read from `clock`.
Result<EvmVaultSwapRecord, EvmVaultSwapError> prepare_evm_vault_swap(const JournalContext& context,
                                                                    const WallClock& clock, const EvmTx& tx,
                                                                    const requests::EvmVaultSwapReview& review);

}  // namespace velk::journal
