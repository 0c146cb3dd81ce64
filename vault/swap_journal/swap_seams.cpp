// The shipped seams: nothing happens at any point. Kept alone in this file so that a test
// program defining the same function replaces it whole.
#include "vault/swap_journal/swap_seams.hpp"

namespace velk::swap_journal::swap_seams {

void reached(std::string_view) {}

}  // namespace velk::swap_journal::swap_seams
