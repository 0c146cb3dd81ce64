#pragma once
// POSIX building blocks for files that only the current user may touch: descriptors that are
// opened without following a final link and checked on the open descriptor (type and owner),
// modes 0600 / 0700 with no extended ACL entries, exclusive creation, full writes, fsync of a
// file's directory. The vault store and the device data protection both sit on these.

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"

namespace velk::posix {

namespace fs = std::filesystem;

// Why a private-file step failed. `Refused` marks a link, a wrong file type or a foreign owner
// where a private file or directory was expected; `Io` is any other failure, with its errno.
struct FileFault {
  enum class Kind { Io, Refused, TooLarge };
  Kind kind = Kind::Io;
  int error = 0;           // errno of the failing call, 0 when none
  const char* what = "";   // a fixed description, never holding path or content

  static FileFault io(int error, const char* what) { return {Kind::Io, error, what}; }
  static FileFault refused(const char* what) { return {Kind::Refused, 0, what}; }
  static FileFault too_large() { return {Kind::TooLarge, 0, "is larger than allowed"}; }
  bool refused() const { return kind == Kind::Refused; }
  bool too_large_file() const { return kind == Kind::TooLarge; }
};

// The failure in the operating system's words: the message of its errno, or `what` where the
// failure has no errno (a write that accepted no byte reads "failed to write whole buffer").
std::string os_message(const FileFault& fault);

// Owns one open descriptor; closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();
  // Closes now and reports what close(2) says (a write the file system failed late shows here).
  Status<FileFault> close_checked();

 private:
  int fd_ = -1;
};

enum class Expect { File, Directory };

// True when the path's text holds a NUL byte; such a path is refused before any system call.
bool has_embedded_nul(const fs::path& path);

// lstat / stat that report errno on failure. lstat_at takes `path` relative to the open
// directory `dir_fd` (or AT_FDCWD).
Result<struct stat, int> lstat_path(const fs::path& path);
Result<struct stat, int> lstat_at(int dir_fd, const fs::path& path);
Result<struct stat, int> stat_path(const fs::path& path);
// True when something is at `path` once links are followed (a dangling link is nothing).
inline bool exists_following_links(const fs::path& path) { return stat_path(path).ok(); }

bool is_plain_file(const struct stat& st);
bool is_plain_directory(const struct stat& st);

// Opens `path` without following a final link (read-only, or read-write when `writable`) and
// checks on the descriptor that it is a regular file or a directory as expected and that its
// owner is the effective user. A link, a wrong type or a foreign owner is `Refused`, with a
// `what` that says which ("is a symbolic link", "is not a directory", "is owned by another
// user", ...). The `_at` form takes `path` relative to the open directory `dir_fd`. When `st` is
// given it receives the attributes read from the descriptor, so that later steps on the same
// descriptor (tighten, read_capped) need not read them again.
Result<UniqueFd, FileFault> open_checked(const fs::path& path, Expect expect, bool writable = false);
Result<UniqueFd, FileFault> open_checked_at(int dir_fd, const fs::path& path, Expect expect, bool writable = false,
                                            struct stat* st = nullptr);

// Removes extended ACL entries (access ACL, and the default ACL of a directory) and sets the
// mode to 0600 for a file or 0700 for a directory. `st`, when given, holds the descriptor's
// current attributes (from open_checked); its mode is kept up to date.
Status<FileFault> tighten(int fd, Expect expect, struct stat* st = nullptr);

// True when tighten would change nothing of the object open at `fd`, whose attributes are `st`:
// it has the private mode and no extended ACL entries. A failure to look counts as false.
bool is_private(int fd, Expect expect, const struct stat& st);

// open_checked, then tighten. A file or directory of this user whose mode keeps even its owner
// from opening it (0000, 0200, ...) gets the private mode first, through a descriptor of the
// object itself, never through a link, and is then opened.
// `st` as for open_checked, with the private mode.
Result<UniqueFd, FileFault> open_private(const fs::path& path, Expect expect, bool writable = false,
                                         struct stat* st = nullptr);
Result<UniqueFd, FileFault> open_private_at(int dir_fd, const fs::path& path, Expect expect, bool writable = false,
                                            struct stat* st = nullptr);

// The directory opened through open_private (so an existing one of ours is tightened to 0700):
// created first with mode 0700, with every missing parent 0700 too, when nothing is at `dir`;
// parents that exist are left as they are. Each directory made is followed by a flush of the
// directory that holds it, so it cannot vanish in a crash with what is later stored in it. A link, a file or a directory of another user in its
// place is `Refused` and left as it is.
Result<UniqueFd, FileFault> make_private_directory(const fs::path& dir);

// Creates `path` exclusively (it must not exist, a link in its place is not followed),
// write-only with mode 0600. The `_at` form takes `path` relative to the open directory `dir_fd`.
Result<UniqueFd, FileFault> create_exclusive(const fs::path& path);
Result<UniqueFd, FileFault> create_exclusive_at(int dir_fd, const fs::path& path);

// Writes every byte, retrying interrupted and partial writes. A write that accepts nothing fails
// without an errno, as "failed to write whole buffer".
Status<FileFault> write_all(int fd, ByteView bytes);

// Reads the whole file from its current offset.
Result<Bytes, FileFault> read_all(int fd);

// Reads the whole regular file open at `fd` (from its current offset) when it holds at most `cap`
// bytes. Type and size come from the descriptor itself, so the file judged is the file read: any
// other type is `Refused` ("is not a regular file"), more than `cap` bytes, before the read or
// because the file grew during it, is `TooLarge`. How the descriptor was opened (links, owner) is
// the caller's choice: open_checked or open_private follow no link. `st`, when given, holds the
// attributes read from this descriptor since it was opened (open_checked's), so they are not
// read again; the growth check still catches a file that grew since.
Result<Bytes, FileFault> read_capped(int fd, std::size_t cap, const struct stat* st = nullptr);

// fsync of the directory that holds `path` (its parent, or "." for a bare name).
Status<FileFault> fsync_parent(const fs::path& path);
// fsync of the open directory `dir_fd`. A file system that cannot sync a directory is no failure.
Status<FileFault> fsync_directory(int dir_fd);

// rename(2) of `from` over `to`, then fsync of the directory of `to`.
Status<FileFault> rename_durably(const fs::path& from, const fs::path& to);
// renameat(2) of `from` in the open directory `from_dir` over `to` in `to_dir`, then fsync of
// `to_dir` (and of `from_dir` when it is another descriptor).
Status<FileFault> rename_durably_at(int from_dir, const fs::path& from, int to_dir, const fs::path& to);

}  // namespace velk::posix
