// The seams of the lifecycle library as this test program defines them: a step hook and a
// switch that makes accounts-file reads fail. Both definitions of the library's seams must stay
// in this one file, so the library's own file is never linked beside it.
#include "tests/lifecycle/seams_hook.hpp"

#include <atomic>

#include "vault/lifecycle/seams.hpp"

namespace velk::lifecycle {
namespace {
std::atomic<testing::StepHook> g_hook{nullptr};
std::atomic<bool> g_read_failure{false};
}  // namespace

void seams::reached(std::string_view point) {
  if (auto hook = g_hook.load()) hook(point);
}
bool seams::accounts_read_fails() { return g_read_failure.load(); }

void testing::set_step_hook(StepHook hook) { g_hook.store(hook); }
void testing::set_accounts_read_failure(bool fail) { g_read_failure.store(fail); }

}  // namespace velk::lifecycle
