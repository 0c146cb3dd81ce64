/*
 * Turns URL text into a ParsedUrl and back, and answers questions about hosts and endpoints on the
 * result. parse_url strips and checks the text, then hands it to a single-use UrlParser, whose
 * states walk the bytes and fill one ParsedUrl. Hosts of special schemes go through
 * parse_special_host: percent-decoding, ASCII conversion, then the choice between domain and IPv4,
 * with a bracketed IPv6 literal taking an early branch. The comparisons at the end rely on this
 * normal form, so they can compare strings exactly. Failure travels outward as nullopt.
 */
#include "app/net/url.hpp"

#include <arpa/inet.h>
#include <idn2.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/common/text.hpp"

namespace velk::net {

// "%" is outside the encoded range, so an escape in the text passes through unless the caller
// lists "%" in `also`. With `also` empty, "a b%20" becomes "a%20b%20".
std::string percent_encode(std::string_view text, std::string_view also) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The unsigned cast matters for bytes from 0x80 up: as a negative char, the shift below would
    // give a negative index into kHex.
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || also.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

// "&", "=", "+" and "%" fall in the escaped group, so a value cannot be mistaken for a pair
// boundary, a blank or an escape: "a b&c" becomes "a+b%26c".
std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                      c == '-' || c == '.' || c == '_';
    if (kept) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

void append_query_pair(ParsedUrl& url, std::string_view name, std::string_view value) {
  // A missing query and an empty one are treated alike: neither gets a leading "&". Existing text
  // is kept byte for byte, and only the new name and value are encoded.
  std::string query = url.query.value_or("");
  if (!query.empty()) query += '&';
  query += form_urlencode(name);
  query += '=';
  query += form_urlencode(value);
  url.query = std::move(query);
}

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Precondition: c has passed is_ascii_hex. Other characters fall through to the last line and give
// a meaningless number.
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Serves two sides that must agree: the parser drops a port equal to this one, and effective_port
// puts it back. A scheme added here changes both.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}
// Decides much of the later parsing: whether a backslash acts as a slash, whether an empty host is
// refused, which host parser runs and which query encode set applies.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}
// "%" is refused here because the domain has already been decoded once. "%2541" decodes to "%41",
// and the "%" still in it makes the host fail.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Makes one pass and does not look at its own output again. A "%" without two hex digits after it
// stays as it is, so "%4" and "%zz" come out unchanged. The result may hold any byte, including
// NUL and broken UTF-8, so the caller must check it.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex(in[i + 1]) && is_ascii_hex(in[i + 2])) {
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// --- IPv4 -------------------------------------------------------------------------------------

// The standard's IPv4 number parser; values saturate far above any valid address.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  // An empty part, as between the dots of "1..2", is not a number.
  if (in.empty()) return std::nullopt;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    radix = 16;
    in.remove_prefix(2);
  } else if (in.size() >= 2 && in[0] == '0') {
    // A leading zero on a longer text selects octal: "010" is 8, and "09" fails at the 9. A lone
    // "0" stays decimal.
    radix = 8;
    in.remove_prefix(1);
  }
  // Reached when the prefix was the whole text: "0x" counts as zero.
  if (in.empty()) return 0;
  std::uint64_t value = 0;
  constexpr std::uint64_t kSaturate = std::uint64_t{1} << 40;
  for (char c : in) {
    int digit;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return std::nullopt;
      digit = hex_value(c);
    } else {
      if (!is_ascii_digit(c)) return std::nullopt;
      digit = c - '0';
      if (digit >= radix) return std::nullopt;
    }
    // Once value reaches 2^40 further digits are checked but no longer added, so a long digit
    // string cannot wrap round to a small, valid-looking number. The last step stays below 2^44,
    // well inside 64 bits.
    if (value < kSaturate) value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
  }
  return value;
}

