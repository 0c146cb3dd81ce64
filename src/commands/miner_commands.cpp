// The page's mining view. This program has no mining worker: the three commands keep the
// page's contract and say so.

#include <utility>

#include "src/commands/core_commands.hpp"
#include "model/requests/small_requests.hpp"

namespace velk::app {

void register_miner_commands(CommandTable& table) {
  table.add({"miner_start", CommandKind::sync, IdleCheck::none, [](CommandCall& call) -> CommandResult {
               auto req = call.arg("req", requests::kMinerStartReq);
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
