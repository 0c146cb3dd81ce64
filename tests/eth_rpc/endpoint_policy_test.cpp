#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/eth_rpc/endpoint_policy.hpp"
#include "app/eth_rpc/texts.hpp"
#include "tests/support/url_fixture.hpp"
#include "tests/support/environment.hpp"

namespace velk::eth_rpc {
namespace {

using Role = EthEndpointRole;

constexpr const char* kOk = "";
constexpr const char* kMalformed = text::kMalformedEndpoint;
constexpr const char* kCredentials = text::kEndpointCredentials;
constexpr const char* kNoHost = text::kEndpointNoHost;
constexpr const char* kNotApproved = text::kEndpointNotApproved;

struct PolicyCase {
  const char* input;
  Role role;
  const char* expected;  // kOk, or the refusal text
};

// With the shipped host names: eth.uvelk.io (the maker's RPC host), uvelk.io (the maker's domain),
// ethereum-rpc.publicnode.com (public Ethereum), polygon-bor-rpc.publicnode.com (public Polygon).
const PolicyCase kPolicyCases[] = {
    // The maker's RPC host as the primary: root and secure only.
    {"https://eth.uvelk.io", Role::Primary, kOk},
    {"https://eth.uvelk.io/", Role::Primary, kOk},
    {"https://eth.uvelk.io:443/", Role::Primary, kOk},
    {"https://ETH.UVELK.IO/", Role::Primary, kOk},
    {"https://eth.uvelk.io/./", Role::Primary, kOk},
    {"https://eth.uvelk.io/a/../", Role::Primary, kOk},
    {"https://eth.uvelk.io/%2e/", Role::Primary, kOk},
    {"https://eth.uvelk.io:8443/", Role::Primary, kNotApproved},
    {"https://eth.uvelk.io/rpc", Role::Primary, kNotApproved},
    {"https://eth.uvelk.io/?x=1", Role::Primary, kNotApproved},
    {"https://eth.uvelk.io/?", Role::Primary, kNotApproved},
    {"https://eth.uvelk.io/%41", Role::Primary, kNotApproved},
    {"http://eth.uvelk.io/", Role::Primary, kNotApproved},
    {"https://eth.uvelk.io/session-token", Role::Primary, kNotApproved},
    {"https://ethereum-rpc.publicnode.com/", Role::Primary, kNotApproved},
    // The token service: its exact path.
    {"https://eth.uvelk.io/session-token", Role::SessionToken, kOk},
    {"https://eth.uvelk.io/x/../session-token", Role::SessionToken, kOk},
    {"https://eth.uvelk.io/session-token/", Role::SessionToken, kNotApproved},
    {"https://eth.uvelk.io/session-token?x", Role::SessionToken, kNotApproved},
    {"https://eth.uvelk.io/", Role::SessionToken, kNotApproved},
    // Backup and Override: the public Ethereum host is the backup only, the public Polygon host an
    // override only; any host of the maker's domain is an override.
    {"https://ethereum-rpc.publicnode.com/", Role::Backup, kOk},
    {"https://ethereum-rpc.publicnode.com/", Role::Override, kNotApproved},
    {"https://polygon-bor-rpc.publicnode.com/", Role::Override, kOk},
    {"https://polygon-bor-rpc.publicnode.com/", Role::Backup, kNotApproved},
    {"https://eth.uvelk.io/", Role::Backup, kNotApproved},
    {"https://eth.uvelk.io/", Role::Override, kOk},
    {"https://rpc.uvelk.io/", Role::Override, kOk},
    {"https://a.b.uvelk.io/", Role::Override, kOk},
    // Every label of a subdomain is named, as for the Cosmos endpoints.
    {"https://.uvelk.io/", Role::Override, kNotApproved},
    {"https://a..uvelk.io/", Role::Override, kNotApproved},
    {"https://.a.uvelk.io/", Role::Override, kNotApproved},
    {"https://a..b.uvelk.io/", Role::Override, kNotApproved},
    {"https://uvelk.io/", Role::Override, kOk},
    {"https://eviluvelk.io/", Role::Override, kNotApproved},
    {"https://eth-uvelk.io/", Role::Override, kNotApproved},
    {"https://uvelk.io.evil.com/", Role::Override, kNotApproved},
    {"https://rpc.uvelk.io:8443/", Role::Override, kNotApproved},
    {"https://rpc.uvelk.io/rpc", Role::Override, kNotApproved},
    {"https://rpc.uvelk.io/", Role::Primary, kNotApproved},
    // Characters and escapes: checked on the text as it arrives.
    {" https://eth.uvelk.io/", Role::Primary, kMalformed},
    {"https://eth.uvelk.io/ ", Role::Primary, kMalformed},
    {"https://eth.\tuvelk.io/", Role::Primary, kMalformed},
    {"https://eth.uvelk.io/\u00a0", Role::Primary, kMalformed},
    {"https://eth.uvelk.io/\u3000", Role::Primary, kMalformed},
    {"https://eth.uvelk.io/\u0085", Role::Primary, kMalformed},
    {"https://eth.uvelk.io/\u007f", Role::Primary, kMalformed},
    {"https://eth.uvelk.io/%zz", Role::Primary, kMalformed},
    {"https://eth.uvelk.io/%4", Role::Primary, kMalformed},
    {"https://eth.uvelk.io/x%", Role::Primary, kMalformed},
    {"eth.uvelk.io", Role::Primary, kMalformed},
    {"https://", Role::Primary, kMalformed},
    // Credentials and fragments, an "@" anywhere.
    {"https://user@eth.uvelk.io/", Role::Primary, kCredentials},
    {"https://:pass@eth.uvelk.io/", Role::Primary, kCredentials},
    {"https://eth.uvelk.io/a@b", Role::Primary, kCredentials},
    {"https://eth.uvelk.io/?a@b", Role::Override, kCredentials},
    {"https://eth.uvelk.io/#", Role::Primary, kCredentials},
    {"https://eth.uvelk.io/#x", Role::Override, kCredentials},
    // Schemes without a host.
    {"unix:/run/eth.sock", Role::Primary, kNoHost},
    {"file:///tmp/eth.sock", Role::Backup, kNoHost},
    // Plain http to the loopback host with the port written out, for every role but Override.
    {"http://localhost:8545", Role::Primary, kOk},
    {"http://localhost:8545", Role::Backup, kOk},
    {"http://localhost:8545", Role::SessionToken, kOk},
    {"http://localhost:8545", Role::Override, kNotApproved},
    {"http://localhost:8545/any/path?q=1", Role::Primary, kOk},
    {"http://127.0.0.1:80", Role::Primary, kOk},
    {"http://127.0.0.1:80/", Role::Backup, kOk},
    {"http://127.0.0.1:80?x", Role::SessionToken, kOk},
    {"http://127.0.0.1:8080", Role::Primary, kOk},
    {"HTTP://LOCALHOST:80/", Role::Primary, kOk},
    {"http://localhost", Role::Primary, kNotApproved},
    {"http://localhost/", Role::Primary, kNotApproved},
    {"http://localhost:0/", Role::Primary, kNotApproved},
    {"http://localhost:080/", Role::Primary, kNotApproved},
    {"http://localhost:80x/", Role::Primary, kMalformed},
    {"http://127.1:80/", Role::Primary, kNotApproved},
    {"http://127.1:8545/", Role::Primary, kOk},
    {"https://localhost:8545/", Role::Primary, kNotApproved},
    {"http://[::1]:8545/", Role::Primary, kNotApproved},
    {"http://localhost.:8545/", Role::Primary, kNotApproved},
    {"http://example.com:8545/", Role::Backup, kNotApproved},
};

TEST(EthEndpointPolicy, RoleTable) {
  const settings::Settings settings = settings::built_in_settings();
  for (const PolicyCase& c : kPolicyCases) {
    SCOPED_TRACE(std::string("input: \"") + c.input + "\" role " + std::to_string(static_cast<int>(c.role)));
    auto result = check_eth_endpoint(settings, c.input, c.role);
    if (std::string(c.expected).empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_TRUE(*result == *net::parse_url(c.input)) << "the accepted URL is the input's parsed form";
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.expected);
    }
  }
}

// The URL attributes the policy reads, as Node's WHATWG parser reads the same inputs (frozen in
// tests/crosscheck/url/eth_endpoint_cases.json by make_eth_endpoint_fixture.mjs).
TEST(EthEndpointPolicy, UrlReadingMatchesNode) {
  const auto frozen = test_urls::expect_url_reading_matches_node("eth_endpoint_cases.json");
  for (const PolicyCase& c : kPolicyCases) EXPECT_TRUE(frozen.count(c.input)) << "not in the fixture: " << c.input;
}

TEST(EthEndpointPolicy, TokenGoesOnlyToTheMakersRoot) {
  const settings::Settings settings = settings::built_in_settings();
  const std::pair<const char*, bool> cases[] = {
      {"https://eth.uvelk.io", true},
      {"https://eth.uvelk.io:443/", true},
      {"https://eth.uvelk.io/session-token", false},
      {"https://eth.uvelk.io/?", false},
      {"https://eth.uvelk.io:8443/", false},
      {"http://eth.uvelk.io/", false},
      {"https://rpc.uvelk.io/", false},
      {"http://127.0.0.1:8545/", false},  // a loopback primary gets no token
  };
  for (const auto& [input, primary] : cases) EXPECT_EQ(is_primary_eth_rpc(settings, *net::parse_url(input)), primary) << input;
}

class EthEndpointEnvironment : public ::testing::Test {
 protected:
  EthEndpointEnvironment() {
    settings_ = settings::built_in_settings();
    settings_.environment = test_environment::reader_of(env_);
  }
  Result<net::ParsedUrl> primary() {
    return eth_endpoint_from_env(settings_, kPrimaryVariable, settings_.eth_rpc_primary, Role::Primary);
  }