// Gives at least one part, even for an empty text, which is why callers may use back() unchecked.
// The parts are views into s, so s must outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a host has to be an IPv4 address. When this is true and parse_ipv4 then fails,
// the host is refused and does not fall back to a domain: "1.2.3.4.5" is an error. One trailing
// dot is ignored.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // The digit test comes first because the number parser alone would miss "09": it is invalid
  // octal, yet a name ending in it must still be treated as numeric.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number may use 5 - n bytes for n parts: with four parts the limit is 2^8, with one it
  // is 2^32. For "1.2.3" it is 2^16, so the 3 fills two bytes and the result is 1.2.0.3. The part
  // count is between 1 and 4 here, which keeps the shift in range.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out.push_back('.');
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// --- IPv6 -------------------------------------------------------------------------------------

std::optional<std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  std::optional<int> compress;
  std::size_t p = 0;
  // Reading past the end gives -1, which no byte can equal after the unsigned cast, so the
  // look-ahead below needs no bounds checks of its own.
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };

  if (at(p) == ':') {
    // A leading colon is valid only as the first half of "::", so ":1" fails.
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" would leave the number of omitted pieces ambiguous.
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      // The "::" itself takes up one zero piece, and compress holds the index just after it. In
      // "1::2", 1 goes to piece 0, compress becomes 2, and 2 goes to piece 2.
      compress = piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // Stops after four digits. A fifth one is then neither ":" nor "." nor the end, so the checks
    // below refuse it.
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were really the first decimal number of an embedded IPv4
      // address, so go back and read them again in base ten.
      p -= static_cast<std::size_t>(length);
      // The IPv4 tail fills two pieces, so it can start at piece 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          unsigned number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) ipv4_piece = number;
          else if (*ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = *ipv4_piece * 10 + number;
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one 16-bit piece, the first in the high byte: "127.0" gives
        // 127 * 256 + 0 = 0x7F00. The piece index moves on after the second and the fourth number.
        address[static_cast<std::size_t>(piece)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon at the end promises a piece that does not come, as in "1:2:".
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces after the "::" to the end, last one first, swapping zeros into the gap. For
    // "1::2", piece is 3 and compress is 2, so one swap exchanges pieces 7 and 2 and gives
    // 1:0:0:0:0:0:0:2.
    int swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)],
                address[static_cast<std::size_t>(*compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }

  // Serialise: the first longest run of two or more zero pieces becomes "::".
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) { ++i; continue; }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    // The strict comparison keeps the earlier of two equal runs, and best_len starting at 1 leaves
    // a lone zero piece written as "0".
    if (j - i > best_len) { best_start = i; best_len = j - i; }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  static const char* kHex = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // The piece before the run has already written one colon, so a single one completes the
      // "::"; at index 0 there is none yet and both are needed. 1:0:0:2:0:0:0:3 becomes
      // "1:0:0:2::3".
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::uint16_t v = address[static_cast<std::size_t>(i)];
    std::string digits;
    // Runs at least once, so a zero piece outside the compressed run is written as "0" and other
    // pieces get no leading zeros.
    do {
      digits.insert(digits.begin(), kHex[v & 0xF]);
      v = static_cast<std::uint16_t>(v >> 4);
    } while (v != 0);
    out += digits;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// --- Domains ----------------------------------------------------------------------------------

// UTS #46 ToASCII as the URL Standard calls it (non-transitional). Pure ASCII names without
// an "xn--" label are only lower-cased, as the standard's fast path does; everything else goes
// through libidn2, which may be stricter than the standard on hyphen placement and label length.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = std::all_of(domain.begin(), domain.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string lower = ascii_lowercase(domain);
    bool punycode_label = false;
    for (auto label : split_dots(lower))
      if (label.substr(0, 4) == "xn--") punycode_label = true;
    if (!punycode_label) return lower;
  }
  // The library takes a NUL-terminated string, so an embedded NUL would cut the name short and a
  // different host would be converted.
  if (domain.find('\0') != std::string::npos) return std::nullopt;
  char* out = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(domain.c_str()),
                          reinterpret_cast<uint8_t**>(&out), IDN2_NONTRANSITIONAL);
  // Takes ownership before the result code is checked, so the buffer is released on each return
  // below. A null pointer is fine, as unique_ptr does not call its deleter for one.
  std::unique_ptr<char, decltype(&idn2_free)> holder(out, &idn2_free);
  if (rc != IDN2_OK || out == nullptr) return std::nullopt;
  std::string result = out;
  if (result.empty()) return std::nullopt;
  return result;
}

