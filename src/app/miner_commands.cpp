/*
 * Registers three synchronous commands that never ask for the wallet state: starting checks its
 * argument and then fails, stopping answers null, and the running query answers false.
 */
#include "src/app/miner_commands.hpp"

#include <utility>

#include "src/app/core_commands.hpp"

namespace velk::app {

void register_miner_commands(CommandTable& table) {
  table.add({"miner_start", CommandKind::sync, IdleCheck::none, [](CommandCall& call) -> CommandResult {
               // A malformed "req" is answered with its own parse error, ahead of the fixed
               // refusal.
               auto req = call.arg("req", kMinerStartReq);
               if (!req) return err(std::move(req).error());
               // The request is well-formed; there is nothing to start it with.
               return err(kMinerMissingText);
             }});
  table.add({"miner_stop", CommandKind::sync, IdleCheck::none,
             [](CommandCall&) -> CommandResult { return ReplyValue::null(); }});
  table.add({"miner_running", CommandKind::sync, IdleCheck::none,
             [](CommandCall&) -> CommandResult { return ReplyValue::boolean(false); }});
}

}  // namespace velk::app
