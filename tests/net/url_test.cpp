/*
 * Checks that URLs are split, judged and rebuilt as the WHATWG rules and the stack-domain rules
 * ask. Two tables in the source tree, found through VELK_SOURCE_DIR, hold results recorded from
 * Node; the remaining tests keep their rows inline. In the table tests an input goes through
 * parse_url first, and its fields are read only once the parse is known to have succeeded. The
 * stack-endpoint check is given the raw text instead, so it has to answer for malformed input too.
 * No test depends on another or leaves state behind.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

#include "app/net/url.hpp"

namespace velk::net {
namespace {

// A missing or malformed table makes parse throw, so the test fails instead of looping over
// nothing.
nlohmann::json load_cases() {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/url/url_cases.json");
  return nlohmann::json::parse(in);
}

// Every case of the table as Node's WHATWG parser read it: validity, scheme, host, port, user
// information and path must match, and the stack-endpoint answer must follow from them.
TEST(UrlCrosscheck, MatchesNodeUrlParser) {
  const auto fixture = load_cases();
  const std::string domain = fixture["stack_domain"];
  // Guards against a truncated table: a loop over a handful of rows would pass and prove little.
  ASSERT_GT(fixture["cases"].size(), 50u);
  for (const auto& c : fixture["cases"]) {
    const std::string input = c["input"];
    // Dumping the input as JSON escapes tabs, newlines and other control characters, so a failing
    // case can be read in the log.
    SCOPED_TRACE("input: " + nlohmann::json(input).dump());
    auto url = parse_url(input);
    // The presence of the key is what counts, not its value. Such a row skips the comparisons
    // below, since Node accepts the name and its recorded fields would not fit a refusal.
    if (c.contains("stricter")) {
      // Names that only IDNA2008 refuses: refused here, never taken for a stack host.
      EXPECT_FALSE(url.has_value());
      EXPECT_FALSE(is_stack_endpoint(input, domain));
      continue;
    }
    EXPECT_EQ(url.has_value(), c["valid"].get<bool>());
    // EXPECT_EQ does not stop the test, so a row whose validity is wrong is left here, before the
    // code below could read fields of an empty result.
    if (url.has_value() != c["valid"].get<bool>()) continue;
    EXPECT_EQ(is_stack_endpoint(input, domain), c["stack"].get<bool>());
    // Refused as expected: there are no fields to compare, but the stack answer has been checked
    // already.
    if (!url) continue;
    EXPECT_EQ(url->scheme, c["scheme"].get<std::string>());
    EXPECT_EQ(url->host, c["host"].get<std::string>());
    // Node reports a missing port, and one that is the scheme's default, as an empty string; the
    // empty optional is mapped to the same form.
    EXPECT_EQ(url->port ? std::to_string(*url->port) : std::string(), c["port"].get<std::string>());
    EXPECT_EQ(url->username, c["username"].get<std::string>());
    EXPECT_EQ(url->password, c["password"].get<std::string>());
    EXPECT_EQ(url->path, c["pathname"].get<std::string>());
  }
}

TEST(UrlParse, SplitsQueryAndFragment) {
  // The C++ escape stands for a single backslash. In the path of an https URL it becomes a slash,
  // in the query it stays. The first "#" ends the query, and a later "?" or "#" belongs to the
  // fragment.
  auto url = parse_url("https://h.example:8443/a\\b?x=1\\2#frag?#");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host_kind, HostKind::Domain);
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->query, "x=1\\2");
  EXPECT_EQ(url->fragment, "frag?#");
}

TEST(UrlParse, HostKinds) {
  EXPECT_EQ(parse_url("https://10.0.0.1/")->host_kind, HostKind::Ipv4);
  EXPECT_EQ(parse_url("https://[::]/")->host, "[::]");
  EXPECT_EQ(parse_url("https://[::]/")->host_kind, HostKind::Ipv6);
  // Written out, this address is 1:0:0:2:0:0:3:0. Its two zero runs are equally long, so the first
  // one is shortened, although the input had shortened the second.
  EXPECT_EQ(parse_url("https://[1:0:0:2::3:0]/")->host, "[1::2:0:0:3:0]");
  EXPECT_EQ(parse_url("mailto:x@y")->host_kind, HostKind::None);
  EXPECT_EQ(parse_url("foo://Host.Example/")->host, "Host.Example");  // opaque: case kept
  EXPECT_EQ(parse_url("foo://Host.Example/")->host_kind, HostKind::Opaque);
}

// A subdomain is made of labels that are not empty, whichever of them is left out.
TEST(StackEndpoint, SubdomainNeedsALabel) {
  // A plain test for the ending ".uvelk.io" would accept all the false rows, so the labels before
  // it have to be looked at one by one. The "%2e" row decodes to a dot and gives the host
  // "..uvelk.io", the same as the first row.
  const std::pair<const char*, bool> cases[] = {
      {"https://..uvelk.io", false},
      {"https://..uvelk.io/x", false},
      {"https://.uvelk.io/", false},
      {"https://...uvelk.io/", false},
      {"https://%2e.uvelk.io/", false},
      {"https://a.uvelk.io/", true},
      {"https://a.b.uvelk.io/", true},
      {"https://a..uvelk.io/", false},  // the label before the stack domain is empty
      {"https://.a.uvelk.io/", false},
      {"https://a..b.uvelk.io/", false},
      {"https://a.b..c.uvelk.io/", false},
      {"https://uvelk.io/", true},
  };
  for (const auto& [url, stack] : cases) EXPECT_EQ(is_stack_endpoint(url, "uvelk.io"), stack) << url;
}

TEST(HostUnderDomain, EveryLabelBeforeTheDomainIsNamed) {
  // The same label rule applied to a bare host, with no parser in front. "auvelk.io" ends in the
  // domain but lacks the dot before it, "uvelk.io." has a trailing dot that is not dropped, and
  // "a.uvelk.io.x" has the domain in the middle.
  const std::pair<const char*, bool> cases[] = {
      {"uvelk.io", true},    {"a.uvelk.io", true},   {"a.b.uvelk.io", true},  {".uvelk.io", false},
      {"..uvelk.io", false}, {"a..uvelk.io", false}, {".a.uvelk.io", false},  {"a..b.uvelk.io", false},
      {"auvelk.io", false},  {"uvelk.io.", false},   {"a.uvelk.io.x", false}, {"", false},
  };
  for (const auto& [host, under] : cases) EXPECT_EQ(is_host_under_domain(host, "uvelk.io"), under) << host;
  // An empty domain matches no host. Read as an empty suffix, it would match all of them.
  EXPECT_FALSE(is_host_under_domain("uvelk.io", ""));
}

TEST(StackEndpoint, DomainSettingIsComparedInLowerCase) {
  EXPECT_TRUE(is_stack_endpoint("https://api.uvelk.io/", "UVelk.IO"));
  // With no domain configured nothing is a stack endpoint, even a host that would otherwise match.
  EXPECT_FALSE(is_stack_endpoint("https://api.uvelk.io/", ""));
  EXPECT_FALSE(is_stack_endpoint("https://.uvelk.io.evil/", "uvelk.io"));
}

// Query pairs as the WHATWG URLSearchParams of Node appends them (frozen fixture).
TEST(AppendQueryPair, WritesFormUrlencodedPairsAsUrlSearchParams) {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/url/query_pair_cases.json");
  // Checked before parsing, so that a missing file is reported by name and not as a JSON error.
  ASSERT_TRUE(in) << "fixture missing";
  const auto cases = nlohmann::json::parse(in);
  ASSERT_GE(cases.size(), 6U);
  for (const auto& c : cases) {
    SCOPED_TRACE(c["href"].get<std::string>());
    auto url = parse_url(c["base"].get<std::string>());
    ASSERT_TRUE(url.has_value());
    // The pairs are added one after another to the same URL, so a second pair must join the query
    // the first one left and not replace it.
    for (const auto& pair : c["pairs"]) append_query_pair(*url, pair[0].get<std::string>(), pair[1].get<std::string>());
    EXPECT_EQ(serialize_url(*url), c["href"].get<std::string>());
  }
}

// Which two URLs reach one server: scheme, host and port decide, and every name and address of
// this machine is one host.
TEST(SameServer, SchemeHostAndPortWithEveryLoopbackNameAsOne) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"http://127.0.0.1:8545/", "http://localhost:8545/", true},
      {"http://127.0.0.1:8545/", "http://127.0.0.1:8545/rpc", true},
      {"http://127.0.0.1:8545/", "http://127.0.0.1:8545//", true},
      {"http://127.0.0.1:8545/", "http://127.0.0.1:8545/?node=2", true},
      {"http://127.0.0.1:8545/", "http://127.0.0.1:8545/#x", true},
      {"http://127.0.0.1:8545/", "http://[::1]:8545/", true},
      {"http://127.0.0.1:8545/", "http://127.0.0.2:8545/", true},
      {"http://127.0.0.1:8545/", "http://127.1:8545/", true},
      {"http://127.0.0.1:8545/", "http://[::ffff:127.0.0.1]:8545/", true},
      {"http://127.0.0.1:8545/", "http://0.0.0.0:8545/", true},
      {"http://127.0.0.1:8545/", "http://[::]:8545/", true},
      {"http://localhost:8545/", "http://LOCALHOST.:8545/", true},
      {"http://localhost:8545/", "http://node.localhost:8545/", true},
      {"http://localhost:80/", "http://127.0.0.1/", true},
      {"https://eth.example/", "https://ETH.example:443/x?y", true},
      {"http://127.0.0.1:8545/", "http://127.0.0.1:8546/", false},
      {"http://127.0.0.1:8545/", "http://localhost:8546/", false},
      {"http://127.0.0.1:443/", "https://127.0.0.1/", false},
      {"http://127.0.0.1:8545/", "http://128.0.0.1:8545/", false},
      {"http://localhost:8545/", "http://localhost.example:8545/", false},
      {"http://localhost:8545/", "http://notlocalhost:8545/", false},
      {"http://127.0.0.1:8545/", "http://[::2]:8545/", false},
      {"http://127.0.0.1:8545/", "http://[::ffff:128.0.0.1]:8545/", false},
      {"https://eth.example/", "https://eth-public.example/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    const auto a = parse_url(c.a);
    const auto b = parse_url(c.b);
    ASSERT_TRUE(a && b);
    // Asked in both directions, because the answer must not depend on which URL comes first.
    EXPECT_EQ(same_server(*a, *b), c.same);
    EXPECT_EQ(same_server(*b, *a), c.same);
  }
  EXPECT_FALSE(is_loopback_host(*parse_url("https://eth.example/")));
  EXPECT_FALSE(is_loopback_host(*parse_url("mailto:localhost")));
  EXPECT_TRUE(is_loopback_host(*parse_url("http://127.255.255.254:1/")));
}

}  // namespace
}  // namespace velk::net