  std::map<std::string, std::string> env_;
  settings::Settings settings_;
};

// A value that is unset, empty, white space alone (Unicode's), or not UTF-8 leaves the built-in
// URL; any other value goes to the policy as it stands, untrimmed.
TEST_F(EthEndpointEnvironment, BlankValuesAreUnsetOthersAreCheckedUntrimmed) {
  struct Case {
    std::optional<std::string> value;
    std::string expected;  // the accepted host, or the refusal text
  };
  const Case cases[] = {
      {std::nullopt, "eth.uvelk.io"},
      {"", "eth.uvelk.io"},
      {"   ", "eth.uvelk.io"},
      {"\t\n\u3000\u00a0", "eth.uvelk.io"},
      {"\xff\xfe", "eth.uvelk.io"},
      {"http://127.0.0.1:8545", "127.0.0.1"},
      {"http://127.0.0.1:8545 ", kMalformed},
      {" http://127.0.0.1:8545", kMalformed},
      {"http://127.0.0.1:8545\u3000", kMalformed},
      {"https://rpc.uvelk.io/", kNotApproved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.value));
    env_.clear();
    if (c.value) env_[kPrimaryVariable] = *c.value;
    auto url = primary();
    EXPECT_EQ(url ? url->host : url.error(), c.expected);
  }
}

// Nothing is cached: each use reads the variable again.
TEST_F(EthEndpointEnvironment, ReadAtEveryUse) {
  EXPECT_EQ(primary()->host, "eth.uvelk.io");
  env_[kPrimaryVariable] = "http://localhost:8545/";
  EXPECT_EQ(primary()->host, "localhost");
  env_[kPrimaryVariable] = "http://localhost:8546/";
  EXPECT_EQ(primary()->port, 8546);
  env_.erase(kPrimaryVariable);
  EXPECT_EQ(primary()->host, "eth.uvelk.io");
}

}  // namespace
}  // namespace velk::eth_rpc
