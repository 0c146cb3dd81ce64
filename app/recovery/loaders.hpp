#pragma once
// What every recovery command reads first: the unlocked account's journals, read under the
// application state's locks, with the session epoch they were read in.
//
// Both loaders take the lifecycle lock, end an expired session, open the journals under the
// session lock and read them once both locks are released again (app::read_in_session), so a Lock
// never waits behind a long history; a read across a change of session is done again. Nothing is
// held while the caller later waits on the network or a dialog. A caller that writes afterwards
// compares the epoch again under the lifecycle lock.

#include <cstdint>
#include <vector>

#include "base/common/result.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "vault/journal/records.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace velk::recovery {

struct SavedTransactions {
  std::uint64_t session_epoch = 0;
  std::vector<journal::TransactionRecord> transactions;
};

struct OperationRecovery {
  std::uint64_t session_epoch = 0;
  std::vector<journal::OperationRecord> operations;
  std::vector<journal::TransactionRecord> transactions;
};

// "vault is locked" without a session (also one that expired here), or the journal's message.
Result<SavedTransactions> load_saved_transactions(const app::Services& services, app::WalletState& state);
Result<OperationRecovery> load_operation_recovery(const app::Services& services, app::WalletState& state);

// The journal context of the open session; valid while the session lock is held.
journal::JournalContext journal_context(const app::Services& services, const app::WalletState& state,
                                        const UnlockedVault& vault);

}  // namespace velk::recovery
