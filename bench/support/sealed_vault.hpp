/*
 * Seals a phrase into a vault file and opens it again in the constructor, so a benchmark gets
 * path, device and session from one object; any step that fails aborts the process.
 */
#pragma once
// The journal benchmarks' vault: sealed from the journal tests' phrase on a temporary device,
// and opened at account 0.

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/protect/data_protection.hpp"
#include "tests/support/cheap_kdf.hpp"
#include "tests/support/files.hpp"
#include "vault/lifecycle/unlock.hpp"
#include "vault/lifecycle/vault_lifecycle.hpp"

namespace velk::bench {

struct SealedVault {
  SealedVault() {
    std::filesystem::create_directories(tmp / "env");
    // Written before the first call that takes device, whose protection was given this path before
    // the body ran.
    test_files::write_text(tmp / "env" / "machine-id", "bench-machine\n");
    constexpr const char* kPhrase =
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
    if (!lifecycle::create_vault_from_phrase(kPhrase, "bench password", vault_path, device).ok()) std::abort();
    auto open = lifecycle::unlock_vault("bench password", vault_path, device);
    if (!open) std::abort();
    vault = std::make_unique<UnlockedVault>(std::move(*open));
  }

  // Declared first: the paths below are initialised from it, and it is destroyed last, after the
  // open vault.
  test_files::TempDir tmp;
  std::filesystem::path vault_path = tmp / "app" / "vault.json";
  protect::LinuxDataProtection protection{
      protect::ProtectionOptions{tmp / "env" / "config", tmp / "env" / "machine-id"}};
  store::VaultDevice device{protection, test_kdf::kCheap};
  std::unique_ptr<UnlockedVault> vault;
};

}  // namespace velk::bench
