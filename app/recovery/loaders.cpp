/*
 * Reads the unlocked vault's journals into plain records that callers can keep after the session
 * is closed. Both loaders hand a reading callback to one shared helper, which opens the journal
 * session and passes it to the callback. Journal errors are turned into message texts on the way
 * out, and a successful result carries the session epoch reported by the read.
 */
#include "app/recovery/loaders.hpp"

#include <optional>
#include <utility>

#include "vault/journal/journal_error.hpp"
#include "vault/journal/operation_journal.hpp"

namespace velk::recovery {
namespace {

// The journals' session, opened with the vault-wide lock the state's reader hands over.
Result<journal::JournalSession> open_for_read(const app::Services& services, const app::WalletState& state,
                                              const UnlockedVault& vault,
                                              Result<store::RecoveryStoreLock, StreamingRecoveryError> lock) {
  // The lock arrives as a result, so a failure to take it surfaces here, worded like the other
  // journal errors.
  if (!lock) return err(journal::journal_error_message(journal::JournalError(lock.error())));
  auto session = journal::open_journal_session(std::move(*lock), vault, state.vault_path(), services.data_protection());
  if (!session) return err(journal::journal_error_message(session.error()));
  return std::move(*session);
}

// The journals of the open session, read without holding the state's locks (read_in_session).
template <class T, class Read>
Result<app::SessionRead<T>> read_journals(const app::Services& services, app::WalletState& state, Read read) {
  return app::read_in_session<journal::JournalSession, T>(
      state,
      [&](const UnlockedVault& vault, Result<store::RecoveryStoreLock, StreamingRecoveryError> lock) {
        // The lock is moved on, not copied: this opener receives it from the state's reader and
        // hands it to the journal session.
        return open_for_read(services, state, vault, std::move(lock));
      },
      read);
}

}  // namespace

journal::JournalContext journal_context(const app::Services& services, const app::WalletState& state,
                                        const UnlockedVault& vault) {
  // The memo and the clock go in as raw pointers and stay owned by the services, so the context
  // must not outlive them.
  return journal::JournalContext{vault, state.vault_path(), services.data_protection(), services.journal_memo.get(),
                  services.wall_clock.get()};
}

Result<SavedTransactions> load_saved_transactions(const app::Services& services, app::WalletState& state) {
  using Transactions = std::vector<journal::TransactionRecord>;
  auto read = read_journals<Transactions>(
      services, state, [&](const journal::JournalSession& session, const app::ReadStop& stop) -> Result<Transactions> {
    auto transactions = journal::list_transaction_records(session, state.vault_path(), services.journal_memo.get(), &stop);
    if (!transactions) return err(journal::journal_error_message(transactions.error()));
    return std::move(*transactions);
  });
  if (!read) return err(std::move(read).error());
  return SavedTransactions{read->session_epoch, std::move(read->opened)};
}

Result<OperationRecovery> load_operation_recovery(const app::Services& services, app::WalletState& state) {
  auto read = read_journals<OperationRecovery>(
      services, state,
      [&](const journal::JournalSession& session, const app::ReadStop& stop) -> Result<OperationRecovery> {
        auto operations = journal::list_operation_records(session, state.vault_path(), services.journal_memo.get(), &stop);
        if (!operations) return err(journal::journal_error_message(operations.error()));
        // Uses the same session as the operations above, so both lists belong to one epoch. If
        // either listing fails, neither list is returned.
        auto transactions =
            journal::list_transaction_records(session, state.vault_path(), services.journal_memo.get(), &stop);
        if (!transactions) return err(journal::journal_error_message(transactions.error()));
        // The callback is not told the epoch, so it leaves 0 here and the outer function fills it
        // in after the read.
        return OperationRecovery{0, std::move(*operations), std::move(*transactions)};
      });
  if (!read) return err(std::move(read).error());
  // Replaces the 0 set in the callback: a read made in epoch 7 returns 7, which a later writer can
  // compare with the current one.
  read->opened.session_epoch = read->session_epoch;
  return std::move(read->opened);
}

}  // namespace velk::recovery