std::optional<ParsedHost> parse_opaque_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return std::nullopt;
    return ParsedHost{HostKind::Ipv6, *v6};
  }
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return ParsedHost{HostKind::Opaque, percent_encode(input, "")};
}

// The standard's percent-encode sets, over bytes: every set holds the C0 controls and every
// byte above 0x7E (so a UTF-8 sequence is encoded byte by byte, as the standard encodes its
// code point), plus the characters listed.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// "%" is in none of the sets, so escapes in the input are neither doubled nor decoded. That is why
// the dot-segment tests below have to recognise "%2e" as well.
bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  std::string_view extra;
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: extra = " \"<>`"; break;
    case EncodeSet::Query: extra = " \"#<>"; break;
    case EncodeSet::SpecialQuery: extra = " \"#<>'"; break;
    case EncodeSet::Path: extra = " \"#<>?`{}"; break;
    case EncodeSet::Userinfo: extra = " \"#<>?`{}/:;=@[\\]^|"; break;
  }
  return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

void append_encoded(std::string& out, char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto byte = static_cast<unsigned char>(c);
  if (!in_encode_set(byte, set)) {
    out.push_back(c);
    return;
  }
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// Lower-casing makes "%2E" match too. The segment itself is not decoded when it is no dot segment.
bool is_single_dot_segment(std::string_view s) { return s == "." || ascii_lowercase(s) == "%2e"; }
bool is_double_dot_segment(std::string_view s) {
  std::string lower = ascii_lowercase(s);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// The basic URL parser's state machine, with no base URL, no encoding override and no state
// override. Works on bytes of valid UTF-8: every rule that moves back over what it buffered
// moves over whole characters, and every encode set takes each byte of a non-ASCII character.
class UrlParser {
 public:
  explicit UrlParser(std::string input) : in_(std::move(input)) {}

  // Call once per object: the result is moved out of url_ at the end. Each pass looks at one byte,
  // or at the end of input, in the current state. One buffer serves several states in turn, so a
  // state leaves it empty unless the next one is meant to inherit its content.
  std::optional<ParsedUrl> run() {
    State state = State::SchemeStart;
    std::string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    std::vector<std::string> segments;
    std::string opaque;
    auto enter_query = [this] {
      url_.query.emplace();
      return State::Query;
    };
    auto enter_fragment = [this] {
      url_.fragment.emplace();
      return State::Fragment;
    };

    for (p_ = 0;; ++p_) {
      const int c = at(p_);
      switch (state) {
        case State::SchemeStart:
          if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
            buffer.push_back(ascii_lower(static_cast<char>(c)));
            state = State::Scheme;
          } else {
            return std::nullopt;  // no scheme, and there is no base to resolve against
          }
          break;

        case State::Scheme:
          if (c != kEof && (is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)) ||
                            c == '+' || c == '-' || c == '.')) {
            buffer.push_back(ascii_lower(static_cast<char>(c)));
          } else if (c == ':') {
            url_.scheme = std::move(buffer);
            // A moved-from string has an unspecified value, so it is cleared before the next state
            // fills it.
            buffer.clear();
            url_.special = is_special_scheme(url_.scheme);
            if (url_.scheme == "file") {
              state = State::File;
            } else if (url_.special) {
              state = State::SpecialAuthoritySlashes;
            } else if (at(p_ + 1) == '/') {
              state = State::PathOrAuthority;
              ++p_;
            } else {
              // No slash after the scheme, as in "mailto:x": the rest up to "?" or "#" is kept as
              // one text, with no segments and no authority.
              url_.opaque_path = true;
              state = State::OpaquePath;
            }
          } else {
            return std::nullopt;
          }
          break;

        case State::SpecialAuthoritySlashes:
          if (c == '/' && at(p_ + 1) == '/') {
            ++p_;
          } else {
            // Stepping back cancels the loop's increment, so the next state sees this same byte,
            // or the same end of input. The other states use this step for the same purpose.
            --p_;
          }
          state = State::SpecialAuthorityIgnoreSlashes;
          break;

        case State::SpecialAuthorityIgnoreSlashes:
          // Any number of slashes and backslashes is skipped, so "https:h", "https:/h" and
          // "https:\\\h" all reach the same host.
          if (c != '/' && c != '\\') {
            state = State::Authority;
            --p_;
          }
          break;

        case State::PathOrAuthority:
          if (c == '/') {
            state = State::Authority;
          } else {
            state = State::Path;
            --p_;
          }
          break;

        case State::Authority:
          if (c == '@') {
            url_.has_userinfo = true;
            // An earlier "@" turned out to belong to the user information, so it is put back in
            // escaped form. For "a@b@h" the username is first "a", then "a%40b", and the host is
            // "h".
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (char b : buffer) {
              // The first colon ends the username and is dropped. Later colons belong to the
              // password and are escaped by the Userinfo set.
              if (b == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              append_encoded(password_token_seen ? url_.password : url_.username, b, EncodeSet::Userinfo);
            }
            buffer.clear();
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.special && c == '\\')) {
            if (at_sign_seen && buffer.empty()) return std::nullopt;
            // The buffer holds what came after the last "@", which is the host and maybe a port.
            // Go back to its first byte, with one more step to cancel the loop's increment, and
            // let the Host state read it again.
            p_ -= buffer.size() + 1;
            buffer.clear();
            state = State::Host;
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;

        case State::Host:
          // Colons inside brackets belong to an IPv6 literal; outside them the first colon starts
          // the port.
          if (c == ':' && !inside_brackets) {
            // A port needs a host for every scheme, while an empty host without a port is refused
            // below for special schemes only.
            if (buffer.empty()) return std::nullopt;
            if (!set_host(buffer)) return std::nullopt;
            buffer.clear();
            state = State::Port;
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.special && c == '\\')) {
            --p_;
            if (url_.special && buffer.empty()) return std::nullopt;
            if (!set_host(buffer)) return std::nullopt;
            buffer.clear();
            state = State::PathStart;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer.push_back(static_cast<char>(c));
          }
          break;

        case State::Port:
          if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
            buffer.push_back(static_cast<char>(c));
          } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url_.special && c == '\\')) {
            url_.port_given = true;
            if (!buffer.empty()) {
              std::uint32_t port = 0;
              for (char d : buffer) {
                port = port * 10 + static_cast<std::uint32_t>(d - '0');
                // Checked after each digit, so a long port text is refused before the 32-bit value
                // can overflow.
                if (port > 65535) return std::nullopt;
              }
              if (default_port(url_.scheme) != std::optional<std::uint16_t>(port))
                url_.port = static_cast<std::uint16_t>(port);
              buffer.clear();
            }
            state = State::PathStart;
            --p_;
          } else {
            return std::nullopt;
          }
          break;

        case State::File:
          url_.host_kind = HostKind::Empty;
          if (c == '/' || c == '\\') {
            state = State::FileSlash;
          } else {
            state = State::Path;
            --p_;
          }
          break;

        case State::FileSlash:
          if (c == '/' || c == '\\') {
            state = State::FileHost;
          } else {
            state = State::Path;
            --p_;
          }
          break;

        case State::FileHost:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p_;
            if (is_windows_drive_letter(buffer)) {
              // The drive letter is the path's first segment; the buffer carries it there.
              state = State::Path;
            } else if (buffer.empty()) {
              url_.host_kind = HostKind::Empty;
              state = State::PathStart;
            } else {
              auto host = parse_special_host(buffer);
              if (!host) return std::nullopt;
              if (host->kind == HostKind::Domain && host->text == "localhost") {
                url_.host_kind = HostKind::Empty;
                url_.host.clear();
              } else {
                url_.host_kind = host->kind;
                url_.host = host->text;
              }
              buffer.clear();
              state = State::PathStart;
            }
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;

        case State::PathStart:
          if (url_.special) {
            state = State::Path;
            if (c != '/' && c != '\\') --p_;
          } else if (c == '?') {
            state = enter_query();
          } else if (c == '#') {
            state = enter_fragment();
          } else if (c != kEof) {
            state = State::Path;
            if (c != '/') --p_;
          }
          break;

        case State::Path:
          if (c == kEof || c == '/' || (url_.special && c == '\\') || c == '?' || c == '#') {
            const bool slash = c == '/' || (url_.special && c == '\\');
            if (is_double_dot_segment(buffer)) {
              shorten_path(segments);
              // A dot segment at the end still leaves a trailing slash: "/a/b/.." becomes "/a/"
              // and "/a/." becomes "/a/". With a slash after it, the next segment takes that
              // place.
              if (!slash) segments.emplace_back();
            } else if (is_single_dot_segment(buffer)) {
              if (!slash) segments.emplace_back();
            } else {
              if (url_.scheme == "file" && segments.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
              segments.push_back(std::move(buffer));
            }
            buffer.clear();
            if (c == '?') {
              state = enter_query();
            } else if (c == '#') {
              state = enter_fragment();
            }
          } else {
            append_encoded(buffer, static_cast<char>(c), EncodeSet::Path);
          }
          break;

        case State::OpaquePath:
          if (c == '?') {
            state = enter_query();
          } else if (c == '#') {
            state = enter_fragment();
          } else if (c != kEof) {
            append_encoded(opaque, static_cast<char>(c), EncodeSet::C0Control);
          }
          break;

        case State::Query:
          if (c == '#' || c == kEof) {
            for (char b : buffer)
              append_encoded(*url_.query, b, url_.special ? EncodeSet::SpecialQuery : EncodeSet::Query);
            buffer.clear();
            if (c == '#') {
              state = enter_fragment();
            }
          } else {
            buffer.push_back(static_cast<char>(c));
          }
          break;

        case State::Fragment:
          if (c != kEof) append_encoded(*url_.fragment, static_cast<char>(c), EncodeSet::Fragment);
          break;
      }
      // A state that still has work to pass on at the end of input has stepped p_ back, so this
      // test fails and the next state also sees the end.
      if (p_ >= in_.size()) break;  // the pointer rests on the end of input
    }

    if (url_.opaque_path) {
      url_.path = std::move(opaque);
    } else {
      for (const std::string& segment : segments) {
        url_.path.push_back('/');
        url_.path += segment;
      }
    }
    // url_ is a member, so a plain return would copy it.
    return std::move(url_);
  }

 private:
  enum class State {
    SchemeStart, Scheme, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, PathOrAuthority,
    Authority, Host, Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
  };
  static constexpr int kEof = -1;

  // The byte at i, or end of input. The pointer only ever moves back over what follows the
  // scheme, so it never goes below zero.
  int at(std::size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : kEof; }

  // The caller must stop parsing on false. Text is the host without user information or port, with
  // the brackets of an IPv6 literal still on it.
  bool set_host(const std::string& text) {
    if (url_.special) {
      auto host = parse_special_host(text);
      if (!host) return false;
      url_.host_kind = host->kind;
      url_.host = host->text;
      return true;
    }
    if (text.empty()) {
      url_.host_kind = HostKind::Empty;
      url_.host.clear();
      return true;
    }
    auto host = parse_opaque_host(text);
    if (!host) return false;
    url_.host_kind = host->kind;
    url_.host = host->text;
    return true;
  }

  void shorten_path(std::vector<std::string>& segments) const {
    if (url_.scheme == "file" && segments.size() == 1 && is_normalized_windows_drive_letter(segments[0])) return;
    if (!segments.empty()) segments.pop_back();
  }

  std::string in_;
  std::size_t p_ = 0;
  ParsedUrl url_;
};

}  // namespace

