/*
 * Checks the readers for a simulation request and for a list of sweep legs. Both records can be
 * read from an object by key or from an array by position, and each builder gives a complete
 * object that rows then alter. The list reader takes only a sequence and reads its elements by the
 * rules for a single leg, so one bad leg refuses the whole list with that leg's own error.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/requests/simulate_sweep.hpp"
#include "tests/requests/support.hpp"

namespace velk::requests {
namespace {

using testing::edited;
using testing::failure;
using testing::strings;
using testing::tree;

Json simulate() {
  return tree(R"({"prefix":"velk","rest":"https://r","chain_id":"velk-1","account_number":"1","sequence":"2",)"
              R"("fee_denom":"uvelk","intent":{"kind":"claimyield"}})");
}

Json leg() {
  return tree(R"({"prefix":"velk","rest":"https://r","chain_id":"velk-1","account_number":"1","sequence":"2",)"
              R"("denom":"uvelk","amount":"1000","fee_denom":"uvelk","fee_amount":"10","gas_limit":"90000"})");
}

TEST(SimulateRequest, Forms) {
  // Six texts fill the fields before the intent at position 6, and the seventh value is an intent
  // in its own array form. The eighth, a number, is surplus and is refused by length.
  Json six_and_intent = strings(6);
  six_and_intent.push_back(tree(R"(["send","a","b","c"])"));
  Json eight = six_and_intent;
  eight.push_back(Json(1));
  // account_number is visited before sequence, so the error names true and not 1. With rest and
  // sequence both absent, rest is named because it is declared first.
  const struct {
    const char* name;
    Json value;
    const char* error;
  } cases[] = {
      {"complete", simulate(), ""},
      {"extra memo ignored", edited(simulate(), {{"memo", "1"}}), ""},
      {"no intent", edited(simulate(), {{"intent", std::nullopt}}), "missing field `intent`"},
      {"no rest nor sequence", edited(simulate(), {{"rest", std::nullopt}, {"sequence", std::nullopt}}),
       "missing field `rest`"},
      {"number", edited(simulate(), {{"account_number", "5"}}), "invalid type: integer `5`, expected a string"},
      {"null", edited(simulate(), {{"fee_denom", "null"}}), "invalid type: null, expected a string"},
      {"smaller key first", edited(simulate(), {{"sequence", "1"}, {"account_number", "true"}}),
       "invalid type: boolean `true`, expected a string"},
      {"Prefix ignored", edited(simulate(), {{"Prefix", R"("velk")"}, {"prefix", std::nullopt}}),
       "missing field `prefix`"},
      {"intent refused", edited(simulate(), {{"intent", R"({"kind":5})"}}),
       "invalid type: integer `5`, expected variant identifier"},
      {"six strings", strings(6), "invalid length 6, expected struct SimulateRequest with 7 elements"},
      {"seven values", six_and_intent, ""},
      {"eight values", eight, "invalid length 8, expected fewer elements in array"},
      {"other value", Json(2.5), "invalid type: floating point `2.5`, expected struct SimulateRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(kSimulateRequest.read(c.value)), c.error);
    // The named readers each take one form; the floating point row goes to the general reader
    // alone.
    if (c.value.is_object()) {
      EXPECT_EQ(failure(read_simulate_request(c.value)), c.error);
    }
    if (c.value.is_array()) {
      EXPECT_EQ(failure(visit_simulate_request_seq(c.value)), c.error);
    }
  }
  EXPECT_EQ(simulate_request_field_id("intent"), 6u);
  EXPECT_FALSE(simulate_request_field_id("memo"));
}

TEST(SweepLegs, ListAndElements) {
  Json leg_array = Json::array();
  // The array form needs declared order, which keys() gives; walking the object itself would give
  // its keys in byte order.
  for (const auto key : kSweepLeg.keys()) leg_array.push_back(leg()[std::string(key)]);
  Json nine = leg_array;
  // Removes gas_limit, the tenth and last field. It is required, so nine values are too few.
  nine.erase(9);
  const struct {
    const char* name;
    Json value;
    const char* error;
    // Compared only when the read succeeds; on failing rows the 0 is a filler.
    std::size_t count;
  } cases[] = {
      {"empty list", Json::array(), "", 0},
      {"object", Json::object(), "invalid type: map, expected a sequence", 0},
      {"null", Json(nullptr), "invalid type: null, expected a sequence", 0},
      {"leg then number", Json::array({leg(), 7}), "invalid type: integer `7`, expected struct SweepLeg", 0},
      {"leg then leg without fee_amount", Json::array({leg(), edited(leg(), {{"fee_amount", std::nullopt}})}),
       "missing field `fee_amount`", 0},
      {"object and array forms", Json::array({leg(), leg_array, edited(leg(), {{"x", "[]"}})}), "", 3},
      {"nine strings", Json::array({nine}), "invalid length 9, expected struct SweepLeg with 10 elements", 0},
      {"empty strings", Json::array({edited(leg(), {{"amount", R"("")"}})}), "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto legs = read_sweep_legs(c.value);
    EXPECT_EQ(failure(legs), c.error);
    if (legs.ok()) {
      EXPECT_EQ(legs->size(), c.count);
    }
  }
  // The same leg in its two forms must give equal records. gas_limit stays text at this stage, not
  // a number.
  const auto a = read_sweep_leg(leg());
  const auto b = visit_sweep_leg_seq(leg_array);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(a.value(), b.value());
  EXPECT_EQ(a->gas_limit, "90000");
  EXPECT_EQ(sweep_leg_field_id("gas_limit"), 9u);
  EXPECT_FALSE(sweep_leg_field_id("Denom"));
}

}  // namespace
}  // namespace velk::requests
