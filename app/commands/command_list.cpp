/*
 * Builds the command table by running registrar functions one after another over one shared table.
 * Nothing fails while they run: the table collects what it refuses, and the check comes after the
 * last registrar, so a single error can name every refused entry.
 */
#include "app/commands/command_list.hpp"

#include <string>

#include "app/commands/core_commands.hpp"
#include "app/commands/cosmos_commands.hpp"
#include "app/commands/eth_commands.hpp"
#include "app/commands/intake_commands.hpp"
#include "app/commands/provider_commands.hpp"
#include "app/commands/recovery_commands.hpp"
#include "app/commands/swap_commands.hpp"
#include "app/commands/vault_commands.hpp"

namespace velk::commands {

Result<std::shared_ptr<const app::CommandTable>> command_table_from(std::initializer_list<Registrar> registrars) {
  auto table = std::make_shared<app::CommandTable>();
  for (Registrar registrar : registrars) registrar(*table);
  if (!table->refused().empty()) {
    std::string names;
    for (const std::string& name : table->refused()) names += (names.empty() ? "" : ", ") + name;
    return err("command registered twice or without a body: " + names);
  }
  // Moving hands over ownership of the same table, now as a pointer to const, so the caller gets
  // it for reading, not for further registration.
  return std::shared_ptr<const app::CommandTable>(std::move(table));
}

Result<std::shared_ptr<const app::CommandTable>> build_command_table() {
  return command_table_from({
      &register_state_commands,
      &register_basis_commands,
      &register_miner_commands,
      &register_update_commands,
      &register_account_commands,
      &register_secret_entry_commands,
      &register_cosmos_commands,
      &register_eth_commands,
      &register_recovery_commands,
      &register_intake_commands,
      &register_provider_commands,
      &register_swap_commands,
  });
}

}  // namespace velk::commands
