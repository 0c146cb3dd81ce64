/*
 * Builds the page's content security policy from the hosts in the settings. `page_hosts_from`
 * sorts them into image, connect and wildcard lists, and one of two policy functions writes these
 * as https sources after the fixed ones. `build_app_config` picks the policy by the development
 * flag and stores both.
 */
#include "platform/shell/assets/app_config.hpp"

#include <string>
#include <vector>

#include "app/net/url.hpp"

namespace velk::shell {

namespace {

// Each source begins with a space, so this must run while its directive is still open, before the
// next semicolon. An empty list leaves the directive unchanged.
void add_https(std::string& out, const std::vector<std::string>& hosts) {
  for (const auto& host : hosts) out += " https://" + host;
}

}  // namespace

PageHosts page_hosts_from(const settings::Settings& settings) {
  const settings::Settings::PageHosts& s = settings.page_hosts;
  PageHosts hosts;
  hosts.image_hosts = {s.token_images, s.main_chain, s.dovek_chain};
  hosts.connect_hosts = {s.main_chain,  s.dovek_chain,  s.bridge_chain, s.sorvat_chain,
                         s.akash_chain, s.axelar_chain, s.price_data,   s.mining};
  // The maker's Osmosis endpoint: the page asks it for join quotes and balances, as the wallet does.
  if (const auto osmosis = net::parse_url(settings.osmosis_rpc)) {
    hosts.connect_hosts.push_back(osmosis->host + (osmosis->port ? ":" + std::to_string(*osmosis->port) : ""));
  }
  hosts.rpc_wildcards = s.rpc_wildcards;
  // A role left empty names no source.
  for (auto* list : {&hosts.image_hosts, &hosts.connect_hosts}) {
    std::erase_if(*list, [](const std::string& host) { return host.empty(); });
  }
  return hosts;
}

std::string release_content_security_policy(const PageHosts& hosts) {
  std::string csp = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
  add_https(csp, hosts.image_hosts);
  csp += "; connect-src 'self'";
  add_https(csp, hosts.connect_hosts);
  add_https(csp, hosts.rpc_wildcards);
  // base-uri and frame-ancestors do not fall back to default-src, so they have to be written out.
  csp += "; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
  return csp;
}

std::string development_content_security_policy(const PageHosts& hosts) {
  std::string csp =
      "default-src 'self'; script-src 'self' 'unsafe-inline' 'unsafe-eval'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data:";
  add_https(csp, hosts.image_hosts);
  csp += "; connect-src 'self'";
  add_https(csp, hosts.connect_hosts);
  // The local page server needs both schemes, as its WebSocket is a source separate from its http
  // address.
  csp += " ws://127.0.0.1:5173 http://127.0.0.1:5173; object-src 'none'";
  return csp;
}

AppConfig build_app_config(const settings::Settings& settings, bool development) {
  AppConfig config;
  config.development = development;
  PageHosts hosts = page_hosts_from(settings);
  config.content_security_policy =
      development ? development_content_security_policy(hosts) : release_content_security_policy(hosts);
  return config;
}

}  // namespace velk::shell
