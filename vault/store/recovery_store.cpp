/*
 * Finds the files beside the vault, takes the vault-wide lock on one of them and, under that lock,
 * counts unfinished work. The locking functions share one path: recovery_store_paths makes the
 * vault directory private, open_recovery_store_lock_file opens and checks the lock file, and then
 * a flock is tried or waited for. A thread-local pointer to the open LockWithoutWaiting is
 * consulted before a flock is taken, and it turns a wait into a single try through take_in_scope.
 * The last two functions tie the recovery-root key to the sealed file and the device key.
 */
#include "vault/store/recovery_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <thread>
#include <utility>

#include "vault/crypto/labels.hpp"
#include "vault/keys/keys.hpp"
#include "vault/store/device_key.hpp"
#include "vault/store/outstanding_queries.hpp"
#include "vault/store/sealed_vault.hpp"
#include "vault/store/private_files.hpp"

namespace velk::store {

// One try for the scope open on this thread (LockWithoutWaiting).
Result<RecoveryStoreLock, StreamingRecoveryError> take_in_scope(posix::UniqueFd fd);

namespace {

using Kind = StreamingRecoveryError::Kind;
constexpr auto kPollInterval = std::chrono::milliseconds(5);

StreamingRecoveryError corrupt() { return StreamingRecoveryError(Kind::Corrupt); }

// The file-name extension: the text after the last dot, where a leading dot does not count.
bool has_bin_extension(std::string_view name) {
  // "a.bin" has its dot at 1 and matches; ".bin" has it at 0 and does not; "a.bin.tmp" ends in
  // "tmp" and does not. The comparison is case-sensitive, so "a.BIN" is not counted.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "bin";
}


// The scope open on this thread, if any (LockWithoutWaiting).
thread_local LockWithoutWaiting* open_scope = nullptr;

// Blocking flock; interrupted waits are resumed. Inside a LockWithoutWaiting, one try instead.
Result<RecoveryStoreLock, StreamingRecoveryError> take_blocking(posix::UniqueFd fd) {
  // The scope check must come before the loop: a blocking flock here would make the thread wait
  // while its caller still holds other locks.
  if (open_scope != nullptr) return take_in_scope(std::move(fd));
  for (;;) {
    if (::flock(fd.get(), LOCK_EX) == 0) return RecoveryStoreLock(std::move(fd));
    if (errno != EINTR) return Err{StreamingRecoveryError::io_errno(errno)};
  }
}

// Any "*.bin" entry in a store directory that exists.
Result<std::size_t, StreamingRecoveryError> count_records_in(const fs::path& dir) {
  // A store directory that was never created simply adds zero. The lstat below looks at the entry
  // itself, so a link to a directory is Corrupt even though stat followed it.
  if (!posix::stat_path(dir)) return std::size_t{0};
  auto st = posix::lstat_path(dir);
  if (!st) return Err{StreamingRecoveryError::io_errno(st.error())};
  if (!posix::is_plain_directory(*st)) return Err{corrupt()};
  if (auto r = restrict_to_current_user(dir, true); !r) return Err{r.error()};
  // c_str() ends at the first NUL, so such a path would open a different directory from the one
  // named.
  if (posix::has_embedded_nul(dir)) return Err{StreamingRecoveryError::io_errno(EINVAL)};
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return Err{StreamingRecoveryError::io_errno(errno)};
  std::size_t found = 0;
  int error = 0;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before each call. The value is saved at once because closedir may change it.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (has_bin_extension(name)) ++found;
  }
  ::closedir(listing);
  if (error != 0) return Err{StreamingRecoveryError::io_errno(error)};
  return found;
}

}  // namespace

// Only the outermost scope is stored in open_scope. A nested one just points to it, so the held
// lock and the refusal live in one place however deep the nesting goes.
LockWithoutWaiting::LockWithoutWaiting() {
  if (open_scope != nullptr) {
    outer_ = open_scope;
  } else {
    open_scope = this;
  }
}

// A nested scope leaves open_scope alone, since the outer one is still in force. The pointer is
// thread-local, so a scope has to be destroyed on the thread that created it.
LockWithoutWaiting::~LockWithoutWaiting() {
  if (outer_ == nullptr) open_scope = nullptr;
  // held_ is released as it drops.
}

