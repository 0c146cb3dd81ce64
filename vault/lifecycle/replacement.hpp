#pragma once
// Crash-safe replacement of a vault's three live files (sealed vault, device key, accounts).
//
// A replacement snapshots the live files, records their hashes in a journal ("preparing"),
// stages and verifies the new set, records the new hashes ("prepared") and installs the new
// files one by one (vault first). After a crash, recovery reads the journal and puts back
// either the complete old set or the complete new set; the vault file's hash tells which side
// an interrupted install stopped on. The journal is removed last, after every staging file.
//
// Every function here that changes files runs with the vault-wide lock held by its caller,
// except recover_vault_lifecycle, which takes it itself.

#include <filesystem>
#include <optional>
#include <string>

#include "vault/store/data_protection.hpp"
#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/errors/vault_file_error.hpp"
#include "vault/journal/record_memo.hpp"

namespace velk::lifecycle {

namespace fs = std::filesystem;

inline constexpr std::size_t kJournalMaxSize = 4096;

struct ReplacementPaths {
  fs::path staged_vault;
  fs::path old_vault;
  fs::path commit_vault;
  fs::path staged_key;
  fs::path old_key;
  fs::path commit_key;
  fs::path staged_accounts_base;  // a vault path, never a file: its accounts file is staged_accounts
  fs::path staged_accounts;
  fs::path old_accounts;
  fs::path commit_accounts;
  fs::path journal;
  fs::path journal_tmp;
  fs::path key_tmp;
};

enum class ReplacementPhase { Preparing, Prepared };

struct ReplacementJournal {
  std::uint8_t version = 1;
  ReplacementPhase phase = ReplacementPhase::Preparing;
  std::string old_vault_sha256;
  std::optional<std::string> old_accounts_sha256;
  std::optional<std::string> old_key_sha256;
  std::optional<std::string> new_vault_sha256;
  std::optional<std::string> new_accounts_sha256;
  std::optional<std::string> new_key_sha256;

  friend bool operator==(const ReplacementJournal&, const ReplacementJournal&) = default;
};

enum class RecoveryDirection { RollBack, RollForward, Decide };
enum class RecoveryOutcome { NothingToDo, RolledForward, RolledBack };

// The path with the extension of its file name replaced (or appended when it has none).
fs::path with_extension(const fs::path& path, std::string_view extension);

// Every staging name of the vault path. A path without a parent directory is Io.
Result<ReplacementPaths, VaultFileError> replacement_paths(const fs::path& vault_path);

// Version 1, well-formed hashes, and new hashes present exactly in phase "prepared" (Corrupt).
Status<VaultFileError> validate_replacement_journal(const ReplacementJournal& journal);
// Compact form, keys in record order, absent values as null.
std::string replacement_journal_json_text(const ReplacementJournal& journal);
// Strict reading: no unknown or repeated key, the three required keys, at most 4096 bytes,
// then validation. Every violation is Corrupt.
Result<ReplacementJournal, VaultFileError> parse_replacement_journal(ByteView bytes);

// Writes the journal and reads it back; a difference is Io.
Status<VaultError> write_replacement_journal(const fs::path& journal_path, const ReplacementJournal& journal);

// Makes `destination` hold exactly the content hashed `expected_sha256`, copying `source`
// through `commit_path` and renaming it into place. Does nothing when it already does.
Status<VaultError> install_verified_file(const fs::path& source, const fs::path& destination,
                                         const fs::path& commit_path, const std::string& expected_sha256);
Status<VaultError> remove_file_if_present(const fs::path& path);
// None when the path cannot be seen (following links); its hash otherwise.
Result<std::optional<std::string>, VaultError> optional_file_sha256(const fs::path& path);

// Finishes a journaled replacement in the given direction (Decide: from the vault file's
// hash). With no journal there is nothing to do. The caller holds the vault-wide lock.
Result<RecoveryOutcome, VaultError> recover_vault_replacement(const fs::path& vault_path, RecoveryDirection direction);

// Erases (key material) or deletes every staging file and its ".tmp" sibling; never the
// journal. Goes on past failures and reports Io at the end.
Status<VaultFileError> remove_stale_replacement_files(const ReplacementPaths& paths);
// remove_stale_replacement_files, then the journal.
Status<VaultFileError> finish_vault_replacement(const ReplacementPaths& paths);

// The start-up entry: finishes an interrupted replacement (refused while streaming recovery or
// journal records are outstanding), or clears what a replacement left before its journal. The
// outstanding check reads the journals through `memo` when one is given.
Status<VaultError> recover_vault_lifecycle(const fs::path& vault_path, journal::RecordMemo* memo = nullptr);

// LifecyclePending while the replacement journal exists. Asked under the vault-wide lock.
Status<VaultError> lifecycle_recovery_pending(const fs::path& vault_path);

}  // namespace velk::lifecycle
