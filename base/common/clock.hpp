#pragma once
// The monotonic clock that session deadlines are measured on. Wall-clock changes never move
// a deadline. Tests hand in a clock of their own.

#include <chrono>
#include <memory>

namespace velk {

using MonoClock = std::chrono::steady_clock;
using MonoInstant = MonoClock::time_point;

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual MonoInstant now() const = 0;
};

// The process's steady clock.
std::shared_ptr<const MonotonicClock> steady_monotonic_clock();

}  // namespace velk
