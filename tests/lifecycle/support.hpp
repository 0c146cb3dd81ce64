/*
 * Gives each test its own directory, split into env, which holds the protection's config and
 * machine-id, and app, which holds the vault and the files beside it. The VaultDir constructor
 * writes the machine id before a test can make a vault, and the two make functions then create one
 * through the shared device member. files() takes a snapshot of app as a map from name to content,
 * so a test can compare the state before and after an operation. The free helpers compute expected
 * ids and addresses straight from a secret, without going through a vault file.
 */
#pragma once
// Shared fixture of the vault lifecycle tests: a private directory with its own device data
// protection, a cheap vault key derivation, and helpers to make vaults and look at their files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/protect/data_protection.hpp"
#include "base/common/bytes.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/evm/evm.hpp"
#include "vault/keys/keys.hpp"
#include "vault/lifecycle/accounts_file.hpp"
#include "vault/lifecycle/replacement.hpp"
#include "vault/lifecycle/vault_lifecycle.hpp"
#include "vault/store/sealed_vault.hpp"
#include "tests/support/cheap_kdf.hpp"
#include "tests/support/files.hpp"

namespace velk::lifecycle::test {

using test_files::read_text;
using test_files::write_text;

namespace fs = std::filesystem;

inline constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline constexpr const char* kOtherPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";
inline constexpr const char* kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
inline constexpr const char* kPassword = "old password";
inline constexpr const char* kNewPassword = "new password";

inline std::string message(const VaultError& e) { return vault_error_message(e); }

// A success gives the fixed text "(ok)", so comparing with an expected error fails readably when
// the call unexpectedly succeeds.
template <class T>
std::string error_text(const Result<T, VaultError>& r) {
  return r.ok() ? std::string("(ok)") : vault_error_message(r.error());
}

inline crypto::SecretBytes seed_of(const char* phrase) { return seed_from_phrase(phrase).value(); }

inline std::string id_hex(ByteView secret, std::uint32_t n) { return to_hex(*cosmos_address_at(secret, n)); }
inline std::string eth_of(ByteView secret, std::uint32_t n) { return *eth_address_at(secret, n); }

class VaultDir : public ::testing::Test {
 protected:
  VaultDir() {
    fs::create_directories(root / "env");
    fs::create_directories(root / "app");
    write_text(root / "env" / "machine-id", "lifecycle-test-machine\n");
    vault = root / "app" / "vault.json";
    key = root / "app" / "vault.key";
    accounts = root / "app" / "vault.accounts.json";
    journal = root / "app" / "vault.replace-journal";
  }
  // The ASSERT only leaves this helper: after a failed creation the failure is recorded, but the
  // calling test carries on.
  void make_phrase_vault(const char* phrase = kPhrase, const char* password = kPassword) {
    auto made = create_vault_from_phrase(phrase, password, vault, device);
    ASSERT_TRUE(made.ok()) << error_text(made);
  }
  void make_key_vault(const char* key_text = kKeyHex) {
    auto made = create_vault_from_private_key(key_text, kPassword, vault, device);
    ASSERT_TRUE(made.ok()) << error_text(made);
  }
  // Every file of the vault directory (names only), the lock file and the protection aside.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(root / "app")) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("vault.streaming")) continue;
      // Directories and FIFOs get a fixed marker, because reading a FIFO as text could block.
      out[name] = entry.is_regular_file() ? read_text(entry.path()) : std::string("<not a file>");
    }
    return out;
  }

  test_files::TempDir tmp;
  // Members are initialised in declaration order: root needs tmp, protection needs root, and
  // device needs protection, so these lines must keep their order.
  fs::path root = tmp.path();
  fs::path vault, key, accounts, journal;
  protect::LinuxDataProtection protection{protect::ProtectionOptions{root / "env" / "config", root / "env" / "machine-id"}};
  store::VaultDevice device{protection, test_kdf::kCheap};
};

}  // namespace velk::lifecycle::test
