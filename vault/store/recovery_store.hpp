#pragma once
// The vault-wide lock and the streaming-recovery store beside the vault file.
//
// An exclusive lock on "vault.streaming-recovery.lock" serialises every change of the vault
// and its accounts, every unlock, the replacement recovery and every journal operation, between
// threads of this process (each lock holds its own open file description) and between
// processes. The lock is flock(2) on a descriptor of its own: never a process-wide fcntl lock,
// which a second descriptor in the same process would silently share. The kernel releases it
// when the holder dies.

#include <chrono>
#include <filesystem>
#include <optional>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "base/files/posix_file.hpp"
#include "vault/crypto/secret.hpp"
#include "vault/store/data_protection.hpp"
#include "vault/store/outstanding_queries.hpp"
#include "vault/errors/outstanding_work.hpp"
#include "vault/errors/streaming_error.hpp"
#include "vault/keys/unlocked_vault.hpp"

namespace velk::store {

namespace fs = std::filesystem;

inline constexpr const char* kRecordsDirName = "vault.streaming-recovery";
inline constexpr const char* kCheckpointsDirName = "vault.streaming-chain-checkpoints";
inline constexpr const char* kLockFileName = "vault.streaming-recovery.lock";

struct RecoveryStorePaths {
  fs::path vault_dir;
  fs::path records_dir;
  fs::path lock_path;
};

// The held exclusive lock; released and closed when dropped. Not re-entrant: a thread that
// holds it must not ask for it again.
class RecoveryStoreLock {
 public:
  explicit RecoveryStoreLock(posix::UniqueFd fd) : fd_(std::move(fd)) {}
  RecoveryStoreLock(RecoveryStoreLock&&) noexcept = default;
  RecoveryStoreLock& operator=(RecoveryStoreLock&& other) noexcept;
  RecoveryStoreLock(const RecoveryStoreLock&) = delete;
  RecoveryStoreLock& operator=(const RecoveryStoreLock&) = delete;
  ~RecoveryStoreLock() { release(); }

 private:
  void release();
  posix::UniqueFd fd_;
};

using Deadline = std::chrono::steady_clock::time_point;

// While a LockWithoutWaiting is open on a thread, the vault-wide lock is never waited for on that
// thread: for a caller that holds locks of its own (the application state's) which someone who
// only wants those must never wait behind.
//
// The first take inside it (any of the blocking forms below, and the outstanding check) is a
// single try. When another holder has the lock, the take fails with `LockTimeout` and the scope
// remembers it (`refused`): the caller lets its own locks go, waits for the vault-wide lock
// outside them, and runs the whole section again. When the try succeeds, the scope keeps the lock
// until it closes, and every take after it in the scope gets a stand-in that holds nothing, so a
// section that takes the lock for several vault calls is refused before the first of them or not
// at all, never halfway. A scope opened inside another one is no scope of its own: the outer one
// answers for both.
//
//   for (;;) {
//     { LockWithoutWaiting scope; auto answer = section(); if (!scope.refused()) return answer; }
//     (void)lock_recovery_store(vault_path);  // waited for with no other lock held, dropped at once
//   }
class LockWithoutWaiting {
 public:
  LockWithoutWaiting();
  ~LockWithoutWaiting();
  LockWithoutWaiting(const LockWithoutWaiting&) = delete;
  LockWithoutWaiting& operator=(const LockWithoutWaiting&) = delete;

  // True when a take in this scope (or in the outer one it belongs to) found the lock held.
  bool refused() const;
  // Whether a scope is open on this thread.
  static bool active();

