#pragma once
// The commands of the EVM vault-swap journal: `evm_vault_swap_list`, every swap of the open
// vault's selected account as the page's list items (app/vault_swap/views.hpp).

#include "app/core/dispatcher.hpp"

namespace velk::commands {

void register_swap_commands(app::CommandTable& table);

}  // namespace velk::commands
