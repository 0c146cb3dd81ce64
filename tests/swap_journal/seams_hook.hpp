#pragma once
// The swap writer's seams for this test program: a child that names a point dies there.

#include <string>

namespace velk::swap_journal::swap_test {

// The point at which the process kills itself with SIGKILL; empty: none.
extern std::string kill_at;

}  // namespace velk::swap_journal::swap_test
