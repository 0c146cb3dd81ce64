#include "vault/lifecycle/seams.hpp"

#include <atomic>

namespace velk::lifecycle {
namespace {
std::atomic<testing::StepHook> g_hook{nullptr};
}  // namespace

void seams::reached(std::string_view point) {
  if (auto hook = g_hook.load()) hook(point);
}

void testing::set_step_hook(StepHook hook) { g_hook.store(hook); }

}  // namespace velk::lifecycle
