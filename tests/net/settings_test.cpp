#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/net/url.hpp"
#include "app/settings/settings.hpp"
#include "tests/support/environment.hpp"

namespace velk {
namespace {

// The shipped endpoints are all https hosts of the stack domain, but for the public Ethereum RPC
// host that serves as the backup, and nothing weakens TLS.
TEST(Settings, BuiltInValues) {
  const settings::Settings s = settings::built_in_settings();
  EXPECT_EQ(s.stack_domain, "uvelk.io");
  EXPECT_EQ(s.update_timeout, std::chrono::seconds(8));
  EXPECT_EQ(s.eth_rpc_timeout, std::chrono::seconds(12));
  for (const std::string* url : {&s.update_manifest_url, &s.download_page_url, &s.eth_rpc_primary,
                                 &s.eth_session_url, &s.sorvat_rest_base,
                                 &s.sorvat_rpc_base, &s.osmosis_rpc, &s.bridge_origin, &s.bridge_chain_rpc,
                                 &s.home_chain_rpc}) {
    EXPECT_TRUE(settings::is_stack_endpoint(s, *url)) << *url;
    auto parsed = net::parse_url(*url);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->port) << *url;
  }
  EXPECT_EQ(net::parse_url(s.update_manifest_url)->path, "/latest.json");
  EXPECT_EQ(net::parse_url(s.download_page_url)->path, "/");
  EXPECT_EQ(net::parse_url(s.download_page_url)->fragment, "downloads");
  EXPECT_EQ(net::parse_url(s.eth_session_url)->path, "/session-token");
  EXPECT_EQ(net::parse_url(s.bridge_origin)->path, "/");
  // The Comet RPC endpoints of the three funding chains a deposit made elsewhere is read from.
  for (const std::string* rpc : {&s.bridge_chain_rpc, &s.sorvat_rpc_base, &s.home_chain_rpc})
    EXPECT_EQ(net::parse_url(*rpc)->path, "/rpc") << *rpc;
  // The Ethereum endpoints are built from their host settings; only the maker's RPC host lies
  // under the stack domain.
  EXPECT_EQ(net::parse_url(s.eth_rpc_primary)->host, s.eth_rpc_host);
  EXPECT_EQ(net::parse_url(s.eth_session_url)->host, s.eth_rpc_host);
  auto backup = net::parse_url(s.eth_rpc_backup);
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->scheme, "https");
  EXPECT_EQ(backup->host, s.public_eth_rpc_host);
  EXPECT_FALSE(backup->port);
  EXPECT_EQ(backup->path, "/");
  EXPECT_TRUE(settings::is_stack_endpoint(s, s.eth_rpc_primary));
  EXPECT_FALSE(settings::is_stack_endpoint(s, s.eth_rpc_backup));
  EXPECT_FALSE(settings::is_stack_endpoint(s, "https://" + s.public_polygon_rpc_host));
  EXPECT_TRUE(s.transport.ca_pem.empty());
  EXPECT_TRUE(s.transport.resolve.empty());
  EXPECT_FALSE(s.environment);  // the process environment, read at every use
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string page_chains_source() { return read_text(std::string(VELK_SOURCE_DIR) + "/web/src/chains.ts"); }

// The Cosmos chains the page signs on, as its source writes them: every object literal in a
// TypeScript file under web/src with a quoted "chainId" and a "rest" (a quoted text, or a template
// over text constants of the same file). Chain id -> REST endpoint.
std::map<std::string, std::string> page_signing_chains() {
  std::map<std::string, std::string> out;
  const std::regex quoted_id(R"(chainId: '([^']*)')");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(VELK_SOURCE_DIR) + "/web/src")) {
    if (!entry.is_regular_file() || entry.path().extension() != ".ts") continue;
    const std::string text = read_text(entry.path());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), quoted_id); it != std::sregex_iterator(); ++it) {
      // The enclosing object: back to its unmatched "{", on to the matching "}".
      const auto at = static_cast<std::size_t>(it->position());
      std::size_t begin = std::string::npos;
      for (std::size_t i = at, depth = 0; i-- > 0;) {
        if (text[i] == '}') ++depth;
        if (text[i] == '{' && depth-- == 0) {
          begin = i;
          break;
        }
      }
      if (begin == std::string::npos) continue;
      std::size_t end = begin;
      for (std::size_t depth = 0; end < text.size(); ++end) {
        if (text[end] == '{') ++depth;
        if (text[end] == '}' && --depth == 0) break;
      }
      const std::string object = text.substr(begin, end - begin + 1);
      std::smatch rest;
      if (!std::regex_search(object, rest, std::regex(R"(\brest: (?:'([^']*)'|`([^`]*)`))"))) continue;
      std::string url = rest[1].matched ? rest[1].str() : rest[2].str();
      std::smatch name;
      while (std::regex_search(url, name, std::regex(R"(\$\{(\w+)\})"))) {
        std::smatch value;
        const bool found = std::regex_search(text, value, std::regex("const " + name[1].str() + " = '([^']*)'"));
        EXPECT_TRUE(found) << name[1].str() << " in " << entry.path();
        if (!found) break;
        url.replace(static_cast<std::size_t>(name.position()), static_cast<std::size_t>(name.length()), value[1].str());
      }
      const auto [placed, fresh] = out.emplace((*it)[1].str(), url);
      EXPECT_TRUE(fresh || placed->second == url) << "two REST endpoints of " << placed->first;
    }
  }
  return out;
}

