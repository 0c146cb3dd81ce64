/*
 * Compares, validates, trims, filters and escapes text, and tests URLs against prefix lists. The
 * validator and the ASCII functions work on raw bytes; the trimming, the control filter and
 * peer_text decode one character at a time with utf8proc_iterate, where a result of zero or less
 * means that no valid character starts here and the scan moves on by one byte. No function keeps
 * state between calls. The trimmed result is a view into the argument, so the underlying text must
 * outlive it.
 */
#include "base/common/text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>

namespace velk {

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool is_valid_utf8(std::string_view text) {
  // A plain byte loop: readers run it over whole replies, and ASCII must stay the fast path.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    // Bounds for the second byte only; the lead byte narrows them below. After E0 or F0 a lower
    // value would be an overlong form, after ED a higher one would be a surrogate, and after F4 it
    // would exceed U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // Stray continuation bytes, C0 and C1 (overlong by nature) and F5 to FF end here.
      return false;
    }
    // The character takes extra + 1 bytes, so this must come before p[1] and the later bytes are
    // read; a text cut inside a character fails here.
    if (end - p <= extra) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i <= extra; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    p += extra + 1;
  }
  return true;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  // One pass: where the first character that is not white space starts, and where the last one ends.
  std::size_t first = text.size(), last_end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                    static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    const std::size_t length = n > 0 ? static_cast<std::size_t>(n) : 1;
    // An undecodable byte counts as content, so it stops the trimming; cp is looked at only after
    // a successful decode.
    if (n <= 0 || !is_unicode_white_space(static_cast<char32_t>(cp))) {
      if (first == text.size()) first = pos;
      last_end = pos + length;
    }
    pos += length;
  }
  if (first == text.size()) return text.substr(0, 0);
  return text.substr(first, last_end - first);
}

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
    const bool control = cp <= 0x1f || (cp >= 0x7f && cp <= 0x9f);
    if (!control) {
      out.append(text.substr(pos, static_cast<std::size_t>(n)));
      // Only kept characters count towards the limit, so dropped ones never use it up.
      ++kept;
    }
    pos += static_cast<std::size_t>(n);
  }
  return out;
}

namespace {

bool is_bidi_formatting(std::int32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string peer_text(std::string_view text, std::size_t byte_limit) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                    static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
    char escape[6];
    std::string_view piece;
    if (n <= 0) {
      piece = kReplacement;
      pos += 1;
    } else {
      if (cp <= 0x1f || (cp >= 0x7f && cp <= 0x9f) || is_bidi_formatting(cp)) {
        escape[0] = '\\';
        escape[1] = 'u';
        // Takes the four hexadecimal digits from the highest down: U+202E gives 2, 0, 2, e. Four
        // are enough, as no code point escaped here is above U+2069.
        for (int i = 0; i < 4; ++i) escape[2 + i] = kHex[(cp >> (12 - 4 * i)) & 0xF];
        piece = std::string_view(escape, sizeof escape);
      } else {
        piece = text.substr(pos, static_cast<std::size_t>(n));
      }
      pos += static_cast<std::size_t>(n);
    }
    // Tested before appending, so an escape or a multi-byte character goes in whole or not at all.
    // The ellipsis is not counted, and a text that fills the limit exactly gets none.
    if (out.size() + piece.size() > byte_limit) {
      out.append(kEllipsis);
      return out;
    }
    out.append(piece);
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
    const char next = url[prefix.size()];
    // Stops a prefix from matching inside a longer name: "host/api" accepts "host/api/x" and
    // "host/api?x" but not "host/apix". A prefix that itself ends in "/" still needs a "/" or "?"
    // after it, or the end of the URL.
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
