#pragma once
// Stops a replacement at a named point, as a crash would: the hook throws, so nothing after the
// point runs (no undo either), and the files stay as they were at that moment.

#include <string>
#include <string_view>

#include "tests/lifecycle/seams_hook.hpp"

namespace velk::lifecycle::test {

struct Crash {};

struct CrashPlan {
  static inline std::string point;
  static inline int nth = 1;
  static inline int seen = 0;
};

inline void crash_hook(std::string_view point) {
  if (point != CrashPlan::point) return;
  if (++CrashPlan::seen == CrashPlan::nth) throw Crash{};
}

// Arms the hook for the nth arrival at `point` while it lives.
class CrashAt {
 public:
  CrashAt(std::string point, int nth = 1) {
    CrashPlan::point = std::move(point);
    CrashPlan::nth = nth;
    CrashPlan::seen = 0;
    testing::set_step_hook(&crash_hook);
  }
  ~CrashAt() { testing::set_step_hook(nullptr); }
  CrashAt(const CrashAt&) = delete;
  CrashAt& operator=(const CrashAt&) = delete;
};

}  // namespace velk::lifecycle::test