std::optional<ParsedHost> parse_special_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return std::nullopt;
    return ParsedHost{HostKind::Ipv6, *v6};
  }
  std::string domain = percent_decode(input);
  // Checked again although parse_url validated the whole text, because decoding can create broken
  // sequences: "%FF" is valid ASCII until it is decoded.
  if (!is_valid_utf8(domain)) return std::nullopt;
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  // Runs on the converted name, after decoding and mapping, so a delimiter written as an escape is
  // caught: "a%2Fb" becomes "a/b" and fails.
  for (char c : *ascii)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return std::nullopt;
    return ParsedHost{HostKind::Ipv4, *v4};
  }
  return ParsedHost{HostKind::Domain, *ascii};
}

std::optional<ParsedUrl> parse_url(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  input.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
  // The UTF-8 check above must come first, since the state machine relies on it. Removing tabs and
  // newlines beforehand means "ht\ntps:" is read as "https:".
  return UrlParser(std::move(input)).run();
}

std::string serialize_url(const ParsedUrl& url) {
  std::string out = url.scheme + ":";
  if (url.host_kind != HostKind::None) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  } else if (!url.opaque_path && url.path.size() > 1 && url.path[0] == '/' && url.path[1] == '/') {
    // Without this, the empty first segment would read as an authority.
    out += "/.";
  }
  out += url.path;
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

