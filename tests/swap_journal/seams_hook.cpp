// Replaces the writer's do-nothing seams at link time.
#include <signal.h>
#include <unistd.h>

#include "tests/swap_journal/seams_hook.hpp"
#include "vault/swap_journal/swap_seams.hpp"

namespace velk::swap_journal {

std::string swap_test::kill_at;

void swap_seams::reached(std::string_view point) {
  if (!swap_test::kill_at.empty() && point == swap_test::kill_at) ::kill(::getpid(), SIGKILL);
}

}  // namespace velk::swap_journal
