/*
 * Builds a sealed vault on disk for each test, unlocks it, and keeps two open copies of the same
 * secret with different accounts selected. Tests wrap either copy in a JournalContext; both
 * contexts share one vault path, protection, memo and clock, so a call made for one account meets
 * the records of the other. The constructor writes the machine id, creates the vault, unlocks it
 * and only then derives the second copy, each step relying on the one before. Failures are
 * compared as text, through one helper and the message constants at the end.
 */
#pragma once
// A sealed vault on a temporary device, opened for two accounts, for the journal tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/protect/data_protection.hpp"
#include "tests/support/cheap_kdf.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/files.hpp"
#include "vault/evm/evm.hpp"
#include "vault/journal/journal_store.hpp"
#include "vault/journal/transaction_journal.hpp"
#include "vault/lifecycle/unlock.hpp"
#include "vault/lifecycle/vault_lifecycle.hpp"

namespace velk::journal::fixture {

inline constexpr const char* kVaultPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline constexpr const char* kVaultPassword = "journal password";

class SealedVault : public ::testing::Test {
 protected:
  // The members below are already initialised when this body runs. Checks use EXPECT because
  // ASSERT returns from its function, which a constructor does not allow.
  SealedVault() {
    fs::create_directories(tmp / "env");
    test_files::write_text(tmp / "env" / "machine-id", "journal-test-machine\n");
    EXPECT_TRUE(lifecycle::create_vault_from_phrase(kVaultPhrase, kVaultPassword, vault_path, device).ok());
    auto open = lifecycle::unlock_vault(kVaultPassword, vault_path, device);
    EXPECT_TRUE(open.ok());
    first = std::make_unique<UnlockedVault>(std::move(*open));
    // Reads `first`, so it must come after the assignment above.
    second = std::make_unique<UnlockedVault>(same_vault_at(1));
  }

  // The open vault with another account selected, as an account switch leaves it.
  UnlockedVault same_vault_at(std::uint32_t index) const {
    // Stays empty when the open vault has no binding; otherwise the generation is carried over and
    // the key cloned, so that each copy owns its own key material.
    std::optional<DeviceBinding> binding;
    if (first->device_binding) {
      binding.emplace(first->device_binding->vault_generation, first->device_binding->recovery_root_key.clone());
    }
    return UnlockedVault(first->secret.clone(), index, std::move(binding));
  }

  // Through the fixture's memo of verified records and its clock, as the wallet's services pass theirs.
  JournalContext context(const UnlockedVault& vault) const {
    // Memo and clock are passed as raw pointers, so a context must not outlive the fixture.
    return JournalContext{vault, vault_path, protection, &memo, clock.get()};
  }

  // Lower case, because record ids are computed over the address in that form. The unsigned char
  // parameter keeps tolower defined for every char value.
  std::string signer_of(const UnlockedVault& vault) const {
    std::string address = account_eth_address(vault).value();
    std::transform(address.begin(), address.end(), address.begin(), [](unsigned char c) { return std::tolower(c); });
    return address;
  }

  // Journals lie beside the vault file, by default in app/vault.transactions under the temporary
  // directory.
  fs::path journal_dir(const char* name = "vault.transactions") const { return vault_path.parent_path() / name; }

  // A missing directory counts as zero, where the iterator would throw. Entries of every type are
  // counted, not only records.
  std::size_t files_in(const fs::path& dir) const {
    if (!fs::exists(dir)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }

  // Declaration order matters: the paths and the protection are built from `tmp`, and the device
  // from the protection.
  test_files::TempDir tmp;
  fs::path vault_path = tmp / "app" / "vault.json";
  protect::LinuxDataProtection protection{
      protect::ProtectionOptions{tmp / "env" / "config", tmp / "env" / "machine-id"}};
  store::VaultDevice device{protection, test_kdf::kCheap};
  std::unique_ptr<UnlockedVault> first;
  std::unique_ptr<UnlockedVault> second;
  // Mutable so that the const context() can hand out a pointer through which the memo is changed.
  mutable RecordMemo memo;
  std::shared_ptr<test_clock::FakeWallClock> clock = std::make_shared<test_clock::FakeWallClock>();
};

// Success gives "ok", so comparing with an expected failure text also fails readably when the call
// unexpectedly succeeds.
template <class T>
std::string journal_text(const Result<T, JournalError>& r) {
  return r.ok() ? std::string("ok") : journal_error_message(r.error());
}

inline constexpr const char* kCorruptText = "transaction recovery record is corrupt or unauthenticated";
inline constexpr const char* kReconcileText =
    "another signed transaction requires reconciliation before a new transaction on this account and chain";
inline constexpr const char* kSlotTakenText = "a different signed transaction already owns this account sequence or nonce";
inline constexpr const char* kNotFoundText = "transaction recovery record was not found for this account";
// The operation journal's record texts name an operation.
inline constexpr const char* kOperationCorruptText = "operation recovery record is corrupt or unauthenticated";
inline constexpr const char* kOperationNotFoundText = "operation recovery record was not found for this account";
inline constexpr const char* kConflictText = "transaction outcome conflicts with retained chain evidence";

}  // namespace velk::journal::fixture
