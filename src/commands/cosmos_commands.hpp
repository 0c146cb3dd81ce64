#pragma once
// The Cosmos commands of the page: `simulate` (the gas a transaction would use, from the chain's
// simulation endpoint, before any approval).

#include "src/app/dispatcher.hpp"

namespace velk::commands {

// `simulate` (asynchronous: it waits on the chain's REST endpoint).
void register_cosmos_commands(app::CommandTable& table);

inline constexpr const char* kSimulateViewOnlyText =
    "view-only on this device \xE2\x80\x94 machine identity is uncertain";
inline constexpr const char* kSimulateNonStackText = "refusing to simulate against a non-stack endpoint";

}  // namespace velk::commands
