/*
 * Decides whether a URL may serve as an Ethereum endpoint in a given role, and answers with the
 * parsed URL or the text of the first rule it breaks. The raw text is vetted for characters before
 * it is parsed; then come credentials, fragment and host, and last the role's own host, path and
 * port rules, with a loopback exception for roles other than the override. A value from the
 * environment only replaces the built-in text and passes through the same check.
 */
#include "app/eth/endpoint_policy.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/common/text.hpp"
#include "app/eth/texts.hpp"
#include "app/eth/unicode_text.hpp"
#include "vault/keys/bip39.hpp"

namespace velk::eth {
namespace {

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// No white space or control character anywhere, and every "%" starts an escape of two hex digits.
bool characters_allowed(std::string_view text) {
  // This must come first: `next_code_point` reads continuation bytes without a bounds check, so
  // cut-off UTF-8 would be read past its end.
  if (!is_valid_utf8(text)) return false;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_code_point(text, i);
    if (bip39::is_unicode_space(c) || is_control(c)) return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // "%2F" at the very end passes, since its last digit sits at i + 2; "%2" at the end is refused
    // before the missing digit is read.
    if (i + 2 >= text.size() || !is_hex_digit(text[i + 1]) || !is_hex_digit(text[i + 2])) return false;
  }
  return true;
}

bool is_secure(const net::ParsedUrl& url) { return url.scheme == "https" && net::effective_port(url) == 443; }
bool is_root(const net::ParsedUrl& url) { return url.path == "/" && !url.query; }

bool role_allows(const Settings& settings, const net::ParsedUrl& url, EthEndpointRole role) {
  switch (role) {
    case EthEndpointRole::SessionToken:
      return url.host == settings.eth_rpc_host && url.path == "/session-token" && !url.query && is_secure(url);
    case EthEndpointRole::Primary:
      return url.host == settings.eth_rpc_host && is_root(url) && is_secure(url);
    case EthEndpointRole::Backup:
      return url.host == settings.public_eth_rpc_host && is_root(url) && is_secure(url);
    case EthEndpointRole::Override:
      return is_root(url) && is_secure(url) &&
             (net::is_host_under_domain(url.host, settings.stack_domain) ||
              url.host == settings.public_polygon_rpc_host);
  }
  // Reached only by a value outside the enumerators, which is refused.
  return false;
}

// Plain http to the loopback host with the port written in the text.
bool loopback_allows(std::string_view text, const net::ParsedUrl& url) {
  if (url.scheme != "http" || (url.host != "localhost" && url.host != "127.0.0.1")) return false;
  if (url.port) return *url.port != 0;
  std::string lower(text);
  for (char& c : lower) c = ascii_lower(c);
  static constexpr std::array<std::string_view, 2> kDefaultPortPrefixes = {"http://localhost:80",
                                                                           "http://127.0.0.1:80"};
  return matches_approved_prefix(kDefaultPortPrefixes, lower);
}

}  // namespace

Result<net::ParsedUrl> check_eth_endpoint(const Settings& settings, std::string_view text, EthEndpointRole role) {
  if (!characters_allowed(text)) return err(text::kMalformedEndpoint);
  std::optional<net::ParsedUrl> url = net::parse_url(text);
  if (!url) return err(text::kMalformedEndpoint);
  if (text.find('@') != std::string_view::npos) return err(text::kEndpointCredentials);
  if (!url->username.empty() || !url->password.empty() || url->fragment) return err(text::kEndpointCredentials);
  if (url->host_kind == net::HostKind::None || url->host_kind == net::HostKind::Empty)
    return err(text::kEndpointNoHost);
  if (role_allows(settings, *url, role)) return std::move(*url);
  if (role != EthEndpointRole::Override && loopback_allows(text, *url)) return std::move(*url);
  return err(text::kEndpointNotApproved);
}

Result<net::ParsedUrl> eth_endpoint_from_env(const Settings& settings, const char* variable,
                                             std::string_view built_in, EthEndpointRole role) {
  const char* value = settings.environment ? settings.environment(variable) : std::getenv(variable);
  if (value != nullptr) {
    std::string_view text(value);
    // An unset, blank or badly encoded variable falls back to the built-in text, while any other
    // value stands or fails by itself. The untrimmed text is checked, so a space around a good URL
    // makes it an error.
    if (is_valid_utf8(text) && !trim_unicode_space(text).empty()) return check_eth_endpoint(settings, text, role);
  }
  return check_eth_endpoint(settings, built_in, role);
}

bool is_primary_eth_rpc(const Settings& settings, const net::ParsedUrl& url) {
  // These are the terms of the `Primary` role without its loopback exception, so a loopback
  // endpoint accepted for that role is not primary here.
  return url.scheme == "https" && url.host == settings.eth_rpc_host && net::effective_port(url) == 443 &&
         url.path == "/" && !url.query;
}

}  // namespace velk::eth
