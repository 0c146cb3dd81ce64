#pragma once
// The journal tests' sealed vault with a swap directory made of the cross-check fixture's state
// files (accounts 0 and 1, every status, v1 and v2), for the store and query tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "tests/journal/journal_fixture.hpp"
#include "tests/support/files.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_error.hpp"

namespace velk::swap_journal::swap_test {

namespace fs = std::filesystem;

// One state file of the fixture.
struct FixtureFile {
  std::string name;
  int account = 0;
  std::string pay_tx;
  std::string bytes;
  std::string stem() const { return pay_tx.substr(2); }
};

inline const std::map<std::string, FixtureFile>& fixture_files() {
  static const std::map<std::string, FixtureFile> files = [] {
    std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/swap/swap_fixture.json");
    std::stringstream text;
    text << in.rdbuf();
    std::map<std::string, FixtureFile> out;
    const Json fixture = Json::parse(text.str());
    for (const Json& f : fixture["files"]) {
      FixtureFile file{f["name"].get<std::string>(), f["account"].get<int>(), f["pay_tx"].get<std::string>(),
                       f["file"].get<std::string>()};
      out.emplace(file.name, file);
    }
    return out;
  }();
  return files;
}

inline const FixtureFile& fixture_file(const std::string& name) { return fixture_files().at(name); }

// The error's kind, or "ok".
template <class T>
std::string kind_text(const Result<T, EvmVaultSwapError>& r) {
  if (r.ok()) return "ok";
  return evm_vault_swap_error_message(r.error());
}

inline constexpr const char* kSwapCorruptText = "EVM vault-swap recovery record is corrupt or unauthenticated";
inline constexpr const char* kWrongOwnerText = "EVM vault-swap recovery record belongs to a different wallet owner";
inline constexpr const char* kStreamingCorruptText = "streaming recovery record is corrupt";

class SwapDirectory : public journal::fixture::SealedVault {
 protected:
  fs::path swap_dir() const { return vault_path.parent_path() / swap::kSwapDirectoryName; }

  // Writes `bytes` (the fixture's file by default) as the state file `stem`.`ext`, mode 0600.
  fs::path put(const FixtureFile& file, const std::string& ext) const { return put_bytes(file.stem(), ext, file.bytes); }
  fs::path put_bytes(const std::string& stem, const std::string& ext, const std::string& bytes) const {
    fs::create_directories(swap_dir());
    ::chmod(swap_dir().c_str(), 0700);
    const fs::path path = swap_dir() / (ext.empty() ? stem : stem + "." + ext);
    test_files::write_text(path, bytes);
    ::chmod(path.c_str(), 0600);
    return path;
  }

  // The names in the swap directory, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (!fs::exists(fs::symlink_status(swap_dir()))) return out;
    for (const auto& entry : fs::directory_iterator(swap_dir())) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  const UnlockedVault& vault_of(int account) const { return account == 0 ? *first : *second; }
};

}  // namespace velk::swap_journal::swap_test
