/*
 * Checks when two JSON trees count as equal. Member order is ignored and element order is not,
 * while a number written as an integer never matches one held as a float. Most pairs are parsed
 * from text; a few are built in memory, where the integer type can differ from the parser's.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/json/json.hpp"

namespace velk {
namespace {

TEST(JsonStructurallyEqual, NumbersCompareWithinTheirSort) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"1", "1", true},
      {"1", "1.0", false},
      {"1.0", "1e0", true},
      {"-1", "-1.0", false},
      {"-0", "0", false},  // -0 is a float, 0 an integer
      {"-0", "0.0", true},
      {"18446744073709551615", "18446744073709551615", true},
      {"18446744073709551616", "18446744073709551615", false},
      {"-9223372036854775808", "-9223372036854775808", true},
      {R"({"a":1,"b":[true,null,"x"]})", R"({"b":[true,null,"x"],"a":1})", true},
      {R"({"a":1})", R"({"a":1,"b":null})", false},
      {R"({"a":1})", R"({"b":1})", false},
      {"[1,2]", "[2,1]", false},
      {"[1,2]", "[1,2,3]", false},
      {R"("é")", R"("\u00e9")", true},
      {"null", "false", false},
      {"[]", "{}", false},
  };
  for (const auto& c : cases) {
    // The result is dereferenced without a check, so every row must be valid JSON.
    const Json a = *parse_json(c.a);
    const Json b = *parse_json(c.b);
    EXPECT_EQ(json_structurally_equal(a, b), c.equal) << c.a << " / " << c.b;
    // Swapping the sides checks that the comparison is symmetric.
    EXPECT_EQ(json_structurally_equal(b, a), c.equal) << c.b << " / " << c.a;
  }
  // A tree built in memory holds small integers signed; they are of the non-negative sort.
  EXPECT_TRUE(json_structurally_equal(Json(5), *parse_json("5")));
  EXPECT_TRUE(json_structurally_equal(Json{{"k", 0}}, *parse_json(R"({"k":0})")));
  // The signs differ, so the values differ although both hold the digit 5.
  EXPECT_FALSE(json_structurally_equal(Json(-5), Json(std::uint64_t{5})));
}

}  // namespace
}  // namespace velk
