/*
 * Exposes the cost-basis files as two commands, basis_load and basis_save, that pass their
 * arguments straight to the file functions and hand a failure's text back to the caller.
 */
#include "app/commands/command_file.hpp"
#include "app/commands/basis_files.hpp"
#include "app/commands/core_commands.hpp"

#include <string>
#include <utility>

namespace velk::commands {

void register_basis_commands(app::CommandTable& table) {
  table.add(command("basis_load", CommandKind::sync, IdleCheck::none, takes(args::text("key")), replies::text,
                    [](CommandCall& call, std::string key) -> CommandResult {
                      auto text = basis_load(call.services(), key);
                      if (!text) return err(std::move(text).error());
                      return ReplyValue::text_value(*text);
                    }));

  // Neither command takes the wallet state, so neither depends on an open session; the JSON text
  // is handed on without being parsed.
  table.add(command("basis_save", CommandKind::sync, IdleCheck::none,
                    takes(args::text("key"), args::text("json")), replies::null,
                    [](CommandCall& call, std::string key, std::string json) -> CommandResult {
                      auto saved = basis_save(call.services(), key, json);
                      if (!saved) return err(std::move(saved).error());
                      return ReplyValue::null();
                    }));
}

}  // namespace velk::commands
