#pragma once
// Unlocking the vault, and the questions asked about the device without unlocking.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "vault/store/data_protection.hpp"
#include "vault/store/vault_device.hpp"
#include "base/common/result.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/keys/unlocked_vault.hpp"

namespace velk::lifecycle {

namespace fs = std::filesystem;

// Under the vault-wide lock: refuses while a replacement journal exists, unseals with the
// password and the device key, rewraps an old device key file, takes the selected account as
// the accounts file holds it, derives the device binding and repairs the accounts file. The
// returned record selects the account the repaired file stores as active, so the session and
// the accounts file always agree.
Result<UnlockedVault, VaultError> unlock_vault(std::string_view password, const fs::path& vault_path,
                                               const store::VaultDevice& device);

// True when the vault is device-bound and its device key file is missing or unusable here, or
// it was sealed on a machine with another identity. Such a device is view-only. Never fails.
bool machine_identity_uncertain(const fs::path& vault_path,
                                const protect::DataProtection& protection);

// Anything at the vault path (following links), a directory too.
bool vault_file_exists(const fs::path& vault_path);

// The effective active index of the accounts file; 0 without a usable file.
std::uint32_t selected_account_index(const fs::path& vault_path);

}  // namespace velk::lifecycle
