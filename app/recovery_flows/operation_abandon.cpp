/*
 * Stops local recovery of a saved operation by loading the journal three times. The first load
 * names the linked transactions to ask about again, the second supplies the record and session
 * epoch that the dialog and the write rely on, and the third yields the summary. The network and
 * the dialog are waited on with no lifecycle lock held here; the write takes that lock and first
 * compares the epoch.
 */
#include "app/recovery_flows/operation_abandon.hpp"

#include <optional>
#include <string>
#include <utility>

#include "app/recovery/loaders.hpp"
#include "app/recovery_flows/operation_resume.hpp"
#include "vault/journal/journal_error.hpp"
#include "vault/journal/operation_journal.hpp"

namespace velk::recovery_flows {

review::NativeDialogRequest operation_abandon_dialog_request(std::string_view root) {
  review::NativeDialogRequest request;
  request.title = kOperationAbandonTitle;
  request.message = std::string(kOperationAbandonHead) + "\n\nOperation root: " + std::string(root) +
                    "\n\nThis stops local continuation. It does not cancel any deposit, admitted request or host "
                    "operation. They may still execute. Starting another operation may move principal again. "
                    "History remains saved. Pending transactions must be resolved separately.\n\nType STOP to "
                    "acknowledge.";
  request.fields = {review::NativeDialogField{kOperationAbandonFieldLabel, false}};
  request.confirm_label = kOperationAbandonConfirmLabel;
  return request;
}

Result<recovery::OperationSummary> abandon_operation(const app::Services& services, app::WalletState& state,
                                                     std::string_view id, const recovery::DialogOpener& open_dialog) {
  {
    // Scoped so that this load is gone before the next one: the status queries below may change
    // what is saved.
    auto loaded = recovery::load_operation_recovery(services, state);
    if (!loaded) return err(std::move(loaded).error());
    auto found = find_saved_operation(std::move(loaded->operations), id);
    if (!found) return err(kSavedOperationNotFoundText);
    auto refreshed = refresh_linked_transactions(services, state, loaded->transactions, found->root);
    if (!refreshed) return err(std::move(refreshed).error());
  }

  auto reloaded = recovery::load_operation_recovery(services, state);
  if (!reloaded) return err(std::move(reloaded).error());
  // Taken before the dialog opens, so a session that changes while the user types is noticed at
  // the write.
  const std::uint64_t epoch = reloaded->session_epoch;
  auto shown = find_saved_operation(std::move(reloaded->operations), id);
  if (!shown) return err(kSavedOperationNotFoundText);

  // An operation already abandoned skips both dialog and write, so its first abandonment time
  // stays.
  if (!shown->abandoned_at_ms) {
    {
      auto entered = open_dialog(operation_abandon_dialog_request(shown->root));
      if (!entered) return err(std::move(entered).error());
      // The emptiness test guards index 0. The word is compared exactly, with no trimming or case
      // folding here: "stop" is refused.
      if (entered->empty() || (*entered)[0].view() != recovery::text::kAbandonWord)
        return err(kOperationAbandonNotConfirmedText);
    }
    auto marked = app::without_lock_wait(state, [&]() -> Status<std::string> {
      auto held = state.lock_lifecycle();
      // Expiry comes first, so time spent in the dialog counts before the epoch and the session
      // are looked at.
      state.lock_if_expired(held);
      if (state.session_epoch() != epoch) return err(kConfirmationSessionChangedText);
      return state.with_session([&](std::optional<UnlockedVault>& session) -> Status<std::string> {
        if (!session) return err(app::kVaultLockedText);
        const journal::JournalContext context = recovery::journal_context(services, state, *session);
        auto abandoned = journal::abandon_operation_record(context, *shown, services.wall_clock->unix_millis());
        if (!abandoned) return err(journal::journal_error_message(abandoned.error()));
        return ok_status;
      });
    });
    if (!marked) return err(std::move(marked).error());
  }

  auto last = recovery::load_operation_recovery(services, state);
  if (!last) return err(std::move(last).error());
  auto listed = find_saved_operation(std::move(last->operations), id);
  // The record was present two loads ago, so its absence now is reported as a change.
  if (!listed) return err(kSavedOperationChangedText);
  return recovery::build_operation_summary(std::move(*listed), last->transactions);
}

}  // namespace velk::recovery_flows
