#pragma once
// Creating a vault, restoring one over its own files, changing its password and removing it.
//
// Each operation is one synchronous call made after the user's dialogs have closed, holding the
// vault-wide lock for its whole critical part. Callers that keep application locks take them
// first (application lifecycle, then session), and never while holding a removal
// authorization; these functions take no application lock themselves.

#include <filesystem>
#include <optional>
#include <string_view>

#include "vault/store/vault_device.hpp"
#include "base/common/result.hpp"
#include "vault/crypto/secret.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/keys/keys.hpp"
#include "vault/keys/unlocked_vault.hpp"
#include "vault/lifecycle/accounts_file.hpp"
#include "vault/lifecycle/replacement.hpp"
#include "vault/store/recovery_store.hpp"

namespace velk::lifecycle {

namespace fs = std::filesystem;


enum class KeyPrefixRule {
  Create,   // one leading "0x" or "0X"
  Restore,  // every leading "0x", then every leading "0X"
};

// A typed private key: trimmed, prefix removed by the rule, 64 hexadecimal digits of a valid
// secp256k1 key; InvalidRecoveryPhrase otherwise.
Result<crypto::SecretBytes, VaultError> parse_private_key_text(std::string_view text, KeyPrefixRule rule);

Status<VaultError> create_vault_from_phrase(std::string_view phrase, std::string_view password,
                                            const fs::path& vault_path,
                                            const store::VaultDevice& device);
Status<VaultError> create_vault_from_private_key(std::string_view key_text, std::string_view password,
                                                 const fs::path& vault_path,
                                                 const store::VaultDevice& device);

Result<UnlockedVault, VaultError> restore_vault_from_phrase(std::string_view phrase, std::string_view password,
                                                            const fs::path& vault_path,
                                                            const store::VaultDevice& device);
Result<UnlockedVault, VaultError> restore_vault_from_private_key(
    std::string_view key_text, std::string_view password, const fs::path& vault_path,
    const store::VaultDevice& device);

// Re-seals the vault from its own secret (which must reproduce the sealed account 0) through
// the replacement journal; a failed commit is rolled back. The secret is wiped at the end.
Result<UnlockedVault, VaultError> replace_vault_from_secret(crypto::SecretBytes secret, std::string_view password,
                                                            const fs::path& vault_path, std::string_view first_label,
                                                            const store::VaultDevice& device);

struct ReplacementContext {
  fs::path vault_path;
  ReplacementPaths paths;
  fs::path accounts_path;
  fs::path key_path;
  ByteView secret;
  std::string_view password;
  AccountId id0{};
  AccountsFile accounts;
};

// Snapshot, journal, stage, verify, journal again, install, verify, finish. The caller holds
// the vault-wide lock and undoes a failure.
Result<UnlockedVault, VaultError> commit_vault_replacement(const ReplacementContext& context,
                                                           const store::VaultDevice& device);

Status<VaultError> change_vault_password(std::string_view current_password, std::string_view new_password,
                                         const fs::path& vault_path,
                                         const store::VaultDevice& device);

// The proof that a removal may go ahead: the vault path and the held vault-wide lock, so
// nothing can change the vault between the password check and the erase.
class VaultRemovalAuthorization {
 public:
  VaultRemovalAuthorization(fs::path vault_path, store::RecoveryStoreLock lock)
      : vault_path_(std::move(vault_path)), lock_(std::move(lock)) {}
  VaultRemovalAuthorization(VaultRemovalAuthorization&&) noexcept = default;
  VaultRemovalAuthorization& operator=(VaultRemovalAuthorization&&) noexcept = default;

  const fs::path& vault_path() const { return vault_path_; }

 private:
  fs::path vault_path_;
  store::RecoveryStoreLock lock_;
};

Result<VaultRemovalAuthorization, VaultError> authorize_vault_removal(
    std::string_view password, const fs::path& vault_path, const store::VaultDevice& device);

// Erases the vault's files and releases the lock in every case.
Status<VaultError> remove_local_vault(VaultRemovalAuthorization authorization);

}  // namespace velk::lifecycle
