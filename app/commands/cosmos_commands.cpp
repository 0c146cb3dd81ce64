/*
 * Registers the Cosmos commands, whose bodies first obtain the wallet state and stop if that
 * fails. The simulation is carried out here: it checks the device and the endpoint, signs under
 * the session lock, then asks the endpoint for the gas with only the signed bytes in hand. The
 * other two commands pass the decoded request to their run function and turn its result into reply
 * text.
 */
#include "app/commands/cosmos_commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "base/common/decimal.hpp"
#include "model/intents/signing.hpp"
#include "model/requests/simulate_sweep.hpp"
#include "app/commands/command_file.hpp"
#include "app/commands/sign_and_broadcast.hpp"
#include "app/cosmos/simulate.hpp"
#include "vault/cosmos/transaction.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/lifecycle/unlock.hpp"
#include "model/requests/decoders.hpp"

namespace velk::commands {

namespace {

// The signed simulation bytes for the request, made under the session lock; the lock is released
// before anything goes to the network.
Result<Bytes> sign_for_simulation(app::WalletState& state, const requests::SimulateRequest& req,
                                  const cosmos::MessagePolicy& policy) {
  // Each early return leaves only the lambda, and its error becomes the result of the whole
  // function. The vault is used only inside the lambda; what leaves it is the finished bytes, so
  // no use of the key material outlasts the lock.
  return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<Bytes> {
    auto vault = app::require_unlocked_vault(session);
    if (!vault) return err(std::move(vault).error());
    auto intent = parse_intent_payload(req.intent);
    if (!intent) return err(std::move(intent).error());
    cosmos::SimulationParams params;
    params.chain_id = req.chain_id;
    // The account number and the sequence arrive as decimal text, which keeps values above 2^53
    // exact where a JavaScript number could not. Text that does not parse as an unsigned 64-bit
    // number ends the request before anything is signed.
    auto account_number = parse_decimal_u64(req.account_number);
    if (!account_number) return err(std::move(account_number).error());
    params.account_number = *account_number;
    auto sequence = parse_decimal_u64(req.sequence);
    if (!sequence) return err(std::move(sequence).error());
    params.sequence = *sequence;
    params.fee_denom = req.fee_denom;
    auto signed_tx = cosmos::build_simulation_tx(vault->get(), *intent, req.prefix, params, policy);
    // The builder reports a typed vault error, which has to be turned into its message because
    // this function's errors are text.
    if (!signed_tx) return err(vault_error_message(signed_tx.error()));
    return std::move(*signed_tx);
  });
}

}  // namespace

void register_cosmos_commands(app::CommandTable& table) {
  table.add(command(
      "simulate", CommandKind::async, IdleCheck::before_body,
      takes(args::decoded("req", requests::kSimulateRequest, requests::decode_simulate_request_arg)),
      app::replies::named("SimulateResult"), [](CommandCall& call, requests::SimulateRequest req) -> CommandResult {
        auto state = call.state();  // ends an expired session first
        if (!state) return err(std::move(state).error());
        const app::Services& services = call.services();
        // A view-only device is refused before the endpoint or the vault is looked at.
        if (lifecycle::machine_identity_uncertain((*state)->vault_path(), services.data_protection()))
          return err(kSimulateViewOnlyText);
        // One settings snapshot serves the endpoint check, the message policy and the node access,
        // so the three cannot disagree if the settings are replaced during the call.
        std::shared_ptr<const settings::Settings> settings = services.settings_or_built_in();
        // This check has to stay ahead of the signing: a request for an endpoint outside the
        // settings ends here, with no signed bytes made for it.
        if (!settings::is_stack_endpoint(*settings, req.rest)) return err(kSimulateNonStackText);

        cosmos::MessagePolicy policy{settings->bridge_pool_address, services.wall_clock};
        auto signed_tx = sign_for_simulation(**state, req, policy);
        if (!signed_tx) return err(std::move(signed_tx).error());

        cosmos::NodeAccess access;
        access.settings = settings;
        access.transport = services.http;
        auto gas = cosmos::simulate_gas(access, req.rest, *signed_tx);
        if (!gas) return err(std::move(gas).error());
        JsonObjectWriter out;
        // The gas goes out as a JSON string, not a number: a result of 81234 is answered as
        // {"gas_used":"81234"}.
        out.member_string("gas_used", *gas);
        return ReplyValue::from_text(out.finish());
      }));

  table.add(command("sign_and_broadcast", CommandKind::async, IdleCheck::before_body,
                    takes(args::decoded("req", requests::kSignRequest, requests::decode_sign_request_arg)),
                    app::replies::named("BroadcastResult"),
                    [](CommandCall& call, requests::SignRequest req) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      auto result = run_sign_and_broadcast(call.services(), **state, req);
                      if (!result) return err(std::move(result).error());
                      return ReplyValue::from_text(serialize_broadcast_result(*result));
                    }));

  table.add(command("emergency_sweep", CommandKind::async, IdleCheck::before_body,
                    takes(args::decoded("legs", velk::record::list(requests::kSweepLeg),
                                        requests::decode_sweep_legs_arg)),
                    app::replies::list_of(app::replies::named("SweepLegResult")),
                    [](CommandCall& call, std::vector<requests::SweepLeg> legs) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      auto results = run_emergency_sweep(call.services(), **state, legs);
                      // An error here replaces the whole reply, so the page then gets no list.
                      // What happened to a single leg can reach it only through that leg's entry
                      // in the results.
                      if (!results) return err(std::move(results).error());
                      std::string text = "[";
                      for (const SweepLegResult& leg : *results) {
                        // The text starts as "[" with length 1, so only later legs get a comma
                        // before them: two legs give "[A,B]", and no legs give "[]".
                        if (text.size() > 1) text += ",";
                        text += serialize_sweep_leg_result(leg);
                      }
                      return ReplyValue::from_text(text + "]");
                    }));
}

}  // namespace velk::commands
