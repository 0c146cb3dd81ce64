/*
 * Implements both clock interfaces over std::chrono, each handed out as one immutable instance
 * shared by the whole process.
 */
#include "base/common/clock.hpp"

namespace velk {
namespace {

class SteadyClock final : public MonotonicClock {
 public:
  MonoInstant now() const override { return MonoClock::now(); }
};

class SystemClock final : public WallClock {
 public:
  std::uint64_t unix_nanos() const override {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A negative count cast to unsigned would wrap to a huge time, so it is clamped first.
    return nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos);
  }
};

}  // namespace

std::shared_ptr<const WallClock> system_wall_clock() {
  // Built on the first call; later calls share it.
  static const auto clock = std::make_shared<const SystemClock>();
  return clock;
}

std::shared_ptr<const MonotonicClock> steady_monotonic_clock() {
  static const auto clock = std::make_shared<const SteadyClock>();
  return clock;
}

}  // namespace velk
