#include "src/app/core_commands.hpp"

namespace velk::app {

void register_update_commands(CommandTable&) {
  // `update_notice` (asynchronous, no arguments, no idle check) is registered here once the
  // update-check body is available to the command layer.
}

void register_core_commands(CommandTable& table) {
  register_state_commands(table);
  register_basis_commands(table);
  register_miner_commands(table);
  register_update_commands(table);
}

}  // namespace velk::app
