/*
 * Registers the commands that list, prepare and reconcile vault swaps, all asynchronous. The
 * bodies fetch the wallet state, hand the work to the swap modules and turn the answer into JSON
 * text, or the failure into an error text. Listing is split into a step that needs the vault and a
 * longer one that reads with the opened swap session alone. Reconciling has a second road, which
 * closes a swap through a dialog.
 */
#include "app/commands/swap_commands.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/command_file.hpp"
#include "app/commands/support.hpp"
#include "app/vault_swap/never_minable.hpp"
#include "app/vault_swap/prepare.hpp"
#include "app/vault_swap/reconcile.hpp"
#include "app/vault_swap/views.hpp"
#include "model/requests/decoders.hpp"
#include "model/requests/swap_requests.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_error.hpp"
#include "vault/swap_journal/swap_queries.hpp"

namespace velk::commands {


void register_swap_commands(app::CommandTable& table) {
  // The list reads every swap of a history: a task that holds no lock of the state while it reads.
  // "unfinished": true answers only the swaps with something left to do (what Recovery shows and
  // counts), which the memo tells without a row for every finished swap. "limit" and "after" answer
  // a long history in parts: at most `limit` swaps, those after the payment hash `after` (the last
  // row of the part before); only those are read. With "unfinished", a part may hold fewer rows.
  table.add(command("evm_vault_swap_list", CommandKind::async, IdleCheck::in_body,
                    takes(args::optional_boolean("unfinished"), args::optional_count("limit"), args::optional_text("after")),
                    replies::list_of(replies::named("EvmVaultSwapListItem")),
                    [](CommandCall& call, std::optional<bool> unfinished, std::optional<std::uint64_t> limit,
                       std::optional<std::string> after) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      app::WalletState& s = **state;
                      const app::Services& services = call.services();
                      using Entries = std::vector<swap_journal::EvmVaultSwapListEntry>;
                      // The first callback gets the vault and opens the swap session; the second
                      // gets only that session and a stop signal. Reading must not reach for the
                      // vault, so anything it needs from there has to be put into the session by
                      // the first callback.
                      auto listed = app::read_in_session<swap_journal::EvmVaultSwapSession, Entries>(
                          s,
                          [&](const UnlockedVault& vault,
                              Result<store::RecoveryStoreLock, StreamingRecoveryError> lock)
                              -> Result<swap_journal::EvmVaultSwapSession> {
                            // The store lock arrives as a result that may have failed. Its error
                            // is wrapped as a swap error first, so the page gets the wording of
                            // the swap journal.
                            if (!lock)
                              return err(swap_journal::evm_vault_swap_error_message(
                                  swap_journal::EvmVaultSwapError(lock.error())));
                            const journal::JournalContext context{vault, s.vault_path(), services.data_protection(),
                                                                  services.journal_memo.get()};
                            // The lock is moved into the opening call, so this callback must not
                            // use it afterwards.
                            auto opened = swap_journal::open_evm_vault_swap_session(std::move(*lock), context);
                            if (!opened) return err(swap_journal::evm_vault_swap_error_message(opened.error()));
                            return std::move(*opened);
                          },
                          [&](const swap_journal::EvmVaultSwapSession& session,
                              const app::ReadStop& stop) -> Result<Entries> {
                            std::optional<swap_journal::EvmVaultSwapListRange> range;
                            // With neither argument the range stays empty and the full history is
                            // listed. `after` alone means no limit, and `limit` alone starts at
                            // the beginning. The limit is capped before the cast: where `size_t`
                            // has 32 bits, 5,000,000,000 becomes 4,294,967,295 instead of wrapping
                            // to 705,032,704.
                            if (limit || after) {
                              // The grouping texts are lower case: a hash the page holds in capitals
                              // still finds its place.
                              range = swap_journal::EvmVaultSwapListRange{
                                  swap_journal::evm_vault_swap_lowercase(after.value_or("")),
                                  static_cast<std::size_t>(std::min<std::uint64_t>(
                                      limit.value_or(std::numeric_limits<std::size_t>::max()),
                                      std::numeric_limits<std::size_t>::max()))};
                            }
                            // The stop signal is passed down so that a long read can end early; a
                            // failure comes back through the same error text as the opening step.
                            auto entries = swap_journal::list_evm_vault_swaps(session, s.vault_path(),
                                                                              services.journal_memo.get(), range, &stop);
                            if (!entries) return err(swap_journal::evm_vault_swap_error_message(entries.error()));
                            return std::move(*entries);
                          });
                      if (!listed) return err(std::move(listed).error());
                      // The filter is applied to the entries already listed, so `limit` counts
                      // swaps and not rows: a part of 10 swaps with 3 unfinished answers 3 rows. A
                      // short or even empty part is therefore no sign that the history has ended.
                      return ReplyValue::from_text(vault_swap::evm_vault_swap_list_json(
                          listed->opened, unfinished.value_or(false) ? vault_swap::SwapRows::unfinished
                                                                     : vault_swap::SwapRows::all));
                    }));
  // The request is decoded by its argument entry, so the body receives a typed value.
  table.add(command("evm_vault_swap_prepare", CommandKind::async, IdleCheck::in_body,
                    takes(args::decoded("req", requests::kEvmVaultSwapPrepareRequest,
                                        requests::decode_vault_swap_prepare_arg)),
                    replies::named("EvmVaultSwapRecordView"),
                    [](CommandCall& call, requests::EvmVaultSwapPrepareRequest req) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      auto view = vault_swap::run_evm_vault_swap_prepare(call.services(), **state, req);
                      if (!view) return err(std::move(view).error());
                      // The view is already JSON text and is passed on as it stands.
                      return ReplyValue::from_text(std::move(*view));
                    }));
  // `payTx` names the swap on both roads. When `close` is true, `rpc` is not used; when it is
  // absent or false, the swap is reconciled without this body offering a dialog.
  table.add(command("evm_vault_swap_reconcile", CommandKind::async, IdleCheck::in_body,
                    takes(args::text("payTx"), args::optional_text("rpc"), args::optional_boolean("close")),
                    replies::named("EvmVaultSwapReconcileResult"),
                    [](CommandCall& call, std::string pay_tx, std::optional<std::string> rpc,
                       std::optional<bool> close) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      // "close": end a swap whose payment can never be made, after a typed STOP.
                      if (close.value_or(false)) {
                        // The callback below holds `resolved` by reference, so it has to live
                        // until the closing call returns. Its `open_dialog` waits for the main
                        // thread after a dialog was shown, which leaves the one-dialog slot free
                        // if the flow opens another.
                        const detail::Resolved resolved(call.services());
                        auto closed = vault_swap::close_never_minable_swap(
                            call.services(), **state, pay_tx,
                            [&](review::NativeDialogRequest request) { return resolved.open_dialog(std::move(request)); });
                        if (!closed) return err(std::move(closed).error());
                        // The stored status decides what the page is told: the receipt-gone status
                        // keeps its own state, and any other status of a closed swap is reported
                        // as never mined.
                        const auto ended = closed->status == swap_journal::swap::kStatusLeftReceiptGone
                                               ? vault_swap::EvmVaultSwapReconcileState::left_receipt_gone
                                               : vault_swap::EvmVaultSwapReconcileState::closed_never_mined;
                        return ReplyValue::from_text(vault_swap::write_evm_vault_swap_reconcile_result(
                            vault_swap::reconcile_result(*closed, ended, std::nullopt)));
                      }
                      auto result = vault_swap::reconcile_evm_vault_swap(call.services(), **state, pay_tx, rpc);
                      if (!result) return err(std::move(result).error());
                      return ReplyValue::from_text(vault_swap::write_evm_vault_swap_reconcile_result(*result));
                    }));
}

}  // namespace velk::commands
