#pragma once
// The Ethereum commands of the page, all asynchronous (they wait on JSON-RPC endpoints and, for
// the two that sign, on the approval window): `eth_account_info`, `eth_transaction_receipt`,
// `eth_estimate_gas`, `eth_sign_and_send` and `emergency_sweep_eth`.

#include "app/core/dispatcher.hpp"

namespace velk::commands {

void register_eth_commands(app::CommandTable& table);

}  // namespace velk::commands
