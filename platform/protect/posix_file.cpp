/*
 * Opens, creates, writes and syncs files that should belong to this user alone. `open_private` is
 * the main path: it opens without following a final link, checks type and owner on the descriptor,
 * then removes access lists and sets the mode. Checks and changes go through the descriptor, so
 * replacing the path in between does not redirect them. Paths with an embedded NUL are refused
 * before a system call sees them, and failures are returned as values, with errno captured where
 * it matters.
 */
#include "platform/protect/posix_file.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace velk::posix {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

bool type_matches(const struct stat& st, Expect expect) {
  return expect == Expect::File ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
}

// An ACL attribute that is absent (or a file system without ACLs) is what we want.
Status<FileFault> drop_acl(int fd, const char* name) {
  // A size of zero asks only whether the attribute exists, without reading it.
  if (fgetxattr(fd, name, nullptr, 0) < 0) {
    if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) return ok_status;
    return Err{FileFault::io(errno, "reading the access list failed")};
  }
  // ENODATA means the list vanished since the query above, which is the wanted state anyway.
  if (fremovexattr(fd, name) != 0 && errno != ENODATA)
    return Err{FileFault::io(errno, "removing the access list failed")};
  return ok_status;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test a self-move would close the very descriptor it is meant to keep.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

// -1 marks the empty state, so a second reset closes nothing.
void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// System calls stop at the first NUL, so a longer path would silently name its shorter front part.
bool has_embedded_nul(const fs::path& path) {
  return path.native().find('\0') != std::string::npos;
}

// Describes a symbolic link itself, where `stat_path` describes its target. The error is the errno
// value.
Result<struct stat, int> lstat_path(const fs::path& path) {
  if (has_embedded_nul(path)) return Err{EINVAL};
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Err{errno};
  return st;
}

Result<struct stat, int> stat_path(const fs::path& path) {
  if (has_embedded_nul(path)) return Err{EINVAL};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Err{errno};
  return st;
}

bool is_plain_file(const struct stat& st) { return S_ISREG(st.st_mode); }
bool is_plain_directory(const struct stat& st) { return S_ISDIR(st.st_mode); }

Result<UniqueFd, FileFault> open_checked(const fs::path& path, Expect expect, bool writable) {
  if (has_embedded_nul(path)) return Err{FileFault::io(EINVAL, "path contains an embedded NUL")};
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer before the type check can reject
  // it. O_NOFOLLOW guards the last path component only; links in parent directories are still
  // followed.
  int flags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // `writable` has no effect on directories, which can only be opened for reading.
  if (expect == Expect::Directory)
    flags |= O_RDONLY | O_DIRECTORY;
  else
    flags |= writable ? O_RDWR : O_RDONLY;
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd.valid()) {
    // The lstat below may overwrite errno, so the cause of the failed open is kept.
    int error = errno;
    // Tell a link, a wrong type or a foreign owner apart from a plain failure.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 &&
        (S_ISLNK(st.st_mode) || !type_matches(st, expect) || st.st_uid != ::geteuid()))
      return Err{FileFault::refused("not a private file or directory of this user")};
    return Err{FileFault::io(error, "open failed")};
  }
  struct stat st {};
  // Examines the object actually opened, not whatever the path names by now.
  if (::fstat(fd.get(), &st) != 0) return Err{FileFault::io(errno, "fstat failed")};
  if (!type_matches(st, expect)) return Err{FileFault::refused("unexpected file type")};
  if (st.st_uid != ::geteuid()) return Err{FileFault::refused("owned by another user")};
  // Regular files are read and written blocking.
  if (expect == Expect::File) {
    int fl = ::fcntl(fd.get(), F_GETFL);
    if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0)
      return Err{FileFault::io(errno, "fcntl failed")};
  }
  return fd;
}

