#pragma once
// The vault-side account operations: list, add a derived account, rename, select, hide or show,
// the active account's address under any prefix, and the emergency destinations.
//
// Every change runs under the vault-wide lock and is refused while an interrupted replacement
// is pending; reads take no lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/store/vault_device.hpp"
#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/lifecycle/accounts_file.hpp"

namespace velk::lifecycle {

namespace fs = std::filesystem;

std::optional<std::pair<std::uint32_t, std::vector<AccountMeta>>> list_accounts(const fs::path& vault_path);

Result<std::string, VaultError> encode_active_account_address(const fs::path& vault_path, std::string_view prefix);

// Derives the account after the largest index present (hidden ones included); does not select it.
Result<AccountMeta, VaultError> add_account(const fs::path& vault_path, ByteView secret, std::string_view label);

Status<VaultError> set_account_label(const fs::path& vault_path, std::uint32_t index, std::string_view label);
Status<VaultError> select_account(const fs::path& vault_path, std::uint32_t index);
Status<VaultError> set_account_hidden(const fs::path& vault_path, std::uint32_t index, bool hidden);

// Proves the password, checks the destinations against the vault's own accounts and stores them.
Status<VaultError> store_safe_address(const fs::path& vault_path, std::string_view password,
                                      const std::optional<std::string>& cosmos, const std::optional<std::string>& eth,
                                      const store::VaultDevice& device);

// The destinations trimmed and checked: a bech32 address of a 20-byte id (kept as typed) and an
// "0x" address of 40 hex digits (lower-cased); neither may be one of the own accounts.
Result<SafeAddress, VaultError> validate_safe_address(const std::vector<AccountMeta>& own_accounts,
                                                      const std::optional<std::string>& cosmos,
                                                      const std::optional<std::string>& eth);

}  // namespace velk::lifecycle
