#pragma once
// Points inside the replacement commit, the install of a verified file and the accounts-file
// read where tests stop or fail an operation to check what recovery makes of it.
//
// The library's own definitions (seams.cpp) do nothing. The lifecycle tests link their own
// definitions (tests/lifecycle/seams_hook.cpp), which take the place of these at link time, so
// the shipped program carries no hook at all.

#include <string_view>

namespace velk::lifecycle::seams {

// Called with the name of every named point reached.
void reached(std::string_view point);

// True when the read of an accounts file's bytes must fail as an I/O error would.
bool accounts_read_fails();

}  // namespace velk::lifecycle::seams