// The funding chains' REST endpoints and deposit accounts an operation deposit is checked against;
// the page signs home-chain requests with the very endpoint the wallet compares with.
TEST(Settings, FundingChainEndpointsAndDepositAccounts) {
  const settings::Settings s = settings::built_in_settings();
  const std::pair<const std::string*, const char*> rests[] = {
      {&s.sorvat_rest_base, "/rest"}, {&s.bridge_chain_rest, "/rest"}, {&s.home_chain_rest, "/api"}};
  for (const auto& [url, path] : rests) {
    EXPECT_TRUE(settings::is_stack_endpoint(s, *url)) << *url;
    auto parsed = net::parse_url(*url);
    ASSERT_TRUE(parsed) << *url;
    EXPECT_EQ(parsed->scheme, "https");
    EXPECT_EQ(parsed->path, path);
  }
  const std::pair<const std::string*, std::pair<const char*, std::size_t>> accounts[] = {
      {&s.deposit_accounts.sorvat, {"sorvat1", 45}},
      {&s.deposit_accounts.bridge, {"bridge1", 45}},
      {&s.deposit_accounts.home, {"velk1", 43}}};
  for (const auto& [account, form] : accounts) {
    EXPECT_TRUE(account->starts_with(form.first)) << *account;
    EXPECT_EQ(account->size(), form.second) << *account;
  }

  EXPECT_NE(page_chains_source().find("rest: '" + s.home_chain_rest + "',"), std::string::npos);
}

// The page votes on Akash and Axelar through endpoints of its own choosing: each on a page host the
// settings name (so the page's policy lets it connect) and on the maker's domain (so the wallet
// simulates and broadcasts through it).
TEST(Settings, PageGovernanceEndpointsAreNamedPageHosts) {
  const settings::Settings s = settings::built_in_settings();
  const std::string page = page_chains_source();
  const std::pair<const std::string*, const char*> hosts[] = {{&s.page_hosts.akash_chain, "akash.uvelk.io"},
                                                              {&s.page_hosts.axelar_chain, "axelar.uvelk.io"}};
  for (const auto& [host, expected] : hosts) {
    EXPECT_EQ(*host, expected);
    const std::string rest = "https://" + *host + "/rest";
    EXPECT_TRUE(settings::is_stack_endpoint(s, rest)) << rest;
    EXPECT_NE(page.find("rest: '" + rest + "',"), std::string::npos) << rest;
  }
}

