#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "app/intake/endpoints.hpp"
#include "tests/support/url_fixture.hpp"
#include "tests/support/environment.hpp"

namespace velk::intake {
namespace {

constexpr const char* kMalformed = kIntakeUrlMalformedText;
constexpr const char* kCredentials = kIntakeUrlCredentialsText;
constexpr const char* kFragment = kIntakeUrlFragmentText;
constexpr const char* kNoHost = kIntakeUrlNoHostText;
constexpr const char* kNotApproved = kIntakeUrlNotApprovedText;

struct PolicyCase {
  const char* input;
  const char* expected;  // "" when the URL passes
};

const PolicyCase kPolicyCases[] = {
    // The defaults and the Sorvat REST host over https.
    {"https://sorvat.uvelk.io/rest/venue/lp-intents", ""},
    {"https://sorvat.uvelk.io/rest/native-yield/bond-intents", ""},
    {"https://sorvat.uvelk.io/rest/native-yield/withdraw-requests", ""},
    {"https://sorvat.uvelk.io:443/rest/x", ""},
    {"https://SORVAT.UVELK.IO/rest/x", ""},
    {"https://sorvat.uvelk.io", ""},
    {"https://sorvat.uvelk.io/any/path?any=query", ""},
    {"https://sorvat.uvelk.io:8443/rest/x", kNotApproved},
    {"https://sorvat.uvelk.io:0/", kNotApproved},
    {"http://sorvat.uvelk.io/rest/x", kNotApproved},
    {"https://eth.uvelk.io/rest/x", kNotApproved},
    {"https://sorvat.uvelk.io.evil.com/", kNotApproved},
    // Plain http to the loopback, with the port written out.
    {"http://localhost/", kNotApproved},
    {"http://localhost", kNotApproved},
    {"http://localhost:80/", ""},
    {"HTTP://LOCALHOST:80?x", ""},
    {"http://localhost:8080/", ""},
    {"http://127.0.0.1:9/x", ""},
    {"http://127.1:8080/", ""},
    {"http://0x7f.1:9", ""},
    // The parser's port and the prefix both mislead here: a port of 0 is written but is no port.
    {"http://localhost:0/", kNotApproved},
    {"http://localhost:080/", kNotApproved},
    {"http://127.1:80/", kNotApproved},
    {"http://localhost.:8080/", kNotApproved},
    {"http://[::1]:8080/", kNotApproved},
    {"https://localhost:8443/", kNotApproved},
    {"http://example.com:8080/", kNotApproved},
    // Credentials, checked on the raw text before the fragment.
    {"https://sorvat.uvelk.io/?a=@b", kCredentials},
    {"https://sorvat.uvelk.io/a@b", kCredentials},
    {"https://user@sorvat.uvelk.io/", kCredentials},
    {"https://:pass@sorvat.uvelk.io/", kCredentials},
    {"http://127.0.0.1:1/?a=@", kCredentials},
    {"http://u@h/#", kCredentials},
    {"https://sorvat.uvelk.io/x#", kFragment},
    {"https://sorvat.uvelk.io/x#frag", kFragment},
    // Characters and percent escapes, before the parser.
    {"https://sorvat.uvelk.io/%zz", kMalformed},
    {"https://sorvat.uvelk.io/%4", kMalformed},
    {"https://sorvat.uvelk.io/x%", kMalformed},
    {"http://127.0.0.1:1/%2", kMalformed},
    {"http://127.0.0.1:1/%zz", kMalformed},
    {"http://127.0.0.1:1/%25", ""},
    {"https://sorvat.uvelk.io/a b", kMalformed},
    {"http://127.0.0.1:9/a b", kMalformed},
    {"https://sorvat.uvelk.io/a\tb", kMalformed},
    {"http://local\thost:8080/", kMalformed},  // the parser alone would drop the tab
    {"https://sorvat.uvelk.io/\u00a0", kMalformed},
    {"https://sorvat.uvelk.io/\u007f", kMalformed},
    {"http://localhost:65536/", kMalformed},
    {"sorvat.uvelk.io/rest", kMalformed},
    // No host.
    {"data:text/plain,x", kNoHost},
    {"mailto:intake@uvelk.io", kCredentials},  // its "@" is refused first
};

TEST(IntakeUrlPolicy, EachRuleInOrder) {
  const settings::Settings settings = settings::built_in_settings();
  for (const PolicyCase& c : kPolicyCases) {
    SCOPED_TRACE(std::string("input: \"") + c.input + "\"");
    auto result = check_intake_url(settings, c.input);
    if (std::string(c.expected).empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_TRUE(*result == *net::parse_url(c.input)) << "the accepted URL is the input's parsed form";
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.expected);
    }
  }
  // Invalid UTF-8 is malformed too.
  auto invalid = check_intake_url(settings, "https://sorvat.uvelk.io/\xff");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), kMalformed);
}