// Changes the object on disk, even when the descriptor is read-only. The access list goes first,
// because while one exists the group bits of the mode stand for its mask.
Status<FileFault> tighten(int fd, Expect expect) {
  if (auto s = drop_acl(fd, kAccessAcl); !s) return s;
  if (expect == Expect::Directory) {
    // A directory's default list would be inherited by files created in it later.
    if (auto s = drop_acl(fd, kDefaultAcl); !s) return s;
  }
  const mode_t want = expect == Expect::File ? 0600 : 0700;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Err{FileFault::io(errno, "fstat failed")};
  // The mask includes the setuid, setgid and sticky bits, so a directory of mode 01700 is also
  // reset to 0700.
  if ((st.st_mode & 07777) != want && ::fchmod(fd, want) != 0)
    return Err{FileFault::io(errno, "chmod failed")};
  return ok_status;
}

Result<UniqueFd, FileFault> open_private(const fs::path& path, Expect expect, bool writable) {
  auto fd = open_checked(path, expect, writable);
  if (!fd) return fd;
  if (auto s = tighten(fd->get(), expect); !s) return Err{s.error()};
  return fd;
}

// Walks the path from its root: for /a/b it tests /, then /a, then /a/b. Parents that exist keep
// their mode and may be links; only the last directory is checked and tightened.
Result<UniqueFd, FileFault> ensure_private_directory(const fs::path& dir) {
  if (dir.empty() || has_embedded_nul(dir)) return Err{FileFault::io(EINVAL, "not a directory path")};
  fs::path partial;
  for (const fs::path& part : dir) {
    partial /= part;
    struct stat st {};
    if (::stat(partial.c_str(), &st) == 0) continue;
    if (errno != ENOENT) return Err{FileFault::io(errno, "stat failed")};
    // EEXIST means that another process created the directory after the stat, which serves as
    // well.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return Err{FileFault::io(errno, "mkdir failed")};
  }
  return open_private(dir, Expect::Directory);
}

Result<UniqueFd, FileFault> create_exclusive(const fs::path& path) {
  if (has_embedded_nul(path)) return Err{FileFault::io(EINVAL, "path contains an embedded NUL")};
  // O_EXCL fails on an existing entry of any kind, links included. The umask can only take bits
  // away from 0600.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!fd.valid()) return Err{FileFault::io(errno, "exclusive create failed")};
  return fd;
}

// One write may take only part of the data: if 60 of 100 bytes are accepted, the next starts at
// offset 60 with 40 left.
Status<FileFault> write_all(int fd, ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{FileFault::io(errno, "write failed")};
    }
    // Treated as an error, since retrying could loop forever.
    if (n == 0) return Err{FileFault::io(EIO, "write accepted no bytes")};
    done += static_cast<std::size_t>(n);
  }
  return ok_status;
}

// Reads from the current offset to the end. The size from fstat only reserves memory, so a file
// that grows or shrinks meanwhile is still read to its real end.
Result<Bytes, FileFault> read_all(int fd) {
  Bytes out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{FileFault::io(errno, "read failed")};
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  OPENSSL_cleanse(buf, sizeof buf);  // it may have held secret bytes
  return out;
}

Status<FileFault> fsync_parent(const fs::path& path) {
  fs::path dir = path.parent_path();
  // A bare file name has an empty parent, which stands for the current directory.
  if (dir.empty()) dir = ".";
  if (has_embedded_nul(dir)) return Err{FileFault::io(EINVAL, "path contains an embedded NUL")};
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return Err{FileFault::io(errno, "opening the directory failed")};
  // Some file systems cannot sync a directory; that is no failure of ours.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS)
    return Err{FileFault::io(errno, "directory fsync failed")};
  return ok_status;
}

Status<FileFault> rename_durably(const fs::path& from, const fs::path& to) {
  if (has_embedded_nul(from) || has_embedded_nul(to))
    return Err{FileFault::io(EINVAL, "path contains an embedded NUL")};
  if (::rename(from.c_str(), to.c_str()) != 0) return Err{FileFault::io(errno, "rename failed")};
  // An error from here on does not mean that nothing happened: the rename has already taken
  // effect.
  if (auto s = fsync_parent(to); !s) return s;
  // The paths are compared as text, so two spellings of one directory cost a second sync and no
  // more.
  if (from.parent_path() != to.parent_path()) return fsync_parent(from);
  return ok_status;
}

}  // namespace velk::posix
