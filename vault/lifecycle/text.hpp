#pragma once
// Unicode white-space trimming of user-typed texts (labels, addresses, key texts).

#include <string_view>

namespace velk::lifecycle {

// The text without Unicode white space at either end; only whole characters are removed.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace velk::lifecycle
