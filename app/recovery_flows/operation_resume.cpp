/*
 * Carries a saved operation forward as far as it can go now: asks again about its linked
 * transactions, completes a lacking admission, searches for the final outcome and journals the
 * evidence. Each stage works on a fresh load of the journal, because the stage before may have
 * written to it. The second load matters most: its record, epoch and transactions drive the
 * search, and the evidence is written against that same record if the epoch still matches. The
 * lookup and refresh helpers at the top also serve the abandon command.
 */
#include "app/recovery_flows/operation_resume.hpp"

#include <optional>
#include <string>
#include <utility>

#include "app/chain_proofs/bond_outcome.hpp"
#include "app/chain_proofs/join_outcome.hpp"
#include "app/chain_proofs/lp_outcome.hpp"
#include "app/intake/bond_hosts.hpp"
#include "app/intake_submission/intent_submission.hpp"
#include "app/operations/admission.hpp"
#include "app/recovery/loaders.hpp"
#include "app/recovery/saved_transactions.hpp"
#include "vault/journal/journal_error.hpp"
#include "vault/journal/operation_journal.hpp"

namespace velk::recovery_flows {

// Takes the list by value so the match can be moved out of it; callers that still need their
// operations must pass a copy. The first match wins.
std::optional<journal::OperationRecord> find_saved_operation(std::vector<journal::OperationRecord> records,
                                                             std::string_view id) {
  for (journal::OperationRecord& record : records) {
    if (record.id == id) return std::move(record);
  }
  return std::nullopt;
}

// The result points to a saved transaction and owns nothing, so the caller's list must outlive it.
// Code 0 is success on a Cosmos chain: a transaction included with another code moved no deposit
// and is passed over, as is one without an outcome.
const journal::TransactionRecord* first_included_transaction_for_root(
    const std::vector<journal::TransactionRecord>& transactions, std::string_view root) {
  for (const journal::TransactionRecord* linked : recovery::find_transactions_for_root(transactions, root)) {
    if (linked->outcome && linked->outcome->code == 0) return linked;
  }
  return nullptr;
}

bool any_included_transaction_for_root(const std::vector<journal::TransactionRecord>& transactions,
                                       std::string_view root) {
  return first_included_transaction_for_root(transactions, root) != nullptr;
}

// Stops at the first query that fails. The answers are not handed back, so the caller loads the
// journal again to see their effect.
Status<std::string> refresh_linked_transactions(const app::Services& services, app::WalletState& state,
                                                const std::vector<journal::TransactionRecord>& transactions,
                                                std::string_view root) {
  for (const journal::TransactionRecord* linked : recovery::find_transactions_for_root(transactions, root)) {
    auto queried = recovery::query_transaction_status(services, state, *linked);
    if (!queried) return err(std::move(queried).error());
  }
  return ok_status;
}

namespace {

// The operation of `id` in a fresh load, with the load's epoch and saved transactions.
struct Reloaded {
  // The three values come from one load and are used together: the epoch vouches for the session
  // this record was read in.
  journal::OperationRecord operation;
  std::uint64_t session_epoch = 0;
  std::vector<journal::TransactionRecord> transactions;
};

// The caller picks the text for a missing record: "not found" on the first load, "changed" on
// later ones, when the record was there before.
Result<Reloaded> reload_operation(const app::Services& services, app::WalletState& state, std::string_view id,
                                  const char* missing_text) {
  auto loaded = recovery::load_operation_recovery(services, state);
  if (!loaded) return err(std::move(loaded).error());
  auto found = find_saved_operation(std::move(loaded->operations), id);
  if (!found) return err(missing_text);
  return Reloaded{std::move(*found), loaded->session_epoch, std::move(loaded->transactions)};
}

// Step 4: the admission an operation still lacks. A self-stake bond is never sent to the intake;
// its funding is checked instead. A join has no intake admission.
Status<std::string> complete_admission(const app::Services& services, app::WalletState& state,
                                       const journal::OperationRecord& operation) {
  using journal::OperationKind;
  // Comes before the test for a saved admission, so a self-stake bond has its funding checked on
  // every resume, even with a response already saved.
  if (operation.kind == OperationKind::Bond && intake::is_self_stake_host(operation.intent))
    return operations::require_bond_admission_funding(services, state, operation.intent);
  // Keeps an operation that was already admitted from being submitted again.
  if (operation.admission_response) return ok_status;
  if (operation.kind == OperationKind::Bond) {
    auto receipt = intake_submission::submit_bond_intent(services, state, operation.intent);
    if (!receipt) return err(std::move(receipt).error());
  } else if (operation.kind == OperationKind::Lp) {
    auto receipt = intake_submission::submit_lp_intent(services, state, operation.intent);
    if (!receipt) return err(std::move(receipt).error());
  }
  return ok_status;
}

// Step 6: the outcome search of the operation's kind, or no search (nullopt without a request).
Result<std::optional<Json>> search_outcome(const app::Services& services, const Reloaded& reloaded) {
  using journal::OperationKind;
  const journal::OperationRecord& operation = reloaded.operation;
  // A final receipt is already saved, so there is nothing left to look for.
  if (operation.terminal_receipt) return std::optional<Json>{};
  switch (operation.kind) {
    case OperationKind::LpJoin: {
      // The join search starts from the deposit itself, so a funding receipt alone is not enough
      // here, unlike for an LP operation.
      const journal::TransactionRecord* deposit =
          first_included_transaction_for_root(reloaded.transactions, operation.root);
      if (!deposit) return std::optional<Json>{};
      return chain_proofs::find_join_outcome(services, operation, *deposit);
    }
    case OperationKind::Lp:
      // Either proof of funding will do: a receipt, as an import leaves, or a linked transaction
      // included with code 0. An imported operation may have no such transaction.
      if (!operation.funding_receipt && !any_included_transaction_for_root(reloaded.transactions, operation.root))
        return std::optional<Json>{};
      return chain_proofs::find_lp_outcome(services, operation);
    case OperationKind::Bond:
      // What counts for a bond is the saved admission response; funding is not looked at here.
      if (!operation.admission_response) return std::optional<Json>{};
      return chain_proofs::find_bond_outcome(services, operation);
  }
  return std::optional<Json>{};
}

// Step 8: the evidence journaled against the record of the second load, in the session that
// searched for it.
Status<std::string> record_terminal_receipt(const app::Services& services, app::WalletState& state,
                                            const Reloaded& reloaded, const Json& evidence) {
  return app::without_lock_wait(state, [&]() -> Status<std::string> {
    auto held = state.lock_lifecycle();
    state.lock_if_expired(held);
    // The outcome search ran without the lock, so the wallet may have been locked or switched
    // since the load; the evidence is then not written.
    if (state.session_epoch() != reloaded.session_epoch) return err(kHostVerificationSessionChangedText);
    return state.with_session([&](std::optional<UnlockedVault>& session) -> Status<std::string> {
      if (!session) return err(app::kVaultLockedText);
      const journal::JournalContext context = recovery::journal_context(services, state, *session);
      // Passes the record as it was when the search ran, not a newer copy, so the evidence goes
      // with the state it was found for.
      auto recorded = journal::record_operation_terminal_receipt(context, reloaded.operation, evidence);
      if (!recorded) return err(journal::journal_error_message(recorded.error()));
      return ok_status;
    });
  });
}

}  // namespace

Result<recovery::OperationSummary> resume_operation(const app::Services& services, app::WalletState& state,
                                                    std::string_view id) {
  {
    auto first = reload_operation(services, state, id, kSavedOperationNotFoundText);
    if (!first) return err(std::move(first).error());
    // Checked before any query or submission, so resuming cannot send an abandoned operation to
    // the intake.
    if (first->operation.abandoned_at_ms) return err(kAbandonedOperationText);
    auto refreshed = refresh_linked_transactions(services, state, first->transactions, first->operation.root);
    if (!refreshed) return err(std::move(refreshed).error());
    auto admitted = complete_admission(services, state, first->operation);
    if (!admitted) return err(std::move(admitted).error());
  }

  // The submission's receipt was dropped above, so this load is how a newly saved admission
  // response reaches the search; with the first record, a bond admitted just now would be skipped.
  auto second = reload_operation(services, state, id, kSavedOperationChangedText);
  if (!second) return err(std::move(second).error());
  auto found = search_outcome(services, *second);
  if (!found) return err(std::move(found).error());
  // Two layers: the Result told whether the search worked, this optional whether it found
  // anything. No evidence yet is not an error, and the summary then shows the operation still
  // open.
  if (*found) {
    auto recorded = record_terminal_receipt(services, state, *second, **found);
    if (!recorded) return err(std::move(recorded).error());
  }

  // Loaded once more so that the summary includes a final receipt written just above.
  auto last = reload_operation(services, state, id, kSavedOperationChangedText);
  if (!last) return err(std::move(last).error());
  return recovery::build_operation_summary(std::move(last->operation), last->transactions);
}

}  // namespace velk::recovery_flows
