#pragma once
// Process start-up: the application context built on a start-up thread, the shell with its one
// command handler, and the setup hook that prepares the data directory, finishes an interrupted
// vault replacement, registers the one WalletState and starts its idle-lock thread.

#include <filesystem>
#include <functional>
#include <memory>

#include "app/core/services.hpp"
#include "base/common/result.hpp"

namespace velk::startup {

// Runs `fn` on a new thread with an 8 MiB stack and waits for it. False when the thread cannot
// be created.
bool run_on_startup_thread(const std::function<void()>& fn);

// The setup hook: data directory (created 0700 with its parents) from the services' path
// resolver, "vault.json" in it, vault lifecycle recovery, then the WalletState (on the
// services' clock) registered and its idle-lock thread started.
Status<> setup_app(const app::Services& services, app::StateRegistry& registry);

// The whole program; returns the process's exit status.
int run_app(int argc, char** argv);

}  // namespace velk::startup
