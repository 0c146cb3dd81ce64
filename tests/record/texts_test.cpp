/*
 * Pins the exact wording of the record error texts with tables of inputs and expected strings. One
 * test covers how a found JSON value is described, one how a double is printed, and one the
 * message builders that put such pieces together. The comparisons are on whole strings, so a
 * change to a single quote or backtick fails here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/record/texts.hpp"

namespace velk::record {
namespace {

Json parse(const char* text) { return Json::parse(text); }

TEST(RecordTexts, DescribesTheValueFound) {
  const struct {
    Json value;
    const char* text;
  } cases[] = {
      {parse("null"), "null"},
      {parse("true"), "boolean `true`"},
      {parse("false"), "boolean `false`"},
      {parse("5"), "integer `5`"},
      {Json(std::int64_t{5}), "integer `5`"},  // held signed but not negative
      {parse("-5"), "integer `-5`"},
      {parse("18446744073709551615"), "integer `18446744073709551615`"},
      {parse("-9223372036854775808"), "integer `-9223372036854775808`"},
      {parse("1.5"), "floating point `1.5`"},
      {parse("2.0"), "floating point `2.0`"},
      {parse("1e3"), "floating point `1000.0`"},
      {parse("-0.0"), "floating point `-0.0`"},
      {parse("0.1"), "floating point `0.1`"},
      {parse("1e-7"), "floating point `0.0000001`"},
      {parse("18446744073709551616"), "floating point `18446744073709552000.0`"},
      {parse("[1]"), "sequence"},
      {parse("[]"), "sequence"},
      {parse("{}"), "map"},
      {parse(R"("")"), R"(string "")"},
      {parse(R"("true")"), R"(string "true")"},
      {parse(R"("a\"b\\c")"), R"(string "a\"b\\c")"},
      {parse(R"("\n\r\t\u0000")"), R"(string "\n\r\t\0")"},
      {parse(R"("\u001b\u007f\u0085")"), R"(string "\u{1b}\u{7f}\u{85}")"},
      {parse(R"("a\u202eb\u200bc")"), R"(string "a\u{202e}b\u{200b}c")"},
      {parse(R"("a b\u00e9\u4e2d")"), "string \"a b\u00e9\u4e2d\""},
      {parse(R"("'")"), R"(string "'")"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_unexpected(c.value), c.text) << c.value.dump();
}

// The text has no exponent and keeps a fraction even for whole numbers, so 1e21 is written out in
// full with ".0".
TEST(RecordTexts, FloatTextIsTheShortestRoundTrip) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {123.456, "123.456"},
      {1e21, "1000000000000000000000.0"},
      {-2.5, "-2.5"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text);
  // The smallest positive double has its 5 at the 324th decimal place, so 323 zeros stand between
  // the point and the digit.
  EXPECT_EQ(float_text(5e-324), "0." + std::string(323, '0') + "5");
  // Every text reads back as the same double.
  for (double v : {1.0 / 3, 6.02214076e23, 1.7976931348623157e308, 2.2250738585072014e-308}) {
    // Exact equality is intended. The values include the largest finite double and the smallest
    // normal one.
    EXPECT_EQ(std::strtod(float_text(v).c_str(), nullptr), v);
  }
}

// The list of expected names changes form with its length: none gives "there are no fields", one
// stands alone, two are joined by "or", and three follow "one of". Element counts switch between
// "element" and "elements" at 1.
TEST(RecordTexts, Templates) {
  const std::string_view one[] = {"kind"};
  const std::string_view two[] = {"kind", "intent"};
  const std::string_view three[] = {"bond", "lp", "lp_join"};
  const struct {
    // Owns the text, since each builder runs while the table is initialised and is compared only
    // afterwards.
    std::string got;
    const char* want;
  } cases[] = {
      {missing_field("prefix"), "missing field `prefix`"},
      {unknown_field("x", one), "unknown field `x`, expected `kind`"},
      {unknown_field("x", two), "unknown field `x`, expected `kind` or `intent`"},
      {unknown_field("x", {}), "unknown field `x`, there are no fields"},
      {unknown_variant("Bond", three), "unknown variant `Bond`, expected one of `bond`, `lp`, `lp_join`"},
      {unknown_variant("", three), "unknown variant ``, expected one of `bond`, `lp`, `lp_join`"},
      {invalid_type(parse("5"), "a string"), "invalid type: integer `5`, expected a string"},
      {invalid_value(parse("-1"), "u32"), "invalid value: integer `-1`, expected u32"},
      {invalid_length(2, struct_with_elements("SignRequest", 14)),
       "invalid length 2, expected struct SignRequest with 14 elements"},
      {struct_with_elements("SorvatBondIntentSubmitRequest", 1), "struct SorvatBondIntentSubmitRequest with 1 element"},
      {struct_variant_with_elements("IntentPayload", "Send", 3), "struct variant IntentPayload::Send with 3 elements"},
      {struct_variant_with_elements("IntentPayload", "Claim", 1), "struct variant IntentPayload::Claim with 1 element"},
      {elements_in_sequence(3), "3 elements in sequence"},
      {elements_in_sequence(1), "1 element in sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace velk::record
