#include "base/files/posix_file.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/mman.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <string>
#include <system_error>

namespace velk::posix {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

bool type_matches(const struct stat& st, Expect expect) {
  return expect == Expect::File ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
}

mode_t private_mode(Expect expect) { return expect == Expect::File ? 0600 : 0700; }

// Why `st` cannot be a private file or directory of this user; nullptr when it can.
const char* refusal(const struct stat& st, Expect expect) {
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (!type_matches(st, expect)) return expect == Expect::File ? "is not a regular file" : "is not a directory";
  if (st.st_uid != ::geteuid()) return "is owned by another user";
  return nullptr;
}

// Gives the private mode back to an object of this user that its mode keeps us from opening.
// The object is named by an O_PATH descriptor taken without following a link, so the object
// checked is the object changed. fchmod refuses O_PATH descriptors; the descriptor's name under
// /proc/self/fd reaches the same object without resolving `path` again.
Status<FileFault> restore_owner_access(int dir_fd, const fs::path& path, Expect expect) {
  UniqueFd object(::openat(dir_fd, path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!object.valid()) return Err{FileFault::io(errno, "open failed")};
  struct stat st {};
  if (::fstat(object.get(), &st) != 0) return Err{FileFault::io(errno, "fstat failed")};
  if (const char* why = refusal(st, expect)) return Err{FileFault::refused(why)};
  const std::string name = "/proc/self/fd/" + std::to_string(object.get());
  if (::chmod(name.c_str(), private_mode(expect)) != 0) return Err{FileFault::io(errno, "chmod failed")};
  return ok_status;
}

// An ACL attribute that is absent (or a file system without ACLs) is what we want.
Status<FileFault> drop_acl(int fd, const char* name) {
  if (fgetxattr(fd, name, nullptr, 0) < 0) {
    if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) return ok_status;
    return Err{FileFault::io(errno, "reading the access list failed")};
  }
  if (fremovexattr(fd, name) != 0 && errno != ENODATA)
    return Err{FileFault::io(errno, "removing the access list failed")};
  return ok_status;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status<FileFault> UniqueFd::close_checked() {
  if (fd_ < 0) return ok_status;
  const int rc = ::close(release());
  if (rc != 0) return Err{FileFault::io(errno, "close failed")};
  return ok_status;
}

std::string os_message(const FileFault& fault) {
  if (fault.error == 0) return fault.what;
  return std::system_category().message(fault.error);
}

bool has_embedded_nul(const fs::path& path) {
  return path.native().find('\0') != std::string::npos;
}

Result<struct stat, int> lstat_path(const fs::path& path) { return lstat_at(AT_FDCWD, path); }

Result<struct stat, int> lstat_at(int dir_fd, const fs::path& path) {
  if (has_embedded_nul(path)) return Err{EINVAL};
  struct stat st {};
  if (::fstatat(dir_fd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Err{errno};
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
  return open_checked_at(AT_FDCWD, path, expect, writable);
}

Result<UniqueFd, FileFault> open_checked_at(int dir_fd, const fs::path& path, Expect expect, bool writable,
                                            struct stat* st_out) {
  if (has_embedded_nul(path)) return Err{FileFault::io(EINVAL, "path contains an embedded NUL")};
  int flags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  if (expect == Expect::Directory) {
    flags |= O_RDONLY | O_DIRECTORY;  // opens nothing but a directory, which never waits
  } else if (writable) {
    flags |= O_RDWR;  // a FIFO opened for reading and writing does not wait for a peer
  } else {
    // A FIFO in a file's place would wait for a writer. O_NONBLOCK keeps the open from waiting and
    // changes nothing for the regular file that is then the only thing accepted: reads and writes
    // of regular files ignore it (open(2)).
    flags |= O_RDONLY | O_NONBLOCK;
  }
  UniqueFd fd(::openat(dir_fd, path.c_str(), flags));
  if (!fd.valid()) {
    int error = errno;
    // Tell a link, a wrong type or a foreign owner apart from a plain failure.
    struct stat st {};
    if (::fstatat(dir_fd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (const char* why = refusal(st, expect)) return Err{FileFault::refused(why)};
    }
    return Err{FileFault::io(error, "open failed")};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Err{FileFault::io(errno, "fstat failed")};
  if (const char* why = refusal(st, expect)) return Err{FileFault::refused(why)};
  if (st_out != nullptr) *st_out = st;
  return fd;
}

Status<FileFault> tighten(int fd, Expect expect, struct stat* st) {
  if (auto s = drop_acl(fd, kAccessAcl); !s) return s;
  if (expect == Expect::Directory) {
    if (auto s = drop_acl(fd, kDefaultAcl); !s) return s;
  }
  const mode_t want = private_mode(expect);
  struct stat own {};
  if (st == nullptr) {
    if (::fstat(fd, &own) != 0) return Err{FileFault::io(errno, "fstat failed")};
    st = &own;
  }
  if ((st->st_mode & 07777) != want) {
    if (::fchmod(fd, want) != 0) return Err{FileFault::io(errno, "chmod failed")};
    st->st_mode = (st->st_mode & ~mode_t{07777}) | want;
  }
  return ok_status;
}

namespace {

// True when the object open at `fd` carries no ACL attribute `name` (or its file system has none).
bool has_no_acl(int fd, const char* name) {
  if (fgetxattr(fd, name, nullptr, 0) >= 0) return false;
  return errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP;
}

}  // namespace

bool is_private(int fd, Expect expect, const struct stat& st) {
  if ((st.st_mode & 07777) != private_mode(expect) || !has_no_acl(fd, kAccessAcl)) return false;
  return expect == Expect::File || has_no_acl(fd, kDefaultAcl);
}

Result<UniqueFd, FileFault> open_private(const fs::path& path, Expect expect, bool writable, struct stat* st) {
  return open_private_at(AT_FDCWD, path, expect, writable, st);
}

Result<UniqueFd, FileFault> open_private_at(int dir_fd, const fs::path& path, Expect expect, bool writable,
                                            struct stat* st_out) {
  struct stat st {};
  auto fd = open_checked_at(dir_fd, path, expect, writable, &st);
  if (!fd && !fd.error().refused() && fd.error().error == EACCES) {
    // Our own file or directory, shut even to us by its mode: restrict it, then open it again.
    auto restored = restore_owner_access(dir_fd, path, expect);
    if (!restored) return Err{restored.error().refused() ? restored.error() : fd.error()};
    fd = open_checked_at(dir_fd, path, expect, writable, &st);
  }
  if (!fd) return fd;
  if (auto s = tighten(fd->get(), expect, &st); !s) return Err{s.error()};
  if (st_out != nullptr) *st_out = st;
  return fd;
}

Result<UniqueFd, FileFault> make_private_directory(const fs::path& dir) {
  if (dir.empty() || has_embedded_nul(dir)) return Err{FileFault::io(EINVAL, "not a directory path")};
  auto st = lstat_path(dir);
  if (!st) {
    if (st.error() != ENOENT) return Err{FileFault::io(st.error(), "reading the attributes failed")};
    // Missing parents are made private too; existing ones (a linked home, say) are used as they are.
    fs::path partial;
    for (const fs::path& part : dir.parent_path()) {
      partial /= part;
      struct stat parent {};
      if (::stat(partial.c_str(), &parent) == 0) continue;
      if (errno != ENOENT) return Err{FileFault::io(errno, "reading the attributes of a parent failed")};
      if (::mkdir(partial.c_str(), 0700) == 0) {
        if (auto flushed = fsync_parent(partial); !flushed) return Err{flushed.error()};
      } else if (errno != EEXIST) {
        return Err{FileFault::io(errno, "creating the parent directories failed")};
      }
    }
    // Something made in its place meanwhile is judged by the open below.
    if (::mkdir(dir.c_str(), 0700) == 0) {
      if (auto flushed = fsync_parent(dir); !flushed) return Err{flushed.error()};
    } else if (errno != EEXIST) {
      return Err{FileFault::io(errno, "creating the directory failed")};
    }
  }
  return open_private(dir, Expect::Directory);
}

Result<UniqueFd, FileFault> create_exclusive(const fs::path& path) { return create_exclusive_at(AT_FDCWD, path); }

Result<UniqueFd, FileFault> create_exclusive_at(int dir_fd, const fs::path& path) {
  if (has_embedded_nul(path)) return Err{FileFault::io(EINVAL, "path contains an embedded NUL")};
  UniqueFd fd(::openat(dir_fd, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!fd.valid()) return Err{FileFault::io(errno, "exclusive create failed")};
  return fd;
}

Status<FileFault> write_all(int fd, ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{FileFault::io(errno, "write failed")};
    }
    if (n == 0) return Err{FileFault::io(0, "failed to write whole buffer")};
    done += static_cast<std::size_t>(n);
  }
  return ok_status;
}

namespace {

// Large buffers are backed by huge pages where the system allows it: filling a fresh buffer of
// many megabytes otherwise costs one page fault per 4 KiB, which can take longer than reading
// and hashing the bytes.
void advise_huge_pages(std::uint8_t* data, std::size_t size) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (size < 2 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + size) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint only
}

}  // namespace

Result<Bytes, FileFault> read_all(int fd) {
  Bytes out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // The size the file has now is read straight into place; whatever follows (a file that grew
    // meanwhile) goes through the small buffer below.
    const auto expected = static_cast<std::size_t>(st.st_size);
    out.reserve(expected);
    advise_huge_pages(out.data(), out.capacity());
    out.resize(expected);
    std::size_t got = 0;
    while (got < expected) {
      const ssize_t n = ::read(fd, out.data() + got, expected - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Err{FileFault::io(errno, "read failed")};
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    if (got < expected) return out;
  }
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

Result<Bytes, FileFault> read_capped(int fd, std::size_t cap, const struct stat* known) {
  struct stat st {};
  if (known != nullptr) {
    st = *known;
  } else if (::fstat(fd, &st) != 0) {
    return Err{FileFault::io(errno, "fstat failed")};
  }
  if (!S_ISREG(st.st_mode)) return Err{FileFault::refused("is not a regular file")};
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > cap) return Err{FileFault::too_large()};
  // One byte beyond the size taken tells a file that grew since; the buffer grows (wiping what it
  // leaves) only for such a file, up to one byte past the cap.
  Bytes out(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t size = 0;
  for (;;) {
    if (size == out.size()) {
      if (size > cap) break;
      Bytes larger(std::min(cap + 1, out.size() * 2));
      std::copy(out.begin(), out.end(), larger.begin());
      OPENSSL_cleanse(out.data(), out.size());
      out = std::move(larger);
    }
    const ssize_t n = ::read(fd, out.data() + size, out.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      OPENSSL_cleanse(out.data(), out.size());
      return Err{FileFault::io(errno, "read failed")};
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  if (size > cap) {
    OPENSSL_cleanse(out.data(), out.size());
    return Err{FileFault::too_large()};
  }
  out.resize(size);
  return out;
}

Status<FileFault> fsync_parent(const fs::path& path) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  if (has_embedded_nul(dir)) return Err{FileFault::io(EINVAL, "path contains an embedded NUL")};
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return Err{FileFault::io(errno, "opening the directory failed")};
  return fsync_directory(fd.get());
}

Status<FileFault> fsync_directory(int dir_fd) {
  // Some file systems cannot sync a directory; that is no failure of ours.
  if (::fsync(dir_fd) != 0 && errno != EINVAL && errno != EROFS)
    return Err{FileFault::io(errno, "directory fsync failed")};
  return ok_status;
}

Status<FileFault> rename_durably(const fs::path& from, const fs::path& to) {
  if (has_embedded_nul(from) || has_embedded_nul(to))
    return Err{FileFault::io(EINVAL, "path contains an embedded NUL")};
  if (::rename(from.c_str(), to.c_str()) != 0) return Err{FileFault::io(errno, "rename failed")};
  if (auto s = fsync_parent(to); !s) return s;
  if (from.parent_path() != to.parent_path()) return fsync_parent(from);
  return ok_status;
}

Status<FileFault> rename_durably_at(int from_dir, const fs::path& from, int to_dir, const fs::path& to) {
  if (has_embedded_nul(from) || has_embedded_nul(to))
    return Err{FileFault::io(EINVAL, "path contains an embedded NUL")};
  if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) return Err{FileFault::io(errno, "rename failed")};
  for (int dir : {to_dir, from_dir}) {
    if (auto flushed = fsync_directory(dir); !flushed) return flushed;
    if (from_dir == to_dir) break;
  }
  return ok_status;
}

}  // namespace velk::posix
