#include "app/settings/settings.hpp"

#include <cstdlib>

#include "app/net/url.hpp"

namespace velk {

Settings built_in_settings() {
  Settings s;
  s.stack_domain = "uvelk.io";

  s.update_manifest_url = "https://uvelk.io/latest.json";
  s.download_page_url = "https://uvelk.io/#downloads";
  s.update_timeout = std::chrono::seconds(8);

  s.eth_rpc_host = "eth.uvelk.io";
  s.public_eth_rpc_host = "ethereum-rpc.publicnode.com";
  s.public_polygon_rpc_host = "polygon-bor-rpc.publicnode.com";
  s.eth_rpc_primary = "https://" + s.eth_rpc_host;
  s.eth_rpc_timeout = std::chrono::seconds(12);
  s.eth_rpc_backup = "https://" + s.public_eth_rpc_host;
  s.eth_session_url = "https://" + s.eth_rpc_host + "/session-token";

  s.sorvat_lp_intent_url = "https://intake.uvelk.io/v1/lp-intents";
  s.sorvat_bond_intent_url = "https://intake.uvelk.io/v1/bond-intents";
  s.sorvat_withdraw_request_url = "https://intake.uvelk.io/v1/withdraw-requests";
  s.sorvat_rest_host = "sorvat.uvelk.io";
  s.sorvat_rest_base = "https://sorvat.uvelk.io/rest";
  s.sorvat_rpc_base = "https://sorvat.uvelk.io/rpc";

  s.osmosis_rpc = "https://osmosis.uvelk.io";

  s.bridge_origin = "https://bridge.uvelk.io";
  s.bridge_pool_address = "bridge1aaxczy2u6vfgv83gmk9jmcacnee7gdavjshngq";

  s.bridge_chain_rpc = "https://bridge.uvelk.io/rpc";
  s.home_chain_rpc = "https://rpc.uvelk.io";

  s.page_hosts.main_chain = "uvelk.io";
  s.page_hosts.dovek_chain = "dovek.uvelk.io";
  s.page_hosts.bridge_chain = "bridge.uvelk.io";
  s.page_hosts.sorvat_chain = "sorvat.uvelk.io";
  s.page_hosts.token_images = "raw.githubusercontent.com";
  s.page_hosts.price_data = "api.coingecko.com";
  s.page_hosts.mining = "mine.uvelk.io";
  s.page_hosts.rpc_wildcards = {"*.publicnode.com", "*.drpc.org"};
  return s;
}

EndpointOverrides read_endpoint_overrides(const EnvironmentReader& getenv) {
  auto read = [&](const char* name) -> std::optional<std::string> {
    const char* value = getenv ? getenv(name) : std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string_view text(value);
    if (text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos) return std::nullopt;
    return std::string(text);
  };
  EndpointOverrides o;
  o.eth_rpc_primary = read("WALLET_ETH_RPC_PRIMARY");
  o.eth_rpc_backup = read("WALLET_ETH_RPC_BACKUP");
  o.eth_session_url = read("WALLET_ETH_SESSION_URL");
  o.sorvat_lp_intent_url = read("WALLET_SORVAT_LP_INTENT_URL");
  o.sorvat_bond_intent_url = read("WALLET_SORVAT_BOND_INTENT_URL");
  o.sorvat_withdraw_request_url = read("WALLET_SORVAT_WITHDRAW_REQUEST_URL");
  return o;
}

EndpointOverrides read_endpoint_overrides(const Settings& settings) {
  return read_endpoint_overrides(settings.environment);
}

bool is_stack_endpoint(const Settings& settings, std::string_view url) {
  return net::is_stack_endpoint(url, settings.stack_domain);
}

}  // namespace velk
