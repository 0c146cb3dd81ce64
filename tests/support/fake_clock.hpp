#pragma once
// A monotonic clock for tests that moves only when the test says so.

#include <chrono>
#include <mutex>

#include "base/common/clock.hpp"

namespace velk::test_clock {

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

}  // namespace velk::test_clock

namespace velk::test_clock {

// A wall clock for tests, set and moved by the test.
class FakeWallClock final : public WallClock {
 public:
  explicit FakeWallClock(std::uint64_t unix_nanos = 1'700'000'000'000'000'000ULL) : now_(unix_nanos) {}
  std::uint64_t unix_nanos() const override {
    std::lock_guard guard(mu_);
    return now_;
  }
  void set(std::uint64_t unix_nanos) {
    std::lock_guard guard(mu_);
    now_ = unix_nanos;
  }
  void advance(std::chrono::nanoseconds by) {
    std::lock_guard guard(mu_);
    now_ += static_cast<std::uint64_t>(by.count());
  }

 private:
  mutable std::mutex mu_;
  std::uint64_t now_;
};

}  // namespace velk::test_clock
