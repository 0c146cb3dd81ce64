#pragma once
// The commands of the command layer itself. Each module that builds command bodies offers a
// register_*_commands function like these; the command list (command_list.hpp) names them all.

#include "app/core/dispatcher.hpp"

namespace velk::commands {

// `app_version`, `vault_lock`, `vault_unlocked`, `vault_keep_alive`.
void register_state_commands(app::CommandTable& table);
// `basis_load`, `basis_save`.
void register_basis_commands(app::CommandTable& table);
// `miner_start`, `miner_stop`, `miner_running`.
void register_miner_commands(app::CommandTable& table);
// `update_notice`.
void register_update_commands(app::CommandTable& table);

// The update notice in its member order: {"version","notes","download_page"}.
std::string update_notice_text(const Json& notice);

inline constexpr const char* kMinerMissingText = "native miner is not built into this binary";

}  // namespace velk::commands
