#pragma once
// The recovery commands of the page: `operation_list` and `transaction_list` (every operation and
// every saved transaction of the unlocked account, with its phase or status),
// `transaction_abandon` (stop tracking an unresolved saved transaction as a payment blocker,
// after the user types "STOP"), `transaction_reconcile` (ask the chain again, and on request
// broadcast an unresolved transaction's saved bytes again after a fresh approval), and
// `operation_import` (journal a bond or LP operation funded by a deposit already on chain, after
// the user approves its proof), `operation_resume` (drive a saved operation to its outcome) and
// `operation_abandon` (stop an operation's local recovery after the user types "STOP").

#include "app/core/dispatcher.hpp"

namespace velk::commands {

void register_recovery_commands(app::CommandTable& table);

}  // namespace velk::commands
