/*
 * Turns endpoint text into a parsed URL or a fixed refusal. The checks go from form to permission:
 * the raw text is screened and parsed, credentials, fragments and a missing host are refused, and
 * only then is the URL compared with the settings' host names for its role. An environment value
 * takes the same path as a built-in one, so a variable can move an endpoint only within what its
 * role allows.
 */
#include "app/eth_rpc/endpoint_policy.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/common/text.hpp"
#include "app/eth_rpc/texts.hpp"
#include "app/net/endpoint_text.hpp"

namespace velk::eth_rpc {
namespace {

bool is_secure(const net::ParsedUrl& url) { return url.scheme == "https" && net::effective_port(url) == 443; }
bool is_root(const net::ParsedUrl& url) { return url.path == "/" && !url.query; }

bool role_allows(const settings::Settings& settings, const net::ParsedUrl& url, EthEndpointRole role) {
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
  return false;
}

}  // namespace

Result<net::ParsedUrl> check_eth_endpoint(const settings::Settings& settings, std::string_view text, EthEndpointRole role) {
  if (!net::endpoint_text_allowed(text)) return err(text::kMalformedEndpoint);
  std::optional<net::ParsedUrl> url = net::parse_url(text);
  if (!url) return err(text::kMalformedEndpoint);
  if (text.find('@') != std::string_view::npos) return err(text::kEndpointCredentials);
  if (!url->username.empty() || !url->password.empty() || url->fragment) return err(text::kEndpointCredentials);
  if (url->host_kind == net::HostKind::None || url->host_kind == net::HostKind::Empty)
    return err(text::kEndpointNoHost);
  if (role_allows(settings, *url, role)) return std::move(*url);
  // Overrides are left out so that a command's "rpc" argument cannot reach a port on this machine.
  if (role != EthEndpointRole::Override && net::is_loopback_http_with_port(text, *url)) return std::move(*url);
  return err(text::kEndpointNotApproved);
}

Result<net::ParsedUrl> eth_endpoint_from_env(const settings::Settings& settings, const char* variable,
                                             std::string_view built_in, EthEndpointRole role) {
  const char* value = settings::read_environment(settings, variable);
  if (value != nullptr) {
    std::string_view text(value);
    // Only a blank or non-UTF-8 value falls back to the built-in endpoint; one the policy refuses
    // is an error, so a mistyped variable does not silently select another node.
    if (is_valid_utf8(text) && !trim_unicode_white_space(text).empty()) return check_eth_endpoint(settings, text, role);
  }
  return check_eth_endpoint(settings, built_in, role);
}

bool is_primary_eth_rpc(const settings::Settings& settings, const net::ParsedUrl& url) {
  return url.scheme == "https" && url.host == settings.eth_rpc_host && net::effective_port(url) == 443 &&
         url.path == "/" && !url.query;
}

}  // namespace velk::eth_rpc
