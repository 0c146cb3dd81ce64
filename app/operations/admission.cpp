/*
 * Journals the admission of an operation and decides whether a bond's own deposit is proven on
 * chain. admit_operation checks the session and the intent before it writes to the journal, so an
 * intent that fails the packet check creates no record here. require_bond_admission_funding first
 * looks for an operation record of the root with a funding receipt. Without one, it walks the
 * root's saved transactions with next_root_transaction and asks for their chain status until one
 * answers with code 0.
 */
#include "app/operations/admission.hpp"

#include <utility>

#include "app/operations/operation_packet.hpp"
#include "app/recovery/loaders.hpp"
#include "app/recovery/saved_transactions.hpp"
#include "app/recovery/summaries.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/journal/journal_error.hpp"
#include "vault/journal/operation_journal.hpp"
#include "vault/keys/keys.hpp"

namespace velk::operations {

Result<journal::OperationRecord> admit_operation(const app::Services& services, app::WalletState& state,
                                                 std::uint64_t epoch, requests::OperationKind kind,
                                                 const Json& request, const std::optional<Json>& reply) {
  return app::without_lock_wait(state, [&]() -> Result<journal::OperationRecord> {
    auto held = state.lock_lifecycle();
    // Expiry is applied before the epoch is compared, and both come before the vault is used, so a
    // session that ran out or changed since the approval is turned away with nothing journaled.
    state.lock_if_expired(held);
    if (state.session_epoch() != epoch) return err(kAdmissionEpochText);
    std::shared_ptr<const settings::Settings> settings = services.settings_or_built_in();
    return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<journal::OperationRecord> {
      auto vault = app::require_unlocked_vault(session);
      if (!vault) return err(std::move(vault).error());
      const Json* intent = json_member(request, "intent");
      if (intent == nullptr) return err(kIntentMissingText);
      auto address = active_cosmos_address(vault->get(), "sorvat");
      if (!address) return err(vault_error_message(address.error()));
      const requests::Context context{kind, *intent};
      if (auto checked = check_operation_packet(*settings, context, *address); !checked)
        return err(std::move(checked).error());
      const journal::JournalContext journal = recovery::journal_context(services, state, vault->get());
      auto record = journal::create_operation_record(journal, kind, *intent);
      if (!record) return err(journal::journal_error_message(record.error()));
      auto stored = journal::record_operation_admission(journal, record->root, request, reply);
      if (!stored) return err(journal::journal_error_message(stored.error()));
      return std::move(*stored);
    });
  });
}

// Searches again on each call, so `saved` must stay unchanged between calls, and the linked
// pointers must point into it for the subtraction to give an index. With the root's records at
// indices 1 and 4, calls from position 0 return those two and leave position at 2, then 5; the
// next returns null.
const journal::TransactionRecord* next_root_transaction(const std::vector<journal::TransactionRecord>& saved,
                                                        std::string_view root, std::size_t& position) {
  const std::vector<const journal::TransactionRecord*> linked = recovery::find_transactions_for_root(saved, root);
  for (const journal::TransactionRecord* record : linked) {
    const auto index = static_cast<std::size_t>(record - saved.data());
    if (index < position) continue;
    position = index + 1;
    return record;
  }
  position = saved.size();
  return nullptr;
}

namespace {

// The first funded operation record of `root`: whether one exists and whether its intent is ours.
Result<std::optional<bool>> funded_record_matches(const app::Services& services, app::WalletState& state,
                                                  std::string_view root, const Json& intent) {
  auto loaded = recovery::load_operation_recovery(services, state);
  if (!loaded) return err(std::move(loaded).error());
  for (const journal::OperationRecord& record : loaded->operations) {
    if (record.root == root && record.funding_receipt)
      return std::optional<bool>(json_structurally_equal(record.intent, intent));
  }
  // Empty means that no record of the root is funded, which the caller keeps apart from false, a
  // funded record with another intent.
  return std::optional<bool>();
}

}  // namespace

Status<> require_bond_admission_funding(const app::Services& services, app::WalletState& state, const Json& intent) {
  const Json* root_value = json_member(intent, "messageRoot");
  if (root_value == nullptr || !root_value->is_string()) return err(kRootMissingText);
  const std::string root = root_value->get<std::string>();
  auto funded = funded_record_matches(services, state, root, intent);
  if (!funded) return err(std::move(funded).error());
  // A funded record settles the question either way: a differing intent is refused here without a
  // look at the saved transactions.
  if (*funded) {
    if (!**funded) return err(kFundingIntentDiffersText);
    return ok_status;
  }

  auto saved = recovery::load_saved_transactions(services, state);
  if (!saved) return err(std::move(saved).error());
  std::size_t position = 0;
  while (const journal::TransactionRecord* record = next_root_transaction(saved->transactions, root, position)) {
    const Json* context = json_member(record->request, "operation_context");
    const Json* funded_intent = context != nullptr ? json_member(*context, "intent") : nullptr;
    // One saved deposit with a missing or different intent ends the search, even if a later one
    // would match.
    if (funded_intent == nullptr || !json_structurally_equal(*funded_intent, intent))
      return err(kFundingIntentDiffersText);
    auto answered = recovery::query_transaction_status(services, state, *record);
    if (!answered) return err(std::move(answered).error());
    // A deposit without an outcome or with a nonzero code is passed over: after codes 5 and 0, the
    // second proves the funding. A failed status query instead ends the loop with its error.
    if (answered->outcome && answered->outcome->code == 0) return ok_status;
  }
  return err(kNoFundingReceiptText);
}

}  // namespace velk::operations
