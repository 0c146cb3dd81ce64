/*
 * Checks the readers, the writer and the field lookup for Ethereum transaction and gas estimate
 * requests. Tables start from a complete request, change a few keys, and compare the error text
 * from the general reader with that from the object or array reader behind the same form. Further
 * tests write transactions out and read them back, and check how the optional endpoint is trimmed.
 * Reading leaves the endpoint text as sent; trimming happens only when eth_rpc_endpoint is asked
 * for it.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/requests/eth_requests.hpp"
#include "tests/requests/support.hpp"

namespace velk::requests {
namespace {

using testing::edited;
using testing::failure;
using testing::strings;
using testing::tree;

// A complete transaction without `rpc`, the ninth and optional field. Quantities are strings, and
// the table shows that a JSON number in `chain_id` is refused.
Json tx() {
  return tree(R"({"chain_id":"1","nonce":"4","max_priority_fee_per_gas":"1000000000","max_fee_per_gas":"30000000000",)"
              R"("gas_limit":"21000","to":"0x00000000000000000000000000000000000000aa","value":"1","data":""})");
}

// A complete estimate, again without `rpc`. Unlike the transaction it has `from` and no
// `chain_id`.
Json estimate() {
  return tree(R"({"from":"0x00000000000000000000000000000000000000bb","to":"0x00000000000000000000000000000000000000aa",)"
              R"("value":"0","data":"0x"})");
}

// Keys of an object are visited in sorted order, so with both `to` and `data` wrong the 6 in
// `data` is reported. Missing fields are sought only after the values present have been read,
// which is why that same error still wins when `chain_id` is removed. Undeclared keys such as
// `from` are skipped, so `Nonce` counts as unknown and `nonce` as missing.
TEST(EthTxRequest, Forms) {
  const struct {
    const char* name;
    // In the edits a key is paired with raw JSON text, and nullopt removes the key. The text "1"
    // therefore becomes a number, while a string needs its own quotes inside the raw literal.
    Json value;
    std::string error;
  } cases[] = {
      {"complete", tx(), ""},
      {"rpc null", edited(tx(), {{"rpc", "null"}}), ""},
      {"chain id number", edited(tx(), {{"chain_id", "1"}}), "invalid type: integer `1`, expected a string"},
      {"rpc number", edited(tx(), {{"rpc", "1"}}), "invalid type: integer `1`, expected a string"},
      {"empty object", Json::object(), "missing field `chain_id`"},
      {"no nonce nor to", edited(tx(), {{"nonce", std::nullopt}, {"to", std::nullopt}}), "missing field `nonce`"},
      {"data visited before to", edited(tx(), {{"to", "5"}, {"data", "6"}}),
       "invalid type: integer `6`, expected a string"},
      {"wrong value wins over missing chain_id", edited(tx(), {{"to", "5"}, {"data", "6"}, {"chain_id", std::nullopt}}),
       "invalid type: integer `6`, expected a string"},
      {"from skipped", edited(tx(), {{"from", R"({"x":[]})"}}), ""},
      {"letter case differs", edited(tx(), {{"Nonce", R"("4")"}, {"nonce", std::nullopt}}), "missing field `nonce`"},
      {"empty to and data", edited(tx(), {{"to", R"("")"}, {"data", R"("")"}}), ""},
      {"seven strings", strings(7), "invalid length 7, expected struct EthTxRequest with 9 elements"},
      {"eight strings", strings(8), ""},
      {"nine strings", strings(9), ""},
      {"ten strings", strings(10), "invalid length 10, expected fewer elements in array"},
      {"number", Json(5), "invalid type: integer `5`, expected struct EthTxRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The general reader takes any JSON value, so the plain number is tested here alone. The two
    // narrower readers below are called only with the form they are meant for and must give the
    // same text.
    EXPECT_EQ(failure(kEthTxRequest.read(c.value)), c.error);
    if (c.value.is_object()) {
      EXPECT_EQ(failure(read_eth_tx_request(c.value)), c.error);
    }
    if (c.value.is_array()) {
      EXPECT_EQ(failure(visit_eth_tx_request_seq(c.value)), c.error);
    }
  }
  // Ids are zero-based positions in the array form: `rpc` is 8, the last of nine. That is why
  // eight strings are enough and seven are not.
  EXPECT_EQ(eth_tx_request_field_id("max_fee_per_gas"), 3u);
  EXPECT_EQ(eth_tx_request_field_id("rpc"), 8u);
  EXPECT_FALSE(eth_tx_request_field_id("from"));
}

TEST(EthTxRequest, WriterReadsBackEqual) {
  const auto without_rpc = read_eth_tx_request(tx());
  const auto null_rpc = read_eth_tx_request(edited(tx(), {{"rpc", "null"}}));
  ASSERT_TRUE(without_rpc.ok());
  ASSERT_TRUE(null_rpc.ok());
  EXPECT_EQ(without_rpc.value(), null_rpc.value());
  // The source had no `rpc`, yet the writer puts out an explicit null. The canonical text has its
  // keys sorted, so the expected string does not follow the field order.
  const Json written = serialize_eth_tx_request(without_rpc.value());
  EXPECT_EQ(canonical_json_text(written),
            R"({"chain_id":"1","data":"","gas_limit":"21000","max_fee_per_gas":"30000000000",)"
            R"("max_priority_fee_per_gas":"1000000000","nonce":"4","rpc":null,)"
            R"("to":"0x00000000000000000000000000000000000000aa","value":"1"})");
  // Nine strings fill `rpc` as well, so the round trip below covers a request with an endpoint and
  // one without.
  const auto with_rpc = visit_eth_tx_request_seq(strings(9));
  ASSERT_TRUE(with_rpc.ok());
  for (const EthTxRequest& req : {without_rpc.value(), with_rpc.value()}) {
    const auto back = kEthTxRequest.read(serialize_eth_tx_request(req));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), req);
  }
}

// For the empty object `from` is reported although `data` sorts before it, so missing fields are
// not sought in sorted key order. With five fields and `rpc` last, four or five strings pass,
// while three and six are refused with different messages.
TEST(EthEstimateRequest, Forms) {
  const struct {
    const char* name;
    Json value;
    std::string error;
  } cases[] = {
      {"complete", estimate(), ""},
      {"empty object", Json::object(), "missing field `from`"},
      {"chain_id skipped", edited(estimate(), {{"chain_id", "1"}}), ""},
      {"rpc number", edited(estimate(), {{"rpc", "2"}}), "invalid type: integer `2`, expected a string"},
      {"three strings", strings(3), "invalid length 3, expected struct EthEstimateRequest with 5 elements"},
      {"four strings", strings(4), ""},
      {"five strings", strings(5), ""},
      {"six strings", strings(6), "invalid length 6, expected fewer elements in array"},
      {"null", Json(nullptr), "invalid type: null, expected struct EthEstimateRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(kEthEstimateRequest.read(c.value)), c.error);
    if (c.value.is_object()) {
      EXPECT_EQ(failure(read_eth_estimate_request(c.value)), c.error);
    }
    if (c.value.is_array()) {
      EXPECT_EQ(failure(visit_eth_estimate_seq(c.value)), c.error);
    }
  }
  EXPECT_EQ(eth_estimate_request_field_id("rpc"), 4u);
  EXPECT_FALSE(eth_estimate_request_field_id("chain_id"));
}

// A blank endpoint is no endpoint for every reader of the field, so a request saved with one can
// always be status-checked and resent through the built-in endpoints.
TEST(EthRpcEndpoint, BlankMeansNone) {
  // Only the ends are trimmed, so the space inside "a b" stays. White space is matched as whole
  // UTF-8 characters: U+00A0 is the bytes C2 A0, and neither byte alone may be removed, as the
  // last two rows check.
  const struct {
    std::optional<std::string> rpc;
    std::optional<std::string> endpoint;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"\t\r\n \v\f", std::nullopt},
      {"\u00a0\u2003\u3000\u0085\u2028", std::nullopt},
      {"https://rpc.example", "https://rpc.example"},
      {"  https://rpc.example\n", "https://rpc.example"},
      {"\u3000https://rpc.example\u00a0", "https://rpc.example"},
      {"https://rpc.example/a b", "https://rpc.example/a b"},
      // Not White_Space: the zero-width space and the byte-order mark stay.
      {"\u200b", "\u200b"},
      {"\ufeffx", "\ufeffx"},
      // A stray byte is never taken for white space.
      {std::string("\xa0x"), std::string("\xa0x")},
      {std::string("x\xc2"), std::string("x\xc2")},
  };
  for (const auto& c : cases) {
    // Keeps an absent endpoint distinct from an empty one in the trace.
    SCOPED_TRACE(c.rpc.value_or("<none>"));
    EXPECT_EQ(eth_rpc_endpoint(c.rpc), c.endpoint);
  }
  auto req = read_eth_tx_request(edited(tx(), {{"rpc", R"("   ")"}}));
  ASSERT_TRUE(req.ok());
  EXPECT_EQ(req->rpc, "   ");  // kept as sent, for the approval text and the journal
  EXPECT_FALSE(eth_rpc_endpoint(req->rpc));
  // The estimate's endpoint goes through the same function, which here drops the blank on either
  // side.
  auto est = read_eth_estimate_request(edited(estimate(), {{"rpc", R"(" https://e ")"}}));
  ASSERT_TRUE(est.ok());
  EXPECT_EQ(eth_rpc_endpoint(est->rpc), "https://e");
}

}  // namespace
}  // namespace velk::requests
