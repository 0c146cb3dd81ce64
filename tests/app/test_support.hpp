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

#include "src/app/clock.hpp"
#include "src/app/reply.hpp"

namespace velk::app {

// A fresh directory, removed with its content at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velk-app-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    path_ = made ? std::filesystem::path(made) : std::filesystem::path();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A monotonic clock that moves only when the test says so.
class FakeClock final : public MonotonicClock {
 public:
  MonoInstant now() const override {
    std::lock_guard guard(mu_);
    return now_;
  }
  void advance(std::chrono::nanoseconds by) {
    std::lock_guard guard(mu_);
    now_ += by;
  }

 private:
  mutable std::mutex mu_;
  MonoInstant now_ = MonoInstant{} + std::chrono::hours(1000);
};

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
