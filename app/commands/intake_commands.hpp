#pragma once
// The Sorvat intake commands of the page: `sorvat_submit_bond_intent` and `sorvat_submit_lp_intent`
// (an intent approved, signed, journaled as an operation and posted; the receipt verified and
// journaled), and `sorvat_submit_withdraw_request` (a withdraw request for one host chain,
// approved, signed and posted once; nothing is journaled).

#include "app/core/dispatcher.hpp"

namespace velk::commands {

// Asynchronous: they wait on the approval window and on the intake service.
void register_intake_commands(app::CommandTable& table);

}  // namespace velk::commands
