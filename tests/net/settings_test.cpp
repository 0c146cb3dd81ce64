#include <gtest/gtest.h>

#include <fstream>
#include <map>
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
  const Settings s = built_in_settings();
  EXPECT_EQ(s.stack_domain, "uvelk.io");
  EXPECT_EQ(s.update_timeout, std::chrono::seconds(8));
  EXPECT_EQ(s.eth_rpc_timeout, std::chrono::seconds(12));
  for (const std::string* url : {&s.update_manifest_url, &s.download_page_url, &s.eth_rpc_primary,
                                 &s.eth_session_url, &s.sorvat_rest_base,
                                 &s.sorvat_rpc_base, &s.osmosis_rpc, &s.bridge_origin, &s.bridge_chain_rpc,
                                 &s.home_chain_rpc}) {
    EXPECT_TRUE(is_stack_endpoint(s, *url)) << *url;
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
  EXPECT_TRUE(is_stack_endpoint(s, s.eth_rpc_primary));
  EXPECT_FALSE(is_stack_endpoint(s, s.eth_rpc_backup));
  EXPECT_FALSE(is_stack_endpoint(s, "https://" + s.public_polygon_rpc_host));
  EXPECT_TRUE(s.transport.ca_pem.empty());
  EXPECT_TRUE(s.transport.resolve.empty());
  EXPECT_FALSE(s.environment);  // the process environment, read at every use
}

std::string page_chains_source() {
  std::ifstream page(std::string(VELK_SOURCE_DIR) + "/web/src/chains.ts");
  std::stringstream text;
  text << page.rdbuf();
  return text.str();
}

// The funding chains' REST endpoints and deposit accounts an operation deposit is checked against;
// the page signs home-chain requests with the very endpoint the wallet compares with.
TEST(Settings, FundingChainEndpointsAndDepositAccounts) {
  const Settings s = built_in_settings();
  const std::pair<const std::string*, const char*> rests[] = {
      {&s.sorvat_rest_base, "/rest"}, {&s.bridge_chain_rest, "/rest"}, {&s.home_chain_rest, "/api"}};
  for (const auto& [url, path] : rests) {
    EXPECT_TRUE(is_stack_endpoint(s, *url)) << *url;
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
  const Settings s = built_in_settings();
  const std::string page = page_chains_source();
  const std::pair<const std::string*, const char*> hosts[] = {{&s.page_hosts.akash_chain, "akash.uvelk.io"},
                                                              {&s.page_hosts.axelar_chain, "axelar.uvelk.io"}};
  for (const auto& [host, expected] : hosts) {
    EXPECT_EQ(*host, expected);
    const std::string rest = "https://" + *host + "/rest";
    EXPECT_TRUE(is_stack_endpoint(s, rest)) << rest;
    EXPECT_NE(page.find("rest: '" + rest + "',"), std::string::npos) << rest;
  }
}

TEST(Settings, EnvironmentOverridesSetAndNotEmpty) {
  std::map<std::string, std::string> env = {
      {"WALLET_ETH_RPC_PRIMARY", "https://a.example/"},
      {"WALLET_ETH_RPC_BACKUP", ""},
      {"WALLET_ETH_SESSION_URL", "not checked here"},
  };
  auto o = read_endpoint_overrides(test_environment::reader_of(env));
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
    auto o = read_endpoint_overrides([&](const char* name) -> const char* {
      return std::string_view(name) == "WALLET_ETH_SESSION_URL" ? value : nullptr;
    });
    EXPECT_EQ(o.eth_session_url, expected) << "value: \"" << value << "\"";
  }
}

// The variables are read through the settings' reader each time, not once at start-up.
TEST(Settings, EndpointVariablesAreReadAtEveryUse) {
  std::map<std::string, std::string> env;
  Settings settings = built_in_settings();
  settings.environment = test_environment::reader_of(env);
  EXPECT_FALSE(read_endpoint_overrides(settings).eth_rpc_primary);

  env["WALLET_ETH_RPC_PRIMARY"] = "https://primary.example/";
  env["WALLET_ETH_RPC_BACKUP"] = "https://backup.example/";
  auto set = read_endpoint_overrides(settings);
  EXPECT_EQ(set.eth_rpc_primary, "https://primary.example/");
  EXPECT_EQ(set.eth_rpc_backup, "https://backup.example/");

  env["WALLET_ETH_RPC_PRIMARY"] = "https://other.example/";
  env["WALLET_ETH_RPC_BACKUP"] = "   ";
  auto changed = read_endpoint_overrides(settings);
  EXPECT_EQ(changed.eth_rpc_primary, "https://other.example/");
  EXPECT_FALSE(changed.eth_rpc_backup);

  env.clear();
  EXPECT_FALSE(read_endpoint_overrides(settings).eth_rpc_primary);
}

}  // namespace
}  // namespace velk
