/*
 * Registers the commands that show and settle operations and transactions left over from earlier
 * work. Each handler fetches the wallet state, calls one loader or recovery flow, and answers with
 * a summary as JSON text, so the page receives summaries and not the journal records themselves.
 * The two lists load a whole history and summarize it record by record, while the other commands
 * act on a single item and return its summary as it stands afterwards. Both abandon commands also
 * hand their flow a callback that opens the native dialog. The recovery rules live in the called
 * flows; the handlers only pass on arguments, results and errors.
 */
#include "app/commands/recovery_commands.hpp"

#include <string>
#include <utility>
#include <vector>

#include "app/commands/command_file.hpp"
#include "app/commands/support.hpp"
#include "app/recovery/loaders.hpp"
#include "app/recovery/summaries.hpp"
#include "app/recovery/transaction_abandon.hpp"
#include "app/recovery_flows/operation_abandon.hpp"
#include "app/recovery_flows/operation_import.hpp"
#include "app/recovery_flows/operation_resume.hpp"
#include "app/recovery_flows/transaction_reconcile.hpp"
#include "model/requests/operation_context.hpp"
#include "model/requests/decoders.hpp"

namespace velk::commands {

// All seven commands are declared async with the idle check left to the body, so a new command
// added here in the same way must also make sure that an expired session is ended by the code it
// calls.
void register_recovery_commands(app::CommandTable& table) {
  // The loaders run the expiry check under the lifecycle lock themselves. The lists read every
  // record of a history: tasks, which hold no lock of the state while they read.
  table.add(command("operation_list", CommandKind::async, IdleCheck::in_body, takes(),
                    app::replies::list_of(app::replies::named("OperationSummary")),
                    [](CommandCall& call) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      // One load brings both the operations and the transactions, because an
                      // operation's summary is built from its own record and the saved
                      // transactions together.
                      auto loaded = recovery::load_operation_recovery(call.services(), **state);
                      if (!loaded) return err(std::move(loaded).error());
                      std::vector<recovery::OperationSummary> summaries;
                      summaries.reserve(loaded->operations.size());
                      // Each operation record is moved into its summary, which leaves the loaded
                      // list used up after the loop. The transactions are passed to every round
                      // and so must not be moved from.
                      for (journal::OperationRecord& record : loaded->operations)
                        summaries.push_back(recovery::build_operation_summary(std::move(record), loaded->transactions));
                      // With no operations the loop adds nothing and the empty list is still
                      // serialized, so an empty history is an ordinary reply and not an error.
                      return ReplyValue::from_text(recovery::operation_summaries_json(summaries));
                    }));

  table.add(command("transaction_list", CommandKind::async, IdleCheck::in_body, takes(),
                    app::replies::list_of(app::replies::named("TransactionSummary")),
                    [](CommandCall& call) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      auto loaded = recovery::load_saved_transactions(call.services(), **state);
                      if (!loaded) return err(std::move(loaded).error());
                      std::vector<recovery::TransactionSummary> summaries;
                      summaries.reserve(loaded->transactions.size());
                      // These records are only read, since a transaction's summary needs nothing
                      // but its own record; this list therefore loads no operations.
                      for (const journal::TransactionRecord& record : loaded->transactions)
                        summaries.push_back(recovery::transaction_summary(record));
                      return ReplyValue::from_text(recovery::transaction_summaries_json(summaries));
                    }));

  table.add(command("transaction_abandon", CommandKind::async, IdleCheck::in_body, takes(args::text("id")),
                    app::replies::named("TransactionSummary"), [](CommandCall& call, std::string id) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      const app::Services& services = call.services();
                      // The resolved services live in this frame and the dialog callback below
                      // refers to them, so the flow must use the callback before it returns and
                      // must not keep it for later.
                      const detail::Resolved resolved(services);
                      auto summary = recovery::transaction_abandon(services, **state, id,
                                                                   [&](review::NativeDialogRequest request) {
                                                                     // The request is moved on because its texts are
                                                                     // needed only once, by the dialog that shows them.
                                                                     return resolved.open_dialog(std::move(request));
                                                                   });
                      // An error from the dialog or from the flow ends up here, and the page gets
                      // its text in place of a summary.
                      if (!summary) return err(std::move(summary).error());
                      return ReplyValue::from_text(recovery::transaction_summary_json(*summary));
                    }));

  // Takes up a bond or LP operation whose deposit is already on chain; never signs or sends.
  table.add(command("operation_import", CommandKind::async, IdleCheck::in_body,
                    takes(args::decoded("context", requests::kContext, requests::decode_operation_context_arg),
                          args::text("txHash")),
                    app::replies::named("OperationSummary"),
                    [](CommandCall& call, requests::Context context, std::string tx_hash) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      // The context has been decoded before the handler starts, so the flow
                      // receives a typed value; the transaction hash is still the page's raw text
                      // and is handed on as such.
                      auto summary = recovery_flows::import_operation(call.services(), **state, context, tx_hash);
                      if (!summary) return err(std::move(summary).error());
                      return ReplyValue::from_text(recovery::operation_summary_json(*summary));
                    }));

  table.add(command("transaction_reconcile", CommandKind::async, IdleCheck::in_body,
                    takes(args::text("id"), args::boolean("resend")), app::replies::named("TransactionSummary"),
                    [](CommandCall& call, std::string id, bool resend) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      // The resend flag goes through untouched. With false the page asks for a
                      // look at the chain only; with true it also asks for the saved bytes to be
                      // broadcast again, a choice that the flow acts on and this handler does not.
                      auto summary = recovery_flows::reconcile_transaction(call.services(), **state, id, resend);
                      if (!summary) return err(std::move(summary).error());
                      return ReplyValue::from_text(recovery::transaction_summary_json(*summary));
                    }));

  // Drives a saved operation forward: deposits asked again, admission completed, outcome searched.
  table.add(command("operation_resume", CommandKind::async, IdleCheck::in_body, takes(args::text("id")),
                    app::replies::named("OperationSummary"), [](CommandCall& call, std::string id) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      // Only the id is given, so everything else the flow needs has to come from
                      // the saved operation and the services. The page cannot change an
                      // operation's terms by resuming it.
                      auto summary = recovery_flows::resume_operation(call.services(), **state, id);
                      if (!summary) return err(std::move(summary).error());
                      return ReplyValue::from_text(recovery::operation_summary_json(*summary));
                    }));

  table.add(command("operation_abandon", CommandKind::async, IdleCheck::in_body, takes(args::text("id")),
                    app::replies::named("OperationSummary"), [](CommandCall& call, std::string id) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      const app::Services& services = call.services();
                      const detail::Resolved resolved(services);
                      // This follows transaction_abandon step for step but ends in the operation
                      // flow and returns an operation summary. An id is looked up by the flow
                      // called, so a transaction's id belongs to the other command.
                      auto summary = recovery_flows::abandon_operation(services, **state, id,
                                                                       [&](review::NativeDialogRequest request) {
                                                                         return resolved.open_dialog(std::move(request));
                                                                       });
                      if (!summary) return err(std::move(summary).error());
                      return ReplyValue::from_text(recovery::operation_summary_json(*summary));
                    }));
}

}  // namespace velk::commands
