#include "base/common/clock.hpp"

namespace velk {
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

}  // namespace velk
