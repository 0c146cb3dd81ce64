/*
 * Parses URLs into their parts along the lines of the WHATWG URL Standard, and uses the result to
 * decide whether a URL belongs to the stack domain. parse_url cuts the text into scheme, authority
 * and rest; the host goes to the special or the opaque host parser, and split_rest fills path,
 * query and fragment. A failed step ends the parse with an empty optional. Path, query and
 * fragment are not percent-encoded, and dot segments in the path stay.
 */
#include "src/net/url.hpp"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/common/text.hpp"

namespace velk::net {

// Works byte by byte, so a two-byte UTF-8 character becomes two escapes: C3 A9 gives "%C3%A9". A
// "%" passes unchanged unless `also` holds it, so escapes already in the text are not encoded
// twice.
std::string percent_encode(std::string_view text, std::string_view also) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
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

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// The caller must have checked the character with is_ascii_hex; the last line takes anything left
// over for an upper-case digit.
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

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}
bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
         scheme == "ws" || scheme == "wss";
}

// Opaque hosts are checked against this set alone. It leaves "%" out, so escapes in such a host
// are let through.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}
// "%" is refused because a domain has already been decoded once when this is asked: "%2541" has
// become "%41" and fails here.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // A "%" without two hex digits after it is copied as it stands. The decoded byte is not looked
    // at again, so "%2541" gives "%41" and not "A".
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
  if (in.empty()) return std::nullopt;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    radix = 16;
    in.remove_prefix(2);
  } else if (in.size() >= 2 && in[0] == '0') {
    radix = 8;
    in.remove_prefix(1);
  }
  // Reached only by a bare "0x", which counts as zero. A lone "0" is too short for either prefix
  // and is read as decimal.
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
    // Once the value reaches 2^40 the remaining digits are still checked but no longer added, so a
    // long number cannot wrap round to a small one. The last step taken multiplies a value below
    // 2^40 by at most 16, which fits easily in 64 bits.
    if (value < kSaturate) value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
  }
  return value;
}

// Returns at least one part, even for empty text, so callers may use back() unchecked. "a." gives
// "a" and an empty part. The parts are views into `s` and must not outlive it.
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

// Decides whether a domain has to be read as IPv4, ignoring one trailing dot.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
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
  // `piece` is the index of the next 16-bit piece to fill, and `compress` the index just after the
  // "::", if there was one.
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  std::optional<int> compress;
  std::size_t p = 0;
  // Gives -1 past the end, so the code below can look ahead without testing the length. A NUL byte
  // reads as 0 and is not mistaken for the end.
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" uses up one piece itself, so it stands for at least one zero piece.
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    // The colon after a piece is consumed further down, so a colon met here is the second of a
    // "::". Only one "::" is allowed, since two would leave the length of each gap open.
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex were the first decimal of an IPv4 tail, so go back and read
      // them as decimal. The tail fills two pieces, which is why it may start at index 6 at the
      // latest.
      p -= static_cast<std::size_t>(length);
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
          // A zero must stand alone: "0" passes, "01" is refused.
          if (!ipv4_piece) ipv4_piece = number;
          else if (*ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = *ipv4_piece * 10 + number;
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimals share one piece, the first as the high byte: "1.2" gives 1 * 0x100 + 2 =
        // 0x102.
        address[static_cast<std::size_t>(piece)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // Refuses a single colon at the end. "1::" still passes, because its second colon is left
      // for the next round of the loop.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces written after the "::" to the end, and the zeros they trade places with
    // fill the gap. "1::2" is held as 1, 0, 2 with `piece` 3 and `compress` 2, so one swap takes
    // the 2 from index 2 to index 7.
    int swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)],
                address[static_cast<std::size_t>(*compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without a "::" all eight pieces must be written out.
    return std::nullopt;
  }

  // Serialise: the first longest run of two or more zero pieces becomes "::".
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) { ++i; continue; }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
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
      // A piece before the run has already written its own colon, so one more completes the "::".
      // Only a run at the very start has to write both.
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::uint16_t v = address[static_cast<std::size_t>(i)];
    std::string digits;
    // The body runs at least once, so a zero piece outside the compressed run is written as "0".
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
  // libidn2 gets a NUL-terminated string, so a NUL inside the name would cut it short and a
  // different host would be looked up.
  if (domain.find('\0') != std::string::npos) return std::nullopt;
  char* out = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(domain.c_str()),
                          reinterpret_cast<uint8_t**>(&out), IDN2_NONTRANSITIONAL);
  // libidn2 allocates the result; the holder frees it on every way out, so the text is copied
  // before returning.
  std::unique_ptr<char, decltype(&idn2_free)> holder(out, &idn2_free);
  if (rc != IDN2_OK || out == nullptr) return std::nullopt;
  std::string result = out;
  if (result.empty()) return std::nullopt;
  return result;
}

