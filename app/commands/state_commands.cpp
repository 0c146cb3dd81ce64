/*
 * Registers the small synchronous commands around the session: the version text, locking, asking
 * whether the wallet is open, and keeping it open. They differ in how they treat the idle
 * deadline, which the `IdleCheck` argument declares. The commands that change the session hold the
 * lifecycle lock while they do so.
 */
#include "app/commands/command_file.hpp"
#include "app/commands/core_commands.hpp"

#include <utility>

namespace velk::commands {

using app::kIdleTimeout;
using app::LifecycleLock;
using app::WalletState;

void register_state_commands(app::CommandTable& table) {
  table.add(command("app_version", CommandKind::sync, IdleCheck::none, takes(), replies::text,
                    [](CommandCall& call) -> CommandResult {
                      return ReplyValue::text_value(call.services().version);
                    }));

  table.add(command("vault_lock", CommandKind::sync, IdleCheck::none, takes(), replies::null,
                    [](CommandCall& call) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      // Held until the body returns, so locking the session cannot overlap with
                      // other work done under the lifecycle lock.
                      LifecycleLock held = (*state)->lock_lifecycle();
                      (*state)->lock_vault_session();
                      return ReplyValue::null();
                    }));

  table.add(command("vault_unlocked", CommandKind::sync, IdleCheck::before_body, takes(), replies::boolean,
                    [](CommandCall& call) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      return ReplyValue::boolean((*state)->session_open());
                    }));

  // The idle time-out in seconds while the wallet is open, 0 once it is locked.
  table.add(command("vault_keep_alive", CommandKind::sync, IdleCheck::in_body, takes(), replies::number,
                    [](CommandCall& call) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      WalletState& s = **state;
                      LifecycleLock held = s.lock_lifecycle();
                      // Must come before the deadline is touched: a call that arrives after the
                      // time-out would otherwise revive a session that should have ended.
                      s.lock_if_expired(held);
                      if (s.session_open()) {
                        s.touch_idle_deadline();
                        return ReplyValue::from_json(Json(static_cast<std::uint64_t>(kIdleTimeout.count())));
                      }
                      // With the session closed, no deadline is left behind for a later one to
                      // meet.
                      s.clear_idle_deadline();
                      return ReplyValue::from_json(Json(0u));
                    }));
}

}  // namespace velk::commands
