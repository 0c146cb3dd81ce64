#pragma once
// The monotonic clock that session deadlines are measured on. Wall-clock changes never move
// a deadline. Tests hand in a clock of their own.

#include <chrono>
#include <cstdint>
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

// The wall clock: time since 1970-01-01 00:00:00 UTC, as expiry stamps and transaction
// time-outs are written. It can jump; nothing that measures a duration reads it.
class WallClock {
 public:
  virtual ~WallClock() = default;
  // Nanoseconds since 1970-01-01 UTC; 0 when the system clock reads earlier than that.
  virtual std::uint64_t unix_nanos() const = 0;
  std::uint64_t unix_secs() const { return unix_nanos() / 1'000'000'000; }
  std::uint64_t unix_millis() const { return unix_nanos() / 1'000'000; }
};

// The system's real-time clock.
std::shared_ptr<const WallClock> system_wall_clock();

}  // namespace velk
