#pragma once
// A URL reader that follows the WHATWG URL Standard's basic parser (no base URL): scheme, user
// information, host, port, path, query and fragment, each in the form the standard serialises.
//
// Written here because Debian ships no C or C++ WHATWG URL library, and the endpoint checks must
// see a URL the way a browser does (lower-cased hosts, international names in ASCII, backslashes
// and stray tabs or newlines in special URLs, numeric IPv4 forms, dot segments and
// percent-encoding in the path, so that "https://host/./" is the root "/").
//
// Where it parts from the standard, it refuses: input that is not valid UTF-8 (the standard reads
// scalar values only), and international domain names that IDNA2008 (libidn2) refuses but the
// standard's UTS #46 processing admits (emoji and symbols, hyphens at the start or end of a label
// or in the third and fourth places).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk::net {

enum class HostKind {
  None,    // no authority at all ("mailto:x")
  Empty,   // an authority with an empty host (non-special or file URLs only)
  Domain,  // an ASCII domain after IDNA processing
  Ipv4,    // serialised dotted decimal
  Ipv6,    // serialised in brackets, compressed
  Opaque,  // host of a non-special scheme
};

struct ParsedUrl {
  std::string scheme;  // lower-case, without ":"
  bool special = false;
  // True when the authority held an "@", even an empty user information ("https://@host").
  bool has_userinfo = false;
  std::string username;  // before ":" of the user information, percent-encoded as the standard does
  std::string password;  // after the first ":", percent-encoded likewise
  HostKind host_kind = HostKind::None;
  std::string host;  // serialised host ("" for None and Empty)
  // The port when given and not the scheme's default.
  std::optional<std::uint16_t> port;
  bool port_given = false;  // a port text (maybe empty or the default) followed the host
  // The serialised path: "/"-separated segments after dot-segment removal, percent-encoded; or,
  // for an opaque path ("mailto:x"), the text after the scheme's ":".
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;     // without "?", percent-encoded
  std::optional<std::string> fragment;  // without "#", percent-encoded
  bool operator==(const ParsedUrl&) const = default;
};

// Percent-encodes C0 controls, space, bytes above 0x7E and the characters of `also`, as the
// standard's encode sets do; escapes already in the text are kept.
std::string percent_encode(std::string_view text, std::string_view also);

// One name or value as the standard's application/x-www-form-urlencoded serializer writes it:
// ASCII letters, digits and "*-._" unchanged, a blank as "+", every other byte as %XX (upper case).
std::string form_urlencode(std::string_view text);

// Adds one form-urlencoded "name=value" pair to the URL's query, after the pairs it holds ("&"
// between them), as URLSearchParams.append does for a URL whose query it wrote itself.
void append_query_pair(ParsedUrl& url, std::string_view name, std::string_view value);

// nullopt when the text is not a valid absolute URL.
std::optional<ParsedUrl> parse_url(std::string_view text);

// The URL's text as the standard serialises it (its "href"); reading it again gives the same URL.
std::string serialize_url(const ParsedUrl& url);

// The port requests go to: the explicit port, else the scheme's default (80 for http and ws,
// 443 for https and wss, 21 for ftp); none for other schemes without a port.
std::optional<std::uint16_t> effective_port(const ParsedUrl& url);

// True when the host is this machine by every resolver: "localhost", a name ending in
// ".localhost" (either with one trailing dot), an IPv4 address in 127.0.0.0/8, the IPv6 address
// ::1, those IPv4 addresses mapped into IPv6 (::ffff:127.x.y.z), and the unspecified addresses
// 0.0.0.0 and :: (a connection to them reaches this machine on Linux).
bool is_loopback_host(const ParsedUrl& url);

// True when requests to both URLs reach one server: the same scheme and effective port, and the
// same host, every loopback host counting as one. Path, query and fragment do not matter.
bool same_server(const ParsedUrl& a, const ParsedUrl& b);

// The WHATWG host parser for special schemes, on an already separated host text (percent
// decoding, IDNA to ASCII, forbidden code points, IPv4 and IPv6 forms). nullopt on failure.
struct ParsedHost {
  HostKind kind;
  std::string text;
};
std::optional<ParsedHost> parse_special_host(std::string_view input);

// True when `host` is `domain` itself, or labels that are all non-empty, each followed by a dot,
// and then `domain` ("a.b.uvelk.io"; not ".uvelk.io", "a..uvelk.io" or ".a.uvelk.io"). Both
// are compared byte for byte; an empty `domain` has no hosts.
bool is_host_under_domain(std::string_view host, std::string_view domain);

// True when `url` is an https URL on the stack domain or one of its subdomains, by its parsed
// host (`is_host_under_domain`). IP hosts, other schemes, unparsable texts and
// URLs with user information are refused.
// `stack_domain` is an ASCII domain; it is compared in lower case.
bool is_stack_endpoint(std::string_view url, std::string_view stack_domain);

}  // namespace velk::net
