/*
 * Registers the Ethereum commands as thin adapters between the page and the functions that do the
 * work. Each body takes the wallet state, passes it on with the decoded arguments and the
 * services, and returns either the error unchanged or the result as reply text. The bodies keep
 * nothing between calls, and they leave the choice of endpoint to the called function when the
 * page gives none.
 */
#include "app/commands/eth_commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "model/requests/eth_requests.hpp"
#include "app/commands/command_file.hpp"
#include "app/eth_rpc/chain_reads.hpp"
#include "app/eth_send/sign_and_send.hpp"
#include "app/eth_send/sweep.hpp"
#include "model/requests/decoders.hpp"

namespace velk::commands {

void register_eth_commands(app::CommandTable& table) {
  // Each body runs the session expiry check itself, first.
  table.add(command("eth_account_info", CommandKind::async, IdleCheck::in_body,
                    takes(args::text("address"), args::optional_text("rpc")), app::replies::named("EthAccountInfo"),
                    [](CommandCall& call, std::string address, std::optional<std::string> rpc) -> CommandResult {
                      // These commands are registered with IdleCheck::in_body, so this call must
                      // stay the first step of the body: moved below the work, it would let the
                      // work start before the expiry check.
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      // The first star unwraps the result and the second the pointer inside it,
                      // which is why the error test above has to come first.
                      auto info = eth_rpc::run_eth_account_info(call.services(), **state, address, rpc);
                      if (!info) return err(std::move(info).error());
                      return ReplyValue::from_text(eth_rpc::serialize_eth_account_info(*info));
                    }));
  table.add(command("eth_transaction_receipt", CommandKind::async, IdleCheck::in_body,
                    takes(args::text("hash"), args::optional_text("rpc")), app::replies::named("EthReceiptStatus"),
                    [](CommandCall& call, std::string hash, std::optional<std::string> rpc) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      // An absent rpc is passed on as an empty optional, not as empty text, so the
                      // called function can tell "not given" from a given value.
                      auto status = eth_rpc::run_eth_transaction_receipt(call.services(), **state, hash, rpc);
                      if (!status) return err(std::move(status).error());
                      return ReplyValue::from_text(eth_rpc::serialize_eth_receipt_status(*status));
                    }));
  table.add(command("eth_estimate_gas", CommandKind::async, IdleCheck::in_body,
                    takes(args::decoded("req", requests::kEthEstimateRequest, requests::decode_estimate_request_arg)),
                    app::replies::text,
                    [](CommandCall& call, requests::EthEstimateRequest req) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      auto estimate = eth_rpc::run_eth_estimate_gas(call.services(), **state, req);
                      if (!estimate) return err(std::move(estimate).error());
                      // The estimate is declared as a plain text reply, so it goes through
                      // text_value. The other bodies here use from_text because their serializers
                      // have already produced the finished JSON.
                      return ReplyValue::text_value(*estimate);
                    }));
  table.add(command("eth_sign_and_send", CommandKind::async, IdleCheck::in_body,
                    takes(args::decoded("req", requests::kEthTxRequest, requests::decode_eth_tx_request_arg)),
                    app::replies::named("EthSendResult"),
                    [](CommandCall& call, requests::EthTxRequest req) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      // The request comes before the state here, unlike in the eth_rpc calls
                      // above, where the state is the second argument.
                      auto hash = eth_send::run_eth_sign_and_send(call.services(), req, **state);
                      if (!hash) return err(std::move(hash).error());
                      return ReplyValue::from_text(eth_send::serialize_eth_send_result(*hash));
                    }));
  // The endpoint is the only thing the page can supply. There is no argument for a recipient or an
  // amount, so a caller cannot set either through this command.
  table.add(command("emergency_sweep_eth", CommandKind::async, IdleCheck::in_body, takes(args::optional_text("rpc")),
                    app::replies::named("EthSweepResult"),
                    [](CommandCall& call, std::optional<std::string> rpc) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      auto result = eth_send::run_emergency_sweep_eth(call.services(), rpc, **state);
                      if (!result) return err(std::move(result).error());
                      return ReplyValue::from_text(eth_send::serialize_eth_sweep_result(*result));
                    }));
}

}  // namespace velk::commands
