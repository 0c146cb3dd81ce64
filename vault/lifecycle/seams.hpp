#pragma once
// Named points inside the replacement commit and the install of a verified file, where tests
// stop a replacement to check what recovery makes of the files left behind. Nothing in the
// shipped program installs a hook; without one, reaching a point does nothing.

#include <string_view>

namespace velk::lifecycle {

namespace seams {
void reached(std::string_view point);
}  // namespace seams

namespace testing {
// Tests only: called with the name of every point reached; null removes the hook.
using StepHook = void (*)(std::string_view point);
void set_step_hook(StepHook hook);
}  // namespace testing

}  // namespace velk::lifecycle
