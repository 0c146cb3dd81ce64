#pragma once
// Wall-clock time stamps since 1970-01-01 00:00:00 UTC.

#include <cstdint>

namespace velk {

// Whole seconds times 1000 plus the sub-second part in whole milliseconds; 0 before 1970.
std::uint64_t unix_time_ms();
// Whole seconds; 0 before 1970.
std::uint64_t unix_time_secs();

}  // namespace velk
