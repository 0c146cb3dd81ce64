#pragma once
// Code points and Unicode white space in UTF-8 text, for the endpoint policy and the readers.

#include <cstddef>
#include <string_view>

namespace velk::eth {

// The code point that starts at byte `i` of valid UTF-8 text; `i` moves past it.
char32_t next_code_point(std::string_view valid_utf8, std::size_t& i);

// The text without the Unicode white space (White_Space) at its start and end.
std::string_view trim_unicode_space(std::string_view valid_utf8);

}  // namespace velk::eth
