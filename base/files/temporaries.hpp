#pragma once
// Temporary files of saves that write a sibling under a fresh name and rename it over the target,
// and the sweep that removes those a killed save left. A save holds an exclusive flock(2) on its
// temporary from creating it until its rename has landed (a killed save's lock is gone with it);
// the sweep takes a name only when it has the caller's temporary form, is a regular file last
// written before the caller began, and its lock can be had.

#include <time.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/files/posix_file.hpp"

namespace velk::posix {

// The wall-clock time now, in the clock that stamps files.
struct timespec now_for_files();

// Calls `visit` with each entry name of the open directory; the operating system's text when the
// listing fails, or the first refusal of `visit`.
Status<> for_each_entry(int dir_fd, const std::function<Status<>(std::string_view)>& visit);

// True when `name` in the open directory is the file open at `fd` (not since removed or replaced).
bool names_open_file(int dir_fd, const std::string& name, int fd);

// A temporary file just created, with the lock held on a descriptor of its own (which stays open
// past the close of the written one).
struct LockedTemporary {
  UniqueFd file;
  UniqueFd lock;
};

// Creates `name` exclusively in the open directory (write-only, mode 0600) and takes its lock.
// Nothing when the name is taken, or was swept in the moment before the lock: the caller tries
// another name. On any other failure nothing of the call stays behind.
Result<std::optional<LockedTemporary>, FileFault> create_locked_temporary(int dir_fd, const std::string& name);

// Removes the temporaries that saves killed or crashed mid-write left in the open directory:
// only names for which `is_temporary` holds, only regular files last written before `started`,
// and only when no save holds the file's lock. Best effort: what cannot be judged or removed stays.
void remove_stale_temporaries(int dir_fd, const struct timespec& started,
                              const std::function<bool(std::string_view)>& is_temporary);

}  // namespace velk::posix
