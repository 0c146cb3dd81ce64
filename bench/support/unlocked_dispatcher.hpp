#pragma once
// The shipped command table behind a dispatcher, over a bench vault unlocked at account 0, with
// the services of the vault's temporary directory; given settings, also an HTTP transport and a
// task runtime, for the commands that reach the network. Without a memo, every journal read
// reads and verifies every file.

#include <cstdlib>
#include <memory>

#include "app/commands/command_list.hpp"
#include "app/core/dispatcher.hpp"
#include "app/net/http.hpp"
#include "app/settings/settings.hpp"
#include "bench/support/sealed_vault.hpp"

namespace velk::bench {

inline std::unique_ptr<app::Dispatcher> unlocked_dispatcher(SealedVault& s,
                                                            std::shared_ptr<const settings::Settings> settings = nullptr,
                                                            bool memo = true) {
  auto table = commands::build_command_table();
  if (!table) std::abort();
  auto wallet = std::make_shared<app::WalletState>(s.vault_path);
  auto opened = lifecycle::unlock_vault("bench password", s.vault_path, s.device);
  if (!opened) std::abort();
  {
    auto held = wallet->lock_lifecycle();
    wallet->install_session(std::move(*opened), held);
  }
  auto registry = std::make_shared<app::StateRegistry>();
  registry->manage(wallet);
  app::Services services = app::services_at(s.tmp.path());
  services.protection = std::shared_ptr<const protect::DataProtection>(std::shared_ptr<void>(), &s.protection);
  if (!memo) services.journal_memo = nullptr;
  std::shared_ptr<app::TaskRuntime> runtime;
  if (settings) {
    services.settings = std::move(settings);
    auto transport = net::HttpTransport::create();
    if (!transport) std::abort();
    services.http = *transport;
    runtime = std::make_shared<app::TaskRuntime>();
  }
  return std::make_unique<app::Dispatcher>(*table, app::ShellContext{registry, services}, runtime);
}

}  // namespace velk::bench
