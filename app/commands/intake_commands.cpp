/*
 * Connects the three Sorvat intake commands to the functions that submit them. The two intent
 * commands share one builder and differ only in their name and submission function, while the
 * withdraw command hands over its whole decoded request. Each handler gets the wallet state first,
 * then submits, then answers with the serialized receipt. A failure at either step ends the call
 * with that step's own error.
 */
#include "app/commands/intake_commands.hpp"

#include <utility>

#include "model/requests/small_requests.hpp"
#include "app/commands/command_file.hpp"
#include "app/intake_submission/intent_submission.hpp"
#include "app/intake_submission/withdraw_request.hpp"
#include "model/requests/decoders.hpp"

namespace velk::commands {

namespace {

using IntentSubmission = Result<intake_submission::SorvatIntentReceipt> (*)(const app::Services&, app::WalletState&, const Json&);

// A bond or LP intent command: the decoded request's one member is the intent.
app::CommandSpec intent_command(const char* name, IntentSubmission submit) {
  // The submission function is a plain pointer captured by value, so the handler stays usable
  // after this builder has returned.
  return command(name, CommandKind::async, IdleCheck::in_body,
                 takes(args::decoded("req", requests::kBondIntentSubmitRequest, requests::decode_intent_submit_arg)),
                 app::replies::named("SorvatIntentReceipt"),
                 [submit](CommandCall& call, requests::SorvatBondIntentSubmitRequest req) -> CommandResult {
                   auto state = call.state();
                   if (!state) return err(std::move(state).error());
                   auto receipt = submit(call.services(), **state, req.intent);
                   if (!receipt) return err(std::move(receipt).error());
                   return ReplyValue::from_text(intake_submission::serialize_sorvat_intent_receipt(*receipt));
                 });
}

}  // namespace

// Adding a command here runs none of its handler; the work starts when the page calls it.
void register_intake_commands(app::CommandTable& table) {
  // Every approval step ends an expired session itself, under the lifecycle lock.
  table.add(intent_command("sorvat_submit_bond_intent", intake_submission::submit_bond_intent));
  table.add(intent_command("sorvat_submit_lp_intent", intake_submission::submit_lp_intent));
  table.add(command("sorvat_submit_withdraw_request", CommandKind::async, IdleCheck::in_body,
                    takes(args::decoded("req", requests::kWithdrawSubmitRequest, requests::decode_withdraw_submit_arg)),
                    app::replies::named("SorvatWithdrawReceipt"),
                    [](CommandCall& call, requests::SorvatWithdrawRequestSubmitRequest req) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      // The request is passed whole, not just one member of it as for the intents,
                      // so the submission sees every decoded field.
                      auto receipt = intake_submission::submit_withdraw_request(call.services(), **state, req);
                      if (!receipt) return err(std::move(receipt).error());
                      return ReplyValue::from_text(intake_submission::serialize_sorvat_withdraw_receipt(*receipt));
                    }));
}

}  // namespace velk::commands
