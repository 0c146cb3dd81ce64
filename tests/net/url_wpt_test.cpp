#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "app/net/url.hpp"

namespace velk::net {
namespace {

// The URL test data of web-platform-tests (tests/crosscheck/url/wpt-urltestdata.json), the suite
// browsers' URL parsers are checked against. Its JSON holds a few lone UTF-16 surrogates, which a
// browser turns into U+FFFD before parsing; the same is done here so the file reads as UTF-8.
nlohmann::json load_wpt_cases() {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/url/wpt-urltestdata.json");
  std::stringstream raw;
  raw << in.rdbuf();
  const std::string text = raw.str();
  auto surrogate = [&](std::size_t i, char lo, char hi) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    char d = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 2])));
    char e = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 3])));
    return d == 'D' && e >= lo && e <= hi;
  };
  std::string fixed;
  bool after_high = false;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
      fixed.append(text, i, 2);
      i += 2;
      after_high = false;
      continue;
    }
    const bool high = surrogate(i, '8', 'B');
    const bool low = surrogate(i, 'C', 'F');
    if ((high && !surrogate(i + 6, 'C', 'F')) || (low && !after_high)) {
      fixed += "\\uFFFD";
      i += 6;
      after_high = false;
      continue;
    }
    if (high || low) {
      fixed.append(text, i, 6);
      i += 6;
      after_high = high;
      continue;
    }
    fixed.push_back(text[i++]);
    after_high = false;
  }
  return nlohmann::json::parse(fixed);
}

// A case whose input names its own scheme, so that the base does not take part: the input read
// alone must give the expected URL (or failure). Inputs of a special scheme that equals the
// base's, without "//" after the ":", are resolved against the base and are left out.
bool is_absolute_case(const nlohmann::json& c) {
  std::string s = c["input"];
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.erase(0, 1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.pop_back();
  std::string input;
  for (char ch : s)
    if (ch != '\t' && ch != '\n' && ch != '\r') input.push_back(ch);
  std::size_t colon = input.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(input[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    unsigned char ch = static_cast<unsigned char>(input[i]);
    if (!std::isalnum(ch) && ch != '+' && ch != '-' && ch != '.') return false;
  }
  std::string scheme = input.substr(0, colon);
  for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  static const std::set<std::string> special = {"ftp", "file", "http", "https", "ws", "wss"};
  if (c["base"].is_string() && special.count(scheme)) {
    std::string base = c["base"];
    for (char& ch : base) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (base.rfind(scheme + ":", 0) == 0 && input.compare(colon + 1, 2, "//") != 0) return false;
  }
  return true;
}

// Inputs the standard accepts and this reader refuses on purpose: a host that names a symbol
// (U+2603 SNOWMAN, percent-encoded), which the standard's UTS #46 processing admits and IDNA2008
// (libidn2) refuses. Refusing such a name can only keep an endpoint out, never let one in.
const std::set<std::string>& refused_on_purpose() {
  static const std::set<std::string> inputs = {"ftp://%e2%98%83", "https://%e2%98%83"};
  return inputs;
}

std::string search_of(const ParsedUrl& url) {
  return url.query && !url.query->empty() ? "?" + *url.query : std::string();
}
std::string hash_of(const ParsedUrl& url) {
  return url.fragment && !url.fragment->empty() ? "#" + *url.fragment : std::string();
}

TEST(UrlWpt, AbsoluteInputsAgreeWithTheStandard) {
  const auto cases = load_wpt_cases();
  std::size_t absolute = 0, agree = 0;
  std::set<std::string> refused;
  for (const auto& c : cases) {
    if (!c.is_object() || !is_absolute_case(c)) continue;
    ++absolute;
    const std::string input = c["input"];
    SCOPED_TRACE("input: " + nlohmann::json(input).dump());
    const bool valid = !c.value("failure", false);
    const auto url = parse_url(input);
    if (refused_on_purpose().count(input)) {
      EXPECT_TRUE(valid);
      EXPECT_FALSE(url.has_value());
      refused.insert(input);
      continue;
    }
    EXPECT_EQ(url.has_value(), valid);
    if (url.has_value() != valid) continue;
    if (!url) {
      ++agree;
      continue;
    }
    const std::string href = serialize_url(*url);
    EXPECT_EQ(href, c["href"].get<std::string>());
    EXPECT_EQ(url->scheme + ":", c["protocol"].get<std::string>());
    EXPECT_EQ(url->username, c["username"].get<std::string>());
    EXPECT_EQ(url->password, c["password"].get<std::string>());
    EXPECT_EQ(url->host, c["hostname"].get<std::string>());
    EXPECT_EQ(url->port ? std::to_string(*url->port) : std::string(), c["port"].get<std::string>());
    EXPECT_EQ(url->path, c["pathname"].get<std::string>());
    EXPECT_EQ(search_of(*url), c["search"].get<std::string>());
    EXPECT_EQ(hash_of(*url), c["hash"].get<std::string>());
    if (href == c["href"].get<std::string>() && url->path == c["pathname"].get<std::string>() &&
        url->host == c["hostname"].get<std::string>())
      ++agree;

    // The serialised form reads back as the same URL.
    const auto again = parse_url(href);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(serialize_url(*again), href);
  }
  EXPECT_EQ(absolute, 493u);
  EXPECT_EQ(refused, refused_on_purpose());
  EXPECT_EQ(agree + refused.size(), absolute);
}

}  // namespace
}  // namespace velk::net