// The URL attributes the policy reads, as Node's WHATWG parser reads the same inputs (frozen in
// tests/crosscheck/url/intake_url_cases.json by make_intake_url_fixture.mjs).
TEST(IntakeUrlPolicy, UrlReadingMatchesNode) {
  const auto frozen = test_urls::expect_url_reading_matches_node("intake_url_cases.json");
  for (const PolicyCase& c : kPolicyCases) EXPECT_TRUE(frozen.count(c.input)) << "not in the fixture: " << c.input;
}

class IntakeEndpoints : public ::testing::Test {
 protected:
  IntakeEndpoints() {
    settings_ = settings::built_in_settings();
    settings_.environment = test_environment::reader_of(env_);
  }
  std::map<std::string, std::string> env_;
  settings::Settings settings_;
};

struct Role {
  const char* variable;
  std::string (*resolve)(const settings::Settings&);
  const char* built_in;
};

const Role kRoles[] = {
    {kLpIntentVariable, &lp_intent_url, "https://sorvat.uvelk.io/rest/venue/lp-intents"},
    {kBondIntentVariable, &bond_intent_url, "https://sorvat.uvelk.io/rest/native-yield/bond-intents"},
    {kWithdrawRequestVariable, &withdraw_request_url, "https://sorvat.uvelk.io/rest/native-yield/withdraw-requests"},
};

// Unset, not UTF-8 or blank once Unicode white space is trimmed: the default. Anything else is
// trimmed and returned as it stands, for the policy to judge.
TEST_F(IntakeEndpoints, EachRoleReadsItsVariableAtEveryCall) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> resolved;  // none: the role's default
    const char* policy;                   // the policy's verdict on the resolved text
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, ""},
      {"", std::nullopt, ""},
      {" \t", std::nullopt, ""},
      {"\u3000\u00a0\u2028", std::nullopt, ""},
      {"\u3000http://127.0.0.1:9/x\u00a0", "http://127.0.0.1:9/x", ""},
      {" https://sorvat.uvelk.io/rest/other \n", "https://sorvat.uvelk.io/rest/other", ""},
      {"\u200bhttp://127.0.0.1:9/x", "\u200bhttp://127.0.0.1:9/x", kMalformed},  // not White_Space
      {"http://127.0.0.1:9/\xff", std::nullopt, ""},                           // not UTF-8
      {"http://127.0.0.1:9/a b", "http://127.0.0.1:9/a b", kMalformed},
      {"https://example.com/", "https://example.com/", kNotApproved},
  };
  for (const Role& role : kRoles) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(role.variable) + " = " + (c.value ? "\"" + *c.value + "\"" : "(unset)"));
      env_.clear();
      if (c.value) env_[role.variable] = *c.value;
      const std::string url = role.resolve(settings_);
      EXPECT_EQ(url, c.resolved.value_or(role.built_in));
      auto checked = check_intake_url(settings_, url);
      EXPECT_EQ(checked ? std::string() : checked.error(), c.policy);
    }
    // The other roles' variables are not this role's.
    env_.clear();
    for (const Role& other : kRoles) {
      if (other.variable != role.variable) env_[other.variable] = "http://127.0.0.1:9/other";
    }
    EXPECT_EQ(role.resolve(settings_), role.built_in);
  }
  // A change between two calls is seen by the second.
  env_.clear();
  env_[kBondIntentVariable] = "http://127.0.0.1:9/first";
  EXPECT_EQ(bond_intent_url(settings_), "http://127.0.0.1:9/first");
  env_[kBondIntentVariable] = "http://127.0.0.1:9/second";
  EXPECT_EQ(bond_intent_url(settings_), "http://127.0.0.1:9/second");
  env_.erase(kBondIntentVariable);
  EXPECT_EQ(bond_intent_url(settings_), kRoles[1].built_in);
}

// The defaults follow the Sorvat REST host setting, and the policy admits exactly that host.
TEST_F(IntakeEndpoints, DefaultsAndPolicyShareTheHostSetting) {
  settings_.sorvat_rest_host = "intake.example.test";
  EXPECT_EQ(lp_intent_url(settings_), "https://intake.example.test/rest/venue/lp-intents");
  EXPECT_TRUE(check_intake_url(settings_, lp_intent_url(settings_)));
  auto old_host = check_intake_url(settings_, "https://sorvat.uvelk.io/rest/venue/lp-intents");
  ASSERT_FALSE(old_host);
  EXPECT_EQ(old_host.error(), kNotApproved);
}

}  // namespace
}  // namespace velk::intake
