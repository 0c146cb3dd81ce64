#pragma once
// The Cosmos commands of the page: `simulate` (the gas a transaction would use, from the chain's
// simulation endpoint, before any approval), `sign_and_broadcast` (one approved, journaled and
// broadcast transaction) and `emergency_sweep` (balances moved to the safe address, one approved
// transfer per leg).

#include "app/core/dispatcher.hpp"

namespace velk::commands {

// All three are asynchronous: they wait on the chain's endpoints (and the last two on the
// approval window).
void register_cosmos_commands(app::CommandTable& table);

inline constexpr const char* kSimulateViewOnlyText =
    "view-only on this device \xE2\x80\x94 machine identity is uncertain";
inline constexpr const char* kSimulateNonStackText = "refusing to simulate against a non-stack endpoint";

}  // namespace velk::commands
