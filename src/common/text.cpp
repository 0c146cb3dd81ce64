/*
 * Filters text down to permitted characters and tests URLs against lists of approved prefixes. The
 * two filters count their limit differently, one in bytes and the other in code points. Both
 * overloads of the prefix test share one template, so the matching rule is the same for either
 * string type.
 */
#include "src/common/text.hpp"

#include <utf8proc.h>

namespace velk {

std::string ascii_alphanumeric_only(std::string_view text, std::size_t limit) {
  std::string out;
  for (char c : text) {
    if (out.size() >= limit) break;
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alnum) out.push_back(c);
  }
  return out;
}

std::string strip_control_chars(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t kept = 0;
  std::size_t pos = 0;
  while (pos < text.size() && kept < limit) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                    static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    if (n <= 0) {  // not valid UTF-8: drop the byte
      ++pos;
      continue;
    }
    // The C0 range, DEL and the C1 range. Dropped characters do not count towards the limit.
    const bool control = cp <= 0x1f || (cp >= 0x7f && cp <= 0x9f);
    if (!control) {
      out.append(text.substr(pos, static_cast<std::size_t>(n)));
      ++kept;
    }
    pos += static_cast<std::size_t>(n);
  }
  return out;
}

namespace {
template <class S>
bool matches_any(std::span<const S> prefixes, std::string_view url) {
  for (const auto& p : prefixes) {
    const std::string_view prefix(p);
    if (!url.starts_with(prefix)) continue;
    if (url.size() == prefix.size()) return true;
    // A prefix must end at a path or query boundary: "x/api" admits "x/api/v1" and "x/api?q" but
    // not "x/apiary".
    const char next = url[prefix.size()];
    if (next == '/' || next == '?') return true;
  }
  return false;
}
}  // namespace

bool matches_approved_prefix(std::span<const std::string_view> prefixes, std::string_view url) {
  return matches_any(prefixes, url);
}

bool matches_approved_prefix(std::span<const std::string> prefixes, std::string_view url) {
  return matches_any(prefixes, url);
}

}  // namespace velk