// Every Cosmos chain the page signs on has its endpoints in the settings, its REST endpoint the very
// one the page signs with, so that a saved transaction whose stored endpoint no longer answers can
// be asked about there. A chain added to the page without a row in the settings fails here.
TEST(Settings, EveryChainThePageSignsOnHasItsEndpoints) {
  const settings::Settings s = settings::built_in_settings();
  const std::map<std::string, std::string> page = page_signing_chains();
  for (const char* known : {"velk", "sorvat-1", "bridge-1", "akashnet-2", "axelar-dojo-1"})
    EXPECT_EQ(page.count(known), 1u) << known;
  for (const auto& [chain_id, rest] : page) {
    auto chain = settings::built_in_cosmos_endpoints(s, chain_id);
    ASSERT_TRUE(chain) << chain_id << " has no endpoints in the settings";
    EXPECT_EQ(chain->chain_id, chain_id);
    EXPECT_EQ(chain->rest, rest) << chain_id;
  }
  // The page signs Osmosis joins on Sorvat through Sorvat's Comet endpoint.
  EXPECT_NE(read_text(std::string(VELK_SOURCE_DIR) + "/web/src/intents.ts")
                .find("export const STAKING_RPC = '" + s.sorvat_rpc_base + "';"),
            std::string::npos);

  // Each row: a chain id of its own, at least one endpoint, each an https endpoint of the stack
  // without a port.
  std::set<std::string> ids;
  for (const settings::CosmosChainEndpoints& chain : settings::cosmos_chain_endpoints(s)) {
    EXPECT_TRUE(ids.insert(chain.chain_id).second) << chain.chain_id;
    EXPECT_FALSE(chain.comet.empty() && chain.rest.empty()) << chain.chain_id;
    for (const std::string* url : {&chain.comet, &chain.rest}) {
      if (url->empty()) continue;
      EXPECT_TRUE(settings::is_stack_endpoint(s, *url)) << *url;
      auto parsed = net::parse_url(*url);
      ASSERT_TRUE(parsed) << *url;
      EXPECT_EQ(parsed->scheme, "https");
      EXPECT_FALSE(parsed->port) << *url;
    }
  }
  EXPECT_FALSE(settings::built_in_cosmos_endpoints(s, "cosmoshub-4"));
  EXPECT_FALSE(settings::built_in_cosmos_endpoints(s, "VELK"));
}

TEST(Settings, EnvironmentOverridesSetAndNotEmpty) {
  std::map<std::string, std::string> env = {
      {"WALLET_ETH_RPC_PRIMARY", "https://a.example/"},
      {"WALLET_ETH_RPC_BACKUP", ""},
      {"WALLET_ETH_SESSION_URL", "not checked here"},
  };
  auto o = settings::read_endpoint_overrides(test_environment::reader_of(env));
  EXPECT_EQ(o.eth_rpc_primary, "https://a.example/");
  EXPECT_FALSE(o.eth_rpc_backup);
  EXPECT_EQ(o.eth_session_url, "not checked here");
}

// A value of white space alone counts as unset; any other value is passed on as it stands.
TEST(Settings, WhiteSpaceAloneIsUnset) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {" ", std::nullopt},
      {"\t\r\n\v\f ", std::nullopt},
      {" https://a.example/ ", " https://a.example/ "},
      {"x", "x"},
  };
  for (const auto& [value, expected] : cases) {
    auto o = settings::read_endpoint_overrides([&](const char* name) -> const char* {
      return std::string_view(name) == "WALLET_ETH_SESSION_URL" ? value : nullptr;
    });
    EXPECT_EQ(o.eth_session_url, expected) << "value: \"" << value << "\"";
  }
}

// The variables are read through the settings' reader each time, not once at start-up.
TEST(Settings, EndpointVariablesAreReadAtEveryUse) {
  std::map<std::string, std::string> env;
  settings::Settings settings = settings::built_in_settings();
  settings.environment = test_environment::reader_of(env);
  EXPECT_FALSE(settings::read_endpoint_overrides(settings).eth_rpc_primary);

  env["WALLET_ETH_RPC_PRIMARY"] = "https://primary.example/";
  env["WALLET_ETH_RPC_BACKUP"] = "https://backup.example/";
  auto set = settings::read_endpoint_overrides(settings);
  EXPECT_EQ(set.eth_rpc_primary, "https://primary.example/");
  EXPECT_EQ(set.eth_rpc_backup, "https://backup.example/");

  env["WALLET_ETH_RPC_PRIMARY"] = "https://other.example/";
  env["WALLET_ETH_RPC_BACKUP"] = "   ";
  auto changed = settings::read_endpoint_overrides(settings);
  EXPECT_EQ(changed.eth_rpc_primary, "https://other.example/");
  EXPECT_FALSE(changed.eth_rpc_backup);

  env.clear();
  EXPECT_FALSE(settings::read_endpoint_overrides(settings).eth_rpc_primary);
}

}  // namespace
}  // namespace velk
