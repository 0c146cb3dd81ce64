#include "base/files/temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/common/error_text.hpp"

namespace velk::posix {
namespace {

bool earlier(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

}  // namespace

struct timespec now_for_files() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

Status<> for_each_entry(int dir_fd, const std::function<Status<>(std::string_view)>& visit) {
  // The listing stream takes a descriptor of its own (closed with it); the caller's stays for the
  // *at calls.
  const int list_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (list_fd < 0) return err(os_error_text(errno));
  DIR* stream = ::fdopendir(list_fd);
  if (stream == nullptr) {
    const int error = errno;
    ::close(list_fd);
    return err(os_error_text(error));
  }
  std::unique_ptr<DIR, int (*)(DIR*)> owned(stream, &::closedir);
  // A duplicate shares the reading position: an earlier walk of the same directory has moved it.
  ::rewinddir(stream);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) {
      if (errno != 0) return err(os_error_text(errno));
      return ok_status;
    }
    if (auto visited = visit(std::string_view(entry->d_name)); !visited) return visited;
  }
}

bool names_open_file(int dir_fd, const std::string& name, int fd) {
  struct stat open_file {};
  auto named = lstat_at(dir_fd, name);
  return ::fstat(fd, &open_file) == 0 && named && named->st_ino == open_file.st_ino && named->st_dev == open_file.st_dev;
}

Result<std::optional<LockedTemporary>, FileFault> create_locked_temporary(int dir_fd, const std::string& name) {
  auto created = create_exclusive_at(dir_fd, name);
  if (!created) {
    if (created.error().error == EEXIST) return std::optional<LockedTemporary>();
    return Err{created.error()};
  }
  LockedTemporary temp{std::move(*created), UniqueFd()};
  temp.lock = UniqueFd(::fcntl(temp.file.get(), F_DUPFD_CLOEXEC, 0));
  if (!temp.lock.valid() || ::flock(temp.lock.get(), LOCK_EX) != 0) {
    const int error = errno;
    temp.file.reset();
    ::unlinkat(dir_fd, name.c_str(), 0);
    return Err{FileFault::io(error, "lock failed")};
  }
  // A sweep that judged the file in the moment before the lock may have removed it.
  if (!names_open_file(dir_fd, name, temp.lock.get())) return std::optional<LockedTemporary>();
  return std::optional<LockedTemporary>(std::move(temp));
}

void remove_stale_temporaries(int dir_fd, const struct timespec& started,
                              const std::function<bool(std::string_view)>& is_temporary) {
  (void)for_each_entry(dir_fd, [&](std::string_view name) -> Status<> {
    if (!is_temporary(name)) return ok_status;
    const std::string entry(name);
    auto st = lstat_at(dir_fd, entry);
    if (!st || !is_plain_file(*st) || !earlier(st->st_mtim, started)) return ok_status;
    auto file = open_checked_at(dir_fd, entry, Expect::File);
    if (!file || ::flock(file->get(), LOCK_EX | LOCK_NB) != 0) return ok_status;
    // The file we hold locked must still be the one under the name before the name goes.
    if (names_open_file(dir_fd, entry, file->get())) ::unlinkat(dir_fd, entry.c_str(), 0);
    return ok_status;
  });
}

}  // namespace velk::posix
