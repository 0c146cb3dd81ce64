#include "platform/shell/assets/app_config.hpp"

namespace velk::shell {

namespace {

constexpr const char* kRawFilesHost = "raw.githubusercontent.com";
constexpr const char* kPriceApiHost = "api.coingecko.com";
constexpr const char* kRpcWildcards[] = {"*.publicnode.com", "*.drpc.org"};

void add_https(std::string& out, const std::vector<std::string>& hosts) {
  for (const auto& host : hosts) out += " https://" + host;
}

}  // namespace

PageHosts page_hosts_from(const Settings& settings) {
  PageHosts hosts;
  hosts.image_hosts.push_back(kRawFilesHost);
  // The first two of the maker's page hosts are the main chain and the dovek chain.
  for (std::size_t i = 0; i < settings.page_connect_hosts.size() && i < 2; ++i) {
    hosts.image_hosts.push_back(settings.page_connect_hosts[i]);
  }
  hosts.connect_hosts = settings.page_connect_hosts;
  hosts.connect_hosts.push_back(kPriceApiHost);
  if (!settings.stack_domain.empty()) hosts.connect_hosts.push_back("mine." + settings.stack_domain);
  for (const char* w : kRpcWildcards) hosts.rpc_wildcards.push_back(w);
  return hosts;
}

std::string release_content_security_policy(const PageHosts& hosts) {
  std::string csp = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";
  add_https(csp, hosts.image_hosts);
  csp += "; connect-src 'self'";
  add_https(csp, hosts.connect_hosts);
  add_https(csp, hosts.rpc_wildcards);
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
  csp += " ws://127.0.0.1:5173 http://127.0.0.1:5173; object-src 'none'";
  return csp;
}

AppConfig build_app_config(const Settings& settings, bool development) {
  AppConfig config;
  config.development = development;
  PageHosts hosts = page_hosts_from(settings);
  config.content_security_policy =
      development ? development_content_security_policy(hosts) : release_content_security_policy(hosts);
  return config;
}

}  // namespace velk::shell
