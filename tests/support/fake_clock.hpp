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
