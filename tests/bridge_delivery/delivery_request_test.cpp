#include <gtest/gtest.h>

#include <string>

#include "app/bridge_delivery/delivery_request.hpp"
#include "tests/bridge_delivery/swap_samples.hpp"

namespace velk::bridge_delivery::request_test {
namespace {

using testing::json_of;
using testing::sample_record;

settings::Settings settings_with(std::string origin) {
  settings::Settings s = settings::built_in_settings();
  s.bridge_origin = std::move(origin);
  return s;
}

std::string url_outcome(const Result<BridgeDeliveryRequest>& r) { return r ? net::serialize_url(r->url) : r.error(); }

TEST(DeliveryRequest, RailTable) {
  struct Case {
    const char* rail;
    const char* path;
    const char* kind;
  };
  for (const Case& c : {Case{"eth-pol", "/eth-vault-swap-to-pol", "deliver_eth_to_pol"},
                        Case{"pol-eth", "/pol-vault-swap-to-eth", "deliver_pol_to_eth"},
                        Case{"pol-cosmos", "/pol-vault-swap-to-cosmos", "deliver_pol_to_cosmos"},
                        Case{"eth-cosmos", "/eth-vault-swap-to-cosmos", "deliver_eth_to_cosmos"}}) {
    SCOPED_TRACE(c.rail);
    EXPECT_EQ(delivery_endpoint_path(c.rail).value(), c.path);
    EXPECT_EQ(delivery_kind_for_rail(c.rail).value(), c.kind);
  }
  for (const char* rail : {"ETH-POL", "eth-pol ", "", "eth-polygon"}) {
    SCOPED_TRACE(rail);
    EXPECT_EQ(delivery_kind_for_rail(rail).error(), "authenticated EVM vault swap has an unsupported rail");
    EXPECT_EQ(delivery_endpoint_path(rail).error(), "authenticated EVM vault swap has an unsupported rail");
    auto record = sample_record("eth-pol");
    record.binding.rail = rail;
    EXPECT_EQ(build_bridge_delivery_request(settings::built_in_settings(), record).error(),
              "authenticated EVM vault swap has an unsupported rail");
  }
}

// The bodies a bridge receives: keys in byte order at every level, no white space, "target_asset"
// on the Cosmos rails only, the authorization with its binding first.
TEST(DeliveryRequest, BodiesOfTheFourRails) {
  const std::string authorization_tail =
      R"("evidence_ref":"0x5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e",)"
      R"("pay_tx":"0x1e081b4515307761aa00bb11cc22dd33ee44ff5566778899aabbccddeeff0011",)"
      R"("proof_kind":"eip1559_user_withdraw_evidence_v1","schema":"wallet.evm_vault_swap.authorization.v1"},)"
      R"("broadcast":true,"eth_owner":"0x00000000000000000000000000000000000000a1","min_output_base":"4000",)"
      R"("pay_tx":"0x1e081b4515307761aa00bb11cc22dd33ee44ff5566778899aabbccddeeff0011",)";
  struct Case {
    const char* rail;
    std::string binding;
    std::string ending;
  };
  const Case cases[] = {
      {"eth-pol",
       R"({"account_id":"acct-7","chain_id":"1","min_output_base":"4000","nonce":"7",)"
       R"("owner":"0x00000000000000000000000000000000000000a1","pay_denom":"ueth",)"
       R"("pool":"0x3445b025977ca236335563117b4a69789d0889a4","rail":"eth-pol",)"
       R"("recipient":"0x00000000000000000000000000000000000000b2","route_id":"ethereum-eth-pol-opening",)"
       R"("source_amount_base_units":"1000000000000000000","target_asset":"POL","target_denom":"upol",)"
       R"("tx_to":"0x00000000000000000000000000000000000000c3"},)",
       R"("recipient":"0x00000000000000000000000000000000000000b2"})"},
      {"pol-eth",
       R"({"account_id":"acct-7","chain_id":"137","min_output_base":"4000","nonce":"7",)"
       R"("owner":"0x00000000000000000000000000000000000000a1","pay_denom":"upol",)"
       R"("pool":"0x3445b025977ca236335563117b4a69789d0889a4","rail":"pol-eth",)"
       R"("recipient":"0x00000000000000000000000000000000000000b2","route_id":"polygon-pol-eth-opening",)"
       R"("source_amount_base_units":"1000000000000000000","target_asset":"ETH","target_denom":"ueth",)"
       R"("tx_to":"0x00000000000000000000000000000000000000c4"},)",
       R"("recipient":"0x00000000000000000000000000000000000000b2"})"},
      {"eth-cosmos",
       R"({"account_id":"acct-7","chain_id":"1","min_output_base":"4000","nonce":"7",)"
       R"("owner":"0x00000000000000000000000000000000000000a1","pay_denom":"ueth",)"
       R"("pool":"0x3445b025977ca236335563117b4a69789d0889a4","rail":"eth-cosmos",)"
       R"("recipient":"cosmos1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5lzv7xu","route_id":"ethereum-eth-atom-opening",)"
       R"("source_amount_base_units":"1000000000000000000","target_asset":"ATOM","target_denom":"uatom",)"
       R"("tx_to":"0x00000000000000000000000000000000000000c3"},)",
       R"("recipient":"cosmos1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5lzv7xu","target_asset":"ATOM"})"},
      {"pol-cosmos",
       R"({"account_id":"acct-7","chain_id":"137","min_output_base":"4000","nonce":"7",)"
       R"("owner":"0x00000000000000000000000000000000000000a1","pay_denom":"upol",)"
       R"("pool":"0x3445b025977ca236335563117b4a69789d0889a4","rail":"pol-cosmos",)"
       R"("recipient":"osmo1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5g8ejdz","route_id":"polygon-pol-osmo-opening",)"
       R"("source_amount_base_units":"1000000000000000000","target_asset":"OSMO","target_denom":"uosmo",)"
       R"("tx_to":"0x00000000000000000000000000000000000000c4"},)",
       R"("recipient":"osmo1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5g8ejdz","target_asset":"OSMO"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rail);
    auto request = build_bridge_delivery_request(settings::built_in_settings(), sample_record(c.rail));
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->body, R"({"authorization":{"binding":)" + c.binding + authorization_tail + c.ending);
    EXPECT_EQ(request->endpoint_path, delivery_endpoint_path(c.rail).value());
    EXPECT_EQ(net::serialize_url(request->url),
              "https://bridge.uvelk.io/native-vault" + std::string(delivery_endpoint_path(c.rail).value()));
    EXPECT_EQ(json_of(request->body).size(), std::string_view(c.rail).ends_with("cosmos") ? 7u : 6u);
  }
}

// The origin comes from the settings; only an https origin on port 443 without user information,
// path, query or fragment makes a URL the contract admits.
TEST(DeliveryRequest, OriginsFromTheSettings) {
  const std::string malformed = "malformed Bridge delivery URL";
  const std::string outside = "Bridge delivery URL is outside the fixed native-vault contract";
  const std::string fixed = "https://bridge.uvelk.io/native-vault/eth-vault-swap-to-pol";
  struct Case {
    const char* origin;
    std::string expected;
  };
  const Case cases[] = {
      {"https://bridge.uvelk.io", fixed},
      {"https://bridge.uvelk.io:443", fixed},
      {"https://user@bridge.uvelk.io", outside},
      {"https://user:secret@bridge.uvelk.io", outside},
      {"https://@bridge.uvelk.io", outside},
      {"https://bridge.uvelk.io/api", outside},
      {"https://bridge.uvelk.io:8443", outside},
      {"http://bridge.uvelk.io", outside},
      {"https://bridge.uvelk.io?x=1", outside},
      {"https://bridge.uvelk.io#top", outside},
      {"https://BRIDGE.uvelk.io", outside},
      {"https://bridge .uvelk.io", malformed},
      {"https://bridge.uvelk.io\t", malformed},
      {"https://bridge.uvelk.io\xc2\xa0", malformed},  // U+00A0
      {"https://bridge.uvelk.io\xc2\x85", malformed},  // U+0085
      {"https://bridge.uvelk.io/%zz", malformed},
      {"https://bridge.uvelk.io/%4", malformed},
      {"https://[::1", malformed},
      {"https://bridge.uvelk.io/%41", outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(url_outcome(build_bridge_delivery_request(settings_with(c.origin), sample_record("eth-pol"))), c.expected);
  }
}

// A body of exactly 8192 bytes is sent; one byte more is refused.
TEST(DeliveryRequest, BodyLimit) {
  auto record = sample_record("pol-cosmos");
  record.binding.recipient.clear();
  record.binding.account_id.clear();
  record.authorization.binding = record.binding;
  const std::size_t bare = build_bridge_delivery_request(settings::built_in_settings(), record)->body.size();
  // The recipient stands twice in the body (top level and binding), the account id once.
  record.binding.recipient = std::string((8192 - bare) / 2, 'r');
  record.binding.account_id = std::string((8192 - bare) % 2, 'a');
  record.authorization.binding = record.binding;
  auto largest = build_bridge_delivery_request(settings::built_in_settings(), record);
  ASSERT_TRUE(largest) << largest.error();
  EXPECT_EQ(largest->body.size(), 8192u);

  record.authorization.binding.account_id += "a";
  EXPECT_EQ(build_bridge_delivery_request(settings::built_in_settings(), record).error(),
            "Bridge delivery request exceeds the fixed 8KiB contract");
}

TEST(DeliveryRequest, AuthorizationThatCannotBeWritten) {
  auto record = sample_record("eth-pol");
  record.authorization.binding.account_id = "acct-\xff";
  EXPECT_EQ(build_bridge_delivery_request(settings::built_in_settings(), record).error(),
            "could not encode native source authorization");
}

TEST(DeliveryReplyKind, DeliveredOnlyOn2xxWithTheExactWord) {
  EXPECT_TRUE(is_delivered_receipt(200, json_of(R"({"status":"delivered"})")));
  EXPECT_TRUE(is_delivered_receipt(299, json_of(R"({"status":"delivered"})")));
  EXPECT_FALSE(is_delivered_receipt(200, json_of(R"({"status":"Delivered"})")));
  EXPECT_FALSE(is_delivered_receipt(302, json_of(R"({"status":"delivered"})")));
  EXPECT_FALSE(is_delivered_receipt(199, json_of(R"({"status":"delivered"})")));
  EXPECT_FALSE(is_delivered_receipt(200, json_of(R"({"status":["delivered"]})")));
}

TEST(DeliveryErrorText, FirstStringMemberCleanedAndCut) {
  std::string long_error;
  for (int i = 0; i < 1000; ++i) long_error += (i == 10 ? "\t" : "\xc3\xa9");  // "é", a tab at the 11th place
  std::string cut;
  for (int i = 0; i < 320; ++i) cut += "\xc3\xa9";
  struct Case {
    std::uint16_t status;
    Json reply;
    std::string expected;
  };
  const Case cases[] = {
      {200, json_of(R"({"status":"pending"})"), "Bridge delivery refused (HTTP 200): pending"},
      {502, json_of(R"({"error":"upstream timeout"})"), "Bridge delivery refused (HTTP 502): upstream timeout"},
      {400, json_of(R"({"error":{"code":7},"message":"bad pay_tx"})"), "Bridge delivery refused (HTTP 400): bad pay_tx"},
      {500, json_of("{}"), "Bridge delivery refused (HTTP 500): Bridge did not return a delivered receipt"},
      {503, json_of(R"({"reason":"paused","status":"down"})"), "Bridge delivery refused (HTTP 503): paused"},
      {400, json_of(R"({"error":"\n\t\u0085","message":"words"})"),
       "Bridge delivery refused (HTTP 400): Bridge did not return a delivered receipt"},
      {404, json_of(R"({"error":"line one\nline two"})"), "Bridge delivery refused (HTTP 404): line oneline two"},
      {502, Json{{"error", long_error}}, "Bridge delivery refused (HTTP 502): " + cut},
      // A directional override from the bridge is shown as its escape, not obeyed.
      {502, Json{{"error", "abc\xe2\x80\xae" "def"}}, "Bridge delivery refused (HTTP 502): abc\\u202edef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.dump());
    EXPECT_EQ(bridge_delivery_error_text(c.status, c.reply), c.expected);
  }
}

}  // namespace
}  // namespace velk::bridge_delivery::request_test