bool LockWithoutWaiting::refused() const { return outer_ != nullptr ? outer_->refused() : refused_; }

bool LockWithoutWaiting::active() { return open_scope != nullptr; }

Result<RecoveryStoreLock, StreamingRecoveryError> take_in_scope(posix::UniqueFd fd) {
  LockWithoutWaiting& scope = *open_scope;
  // Held by the scope already: a stand-in that releases nothing (`fd` is closed unlocked).
  if (scope.held_) return RecoveryStoreLock(posix::UniqueFd());
  // The refusal sticks even if the other holder has let go since. Otherwise a later take could
  // succeed and run the second half of a section whose first half was refused.
  if (scope.refused_) return Err{StreamingRecoveryError(Kind::LockTimeout)};
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      scope.held_.emplace(std::move(fd));
      return RecoveryStoreLock(posix::UniqueFd());
    }
    if (errno == EINTR) continue;
    // Other errors leave refused_ unset, so a caller that retries on refused() does not loop on a
    // failure that waiting cannot cure.
    if (errno != EWOULDBLOCK) return Err{StreamingRecoveryError::io_errno(errno)};
    scope.refused_ = true;
    return Err{StreamingRecoveryError(Kind::LockTimeout)};
  }
}

// Gives up the lock already held before taking over the other one. The self-check keeps an
// assignment to itself from releasing the lock.
RecoveryStoreLock& RecoveryStoreLock::operator=(RecoveryStoreLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::move(other.fd_);
  }
  return *this;
}

void RecoveryStoreLock::release() {
  if (!fd_.valid()) return;
  (void)::flock(fd_.get(), LOCK_UN);  // closing would release it as well
  fd_.reset();
}

Result<fs::path, StreamingRecoveryError> vault_parent(const fs::path& vault_path) {
  const fs::path parent = vault_path.parent_path();
  // "/home/u/vault.json" yields "/home/u". A bare "vault.json" has an empty parent and fails. "/"
  // is its own parent, so only the has_relative_path test catches it.
  if (vault_path.empty() || !vault_path.has_relative_path() || parent.empty())
    return Err{StreamingRecoveryError::io(std::string("vault path has no parent"))};
  return parent;
}

Status<StreamingRecoveryError> ensure_private_dir(const fs::path& dir) {
  // Whoever else owns the directory, or may write to it, could move the vault's files away or
  // plant files of their own: it must be ours, and it is made private on every use.
  auto made = posix::make_private_directory(dir);
  if (!made) return Err{streaming_error_of(made.error())};
  return ok_status;
}

Result<fs::path, StreamingRecoveryError> ensure_vault_dir(const fs::path& vault_path) {
  auto parent = vault_parent(vault_path);
  if (!parent) return parent;
  if (auto r = ensure_private_dir(*parent); !r) return Err{r.error()};
  return parent;
}

// Not a pure path computation: it creates the vault directory or tightens its mode, so every lock
// attempt does so too, including try_lock_recovery_store.
Result<RecoveryStorePaths, StreamingRecoveryError> recovery_store_paths(const fs::path& vault_path) {
  auto dir = ensure_vault_dir(vault_path);
  if (!dir) return Err{dir.error()};
  return RecoveryStorePaths{*dir, *dir / kRecordsDirName, *dir / kLockFileName};
}

