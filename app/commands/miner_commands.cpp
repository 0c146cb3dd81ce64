// The page's mining view. This program has no mining worker: the three commands keep the
// page's contract and say so.

#include "app/commands/command_file.hpp"
#include "app/commands/core_commands.hpp"
#include "model/requests/small_requests.hpp"
#include "model/requests/decoders.hpp"

namespace velk::commands {

void register_miner_commands(app::CommandTable& table) {
  table.add(command("miner_start", CommandKind::sync, IdleCheck::none,
                    takes(args::decoded("req", requests::kMinerStartReq, requests::decode_miner_start_arg)),
                    replies::never,
                    [](CommandCall&, const requests::MinerStartReq&) -> CommandResult {
                      // The request is well-formed; there is nothing to start it with.
                      return err(kMinerMissingText);
                    }));
  table.add(command("miner_stop", CommandKind::sync, IdleCheck::none, takes(), replies::null,
                    [](CommandCall&) -> CommandResult { return ReplyValue::null(); }));
  table.add(command("miner_running", CommandKind::sync, IdleCheck::none, takes(), replies::boolean,
                    [](CommandCall&) -> CommandResult { return ReplyValue::boolean(false); }));
}

}  // namespace velk::commands
