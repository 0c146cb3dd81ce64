#pragma once
// Loads the frozen cross-check fixture written by tests/crosscheck/keys/generate.mjs.

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace velk::testing {

inline const nlohmann::json& keys_fixture() {
  static const nlohmann::json fixture = [] {
    std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/keys/keys_fixture.json");
    if (!in) throw std::runtime_error("keys fixture missing");
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
  }();
  return fixture;
}

}  // namespace velk::testing
