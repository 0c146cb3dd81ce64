#pragma once
// Small helpers shared by the tests of the command layer.

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/common/clock.hpp"
#include "app/core/reply.hpp"
#include "app/commands/core_commands.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/files.hpp"

namespace velk::app {

using test_files::read_text;
using test_files::TempDir;
using test_files::write_text;
using test_clock::FakeClock;

// The command layer's own commands, as the command list registers them.
inline void register_core_commands(CommandTable& table) {
  commands::register_state_commands(table);
  commands::register_basis_commands(table);
  commands::register_miner_commands(table);
  commands::register_update_commands(table);
}

// Collects the replies of calls; waits for them with a deadline.
class ReplyLog {
 public:
  ReplyChannel channel() {
    return ReplyChannel([this](CommandReply reply) {
      // Notified under the lock: the waiter may destroy the log as soon as it sees the reply.
      std::lock_guard guard(mu_);
      replies_.push_back(std::move(reply));
      cv_.notify_all();
    });
  }
  // Waits until `count` replies have arrived (false after 10 s).
  bool wait_for(std::size_t count) {
    std::unique_lock guard(mu_);
    return cv_.wait_for(guard, std::chrono::seconds(10), [&] { return replies_.size() >= count; });
  }
  std::vector<CommandReply> replies() {
    std::lock_guard guard(mu_);
    return replies_;
  }
  std::size_t size() {
    std::lock_guard guard(mu_);
    return replies_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<CommandReply> replies_;
};

// The one reply of a call made with Dispatcher::call (a refusal "(no reply)" after 10 s).
inline CommandReply await_reply(std::future<CommandReply> reply) {
  if (reply.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {false, "(no reply)"};
  return reply.get();
}

// Runs `scenario` in a child process, as the unprivileged uid 65534 when the tests run as root
// (root is exempt from process limits), and answers the child's exit code (-1 when the child
// could not be set up or did not exit).
inline int run_in_unprivileged_child(const std::function<int()>& scenario) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::alarm(30);  // a scenario that hangs ends the child, and the test fails
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                             ::setresuid(65534, 65534, 65534) != 0)) {
      std::_Exit(100);
    }
    // _Exit: no exit handlers (and no leak check, which needs a thread of its own).
    std::_Exit(scenario());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// In such a child: from now on no thread can be made (RLIMIT_NPROC 1, and this process counts
// already). False when a thread can still be made, so there is nothing to show.
inline constexpr int kThreadsStillPossible = 77;
inline bool forbid_new_threads() {
  const rlimit one{1, 1};
  if (::setrlimit(RLIMIT_NPROC, &one) != 0) return false;
  try {
    std::thread probe([] {});
    probe.join();
    return false;
  } catch (const std::system_error&) {
    return true;
  }
}

}  // namespace velk::app
