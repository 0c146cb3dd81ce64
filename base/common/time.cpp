/*
 * Reads the system clock afresh on each call and cuts the result down to whole milliseconds or
 * seconds, so successive stamps can go backwards when that clock is set back.
 */
#include "base/common/time.hpp"

#include <chrono>

namespace velk {

namespace {
// Nanoseconds since the epoch, or nullopt-like 0 flag when the clock reads before 1970.
bool since_epoch(std::chrono::nanoseconds& out) {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  // `out` is left untouched here, so callers must test the result first.
  if (d.count() < 0) return false;
  out = std::chrono::duration_cast<std::chrono::nanoseconds>(d);
  return true;
}
}  // namespace

std::uint64_t unix_time_ms() {
  std::chrono::nanoseconds ns{};
  if (!since_epoch(ns)) return 0;
  const auto secs = static_cast<std::uint64_t>(ns.count() / 1'000'000'000);
  const auto sub = static_cast<std::uint64_t>(ns.count() % 1'000'000'000);
  // 1.5 seconds gives secs = 1 and sub = 500000000, hence 1500.
  return secs * 1000 + sub / 1'000'000;
}

std::uint64_t unix_time_secs() {
  std::chrono::nanoseconds ns{};
  if (!since_epoch(ns)) return 0;
  return static_cast<std::uint64_t>(ns.count() / 1'000'000'000);
}

}  // namespace velk
