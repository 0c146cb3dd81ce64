/*
 * Registers the command that fetches the update notice and rewrites it as JSON text with a fixed
 * set of members.
 */
#include "app/commands/core_commands.hpp"
#include "app/commands/command_file.hpp"

#include <memory>
#include <utility>

#include "app/update/update_notice.hpp"

namespace velk::commands {

using app::Services;

std::string update_notice_text(const Json& notice) {
  JsonObjectWriter out;
  for (const char* key : {"version", "notes", "download_page"}) {
    // A key missing from the notice is written as null rather than left out, so a notice with only
    // "version" still yields all three members.
    auto it = notice.find(key);
    out.member(key, it == notice.end() ? Json(nullptr) : *it);
  }
  return out.finish();
}

void register_update_commands(app::CommandTable& table) {
  table.add(command("update_notice", CommandKind::async, IdleCheck::none, takes(), replies::named("UpdateNotice"),
                    [](CommandCall& call) -> CommandResult {
                      const Services& app = call.services();
                      // This shared pointer keeps the settings alive while the call below uses
                      // them by reference.
                      const std::shared_ptr<const settings::Settings> settings = app.settings_or_built_in();
                      auto notice = update::update_notice(*settings, app.version, app.http);
                      if (!notice) return err(std::move(notice).error());
                      return ReplyValue::from_text(update_notice_text(*notice));
                    }));
}

}  // namespace velk::commands
