// The shipped seams: nothing happens at any point. Kept alone in this file so that a test
// program defining the same functions replaces them whole.
#include "vault/lifecycle/seams.hpp"

namespace velk::lifecycle::seams {

void reached(std::string_view) {}
bool accounts_read_fails() { return false; }

}  // namespace velk::lifecycle::seams