 private:
  friend Result<RecoveryStoreLock, StreamingRecoveryError> take_in_scope(posix::UniqueFd fd);
  LockWithoutWaiting* outer_ = nullptr;
  bool refused_ = false;
  std::optional<RecoveryStoreLock> held_;
};

// Creates the directory (with missing parents) when it is missing, and makes it private: an
// existing directory must be this user's and is tightened to 0700; a link, a file or a directory
// of another user is `Corrupt` and left as it is.
Status<StreamingRecoveryError> ensure_private_dir(const fs::path& dir);

// The vault file's directory, neither created nor looked at. A path without a parent is `Io`.
Result<fs::path, StreamingRecoveryError> vault_parent(const fs::path& vault_path);

// The vault file's directory, made sure to exist. A path without a parent is `Io`.
Result<fs::path, StreamingRecoveryError> ensure_vault_dir(const fs::path& vault_path);

Result<RecoveryStorePaths, StreamingRecoveryError> recovery_store_paths(const fs::path& vault_path);

// Opens (creating it when missing, mode 0600) the lock file; a link or directory is `Corrupt`.
Result<posix::UniqueFd, StreamingRecoveryError> open_recovery_store_lock_file(const RecoveryStorePaths& paths);

// Blocks until the lock is granted; no time limit.
Result<RecoveryStoreLock, StreamingRecoveryError> lock_recovery_store(const fs::path& vault_path);

// One try without waiting: the lock, or none while another holder has it.
Result<std::optional<RecoveryStoreLock>, StreamingRecoveryError> try_lock_recovery_store(const fs::path& vault_path);

// Without a deadline: lock_recovery_store. With one: tries every 5 ms at most until the
// deadline (on the monotonic clock), then `LockTimeout`.
Result<RecoveryStoreLock, StreamingRecoveryError> lock_recovery_store_with_deadline(
    const fs::path& vault_path, std::optional<Deadline> deadline);

Result<RecoveryStoreLock, StreamingRecoveryError> wait_for_recovery_store_lock(posix::UniqueFd fd, Deadline deadline);

// The answer of outstanding_recovery_check: either clear, holding the lock for the caller's
// operation, or outstanding, with the lock already released and what was found.
class RecoveryCheck {
 public:
  static RecoveryCheck clear(RecoveryStoreLock lock) { return RecoveryCheck(std::move(lock), {}); }
  static RecoveryCheck outstanding(OutstandingWork work) { return RecoveryCheck(std::nullopt, work); }

  bool is_outstanding() const { return !lock_.has_value(); }
  // What an outstanding answer found, by kind (all zero for a clear one).
  const OutstandingWork& work() const { return work_; }
  // The held lock of a clear answer; the check is outstanding afterwards.
  RecoveryStoreLock take_lock() && { return std::move(*lock_); }

 private:
  RecoveryCheck(std::optional<RecoveryStoreLock> lock, OutstandingWork work)
      : lock_(std::move(lock)), work_(work) {}
  std::optional<RecoveryStoreLock> lock_;
  OutstandingWork work_;
};

// Takes the lock and counts what is left unfinished: streaming-recovery records ("*.bin" in the
// records or checkpoint directory), unresolved transactions, outstanding operations and open EVM
// vault swaps, asking the journals' queries in that order. Every kind is counted, so that the
// refusal can name all of them; the first error ends the check.
Result<RecoveryCheck, StreamingRecoveryError> outstanding_recovery_check(const fs::path& vault_path,
                                                                        const OutstandingQueries& queries);

// The device binding of a freshly sealed secret: none for a legacy seal ("v" below 2),
// otherwise the sealed generation and the recovery-root key bound to this device. A failure
// to read either is `DeviceBindingUnavailable` with the cause's file kind.
Result<std::optional<DeviceBinding>, StreamingRecoveryError> recovery_root_for_secret(
    const fs::path& vault_path, ByteView secret,
    const protect::DataProtection& protection);

// The recovery-root key of an open vault, re-derived from the vault path's sealed file and
// device key file and required to equal the one computed at unlock (keys.hpp). A restore by
// another process (a new generation), a replaced or missing device key file, or a sealed file
// that no longer reads is `GenerationMismatch`; an open vault without binding is `LegacyVault`.
Result<crypto::SecretKey32, StreamingRecoveryError> derive_recovery_root_key(const UnlockedVault& vault,
                                                                             const fs::path& vault_path,
                                                                             const protect::DataProtection& protection);

}  // namespace velk::store
