/*
 * Pins down what the JSON reader accepts, which value it builds and the exact text and place of
 * each error. Most tests are tables of inputs run through parse_json, with the canonical writer
 * used to show the resulting tree in one comparable string. Positions are counted in bytes, and
 * the same offset-to-position function is tested on its own. The later tests cover repeated keys,
 * which can be kept silently, noted or refused, and the limit on nesting.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/json/json.hpp"

namespace velk {
namespace {

// Gives success a marker that no expected error uses, so one string comparison covers both
// outcomes. By default repeated keys are accepted.
std::string error_of(std::string_view text, bool refuse_duplicates = false) {
  auto parsed = parse_json(text, {.refuse_duplicate_keys = refuse_duplicates});
  return parsed.ok() ? std::string("<ok>") : parsed.error();
}

TEST(ParseJson, NumberKinds) {
  struct Case {
    const char* text;
    Json::value_t kind;
    const char* canonical;
  };
  // The kind follows from form and range. Whole numbers from 0 to 2^64-1 are unsigned, negative
  // ones down to -2^63 are signed, and anything beyond either end becomes a float. A fraction or
  // exponent also makes a float, even for 1.0. -0 is a float because an integer cannot keep its
  // sign. A number too small for a double becomes a zero with its sign kept, and is not an error.
  // 9007199254740993 is 2^53+1: exact as an integer, but with .0 it lies halfway between two
  // doubles and goes to the even one, ending in 992.
  const std::vector<Case> cases = {
      {"0", Json::value_t::number_unsigned, "0"},
      {"18446744073709551615", Json::value_t::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", Json::value_t::number_float, "1.8446744073709552e+19"},
      {"-1", Json::value_t::number_integer, "-1"},
      {"-9223372036854775808", Json::value_t::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", Json::value_t::number_float, "-9.223372036854776e+18"},
      {"-0", Json::value_t::number_float, "-0.0"},
      {"1.0", Json::value_t::number_float, "1.0"},
      {"1e3", Json::value_t::number_float, "1000.0"},
      {"1E+3", Json::value_t::number_float, "1000.0"},
      {"25e-1", Json::value_t::number_float, "2.5"},
      {"0.1", Json::value_t::number_float, "0.1"},
      // Correct rounding: the halfway case between two doubles and a long digit string.
      {"9007199254740993", Json::value_t::number_unsigned, "9007199254740993"},
      {"9007199254740993.0", Json::value_t::number_float, "9007199254740992.0"},
      {"2.2250738585072011e-308", Json::value_t::number_float, "2.225073858507201e-308"},
      {"1e-400", Json::value_t::number_float, "0.0"},
      {"-1e-400", Json::value_t::number_float, "-0.0"},
      {"0.000000000000000000000000000000000000000000000000000001e-300", Json::value_t::number_float,
       "0.0"},
      {"4.9e-324", Json::value_t::number_float, "5e-324"},
      {"1.7976931348623157e308", Json::value_t::number_float, "1.7976931348623157e+308"},
      {"100000000000000000000000000000000000000000000000000e-60", Json::value_t::number_float,
       "1e-10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_json(c.text);
    // ASSERT leaves the whole test, not just this row, because the lines below use the parsed
    // value.
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->type(), c.kind);
    EXPECT_EQ(canonical_json_text(*parsed), c.canonical);
  }
  auto min = parse_json("-9223372036854775808");
  ASSERT_TRUE(min.ok());
  // Checks the stored value itself, not only its text. The magnitude 9223372036854775808 is one
  // more than a signed 64-bit integer can hold, so reading the digits as signed and negating
  // afterwards would overflow.
  EXPECT_EQ(min->get_ref<const Json::number_integer_t&>(), std::numeric_limits<std::int64_t>::min());
}

TEST(ParseJson, SyntaxErrorsWithPositions) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The column is the number of bytes taken on the current line, including the offending one, so
  // [1,] fails at the bracket in column 4. When the text runs out, it is the last byte: [1 gives
  // column 2, and empty text gives column 0. Only a newline starts a line; in the second row the
  // tab, carriage return and space after it make column 3. A number out of range is reported at
  // its last digit, column 24 in the bracketed row, not at the bracket after it. After a comma the
  // missing thing is a value, so [1, and [1 end with different messages.
  const std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n\t\r ", "EOF while parsing a value at line 2 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // a byte-order mark
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n{}", "trailing characters at line 2 column 1"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"ab", "EOF while parsing a string at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"fals3", "expected ident at line 1 column 5"},
      {"NaN", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[1e999999999999999999999]", "number out of range at line 1 column 24"},
      {"[\n  1,\n  2\n  3]", "expected `,` or `]` at line 4 column 3"},
  };
  // Rows are independent, so EXPECT lets one run show each mismatch.
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.text), c.error) << "input: " << c.text;
  }
}

TEST(ParseJson, Strings) {
  struct Case {
    std::string text;
    std::string value;  // empty with an error
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t", ""},
      {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9", ""},
      {R"("\u0000")", std::string(1, '\0'), ""},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80", ""},
      {"\"\xF0\x9F\x98\x80 \xC3\xA9\x7F\"", "\xF0\x9F\x98\x80 \xC3\xA9\x7F", ""},
      // Escapes.
      {R"("\x")", "", "invalid escape at line 1 column 3"},
      {R"("\u12g4")", "", "invalid escape at line 1 column 6"},
      {R"("\u12")", "", "EOF while parsing a string at line 1 column 6"},
      {"\"\\", "", "EOF while parsing a string at line 1 column 2"},
      // Surrogates: a lone one is refused either way round.
      {R"("\udc00")", "", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800")", "", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud800x")", "", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud800\n")", "", "unexpected end of hex escape at line 1 column 9"},
      {R"("\ud800\u0041")", "", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\ud800\ud800")", "", "lone leading surrogate in hex escape at line 1 column 13"},
      // Raw control characters; DEL is allowed.
      {"\"a\nb\"", "", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"a\tb\"", "", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      // Invalid UTF-8: reported where the string ends.
      {"\"\xC3\"", "", "invalid unicode code point at line 1 column 3"},
      {"\"ab\x80\"", "", "invalid unicode code point at line 1 column 5"},
      {"\"\xC0\xAF\"", "", "invalid unicode code point at line 1 column 4"},          // overlong
      {"\"\xE0\x80\xAF\"", "", "invalid unicode code point at line 1 column 5"},      // overlong
      {"\"\xED\xA0\x80\"", "", "invalid unicode code point at line 1 column 5"},      // surrogate
      {"\"\xF4\x90\x80\x80\"", "", "invalid unicode code point at line 1 column 6"},  // > U+10FFFF
      {"\"\xF5\x80\x80\x80\"", "", "invalid unicode code point at line 1 column 6"},
      {"\"\xFF\"", "", "invalid unicode code point at line 1 column 3"},
      {"{\"k\xC3\":1}", "", "invalid unicode code point at line 1 column 5"},  // in a key
      {"\"\xC3\"x", "", "invalid unicode code point at line 1 column 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_json(c.text);
    // An empty error marks a row that must parse; otherwise the value column is not looked at.
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      ASSERT_TRUE(parsed->is_string());
      EXPECT_EQ(parsed->get_ref<const std::string&>(), c.value);
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

TEST(ParseJson, DuplicateKeys) {
  // The later value replaces the earlier one at each level separately: c becomes [2] and the outer
  // a becomes 3.
  auto last_wins = parse_json(R"({"a":1,"b":{"c":1,"c":[2]},"a":3})");
  ASSERT_TRUE(last_wins.ok());
  EXPECT_EQ(canonical_json_text(*last_wins), R"({"a":3,"b":{"c":[2]}})");

  // The column is the closing quotation mark of the second key, before its value is read.
  EXPECT_EQ(error_of(R"({"a":1,"a":2})", true), "duplicate field `a` at line 1 column 10");
  EXPECT_EQ(error_of("{\"x\":{\n\"k\":1,\n\"k\":1}}", true), "duplicate field `k` at line 3 column 3");
  // Keys are compared after unescaping.
  EXPECT_EQ(error_of(R"({"a":1,"\u0061":2})", true), "duplicate field `a` at line 1 column 15");
  // Keys that differ in case are distinct, and the inner a belongs to another object, so nothing
  // repeats here.
  EXPECT_TRUE(parse_json(R"({"a":1,"A":2,"b":{"a":3}})", {.refuse_duplicate_keys = true}).ok());
  // The refusal stops after the white space behind the repeated key.
  EXPECT_EQ(error_of("{\"a\":1,\"a\"  :2}", true), "duplicate field `a` at line 1 column 12");
  // A syntax error before the repeat is reported first.
  EXPECT_EQ(error_of(R"({"a":1x,"a":2})", true), "expected `,` or `}` at line 1 column 7");
}

TEST(ParseJson, NotesDuplicateKeys) {
  std::vector<JsonDuplicateKey> noted;
  // Holds repeats in an array element, in an object under a key that needs escaping, and at the
  // top level. The space after the second b shows that the noted offset lies behind that white
  // space, at column 46 rather than 45.
  const std::string text = R"({"a":1,"l":[0,{"k":1,"k":2}],"x/~":{"b":1,"b" :2,"b":3},"a":4})";
  // Noting leaves the result as it would be without it: the parse succeeds and the last value
  // wins. The vector belongs to the caller and must live through the call.
  auto parsed = parse_json(text, {.duplicate_keys = &noted});
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(canonical_json_text(*parsed), R"({"a":4,"l":[0,{"k":2}],"x/~":{"b":3}})");
  struct Expected {
    const char* pointer;
    const char* key;
    const char* position;
  };
  // Each repeat after the first use is noted, so three b members give two entries. They come in
  // the order they are met, which puts the outer a last. The pointer names the object that holds
  // the key, with / written as ~1 and ~ as ~0, and is empty for the top level.
  const std::vector<Expected> expected = {
      {"/l/1", "k", " at line 1 column 24"},
      {"/x~1~0", "b", " at line 1 column 46"},
      {"/x~1~0", "b", " at line 1 column 52"},
      {"", "a", " at line 1 column 59"},
  };
  ASSERT_EQ(noted.size(), expected.size());
  for (std::size_t k = 0; k < noted.size(); ++k) {
    EXPECT_EQ(noted[k].object_pointer, expected[k].pointer);
    EXPECT_EQ(noted[k].key, expected[k].key);
    // An offset means something only together with the text it was taken from, so the same string
    // is passed here.
    EXPECT_EQ(json_position_text(text, noted[k].offset), expected[k].position);
  }
  // Refusing wins over noting.
  noted.clear();
  EXPECT_FALSE(parse_json(text, {.refuse_duplicate_keys = true, .duplicate_keys = &noted}).ok());
  EXPECT_TRUE(noted.empty());
}

TEST(JsonPositionText, CountsLinesAndBytes) {
  // The text is 8 bytes long with newlines at offsets 2, 6 and 7. The line is one more than the
  // newlines before the offset, and the column is the bytes since the last of them. At offset 6
  // the two bytes of é and the x make column 3.
  const std::string text = "ab\n\xC3\xA9x\n\n";
  EXPECT_EQ(json_position_text(text, 0), " at line 1 column 0");
  EXPECT_EQ(json_position_text(text, 2), " at line 1 column 2");
  EXPECT_EQ(json_position_text(text, 3), " at line 2 column 0");
  EXPECT_EQ(json_position_text(text, 6), " at line 2 column 3");  // bytes, not characters
  EXPECT_EQ(json_position_text(text, 8), " at line 4 column 0");
  EXPECT_EQ(json_position_text(text, 99), " at line 4 column 0");  // capped at the end
}

// Wraps a 0 in the given number of levels, without white space, so the result is already
// canonical. An object level opens with 5 bytes and an array level with 1, which the expected
// columns below depend on.
std::string nested(int depth, char open, char close) {
  std::string text;
  for (int k = 0; k < depth; ++k) text += open == '{' ? "{\"k\":" : "[";
  text += "0";
  for (int k = 0; k < depth; ++k) text += close;
  return text;
}

TEST(ParseJson, NestingLimit) {
  // The depths and columns below are written for this limit and must change with it.
  EXPECT_EQ(kJsonMaxDepth, 127);
  for (char open : {'[', '{'}) {
    const char close = open == '[' ? ']' : '}';
    SCOPED_TRACE(open);
    auto deepest = parse_json(nested(127, open, close));
    ASSERT_TRUE(deepest.ok()) << deepest.error();
    EXPECT_EQ(canonical_json_text(*deepest), nested(127, open, close));
  }
  EXPECT_EQ(error_of(nested(128, '[', ']')), "recursion limit exceeded at line 1 column 128");
  // The first 127 openings take 127 * 5 = 635 bytes, so the refused brace is column 636.
  EXPECT_EQ(error_of(nested(128, '{', '}')), "recursion limit exceeded at line 1 column 636");
  // Depth counts arrays and objects together, and siblings do not add up.
  std::string mixed;
  // Each round adds two levels in 6 bytes. Level 128 is the brace of the 64th round, at 63 * 6 + 2
  // = 380. The text is never closed, but the limit is met first.
  for (int k = 0; k < 64; ++k) mixed += "[{\"k\":";
  EXPECT_EQ(error_of(mixed), "recursion limit exceeded at line 1 column 380");
  // Each sibling reaches 1 + 126 = 127 levels. If the first did not give its levels back on
  // closing, the second would be refused.
  EXPECT_TRUE(parse_json("[" + nested(126, '[', ']') + "," + nested(126, '{', '}') + "]").ok());
  // Far beyond the limit the reader still stops cleanly.
  EXPECT_EQ(error_of(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
}

TEST(ParseJson, WhitespaceAndStructure) {
  // White space stands before, between and after the tokens, including around empty containers.
  auto parsed = parse_json(" \t\r\n{ \"b\" : [ 1 , { } , [ ] ] , \"a\" : null }\n\r\t ");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(canonical_json_text(*parsed), R"({"a":null,"b":[1,{},[]]})");
  // Only the four JSON white-space characters are skipped.
  EXPECT_EQ(error_of("1\f"), "trailing characters at line 1 column 2");
  EXPECT_EQ(error_of("\v1"), "expected value at line 1 column 1");
}

}  // namespace
}  // namespace velk
