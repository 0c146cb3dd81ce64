#pragma once
// Test control of the lifecycle seams (defined in seams_hook.cpp, which replaces the library's
// do-nothing seams in this test program).

#include <string_view>

namespace velk::lifecycle::testing {

// Called with the name of every point reached; null removes the hook.
using StepHook = void (*)(std::string_view point);
void set_step_hook(StepHook hook);

// When set, every read of an accounts file's bytes fails, as an I/O error would.
void set_accounts_read_failure(bool fail);

}  // namespace velk::lifecycle::testing
