#pragma once
// Two Cosmos node stand-ins for the LP delivery and pool join proofs: one as Sorvat (the maker's
// locator, the join's controller transaction) and one as Osmosis (transfers in blocks, the host's
// transactions, REST search and acknowledgement commitments), and the frozen records of
// tests/crosscheck/lp_join/fixture.mjs.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <memory>
#include <string>

#include "app/chain_proofs/receipt_fetch.hpp"
#include "app/core/services.hpp"
#include "app/settings/settings.hpp"
#include "base/json/json.hpp"
#include "tests/testkit/cosmos_node.hpp"

namespace velk::chain_proofs::osmosis_chain {

inline constexpr const char* kSorvatHost = "sorvat.velk.test";
inline constexpr const char* kOsmosisHost = "osmosis.velk.test";

inline const Json& lp_join_fixture() {
  static const Json value = [] {
    std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/lp_join/lp_join_fixture.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_json(text).value();
  }();
  return value;
}

// The HTTP client writes percent escapes with lower-case hex digits, which servers read alike.
inline std::string upper_hex_escapes(std::string text) {
  for (std::size_t at = text.find('%'); at != std::string::npos && at + 2 < text.size(); at = text.find('%', at + 1)) {
    text[at + 1] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 1])));
    text[at + 2] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 2])));
  }
  return text;
}

// A test suite with both stand-ins started once and settings that point at them.
class TwoChains : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sorvat_ = testkit::CosmosNode::start(testkit::TestCa::shared(), {kSorvatHost}).release();
    osmosis_ = testkit::CosmosNode::start(testkit::TestCa::shared(), {kOsmosisHost}).release();
  }
  static void TearDownTestSuite() {
    delete sorvat_;
    delete osmosis_;
    sorvat_ = osmosis_ = nullptr;
  }

  void SetUp() override {
    sorvat_->reset("sorvat-1", "sorvat");
    osmosis_->reset("osmosis-1", "osmo");
    auto settings = std::make_shared<settings::Settings>(settings::built_in_settings());
    settings->transport = testkit::loopback_transport(
        testkit::TestCa::shared(), {sorvat_->resolve_entry(kSorvatHost), osmosis_->resolve_entry(kOsmosisHost)});
    settings->sorvat_rest_base = sorvat_->url("/rest", kSorvatHost);
    settings->sorvat_rpc_base = sorvat_->url("/rpc", kSorvatHost);
    settings->osmosis_rpc = osmosis_->url("", kOsmosisHost);
    settings->lp_delivery_sender = lp_join_fixture()["lp"]["sender"].get<std::string>();
    settings_ = settings;
    services_.settings = settings;
  }

  // One reply of the Osmosis stand-in, fetched as the proofs fetch.
  Json osmosis_get(std::string_view target) {
    auto reply = fetch_receipt_json(services_, osmosis_->url(target, kOsmosisHost));
    EXPECT_TRUE(reply.ok()) << target << ": " << reply.error();
    return reply ? std::move(*reply) : Json();
  }

  static testkit::CosmosNode* sorvat_;
  static testkit::CosmosNode* osmosis_;
  std::shared_ptr<settings::Settings> settings_;
  app::Services services_;
};

inline testkit::CosmosNode* TwoChains::sorvat_ = nullptr;
inline testkit::CosmosNode* TwoChains::osmosis_ = nullptr;

}  // namespace velk::chain_proofs::osmosis_chain