std::optional<std::uint16_t> effective_port(const ParsedUrl& url) {
  if (url.port) return url.port;
  return default_port(url.scheme);
}

// Expects a host as the parser writes it: lower-case names, dotted decimal IPv4 and bracketed
// IPv6. An opaque host is not loopback even when its text is "localhost", because it falls into
// the default branch.
bool is_loopback_host(const ParsedUrl& url) {
  std::string_view host = url.host;
  switch (url.host_kind) {
    case HostKind::Domain:
      if (host.ends_with('.')) host.remove_suffix(1);
      return host == "localhost" || host.ends_with(".localhost");
    case HostKind::Ipv4: {
      in_addr address{};
      if (inet_pton(AF_INET, url.host.c_str(), &address) != 1) return false;
      const std::uint32_t value = ntohl(address.s_addr);
      return (value >> 24) == 127 || value == 0;
    }
    case HostKind::Ipv6: {
      if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
      // inet_pton takes the address without brackets.
      const std::string inner(host.substr(1, host.size() - 2));
      in6_addr address{};
      if (inet_pton(AF_INET6, inner.c_str(), &address) != 1) return false;
      if (IN6_IS_ADDR_LOOPBACK(&address) || IN6_IS_ADDR_UNSPECIFIED(&address)) return true;
      if (!IN6_IS_ADDR_V4MAPPED(&address)) return false;
      // In a mapped address the IPv4 octets are bytes 12 to 15, so these tests repeat the IPv4
      // rule above: first octet 127, or all four zero.
      return address.s6_addr[12] == 127 ||
             (address.s6_addr[12] == 0 && address.s6_addr[13] == 0 && address.s6_addr[14] == 0 &&
              address.s6_addr[15] == 0);
    }
    default:
      return false;
  }
}

