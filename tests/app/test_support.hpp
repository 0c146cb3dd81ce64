#pragma once
// Small helpers shared by the tests of the command layer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/common/clock.hpp"
#include "src/app/reply.hpp"
#include "src/commands/core_commands.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/files.hpp"

namespace velk::app {

using test_files::read_text;
using test_files::TempDir;
using test_files::write_text;
using test_clock::FakeClock;

// The command layer's own commands, as the command list registers them.
inline void register_core_commands(CommandTable& table) {
  register_state_commands(table);
  register_basis_commands(table);
  register_miner_commands(table);
  register_update_commands(table);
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

}  // namespace velk::app
