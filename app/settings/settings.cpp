/*
 * Fills a Settings with the shipped hosts, endpoints and accounts, and answers lookups on whatever
 * Settings a caller holds. Endpoint rows are built from the current fields at each call, so
 * changed fields show up in them. Environment overrides are read anew at each call and returned
 * apart from the Settings, which stays as it was.
 */
#include "app/settings/settings.hpp"

#include <cstdlib>
#include <utility>

#include "app/net/url.hpp"
#include "vault/swap_journal/swap_constants.hpp"

namespace velk::settings {

// Several URLs are joined from fields assigned further up, so the order of the assignments
// matters. They are plain copies: changing a host in the returned Settings leaves the URLs made
// from it unchanged.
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

  s.sorvat_rest_host = "sorvat.uvelk.io";
  s.sorvat_rest_base = "https://sorvat.uvelk.io/rest";
  s.sorvat_rpc_base = "https://sorvat.uvelk.io/rpc";

  s.osmosis_rpc = "https://osmosis.uvelk.io";
  s.lp_delivery_sender = "osmo1znev9jdf3jz2jfum5aue5m9u6pkwatvuswpxep";

  s.bond_validators.celestia = "celestiavaloper1ssfcx86gj4qpfha4x3z2k37dwktpz32afkgwsm";
  s.bond_validators.osmosis = "osmovaloper13h0f8u6supv0mwds8npvf8jjyg8g2a4lud6n8c";
  s.bond_validators.akash = "akashvaloper1xpw0mf2edts5j0gl29aw75w7gk92ug338tzp2r";
  s.bond_validators.cosmoshub = "cosmosvaloper1mml6vlc7etzxddqd2k0yaw4360muvdvlc2nj82";
  s.bond_validators.axelar = "axelarvaloper1cuwt7sv58z8xepw7esru2tt3yvz504lsyaghqv";
  s.bond_validators.lava = "lava@valoper1s7a4mt8a892knc4pmqfdquwh3ywyw73jxj5vvy";
  s.lava_bond_provider = "lava@16t2fmjmv5e33xpa922yqhvw88lgvh4ty7ta5n5";

  s.bridge_origin = std::string(swap_journal::swap::kBridgeOrigin);
  s.bridge_pool_address = "bridge1aaxczy2u6vfgv83gmk9jmcacnee7gdavjshngq";

  s.bridge_chain_rpc = "https://bridge.uvelk.io/rpc";
  s.home_chain_rpc = "https://rpc.uvelk.io/rpc";
  // Needs bridge_origin from above, or the endpoint would be just "/rest".
  s.bridge_chain_rest = s.bridge_origin + "/rest";
  s.home_chain_rest = "https://uvelk.io/api";

  s.deposit_accounts.sorvat = "sorvat1rpt4mfxh46jy3ytuygfjr8phk9jtqhsv29t3nr";
  s.deposit_accounts.bridge = "bridge17suf2mcq50e8rd6dxn29se5246jxyjsk544s5a";
  s.deposit_accounts.home = "velk18kjpykemc4q3eqmtvgjttwvs0v8ctamv9xphqr";

  s.page_hosts.main_chain = "uvelk.io";
  s.page_hosts.dovek_chain = "dovek.uvelk.io";
  s.page_hosts.bridge_chain = "bridge.uvelk.io";
  s.page_hosts.sorvat_chain = "sorvat.uvelk.io";
  s.page_hosts.akash_chain = "akash.uvelk.io";
  s.page_hosts.axelar_chain = "axelar.uvelk.io";
  s.page_hosts.token_images = "raw.githubusercontent.com";
  s.page_hosts.price_data = "api.coingecko.com";
  s.page_hosts.mining = "mine.uvelk.io";
  s.page_hosts.rpc_wildcards = {"*.publicnode.com", "*.drpc.org"};

  s.akash_chain_rest = "https://" + s.page_hosts.akash_chain + "/rest";
  s.axelar_chain_rest = "https://" + s.page_hosts.axelar_chain + "/rest";
  return s;
}

const char* read_environment(const Settings& settings, const char* name) {
  // Calling an empty std::function throws, hence the test before the call.
  return settings.environment ? settings.environment(name) : std::getenv(name);
}

std::vector<CosmosChainEndpoints> cosmos_chain_endpoints(const Settings& settings) {
  return {
      {std::string(kHomeChainId), settings.home_chain_rpc, settings.home_chain_rest},
      {std::string(kBridgeChainId), settings.bridge_chain_rpc, settings.bridge_chain_rest},
      {std::string(kSorvatChainId), settings.sorvat_rpc_base, settings.sorvat_rest_base},
      {std::string(kOsmosisChainId), settings.osmosis_rpc, ""},
      {std::string(kAkashChainId), "", settings.akash_chain_rest},
      {std::string(kAxelarChainId), "", settings.axelar_chain_rest},
  };
}

std::optional<CosmosChainEndpoints> built_in_cosmos_endpoints(const Settings& settings, std::string_view chain_id) {
  // The loop keeps the temporary vector alive until it ends, so the matching row can be moved out
  // instead of copied.
  for (CosmosChainEndpoints& chain : cosmos_chain_endpoints(settings))
    if (chain.chain_id == chain_id) return std::move(chain);
  return std::nullopt;
}

EndpointOverrides read_endpoint_overrides(const EnvironmentReader& getenv) {
  auto read = [&](const char* name) -> std::optional<std::string> {
    const char* value = getenv ? getenv(name) : std::getenv(name);
    // A null pointer must leave here, since building a string_view from it is undefined behaviour.
    if (value == nullptr) return std::nullopt;
    std::string_view text(value);
    if (text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos) return std::nullopt;
    // Copies the text, because the buffer getenv points to may change with later changes to the
    // environment.
    return std::string(text);
  };
  EndpointOverrides o;
  o.eth_rpc_primary = read("WALLET_ETH_RPC_PRIMARY");
  o.eth_rpc_backup = read("WALLET_ETH_RPC_BACKUP");
  o.eth_session_url = read("WALLET_ETH_SESSION_URL");
  return o;
}

EndpointOverrides read_endpoint_overrides(const Settings& settings) {
  // An empty environment is passed on as it is; the overload above then falls back to std::getenv.
  return read_endpoint_overrides(settings.environment);
}

bool is_stack_endpoint(const Settings& settings, std::string_view url) {
  return net::is_stack_endpoint(url, settings.stack_domain);
}

}  // namespace velk::settings
