/*
 * Hands out one shared, stateless clock that reads MonoClock, built on the first call and reused
 * afterwards.
 */
#include "src/app/clock.hpp"

namespace velk::app {
namespace {

class SteadyClock final : public MonotonicClock {
 public:
  MonoInstant now() const override { return MonoClock::now(); }
};

}  // namespace

std::shared_ptr<const MonotonicClock> steady_monotonic_clock() {
  static const auto clock = std::make_shared<const SteadyClock>();
  return clock;
}

}  // namespace velk::app
