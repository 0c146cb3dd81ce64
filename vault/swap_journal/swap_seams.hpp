#pragma once
// Points inside the writer of a vault-swap record file where tests stop the writer to check
// what a crash leaves behind: "created", "written", "renamed", "restricted".
//
// The library's own definition (swap_seams.cpp) does nothing. Tests link their own definition,
// which takes its place at link time, so the shipped program carries no hook at all.

#include <string_view>

namespace velk::swap_journal::swap_seams {

// Called with the name of every named point reached.
void reached(std::string_view point);

}  // namespace velk::swap_journal::swap_seams
