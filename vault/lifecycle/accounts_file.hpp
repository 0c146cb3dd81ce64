#pragma once
// The accounts file beside the sealed vault ("vault.accounts.json"): plain JSON, no secret.
// It keeps the derived accounts the user holds (index, label, Cosmos id, EVM address, hidden
// flag), the selected account and the emergency destinations. Ids and addresses can always
// be derived again from the vault secret; labels, hidden flags, the selection and the safe
// address exist only here.
//
// Written as one compact object:
//   {"active":0,"accounts":[{"index":0,"label":"Account 1","cosmos_id_hex":"<40 hex>",
//    "eth_addr":"0x...","hidden":false}],"safe":null}
// Read in any key order, unknown keys skipped, a repeated key refused; each record may also be
// given in positional form (an array of its values in field order, optional trailing values
// left out).
//
// Readers never fail: a missing, foreign-owned, linked, unreadable or malformed file reads as
// none. Writers replace the file atomically (private-file discipline) and run under the
// vault-wide lock of their caller.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "vault/errors/vault_file_error.hpp"

namespace velk::lifecycle {

namespace fs = std::filesystem;

struct AccountMeta {
  std::uint32_t index = 0;
  std::string label;
  std::string cosmos_id_hex;
  std::optional<std::string> eth_addr;
  bool hidden = false;

  friend bool operator==(const AccountMeta&, const AccountMeta&) = default;
};

struct SafeAddress {
  std::optional<std::string> cosmos;
  std::optional<std::string> eth;

  friend bool operator==(const SafeAddress&, const SafeAddress&) = default;
};

struct AccountsFile {
  std::uint32_t active = 0;
  std::vector<AccountMeta> accounts;
  std::optional<SafeAddress> safe;

  friend bool operator==(const AccountsFile&, const AccountsFile&) = default;
};

inline constexpr const char* kFirstPhraseAccountLabel = "Account 1";
inline constexpr const char* kImportedKeyAccountLabel = "Imported key";

// The accounts file of a vault path (extension replaced by "accounts.json") and its
// quarantine copy (".bad" appended).
fs::path accounts_path_of(const fs::path& vault_path);
fs::path quarantine_path_of(const fs::path& vault_path);

// Parses file bytes by the reading rules above; nullopt when they are not a valid file.
std::optional<AccountsFile> parse_accounts_file(ByteView bytes);
// The compact written form.
std::string accounts_file_json_text(const AccountsFile& file);

// The stored index when it names a visible account, else the smallest visible index, else the
// smallest index, else 0.
std::uint32_t effective_active_index(std::uint32_t stored_active, const std::vector<AccountMeta>& accounts);

// None when the file is missing, unusable, malformed or lists no account.
std::optional<AccountsFile> read_accounts_file(const fs::path& vault_path);
// (effective active index, accounts as stored); the safe address is dropped.
std::optional<std::pair<std::uint32_t, std::vector<AccountMeta>>> load_accounts(const fs::path& vault_path);
// The stored safe address; also read from a file whose account list is empty.
std::optional<SafeAddress> read_safe_address(const fs::path& vault_path);
std::optional<SafeAddress> load_safe_address(const fs::path& vault_path);
// Raw id of the active account; without a usable file, the id recorded in the sealed vault file.
std::optional<Bytes> active_account_id(const fs::path& vault_path);

// Refuses an empty list (Corrupt); stores the effective active index.
Status<VaultFileError> write_accounts_record(const fs::path& vault_path, const AccountsFile& file);
// Keeps the safe address stored now (none when there is no usable file). A file that exists but
// cannot be read is never written over: Io.
Status<VaultFileError> write_accounts_file(const fs::path& vault_path, std::uint32_t active,
                                           const std::vector<AccountMeta>& accounts);
// Replaces only the safe address of an existing, readable file (missing or unusable: Io;
// malformed: Corrupt).
Status<VaultFileError> write_safe_address(const fs::path& vault_path, const SafeAddress& safe);

// True when a file is there but can never be used: a link, a directory, foreign-owned, not
// restrictable, or unparsable. A file that merely cannot be read now is left alone.
bool accounts_file_needs_quarantine(const fs::path& vault_path);
// Moves the file to its ".bad" name (replacing an older copy).
Status<VaultFileError> quarantine_accounts_file(const fs::path& vault_path);

// The upkeep run at unlock under the vault-wide lock: quarantine of an unusable file, account 0
// added when missing, missing EVM addresses filled in, the active index fixed. The file is
// written only when something changed. A file that exists but cannot be read is left as it is.
// Never fails.
void repair_accounts_file(const fs::path& vault_path, ByteView secret);

}  // namespace velk::lifecycle
