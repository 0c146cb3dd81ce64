#pragma once
// Text filters and URL prefix checks shared by the flows.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace velk {

// ASCII case folding: "A".."Z" become "a".."z", every other byte stays as it is.
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the texts are equal once their ASCII letters are folded to lower case.
bool ascii_iequals(std::string_view a, std::string_view b);

// True when `text` is well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// True for the 25 code points of Unicode's White_Space property: U+0009..U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_unicode_white_space(char32_t c);

// True for the control characters U+0000..U+001F and U+007F..U+009F.
inline bool is_control_code_point(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The text without White_Space characters at its start and end; only whole characters are
// removed, and a byte that starts no valid UTF-8 character is never white space.
std::string_view trim_unicode_white_space(std::string_view text);

// The first `limit` characters of `text` that are ASCII letters or digits, in order.
std::string ascii_alphanumeric_only(std::string_view text, std::size_t limit);

// The first `limit` characters of `text` that are not control characters (U+0000..U+001F,
// U+007F..U+009F), in order. Counts characters, not bytes; a byte that starts no valid UTF-8
// character is dropped as well, so the result is always valid UTF-8.
std::string strip_control_chars(std::string_view text, std::size_t limit);

// How many bytes of a peer's text an error may carry, before the ellipsis.
inline constexpr std::size_t kPeerTextLimit = 512;

// A text that came from a node or a service (an error message, a log, a library's description of
// what the peer sent), made fit to stand in one of our error texts:
//  - control characters (U+0000..U+001F, U+007F..U+009F) and bidirectional formatting characters
//    (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069) are written as "\u" and four
//    lower-case hexadecimal digits ("\u202e"); a byte that starts no valid UTF-8 character
//    becomes U+FFFD; everything else is kept as it is;
//  - the limit counts the bytes after that rewriting: when the rewritten text is longer than
//    kPeerTextLimit bytes it is cut to its longest beginning of at most kPeerTextLimit bytes that
//    ends between two characters (an escape is never split) and "…" (U+2026) is put after it. The
//    result is therefore valid UTF-8 of at most kPeerTextLimit + 3 bytes.
// A text that needs neither comes back unchanged. Only the peer's part goes through here, never
// our own fixed words around it. A caller that bounds the text itself (in characters) passes a
// `byte_limit` of its own.
std::string peer_text(std::string_view text, std::size_t byte_limit = kPeerTextLimit);

// True when some prefix p of the list is a byte-for-byte prefix of `url` and the URL ends right
// after p or continues there with "/" or "?". The list is walked in order; the first match wins.
bool matches_approved_prefix(std::span<const std::string_view> prefixes, std::string_view url);
bool matches_approved_prefix(std::span<const std::string> prefixes, std::string_view url);

}  // namespace velk
