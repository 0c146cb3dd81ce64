/*
 * Decodes UTF-8 and trims white space by whole code points, leaving validation to the caller.
 */
#include "app/eth/unicode_text.hpp"

#include "vault/keys/bip39.hpp"

namespace velk::eth {

char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    i += 1;
    return b0;
  }
  const std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  // For the bytes E2 80 94 the mask is 0x0F, which leaves 2; two shifts by six bits then give 0x80
  // and 0x2014.
  char32_t c = b0 & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += length;
  return c;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!bip39::is_unicode_space(next_code_point(text, next))) break;
    start = next;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Backs up over continuation bytes to the lead byte, so a multi-byte space is removed whole.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t after = begin;
    if (!bip39::is_unicode_space(next_code_point(text, after))) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

}  // namespace velk::eth
