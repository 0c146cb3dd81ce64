/*
 * Resolves the optional parts of Services when they are asked for. Missing settings and dialogs
 * get fallbacks, a missing path resolver yields an error, and missing protection throws.
 * StateRegistry guards its single slot with a mutex.
 */
#include "app/core/services.hpp"

#include <stdexcept>
#include <utility>

namespace velk::app {

Result<std::filesystem::path> Services::app_data_dir() const {
  if (!resolve_app_data_dir) return err("unknown path");
  return resolve_app_data_dir();
}

std::shared_ptr<const settings::Settings> Services::settings_or_built_in() const {
  if (settings) return settings;
  return std::make_shared<const settings::Settings>(settings::built_in_settings());
}

const protect::DataProtection& Services::data_protection() const {
  if (!protection) throw std::logic_error("services without data protection");
  return *protection;
}

const review::DialogHost& Services::dialog_host() const {
  // Static because a reference is returned: the fallback must outlive the call.
  static const review::DialogHost refusing{};
  return dialogs ? *dialogs : refusing;
}

Services services_at(std::filesystem::path data_dir) {
  Services app;
  app.resolve_app_data_dir = [dir = std::move(data_dir)]() -> Result<std::filesystem::path> { return dir; };
  return app;
}

bool StateRegistry::manage(std::shared_ptr<WalletState> state) {
  std::lock_guard guard(mu_);
  // Test and store share one lock, so two racing calls cannot both see an empty slot.
  if (state_) return false;
  state_ = std::move(state);
  return true;
}

std::shared_ptr<WalletState> StateRegistry::wallet_state() const {
  std::lock_guard guard(mu_);
  return state_;
}

}  // namespace velk::app