bool same_server(const ParsedUrl& a, const ParsedUrl& b) {
  if (a.scheme != b.scheme || effective_port(a) != effective_port(b)) return false;
  if (a.host_kind == b.host_kind && a.host == b.host) return true;
  return is_loopback_host(a) && is_loopback_host(b);
}

bool is_host_under_domain(std::string_view host, std::string_view domain) {
  if (domain.empty()) return false;
  if (host == domain) return true;
  // The length test guarantees at least one character before the dot, which keeps the index valid
  // and front() and back() below defined. The dot test stops "notuvelk.io" from matching
  // "uvelk.io".
  if (host.size() <= domain.size() + 1 || !host.ends_with(domain) || host[host.size() - domain.size() - 1] != '.')
    return false;
  // The labels in front: none of them empty, so no dot at either end and no two in a row.
  const std::string_view labels = host.substr(0, host.size() - domain.size() - 1);
  return labels.front() != '.' && labels.back() != '.' && labels.find("..") == std::string_view::npos;
}

bool is_stack_endpoint(std::string_view url_text, std::string_view stack_domain) {
  // The parsed host is already in lower case and the comparison is byte for byte, so the
  // configured domain has to be lowered as well.
  const std::string domain = ascii_lowercase(stack_domain);
  auto url = parse_url(url_text);
  if (!url || url->scheme != "https" || url->has_userinfo || url->host_kind != HostKind::Domain)
    return false;
  return is_host_under_domain(url->host, domain);
}

}  // namespace velk::net