// Host of a URL whose scheme is not special. Apart from bracketed IPv6 the text is only checked
// and percent-encoded: letter case stays, and "1.2" is not read as an IPv4 address.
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

// The userinfo percent-encode set of the standard (an "@" inside user information included).
std::string encode_userinfo(std::string_view in) { return percent_encode(in, "\"#<>?`{}/:;=@[\\]^|"); }

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Splits what follows the authority into path, query and fragment.
void split_rest(std::string_view rest, bool special, ParsedUrl& url) {
  // The fragment is cut off first, because a "?" after the "#" belongs to it: "/a#b?c" has the
  // fragment "b?c" and no query.
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  url.path = std::string(rest);
  if (special) {
    // Only the path is changed; a backslash in the query or fragment stays.
    std::replace(url.path.begin(), url.path.end(), '\\', '/');
    if (url.path.empty()) url.path = "/";
  }
}

}  // namespace

std::optional<ParsedHost> parse_special_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return std::nullopt;
    return ParsedHost{HostKind::Ipv6, *v6};
  }
  std::string domain = percent_decode(input);
  if (!is_valid_utf8(domain)) return std::nullopt;
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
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
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  input.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);

  ParsedUrl url;
  std::size_t colon = input.find(':');
  // A scheme is required, as there is no base URL to resolve against: "/a" and "a/b" both fail.
  if (colon == std::string::npos || colon == 0 || !is_ascii_alpha(input[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = input[i];
    if (!(is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.'))
      return std::nullopt;
  }
  url.scheme = ascii_lowercase(std::string_view(input).substr(0, colon));
  url.special = is_special_scheme(url.scheme);
  // `rest` and the authority are views into `input`, which must not change from here on.
  std::string_view rest = std::string_view(input).substr(colon + 1);

  auto is_slash = [&](char c) { return c == '/' || (url.special && c == '\\'); };

  if (url.scheme == "file") {
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
      rest.remove_prefix(2);
      std::size_t end = rest.find_first_of("/\\?#");
      std::string_view authority = rest.substr(0, end == std::string_view::npos ? rest.size() : end);
      if (is_windows_drive_letter(authority)) {
        url.host_kind = HostKind::Empty;
        split_rest(std::string("/") + std::string(rest), true, url);
        return url;
      }
      rest.remove_prefix(authority.size());
      if (authority.empty()) {
        url.host_kind = HostKind::Empty;
      } else {
        // File URLs take no user information or port. In "h:80" the colon reaches the host check
        // and the URL is refused.
        auto host = parse_special_host(authority);
        if (!host) return std::nullopt;
        // "localhost" in a file URL means the same as no host, so both forms give the same result.
        if (host->kind == HostKind::Domain && host->text == "localhost") {
          url.host_kind = HostKind::Empty;
        } else {
          url.host_kind = host->kind;
          url.host = host->text;
        }
      }
    } else {
      url.host_kind = HostKind::Empty;
    }
    split_rest(rest, true, url);
    return url;
  }

  bool has_authority;
  if (url.special) {
    // Any run of slashes and backslashes introduces the authority of a special URL.
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    has_authority = true;
  } else {
    // Other schemes need exactly "//" to open an authority. Without it, as in "mailto:x",
    // everything up to a "?" or "#" is the path.
    has_authority = rest.size() >= 2 && rest[0] == '/' && rest[1] == '/';
    if (has_authority) rest.remove_prefix(2);
  }

  if (!has_authority) {
    split_rest(rest, false, url);
    return url;
  }

  std::size_t end = url.special ? rest.find_first_of("/\\?#") : rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end == std::string_view::npos ? rest.size() : end);
  rest.remove_prefix(authority.size());

  // The last "@" separates the host, and earlier ones belong to the user information: "u@v@h" has
  // the host "h" and the username "u%40v".
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    url.has_userinfo = true;
    std::string_view userinfo = authority.substr(0, at);
    // Only the first colon splits name and password, so "u:p:q" gives the password "p%3Aq".
    // Without a colon the whole text is the username.
    std::size_t c = userinfo.find(':');
    url.username = encode_userinfo(userinfo.substr(0, c));
    if (c != std::string_view::npos) url.password = encode_userinfo(userinfo.substr(c + 1));
    authority.remove_prefix(at + 1);
    if (authority.empty()) return std::nullopt;
  }

  // The host ends at the first ":" outside brackets.
  std::size_t port_colon = std::string_view::npos;
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    else if (authority[i] == ']') in_brackets = false;
    else if (authority[i] == ':' && !in_brackets) { port_colon = i; break; }
  }
  std::string_view host_text = authority.substr(0, port_colon);
  if (port_colon != std::string_view::npos && host_text.empty()) return std::nullopt;

  if (url.special) {
    if (host_text.empty()) return std::nullopt;
    auto host = parse_special_host(host_text);
    if (!host) return std::nullopt;
    url.host_kind = host->kind;
    url.host = host->text;
  } else if (host_text.empty()) {
    url.host_kind = HostKind::Empty;
  } else {
    auto host = parse_opaque_host(host_text);
    if (!host) return std::nullopt;
    url.host_kind = host->kind;
    url.host = host->text;
  }

  if (port_colon != std::string_view::npos) {
    // Records that a colon was written, even when url.port stays unset because the port is empty
    // or the scheme's default, such as 443 for https.
    url.port_given = true;
    std::string_view port_text = authority.substr(port_colon + 1);
    std::uint32_t port = 0;
    for (char c : port_text) {
      if (!is_ascii_digit(c)) return std::nullopt;
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      // Checked after each digit, so the number cannot overflow however many digits follow.
      if (port > 65535) return std::nullopt;
    }
    if (!port_text.empty() && default_port(url.scheme) != std::optional<std::uint16_t>(port))
      url.port = static_cast<std::uint16_t>(port);
  }

  split_rest(rest, url.special, url);
  return url;
}

// Accepts an https URL without user information whose host is the stack domain itself or a name
// below it. An empty stack domain matches nothing, and neither does an IP address as host.
bool is_stack_endpoint(std::string_view url_text, std::string_view stack_domain) {
  // The parsed host is already in lower case, so the domain must be brought to the same form
  // before the two are compared.
  std::string domain = ascii_lowercase(stack_domain);
  if (domain.empty()) return false;
  auto url = parse_url(url_text);
  if (!url || url->scheme != "https" || url->has_userinfo || url->host_kind != HostKind::Domain)
    return false;
  const std::string& host = url->host;
  if (host == domain) return true;
  // The dot before the suffix is what makes the host a subdomain: for "v.io", "a.v.io" passes and
  // "xav.io" does not. The length test comes first and leaves room for a character before that
  // dot, which keeps this index and the one below in range.
  if (host.size() <= domain.size() + 1 || host.compare(host.size() - domain.size(), domain.size(), domain) != 0 ||
      host[host.size() - domain.size() - 1] != '.')
    return false;
  // The label right before the stack domain is not empty: "..uvelk.io" and "a..uvelk.io" are
  // no hosts of the stack domain.
  return host[host.size() - domain.size() - 2] != '.';
}

}  // namespace velk::net
