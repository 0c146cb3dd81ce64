// The window settings and the page's content security policy.

#include <string>

#include <gtest/gtest.h>

#include "platform/shell/assets/app_config.hpp"

namespace velk::shell {
namespace {

// Builds the window settings and the policy text from settings, then checks the policy one
// directive at a time. Each policy test hands the text to this helper, which returns what stands
// between a directive's name and the next semicolon, or "<missing>", so an absent directive never
// compares equal to an empty one. The release test uses made-up hosts to pin exact lists, and the
// development test compares its policy with a release policy made from the same settings.
std::string directive(const std::string& csp, const std::string& name) {
  std::size_t at = csp.find(name + " ");
  // The name must open the text or follow "; ", so a hit inside a longer word does not count. In
  // "default-src 'self'; img-src data:" the name img-src is found at 20, and characters 18 and 19
  // are the separator.
  if (at == std::string::npos || (at != 0 && csp.compare(at - 2, 2, "; ") != 0)) return "<missing>";
  std::size_t end = csp.find(';', at);
  return csp.substr(at + name.size() + 1, end == std::string::npos ? std::string::npos : end - at - name.size() - 1);
}

TEST(AppConfig, WindowIsTheOneMainWindow) {
  AppConfig config = build_app_config(settings::built_in_settings(), false);
  EXPECT_EQ(config.window.label, "main");
  EXPECT_EQ(config.window.title, "VELK Wallet");
  EXPECT_EQ(config.window.width, 420);
  EXPECT_EQ(config.window.height, 760);
  EXPECT_FALSE(config.development);
}

TEST(AppConfig, ReleasePolicy) {
  settings::Settings settings = settings::built_in_settings();
  settings.page_hosts = {"main.example",  "dovek.example",  "bridge.example", "sorvat.example",
                         "akash.example", "axelar.example", "images.example", "prices.example",
                         "mine.example",  {"*.rpc-a.example", "*.rpc-b.example"}};
  settings.osmosis_rpc = "https://osmosis.example:8443";
  std::string csp = build_app_config(settings, false).content_security_policy;
  EXPECT_EQ(directive(csp, "default-src"), "'self'");
  EXPECT_EQ(directive(csp, "script-src"), "'self'");
  EXPECT_EQ(directive(csp, "style-src"), "'self' 'unsafe-inline'");
  EXPECT_EQ(directive(csp, "img-src"),
            "'self' data: https://images.example https://main.example https://dovek.example");
  // The comparison is exact, so order counts too: the Osmosis endpoint keeps its scheme and port
  // and comes before the wildcard hosts, and the images host is absent.
  EXPECT_EQ(directive(csp, "connect-src"),
            "'self' https://main.example https://dovek.example https://bridge.example https://sorvat.example "
            "https://akash.example https://axelar.example https://prices.example https://mine.example "
            "https://osmosis.example:8443 https://*.rpc-a.example https://*.rpc-b.example");
  EXPECT_EQ(directive(csp, "object-src"), "'none'");
  EXPECT_EQ(directive(csp, "base-uri"), "'none'");
  EXPECT_EQ(directive(csp, "frame-ancestors"), "'none'");
  EXPECT_EQ(csp.find("127.0.0.1"), std::string::npos);
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
}

// The built-in hosts: the page reaches the maker's governance endpoints for Akash and Axelar, each
// by its own name, and the maker's Osmosis endpoint that the wallet re-quotes a pool join on.
TEST(AppConfig, ReleasePolicyNamesTheGovernanceHostsAndTheOsmosisEndpoint) {
  std::string connect = directive(build_app_config(settings::built_in_settings(), false).content_security_policy, "connect-src");
  for (const char* host : {" https://akash.uvelk.io ", " https://axelar.uvelk.io ", " https://osmosis.uvelk.io "}) {
    // The spaces around each host force a whole-entry match, so the same name with a port added
    // would not pass. The space appended to the list lets its last entry match as well.
    EXPECT_NE((connect + " ").find(host), std::string::npos) << connect;
  }
  EXPECT_EQ(connect.find("*.uvelk.io"), std::string::npos);
}

TEST(AppConfig, DevelopmentPolicyDiffersInThreeWays) {
  settings::Settings settings = settings::built_in_settings();
  PageHosts hosts = page_hosts_from(settings);
  std::string release = release_content_security_policy(hosts);
  AppConfig dev = build_app_config(settings, true);
  EXPECT_TRUE(dev.development);
  const std::string& csp = dev.content_security_policy;
  EXPECT_EQ(directive(csp, "script-src"), "'self' 'unsafe-inline' 'unsafe-eval'");
  std::string connect = directive(csp, "connect-src");
  EXPECT_NE(connect.find("ws://127.0.0.1:5173 http://127.0.0.1:5173"), std::string::npos);
  EXPECT_EQ(connect.find("publicnode"), std::string::npos);
  // Browsers do not fall back to default-src for base-uri or frame-ancestors, so leaving them out
  // lifts those limits in development.
  EXPECT_EQ(directive(csp, "base-uri"), "<missing>");
  EXPECT_EQ(directive(csp, "frame-ancestors"), "<missing>");
  EXPECT_EQ(csp.substr(csp.size() - std::string("object-src 'none'").size()), "object-src 'none'");
  EXPECT_EQ(directive(csp, "img-src"), directive(release, "img-src"));
  EXPECT_EQ(directive(csp, "style-src"), directive(release, "style-src"));
}

}  // namespace
}  // namespace velk::shell
