#pragma once
// Compares the URL reader with a frozen fixture of Node's WHATWG URL (tests/crosscheck/url):
//   const auto frozen = expect_url_reading_matches_node("eth_endpoint_cases.json");
// checks every case's validity and parts and returns the set of inputs the fixture holds, so a
// policy table can check that each of its rows is covered.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "app/net/url.hpp"

namespace velk::test_urls {

inline std::set<std::string> expect_url_reading_matches_node(const std::string& fixture_name) {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/url/" + fixture_name);
  const auto fixture = nlohmann::json::parse(in);
  std::set<std::string> frozen;
  for (const auto& c : fixture["cases"]) {
    const std::string input = c["input"];
    frozen.insert(input);
    SCOPED_TRACE("input: " + nlohmann::json(input).dump());
    auto url = net::parse_url(input);
    EXPECT_EQ(url.has_value(), c["valid"].get<bool>());
    if (!url || !c["valid"].get<bool>()) continue;
    EXPECT_EQ(url->scheme, c["scheme"].get<std::string>());
    EXPECT_EQ(url->username, c["username"].get<std::string>());
    EXPECT_EQ(url->password, c["password"].get<std::string>());
    EXPECT_EQ(url->host, c["host"].get<std::string>());
    EXPECT_EQ(url->port ? std::to_string(*url->port) : std::string(), c["port"].get<std::string>());
    EXPECT_EQ(url->path, c["path"].get<std::string>());
    EXPECT_EQ(url->query, c["query"].is_null() ? std::nullopt : std::optional(c["query"].get<std::string>()));
    EXPECT_EQ(url->fragment,
              c["fragment"].is_null() ? std::nullopt : std::optional(c["fragment"].get<std::string>()));
  }
  return frozen;
}

}  // namespace velk::test_urls