Result<posix::UniqueFd, StreamingRecoveryError> open_recovery_store_lock_file(const RecoveryStorePaths& paths) {
  const fs::path& path = paths.lock_path;
  if (posix::has_embedded_nul(path)) return Err{StreamingRecoveryError::io_errno(EINVAL)};
  // A missing file is fine because the open below creates it. A link is refused here as Corrupt,
  // and O_NOFOLLOW covers one that appears between this look and the open.
  if (auto st = posix::lstat_path(path)) {
    if (S_ISLNK(st->st_mode)) return Err{corrupt()};
  } else if (st.error() != ENOENT) {
    return Err{StreamingRecoveryError::io_errno(st.error())};
  }
  // O_CLOEXEC matters for the lock itself: flock belongs to the open file description, so a
  // program started by exec with an inherited descriptor could keep it held after this process
  // dies. O_NONBLOCK affects only the open; flock still waits unless LOCK_NB is given.
  posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
  if (!fd.valid()) {
    // Saved first, because the lstat that follows may overwrite errno. A directory, for example,
    // fails the open with EISDIR and is then reported as Corrupt; only EACCES on a plain file goes
    // on to open_private.
    const int error = errno;
    auto st = posix::lstat_path(path);
    if (st && !posix::is_plain_file(*st)) return Err{corrupt()};
    if (!st || error != EACCES) return Err{StreamingRecoveryError::io_errno(error)};
    // A lock file whose mode shuts even its owner out: made private, if it is ours, and opened.
    auto opened = posix::open_private(path, posix::Expect::File, /*writable=*/true);
    if (!opened) return Err{streaming_error_of(opened.error())};
    return std::move(*opened);
  }
  // The type and owner are checked on the descriptor, so they describe the file that was really
  // opened, whatever the path names by now.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Err{StreamingRecoveryError::io_errno(errno)};
  if (!S_ISREG(st.st_mode)) return Err{corrupt()};
  if (st.st_uid != ::geteuid()) return Err{corrupt()};
  if (auto r = posix::tighten(fd.get(), posix::Expect::File); !r) {
    // A zero error number means there is no errno to report, only the text in `what`.
    if (r.error().error != 0) return Err{StreamingRecoveryError::io_errno(r.error().error)};
    return Err{StreamingRecoveryError::io(std::string(r.error().what))};
  }
  return fd;
}

Result<RecoveryStoreLock, StreamingRecoveryError> lock_recovery_store(const fs::path& vault_path) {
  auto paths = recovery_store_paths(vault_path);
  if (!paths) return Err{paths.error()};
  auto fd = open_recovery_store_lock_file(*paths);
  if (!fd) return Err{fd.error()};
  return take_blocking(std::move(*fd));
}

Result<std::optional<RecoveryStoreLock>, StreamingRecoveryError> try_lock_recovery_store(const fs::path& vault_path) {
  auto paths = recovery_store_paths(vault_path);
  if (!paths) return Err{paths.error()};
  auto fd = open_recovery_store_lock_file(*paths);
  if (!fd) return Err{fd.error()};
  if (open_scope != nullptr) {
    auto taken = take_in_scope(std::move(*fd));
    if (taken) return std::optional<RecoveryStoreLock>(std::move(*taken));
    // Contention is an empty answer here, not an error, to match the path without a scope. The
    // scope is still marked refused, so its owner learns of it as well.
    if (taken.error().kind() == Kind::LockTimeout) return std::optional<RecoveryStoreLock>();
    return Err{taken.error()};
  }
  for (;;) {
    if (::flock(fd->get(), LOCK_EX | LOCK_NB) == 0) return std::optional<RecoveryStoreLock>(RecoveryStoreLock(std::move(*fd)));
    if (errno == EWOULDBLOCK) return std::optional<RecoveryStoreLock>();
    if (errno != EINTR) return Err{StreamingRecoveryError::io_errno(errno)};
  }
}

Result<RecoveryStoreLock, StreamingRecoveryError> lock_recovery_store_with_deadline(
    const fs::path& vault_path, std::optional<Deadline> deadline) {
  if (!deadline) return lock_recovery_store(vault_path);
  auto paths = recovery_store_paths(vault_path);
  if (!paths) return Err{paths.error()};
  auto fd = open_recovery_store_lock_file(*paths);
  if (!fd) return Err{fd.error()};
  return wait_for_recovery_store_lock(std::move(*fd), *deadline);
}

Result<RecoveryStoreLock, StreamingRecoveryError> wait_for_recovery_store_lock(posix::UniqueFd fd, Deadline deadline) {
  using Clock = std::chrono::steady_clock;
  if (open_scope != nullptr) {
    // A deadline already past gives LockTimeout without a try and without marking the scope
    // refused. Otherwise the scope gets its single try, however much time is left.
    if (Clock::now() >= deadline) return Err{StreamingRecoveryError(Kind::LockTimeout)};
    return take_in_scope(std::move(fd));
  }
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) return Err{StreamingRecoveryError(Kind::LockTimeout)};
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
      // A lock granted at or after the deadline counts as a time-out.
      if (Clock::now() < deadline) return RecoveryStoreLock(std::move(fd));
      (void)::flock(fd.get(), LOCK_UN);
      return Err{StreamingRecoveryError(Kind::LockTimeout)};
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return Err{StreamingRecoveryError::io_errno(errno)};
    const auto remaining = deadline - now;
    if (remaining <= Clock::duration::zero()) return Err{StreamingRecoveryError(Kind::LockTimeout)};
    // Sleeps for the shorter of the poll interval and the time left: 5 ms with 200 ms to go, 3 ms
    // with 3 ms to go. After that last short sleep the deadline has passed, and the loop ends
    // without another try.
    std::this_thread::sleep_for(std::min<Clock::duration>(remaining, kPollInterval));
  }
}

