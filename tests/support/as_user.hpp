#pragma once
// Permission cases for tests that run as root, which file modes do not stop: hand a directory
// tree to an unprivileged user, then run a check as that user in a child process. The child
// reports through its exit status only (gtest assertions in a child reach nobody).

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace velk::test_files {

// The user the checks run as: "nobody" on Debian.
inline constexpr uid_t kUnprivilegedUid = 65534;

// Exit status of a child that could not become the user.
inline constexpr int kCouldNotDropRoot = 125;

// lchown of `root` and everything under it; links are changed, never followed.
inline bool chown_tree(const std::filesystem::path& root, uid_t uid) {
  if (::lchown(root.c_str(), uid, uid) != 0) return false;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(root))) return true;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (::lchown(it->path().c_str(), uid, uid) != 0) return false;
  }
  return !ec;
}

// Runs `check` as `uid` (group `uid`, no supplementary groups) in a child process and returns
// the value it returned; kCouldNotDropRoot when the child could not become that user, -1 when it
// did not exit normally.
inline int exit_status_as(uid_t uid, const std::function<int()>& check) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0 ||
        ::geteuid() != uid)
      ::_exit(kCouldNotDropRoot);
    ::_exit(check());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct NamedCheck {
  std::string name;
  std::function<bool()> passes;
};

// Runs the checks in order as `uid` and names the first one that failed; empty when all passed.
inline std::string first_failure_as(uid_t uid, const std::vector<NamedCheck>& checks) {
  const int status = exit_status_as(uid, [&checks] {
    for (std::size_t i = 0; i < checks.size(); ++i) {
      if (!checks[i].passes()) return static_cast<int>(i + 1);
    }
    return 0;
  });
  if (status == 0) return {};
  if (status > 0 && static_cast<std::size_t>(status) <= checks.size() && status < kCouldNotDropRoot)
    return checks[static_cast<std::size_t>(status - 1)].name;
  if (status == kCouldNotDropRoot) return "(the child could not drop root)";
  return "(the child did not exit normally)";
}

}  // namespace velk::test_files
