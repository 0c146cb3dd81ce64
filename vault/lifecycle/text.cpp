/*
 * Trims by cutting the text into characters first and then moving in from both ends, so a
 * multi-byte space goes whole or stays; the result is a view into the caller's buffer.
 */
#include "vault/lifecycle/text.hpp"

#include <utf8proc.h>

#include <vector>

#include "vault/keys/bip39.hpp"

namespace velk::lifecycle {

std::string_view trim_unicode_space(std::string_view text) {
  // Character boundaries and code points, via utf8proc; invalid UTF-8 stops the scan there.
  struct Char {
    std::size_t start, end;
    bool space;
  };
  std::vector<Char> chars;
  auto base = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(base + i, static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    // The undecodable rest becomes one non-space piece, so spaces after a bad byte stay: " a\xFF "
    // loses just its first space.
    if (n <= 0) {
      chars.push_back({i, text.size(), false});
      break;
    }
    chars.push_back({i, i + static_cast<std::size_t>(n), bip39::is_unicode_space(static_cast<char32_t>(cp))});
    i += static_cast<std::size_t>(n);
  }
  std::size_t first = 0, last = chars.size();
  while (first < last && chars[first].space) ++first;
  while (last > first && chars[last - 1].space) --last;
  // Empty or all-space text leaves no piece to index below.
  if (first == last) return text.substr(0, 0);
  return text.substr(chars[first].start, chars[last - 1].end - chars[first].start);
}

}  // namespace velk::lifecycle
