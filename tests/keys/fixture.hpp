#pragma once
// Loads the frozen cross-check fixture written by tests/crosscheck/keys/generate.mjs, with the
// small helpers its readers share.

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/common/bytes.hpp"
#include "vault/keys/unlocked_vault.hpp"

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

// Hex text of a test vector or of the fixture as bytes.
inline Bytes hex(const std::string& text) { return from_hex(text).value(); }

// The fixture's seed unlocked at `account`.
inline UnlockedVault fixture_seed_vault(std::uint32_t account) {
  return UnlockedVault(crypto::SecretBytes(hex(keys_fixture()["seed"])), account, std::nullopt);
}

}  // namespace velk::testing
