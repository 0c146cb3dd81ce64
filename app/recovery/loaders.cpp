#include "app/recovery/loaders.hpp"

#include <optional>
#include <utility>

#include "vault/journal/journal_error.hpp"
#include "vault/journal/operation_journal.hpp"

namespace velk::recovery {
namespace {

// Runs `read` with the open session under both locks, after the expiry check.
template <class T, class Read>
Result<T> read_under_locks(app::WalletState& state, Read read) {
  auto held = state.lock_lifecycle();
  state.lock_if_expired(held);
  return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<T> {
    if (!session) return err(app::kVaultLockedText);
    return read(*session, state.session_epoch());
  });
}

}  // namespace

journal::JournalContext journal_context(const app::Services& services, const app::WalletState& state,
                                        const UnlockedVault& vault) {
  return journal::JournalContext{vault, state.vault_path(), services.data_protection(), services.journal_memo.get(),
                  services.wall_clock.get()};
}

Result<SavedTransactions> load_saved_transactions(const app::Services& services, app::WalletState& state) {
  return read_under_locks<SavedTransactions>(
      state, [&](const UnlockedVault& vault, std::uint64_t epoch) -> Result<SavedTransactions> {
        auto transactions = journal::list_transaction_records(journal_context(services, state, vault));
        if (!transactions) return err(journal::journal_error_message(transactions.error()));
        return SavedTransactions{epoch, std::move(*transactions)};
      });
}

Result<OperationRecovery> load_operation_recovery(const app::Services& services, app::WalletState& state) {
  return read_under_locks<OperationRecovery>(
      state, [&](const UnlockedVault& vault, std::uint64_t epoch) -> Result<OperationRecovery> {
        const journal::JournalContext context = journal_context(services, state, vault);
        auto operations = journal::list_operation_records(context);
        if (!operations) return err(journal::journal_error_message(operations.error()));
        auto transactions = journal::list_transaction_records(context);
        if (!transactions) return err(journal::journal_error_message(transactions.error()));
        return OperationRecovery{epoch, std::move(*operations), std::move(*transactions)};
      });
}

}  // namespace velk::recovery
