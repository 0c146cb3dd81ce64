#pragma once
// Rules on an endpoint's raw text that every endpoint policy shares, beside the parsed URL.

#include <string_view>

#include "app/net/url.hpp"

namespace velk::net {

// True when the text is valid UTF-8 with no Unicode white space and no control character
// (U+0000..U+001F, U+007F..U+009F) anywhere, and every "%" is followed by two hexadecimal digits
// (the scan goes on right after the "%", so "%25" passes).
bool endpoint_text_allowed(std::string_view text);

// True when `url` is plain http to "localhost" or "127.0.0.1" (after the parser lower-cased the
// host and expanded short IPv4 forms) with a port written out: a port other than 0, or the default
// port 80, which the parser drops, at the start of the ASCII-lower-cased raw `text`
// ("http://localhost:80" or "http://127.0.0.1:80", then the end, "/" or "?").
bool is_loopback_http_with_port(std::string_view text, const ParsedUrl& url);

}  // namespace velk::net
