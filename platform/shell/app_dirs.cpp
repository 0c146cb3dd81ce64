// The wallet's directories under the user's XDG base directories, and the private places where
// WebKit keeps the page's storage and cache.

#include <cstdlib>
#include <string>
#include <system_error>

#include "base/files/posix_file.hpp"
#include "platform/shell/shell.hpp"

namespace velk::shell {

namespace {

namespace fs = std::filesystem;

// $`variable` when it is set to an absolute path, else $HOME/`fallback`.
Result<fs::path> xdg_base(const char* variable, const char* fallback) {
  const char* xdg = std::getenv(variable);
  // A relative value counts as unset, and so does an empty one.
  if (xdg != nullptr && *xdg != '\0' && fs::path(xdg).is_absolute()) return fs::path(xdg);
  const char* home = std::getenv("HOME");
  // There is no further fallback: without an absolute HOME the caller gets an error.
  if (home == nullptr || *home == '\0' || !fs::path(home).is_absolute()) return err("no home directory");
  return fs::path(home) / fallback;
}

}  // namespace

// Only composes the path; nothing is created on disk.
Result<fs::path> resolve_app_data_dir() {
  auto base = xdg_base("XDG_DATA_HOME", ".local/share");
  if (!base) return base;
  return *base / kAppIdentifier;
}

Result<fs::path> resolve_app_cache_dir() {
  auto base = xdg_base("XDG_CACHE_HOME", ".cache");
  if (!base) return base;
  return *base / kAppIdentifier;
}

// Page data gets a subdirectory of its own, while the cache directory is used as it is.
Result<WebStorageDirs> prepare_web_storage_dirs(const fs::path& app_data_dir, const fs::path& app_cache_dir) {
  WebStorageDirs dirs{app_data_dir / kWebDataDirName, app_cache_dir};
  // Data comes before cache, so if the cache directory fails, the data directory already exists
  // and stays.
  for (const fs::path* dir : {&dirs.data, &dirs.cache}) {
    auto made = posix::make_private_directory(*dir);
    if (!made) {
      std::string text = "the page's storage directory " + dir->string() + ": " + made.error().what;
      // A zero error number means that no system call failed, so no system message is added.
      if (made.error().error != 0) text += ": " + std::system_category().message(made.error().error);
      return err(std::move(text));
    }
  }
  return dirs;
}

// Both paths are resolved before either directory is made, so a missing home directory leaves
// nothing behind.
Result<WebStorageDirs> prepare_web_storage_dirs() {
  auto data = resolve_app_data_dir();
  if (!data) return err(std::move(data).error());
  auto cache = resolve_app_cache_dir();
  if (!cache) return err(std::move(cache).error());
  return prepare_web_storage_dirs(*data, *cache);
}

}  // namespace velk::shell
