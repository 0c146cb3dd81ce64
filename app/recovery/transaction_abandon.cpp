/*
 * Marks an unresolved transaction as abandoned after a fresh chain query and a typed confirmation.
 * The slow steps, network and dialog, run first without the lifecycle lock. The lock is then
 * taken, and the session and the stored record are compared with what was shown before the mark is
 * written. The dialog builder and the confirmation check are separate functions, so other
 * abandonments can use the same window.
 */
#include "app/recovery/transaction_abandon.hpp"

#include <optional>
#include <string>
#include <utility>

#include "app/recovery/loaders.hpp"
#include "app/recovery/saved_transactions.hpp"
#include "vault/journal/journal_error.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace velk::recovery {

review::NativeDialogRequest typed_stop_dialog_request(std::string title, std::string message,
                                                      std::string confirm_label) {
  review::NativeDialogRequest request;
  request.title = std::move(title);
  request.message = std::move(message);
  // Exactly one field: confirm_typed_stop rejects an answer with another number of texts.
  request.fields = {review::NativeDialogField{text::kAbandonFieldLabel, false}};
  request.confirm_label = std::move(confirm_label);
  return request;
}

Status<std::string> confirm_typed_stop(const DialogOpener& open_dialog, review::NativeDialogRequest request,
                                       std::string_view not_confirmed) {
  auto entered = open_dialog(std::move(request));
  if (!entered) return err(std::move(entered).error());
  // The size is tested first, so an empty answer is never indexed. The comparison is exact: "stop"
  // or "STOP " with a trailing space does not confirm.
  if (entered->size() != 1 || (*entered)[0].view() != text::kAbandonWord) return err(std::string(not_confirmed));
  return ok_status;
}

review::NativeDialogRequest abandon_dialog_request(std::string_view chain_id, std::string_view hash) {
  return typed_stop_dialog_request(
      text::kAbandonTitle,
      "Stop tracking this unresolved transaction as a payment blocker?\n\nChain: " + std::string(chain_id) +
      "\nTransaction: " + std::string(hash) +
      "\n\nThis does not cancel the signed transaction. It may still execute. Making another payment "
      "could pay twice. The signed bytes and history will be retained; you can check its status "
      "again.\n\nType STOP only if you accept that risk.",
      text::kAbandonConfirmLabel);
}

Result<TransactionSummary> transaction_abandon(const app::Services& services, app::WalletState& state,
                                               std::string_view id, const DialogOpener& open_dialog) {
  auto loaded = load_saved_transactions(services, state);
  if (!loaded) return err(std::move(loaded).error());
  // Remembered from the load, so that a lock or account change during the query or the dialog can
  // be noticed below.
  const std::uint64_t epoch = loaded->session_epoch;
  auto found = find_saved_transaction(std::move(loaded->transactions), id);
  if (!found) return err(text::kTransactionNotFound);

  // The chain first: an outcome it shows now is recorded, and the transaction is not abandoned.
  auto shown = query_transaction_status(services, state, *found);
  // A failed query ends the attempt before any dialog, because the transaction's state on chain
  // would be unknown.
  if (!shown) return err(std::move(shown).error());
  if (shown->outcome || shown->abandoned_at_ms) return transaction_summary(*shown);

  if (auto confirmed = confirm_typed_stop(open_dialog, abandon_dialog_request(shown->chain_id, shown->hash),
                                          text::kAbandonNotConfirmed);
      !confirmed)
    return err(std::move(confirmed).error());

  return app::without_lock_wait(state, [&]() -> Result<TransactionSummary> {
    auto held = state.lock_lifecycle();
    // Expiry is applied before the checks below, so they judge the session as it is now and not as
    // it was before the dialog.
    state.lock_if_expired(held);
    if (state.session_epoch() != epoch) return err(text::kAbandonSessionChanged);
    return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<TransactionSummary> {
      if (!session) return err(app::kVaultLockedText);
      const journal::JournalContext context = journal_context(services, state, *session);
      // The journal is read again because the earlier list was loaded before the waits and may be
      // out of date.
      auto listed = journal::list_transaction_records(context);
      if (!listed) return err(journal::journal_error_message(listed.error()));
      auto stored = find_saved_transaction(std::move(*listed), id);
      if (!stored) return err(text::kTransactionChanged);
      // Compared with `shown`, the record the dialog was built from, not with the first one
      // loaded. A change made in between means the user confirmed something else.
      if (!journal::records_equal(*stored, *shown)) return err(text::kTransactionChangedDuringReview);
      auto abandoned = journal::abandon_transaction_record(context, id, shown->hash, services.wall_clock->unix_millis());
      if (!abandoned) return err(journal::journal_error_message(abandoned.error()));
      return transaction_summary(*abandoned);
    });
  });
}

}  // namespace velk::recovery