// The lock is taken before counting and handed on in a clear answer, so no other holder can add
// work between the count and the caller's operation.
Result<RecoveryCheck, StreamingRecoveryError> outstanding_recovery_check(const fs::path& vault_path,
                                                                        const OutstandingQueries& queries) {
  auto paths = recovery_store_paths(vault_path);
  if (!paths) return Err{paths.error()};
  auto fd = open_recovery_store_lock_file(*paths);
  if (!fd) return Err{fd.error()};
  auto lock = take_blocking(std::move(*fd));
  if (!lock) return Err{lock.error()};

  // On an outstanding answer or an error the lock is released as `lock` goes out of scope.
  OutstandingWork work;
  // Both directories feed one counter: two records and one checkpoint give streaming_records 3.
  for (const fs::path& dir : {paths->records_dir, paths->vault_dir / kCheckpointsDirName}) {
    auto found = count_records_in(dir);
    if (!found) return Err{found.error()};
    work.streaming_records += *found;
  }
  const std::pair<const OutstandingQuery*, std::size_t*> asked[] = {
      {&queries.unresolved_transactions, &work.transactions},
      {&queries.outstanding_operations, &work.operations},
      {&queries.outstanding_evm_vault_swaps, &work.evm_vault_swaps},
      {&queries.other_evm_vault_swap_files, &work.other_evm_vault_swap_files},
  };
  // The queries run with the lock held, in the order of the table. Outside a scope, a query that
  // asked for this lock itself would wait forever on its own thread.
  for (const auto& [query, count] : asked) {
    auto answer = (*query)(vault_path);
    if (!answer) return Err{answer.error()};
    *count = *answer;
  }
  if (work.any()) return RecoveryCheck::outstanding(work);
  return RecoveryCheck::clear(std::move(*lock));
}

Result<std::optional<DeviceBinding>, StreamingRecoveryError> recovery_root_for_secret(
    const fs::path& vault_path, ByteView secret, const protect::DataProtection& protection) {
  auto binding = sealed_binding(vault_path);
  if (!binding) return Err{StreamingRecoveryError::device_binding_unavailable(binding.error())};
  // A legacy seal is a success with no binding, not an error, and no key is derived for it.
  if (binding->v < 2) return std::optional<DeviceBinding>();
  auto root = derive_bound_key(vault_path, secret, crypto::labels::kRecoveryRoot, protection);
  if (!root) return Err{StreamingRecoveryError::device_binding_unavailable(root.error())};
  return std::optional<DeviceBinding>(DeviceBinding(binding->vault_generation, std::move(*root)));
}

Result<crypto::SecretKey32, StreamingRecoveryError> derive_recovery_root_key(const UnlockedVault& vault,
                                                                             const fs::path& vault_path,
                                                                             const protect::DataProtection& protection) {
  RecoveryRootSources sources;
  // The two callbacks adapt this store's readers to the key code and reduce each failure to
  // "none", so the file error kind is not passed on.
  sources.sealed_binding = [](const fs::path& path) -> std::optional<RecoveryRootSources::Binding> {
    auto binding = sealed_binding(path);
    if (!binding) return std::nullopt;
    return RecoveryRootSources::Binding{binding->v, binding->vault_generation};
  };
  // `protection` is captured by reference, which holds because `sources` is a local used only by
  // the call below.
  sources.derive_bound_key = [&protection](const fs::path& path, ByteView secret,
                                           std::string_view label) -> std::optional<crypto::SecretKey32> {
    auto key = derive_bound_key(path, secret, label, protection);
    if (!key) return std::nullopt;
    return std::move(*key);
  };
  return velk::derive_recovery_root_key(vault, vault_path, sources);
}

}  // namespace velk::store
