/*
 * Checks how a bridge quote is read from a JSON object or array, written back, and mapped from key
 * to field number. One complete quote feeds all the tests: rows edit one or two keys of it, and
 * the array form is derived from it through kReview.keys(). Unknown keys are refused here, which
 * is why the full key list appears in expected errors. In the object form a bad or unknown key is
 * reported as it is visited, in byte order, and missing fields come only after that.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/requests/review.hpp"
#include "model/requests/sign_request.hpp"
#include "tests/requests/support.hpp"

namespace velk::requests {
namespace {

using testing::edited;
using testing::failure;
using testing::tree;

// The names stand in declaration order, the same order that numbers the fields, from `routeId` at
// 0 to `expiresAtMs` at 14.
constexpr const char* kKeyList =
    "expected one of `routeId`, `sourceAsset`, `targetAsset`, `targetDenom`, `sourceDenom`, "
    "`sourceAmountBaseUnits`, `sourceAddress`, `recipient`, `paymentAddress`, `sourceDecimals`, "
    "`targetDecimals`, `quoteId`, `targetAmountBaseUnits`, `targetAmountTokens`, `expiresAtMs`";

Json quote() {
  return tree(
      R"({"routeId":"r","sourceAsset":"ATOM","targetAsset":"ETH","targetDenom":"wei","sourceDenom":"uatom",)"
      R"("sourceAmountBaseUnits":"100","sourceAddress":"bridge1a","recipient":"0xabc","paymentAddress":"bridge1p",)"
      R"("sourceDecimals":6,"targetDecimals":18,"quoteId":"q-1","targetAmountBaseUnits":"2000",)"
      R"("targetAmountTokens":"0.000000000000002","expiresAtMs":1700000000000})");
}

// The fifteen values in declaration order.
Json quote_array() {
  const Json q = quote();
  Json out = Json::array();
  // Values are looked up by declared key because the object itself is walked in byte order, which
  // would put expiresAtMs first.
  for (const auto key : kReview.keys()) out.push_back(q[std::string(key)]);
  return out;
}

TEST(Review, ObjectForm) {
  // Starts with the closing backtick of the key that each row opens, so the row text plus this
  // gives the whole message.
  const std::string unknown = std::string("`, ") + kKeyList;
  // 18446744073709551616 is past the u64 limit and becomes a floating point value when parsed, so
  // its error speaks of a wrong type; 4294967296 still parses as an integer and fails on the u32
  // range instead. `Recipient` is met before `routeId` since capitals sort lower, which hides the
  // bad value 5.
  const struct {
    const char* name;
    Json value;
    std::string error;
  } cases[] = {
      {"complete", quote(), ""},
      {"extra memo", edited(quote(), {{"memo", R"("")"}}), "unknown field `memo" + unknown},
      {"quote_id in place of quoteId", edited(quote(), {{"quoteId", std::nullopt}, {"quote_id", R"("q")"}}),
       "unknown field `quote_id" + unknown},
      {"capital key visited first", edited(quote(), {{"Recipient", R"("x")"}, {"routeId", "5"}}),
       "unknown field `Recipient" + unknown},
      {"first missing in declaration order", edited(quote(), {{"expiresAtMs", std::nullopt}, {"routeId", std::nullopt}}),
       "missing field `routeId`"},
      {"missing expiry", edited(quote(), {{"expiresAtMs", std::nullopt}}), "missing field `expiresAtMs`"},
      {"decimals as string", edited(quote(), {{"sourceDecimals", R"("6")"}}),
       R"(invalid type: string "6", expected u32)"},
      {"decimals as whole float", edited(quote(), {{"sourceDecimals", "6.0"}}),
       "invalid type: floating point `6.0`, expected u32"},
      {"decimals exponent", edited(quote(), {{"sourceDecimals", "1e3"}}),
       "invalid type: floating point `1000.0`, expected u32"},
      {"decimals negative", edited(quote(), {{"targetDecimals", "-1"}}), "invalid value: integer `-1`, expected u32"},
      {"decimals too large", edited(quote(), {{"targetDecimals", "4294967296"}}),
       "invalid value: integer `4294967296`, expected u32"},
      {"decimals at the top", edited(quote(), {{"targetDecimals", "4294967295"}}), ""},
      {"expiry zero", edited(quote(), {{"expiresAtMs", "0"}}), ""},
      {"expiry top", edited(quote(), {{"expiresAtMs", "18446744073709551615"}}), ""},
      {"expiry beyond u64", edited(quote(), {{"expiresAtMs", "18446744073709551616"}}),
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"expiry negative", edited(quote(), {{"expiresAtMs", "-5"}}), "invalid value: integer `-5`, expected u64"},
      {"expiry as string", edited(quote(), {{"expiresAtMs", R"("1700")"}}),
       R"(invalid type: string "1700", expected u64)"},
      {"text null", edited(quote(), {{"recipient", "null"}}), "invalid type: null, expected a string"},
      {"empty texts kept", edited(quote(), {{"recipient", R"("")"}, {"quoteId", R"("")"}}), ""},
      // Keys are visited in byte order: expiresAtMs before paymentAddress before sourceDecimals.
      {"smallest failing key", edited(quote(), {{"sourceDecimals", "null"}, {"expiresAtMs", "null"}}),
       "invalid type: null, expected u64"},
      {"not a record", Json(true), "invalid type: boolean `true`, expected struct Review"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(kReview.read(c.value)), c.error);
    // The boolean row reaches kReview.read alone. The two named readers are given the objects and
    // must agree with it on each.
    if (c.value.is_object()) {
      EXPECT_EQ(failure(deserialize_bridge_quote(c.value)), c.error);
      EXPECT_EQ(failure(deserialize_stored_bridge_quote(c.value)), c.error);
    }
  }
}

TEST(Review, ArrayForm) {
  const auto from_object = deserialize_bridge_quote(quote());
  const auto from_array = visit_review_seq(quote_array());
  ASSERT_TRUE(from_object.ok());
  ASSERT_TRUE(from_array.ok());
  EXPECT_EQ(from_object.value(), from_array.value());
  EXPECT_EQ(from_array->source_decimals, 6u);
  EXPECT_EQ(from_array->expires_at_ms, 1700000000000u);

  Json short_array = quote_array();
  // Dropping index 14, expiresAtMs, leaves fourteen values, and the position that was not found
  // becomes the reported length.
  short_array.erase(14);
  EXPECT_EQ(failure(visit_review_seq(short_array)), "invalid length 14, expected struct Review with 15 elements");
  EXPECT_EQ(failure(visit_stored_review_seq(Json::array())), "invalid length 0, expected struct Review with 15 elements");
  Json long_array = quote_array();
  // The sixteenth value is an object that no field could take, yet the error is about the length:
  // a surplus value is counted, not read.
  long_array.push_back(Json::object());
  EXPECT_EQ(failure(visit_stored_review_seq(long_array)), "invalid length 16, expected fewer elements in array");
  // Index 9 is sourceDecimals. Its bad value is met while the fields are read, before the surplus
  // is noticed, so it wins over the length error.
  long_array[9] = Json(-1);
  EXPECT_EQ(failure(visit_review_seq(long_array)), "invalid value: integer `-1`, expected u32");
}

TEST(Review, WriterAndFieldIds) {
  const auto review = deserialize_bridge_quote(quote());
  ASSERT_TRUE(review.ok());
  // The text comes out sorted by key, so expiresAtMs, declared last, is written first.
  const Json written = serialize_bridge_quote(review.value());
  EXPECT_EQ(canonical_json_text(written),
            R"({"expiresAtMs":1700000000000,"paymentAddress":"bridge1p","quoteId":"q-1","recipient":"0xabc",)"
            R"("routeId":"r","sourceAddress":"bridge1a","sourceAmountBaseUnits":"100","sourceAsset":"ATOM",)"
            R"("sourceDecimals":6,"sourceDenom":"uatom","targetAmountBaseUnits":"2000",)"
            R"("targetAmountTokens":"0.000000000000002","targetAsset":"ETH","targetDecimals":18,"targetDenom":"wei"})");
  const auto back = deserialize_stored_bridge_quote(written);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), review.value());
  EXPECT_TRUE(serialize_bridge_quote(std::nullopt).is_null());

  // Field numbers are zero-based declaration positions. Matching is case-sensitive, and `routeid`
  // is refused with the same key list as an unknown key in an object.
  EXPECT_EQ(bridge_quote_field_id("routeId").value(), 0u);
  EXPECT_EQ(bridge_quote_field_id("expiresAtMs").value(), 14u);
  EXPECT_EQ(failure(bridge_quote_field_id("routeid")), std::string("unknown field `routeid`, ") + kKeyList);
}

}  // namespace
}  // namespace velk::requests
