/*
 * Judges an endpoint by its raw text, which still holds details that the parsed URL has lost, such
 * as a written default port.
 */
#include "app/net/endpoint_text.hpp"

#include <utf8proc.h>

#include <array>
#include <string>

#include "base/common/text.hpp"

namespace velk::net {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool endpoint_text_allowed(std::string_view text) {
  if (!is_valid_utf8(text)) return false;
  // Advances by whole code points, so a multi-byte space such as U+00A0 (bytes C2 A0) is
  // recognised.
  for (std::size_t i = 0; i < text.size();) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                                    static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
    if (n <= 0) return false;
    const auto c = static_cast<char32_t>(cp);
    if (is_unicode_white_space(c) || is_control_code_point(c)) return false;
    i += static_cast<std::size_t>(n);
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // The length test comes first and keeps both reads in bounds: "%4" at the end is refused,
    // "%41" passes.
    if (i + 2 >= text.size() || !is_hex_digit(text[i + 1]) || !is_hex_digit(text[i + 2])) return false;
  }
  return true;
}

bool is_loopback_http_with_port(std::string_view text, const ParsedUrl& url) {
  if (url.scheme != "http" || (url.host != "localhost" && url.host != "127.0.0.1")) return false;
  if (url.port) return *url.port != 0;
  std::string lower(text);
  for (char& c : lower) c = ascii_lower(c);
  static constexpr std::array<std::string_view, 2> kDefaultPortPrefixes = {"http://localhost:80",
                                                                           "http://127.0.0.1:80"};
  return matches_approved_prefix(kDefaultPortPrefixes, lower);
}

}  // namespace velk::net
