#pragma once
// Private vault files. Every file that holds vault material or recovery state is created,
// replaced, read, copied, hashed and erased through these operations:
// - no links: a final symbolic link, or a directory where a file is expected, is refused;
// - private to the user: the owner must be the effective user, and every checked use resets
//   the mode to 0600 (files) or 0700 (directories) and drops extended ACL entries;
// - whole-file replacement: new content goes to the ".tmp" sibling (created exclusively,
//   mode 0600), is fsynced and renamed over the target, then the directory is fsynced.
// The operations keep no state and take no locks; callers that change vault files hold the
// vault-wide lock (recovery_store.hpp).

#include <filesystem>
#include <string>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "base/files/posix_file.hpp"
#include "base/hash/hash.hpp"
#include "base/json/json.hpp"
#include "vault/errors/streaming_error.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/errors/vault_file_error.hpp"

namespace velk::store {

namespace fs = std::filesystem;

// A refused link, file type or owner is `Corrupt`; any other failure is `Io` with its errno (or
// its description when it has none).
StreamingRecoveryError streaming_error_of(const posix::FileFault& fault);

// Checks that `path` is a file (or a directory when `is_dir`) owned by the effective user,
// without following a final link, and makes it private. A link, a wrong type or a foreign owner
// is `Corrupt` (and nothing is changed); any other failure is `Io`.
Status<StreamingRecoveryError> restrict_to_current_user(const fs::path& path, bool is_dir);

// restrict_to_current_user for a path that must be a plain file.
Status<StreamingRecoveryError> restrict_existing_file(const fs::path& path);

// Renames `source` over `destination` and fsyncs the directory. Failure is `Io`.
Status<StreamingRecoveryError> replace_file_atomically(const fs::path& source, const fs::path& destination);
// The same, for a file the caller wrote to a temporary name of its own (the cost-basis texts).
Status<StreamingRecoveryError> rename_into_place(const fs::path& source, const fs::path& destination);

// The path with ".tmp" appended to its whole text.
fs::path tmp_sibling(const fs::path& path);

// Replaces the whole file at `path` with `bytes` through its ".tmp" sibling. Every failure is
// `VaultFileError::Io`; the target keeps either its old or its complete new content.
Status<VaultFileError> write_file_securely(const fs::path& path, ByteView bytes);

// Reads a whole private file: not a link, a regular file of this user, made private first.
Result<Bytes, VaultFileError> read_file_securely(const fs::path& path);

// 64 lower-case hexadecimal digits of the SHA-256 of the whole file.
Result<std::string, VaultError> file_sha256_hex(const fs::path& path);

// Copies a private file to a destination that must not exist, and reads the copy back.
Status<VaultError> copy_file_securely(const fs::path& source, const fs::path& destination);

// fsync of the path's directory; failures are ignored.
void sync_parent_dir(const fs::path& path);

// Overwrites a plain file with zeros, flushes it and deletes it. A missing path is success;
// a link is deleted, never its target; a directory is not deleted (`Io`).
Status<VaultFileError> erase_file(const fs::path& path);

// The SHA-256 of the bytes.
crypto::Digest32 sha256_digest(ByteView bytes);

// Exactly one JSON value, with only space, tab, line feed and carriage return after it.
// Duplicate keys are refused when `refuse_duplicate_keys` (every vault record does).
Result<Json> json_from_slice_exact(ByteView bytes, bool refuse_duplicate_keys = true);

}  // namespace velk::store
