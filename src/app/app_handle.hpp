#pragma once
// The application handle and the registry of managed state: what the shell injects into
// commands besides the page's arguments.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "src/common/result.hpp"
#include "src/settings/settings.hpp"
#include "velk_version.hpp"

namespace velk::app {

class WalletState;

inline constexpr const char* kAppVersion = kWalletVersion;
inline constexpr const char* kAppIdentifier = "org.uvelk.wallet";

struct AppHandle {
  // The shell's path resolver for the application data directory; its error text is passed
  // on unchanged by the commands that need the directory.
  std::function<Result<std::filesystem::path>()> resolve_app_data_dir;
  std::string version = kAppVersion;
  // Built-in hosts and addresses of the maker's services; none means the shipped values.
  std::shared_ptr<const Settings> settings;

  Result<std::filesystem::path> app_data_dir() const;
  // `settings`, or the shipped values when none are set.
  std::shared_ptr<const Settings> settings_or_built_in() const;
};

// An application handle whose data directory is a fixed path (tests, tools).
AppHandle app_handle_at(std::filesystem::path data_dir);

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
