/*
 * Registers two synchronous commands that pass basis text between a command call and the storage
 * helpers. Each handler reads its arguments before it calls the helper, and the first failure
 * becomes the reply.
 */
#include "src/commands/basis_files.hpp"
#include "src/commands/core_commands.hpp"

#include <utility>

namespace velk::app {

void register_basis_commands(CommandTable& table) {
  table.add({"basis_load", CommandKind::sync, IdleCheck::none, [](CommandCall& call) -> CommandResult {
               auto key = call.text("key");
               if (!key) return err(std::move(key).error());
               auto text = basis_load(call.services(), *key);
               if (!text) return err(std::move(text).error());
               return ReplyValue::text_value(*text);
             }});

  table.add({"basis_save", CommandKind::sync, IdleCheck::none, [](CommandCall& call) -> CommandResult {
               auto key = call.text("key");
               if (!key) return err(std::move(key).error());
               auto json = call.text("json");
               if (!json) return err(std::move(json).error());
               // Both arguments have been read by now, so a call whose "json" cannot be read never
               // reaches the save.
               auto saved = basis_save(call.services(), *key, *json);
               if (!saved) return err(std::move(saved).error());
               return ReplyValue::null();
             }});
}

}  // namespace velk::app
