#pragma once
// The services object: what code needs from the process it runs in, built once at start-up by
// the composition root and handed to the dispatcher, which gives every command body the same
// one. Tests build it with their own parts. Nothing here is a global.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/common/clock.hpp"
#include "base/common/result.hpp"
#include "app/net/http.hpp"
#include "app/review/native_dialog.hpp"
#include "app/settings/settings.hpp"
#include "vault/journal/record_memo.hpp"
#include "vault/store/data_protection.hpp"
#include "vault/store/vault_device.hpp"
#include "velk_version.hpp"

namespace velk::app {

class WalletState;

inline constexpr const char* kAppVersion = kWalletVersion;

struct Services {
  // The shell's path resolver for the application data directory; its error text is passed
  // on unchanged by the commands that need the directory.
  std::function<Result<std::filesystem::path>()> resolve_app_data_dir;
  std::string version = kAppVersion;
  // Built-in hosts and addresses of the maker's services; none means the shipped values.
  std::shared_ptr<const velk::settings::Settings> settings;
  // The device-secret protection of this user and machine (the vault's device binding).
  std::shared_ptr<const protect::DataProtection> protection;
  // The way to the main thread and the native dialog presenter; without them every dialog is
  // refused with "could not open native review".
  std::shared_ptr<const review::DialogHost> dialogs;
  // The HTTP transport that every request of the process goes through (shared TLS sessions and
  // idle connections); none means the process's own.
  std::shared_ptr<net::HttpTransport> http;
  // The Argon2id cost of vault keys.
  store::VaultKdfCost vault_kdf;
  // The monotonic clock that session deadlines are measured on.
  std::shared_ptr<const MonotonicClock> clock = steady_monotonic_clock();
  // The wall clock that time-outs and expiry stamps are read from.
  std::shared_ptr<const WallClock> wall_clock = system_wall_clock();
  // How a task waits out a fixed pause between two requests (the inclusion poll of a broadcast);
  // none: the calling thread sleeps.
  std::function<void(std::chrono::nanoseconds)> pause;
  // What the journals' reads have verified in this process (records re-read only when their file
  // changed); every copy of the services shares it.
  std::shared_ptr<journal::RecordMemo> journal_memo = std::make_shared<journal::RecordMemo>();

  Result<std::filesystem::path> app_data_dir() const;
  // `settings`, or the shipped values when none are set.
  std::shared_ptr<const settings::Settings> settings_or_built_in() const;
  // `protection`; its absence is a wiring fault of the caller (std::logic_error).
  const protect::DataProtection& data_protection() const;
  // `dialogs`, or a host that refuses every dialog.
  const review::DialogHost& dialog_host() const;
};

// Services whose data directory is a fixed path (tests, tools).
Services services_at(std::filesystem::path data_dir);

// The shell's registry of managed state: empty until start-up registers the one WalletState.
class StateRegistry {
 public:
  // Registers the state; false (and nothing changed) when one is registered already.
  bool manage(std::shared_ptr<WalletState> state);
  std::shared_ptr<WalletState> wallet_state() const;

 private:
  mutable std::mutex mu_;
  std::shared_ptr<WalletState> state_;
};

}  // namespace velk::app
