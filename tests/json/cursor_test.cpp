/*
 * Drives a JSON cursor by hand over short texts and checks what it accepts and where it reports
 * errors. The cursor keeps its place and nesting level between calls, so the calls must follow the
 * text: enter a container, ask for the next key or element, then read or skip the value. After a
 * failed call, error() holds the message with line and column. Skipping is also compared with
 * building the whole tree.
 */
#include "base/json/cursor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

// The short circuit keeps finish from running after a failed skip. For {} x the skip succeeds and
// it is finish that reports the trailing x.
std::string skip_result(std::string_view text) {
  JsonCursor cursor(text);
  if (!cursor.skip_value() || !cursor.finish()) return cursor.error();
  return "<ok>";
}

std::string parse_result(std::string_view text) {
  auto parsed = parse_json(text);
  return parsed.ok() ? std::string("<ok>") : parsed.error();
}

// A skipped value is checked as strictly as a read one, with the same texts and places, except
// that it may be deeper than the nesting limit and its numbers may be of any size.
TEST(JsonCursor, SkippingChecksWhatReadingChecks) {
  const std::vector<std::string> same = {
      "", "  ", "null", "nul", "nulx", "true", "fals3", "-", "-a", "01", "1.", "1.x", "1e", "1e+", "-0", "1.5e-3",
      R"("a\"b\\c\/\u00e9\ud83d\ude00")", R"("\x")", R"("\u12g4")", R"("\ud800x")", R"("\udc00")", "\"a\nb\"",
      "\"\xC3\"", "\"ab", "[]", "{}", "[1,[2,{}],{\"a\":[]}]", "[1,]", "[1 2]", "[", "[1", "[1,", "{\"a\":1,}",
      "{\"a\" 1}", "{\"a\":}", "{1:2}", "{\"a\":1,2:3}", "{", "{\"a\"", "{\"a\":1", "{\"a\":1,", "{\"a\":1 \"b\":2}",
      "{\"a\":1,\"a\":2}", "x", "\xEF\xBB\xBF{}", "{} x", "[\n  1,\n  2\n  3]", " {\"k\": [ true , null ] } ",
  };
  for (const auto& text : same) EXPECT_EQ(skip_result(text), parse_result(text)) << text;

  // A skip that recursed once per level could exhaust the stack on 100000 levels. Reading gives up
  // at the 128th bracket instead.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(skip_result(deep), "<ok>");
  EXPECT_EQ(parse_result(deep), "recursion limit exceeded at line 1 column 128");
  std::string deep_objects;
  for (int k = 0; k < 5000; ++k) deep_objects += "{\"k\":";
  EXPECT_EQ(skip_result(deep_objects + "0" + std::string(5000, '}')), "<ok>");
  // Each opening is 5 bytes, so the openings, the 0 and the closing braces make 25000 + 1 + 4999 =
  // 30000, the last column before the text runs out.
  EXPECT_EQ(skip_result(deep_objects + "0" + std::string(4999, '}')), "EOF while parsing an object at line 1 column 30000");
  for (const char* large : {"1e400", "-1e999999999999999999", "123456789012345678901234567890"}) {
    EXPECT_EQ(skip_result(large), "<ok>") << large;
  }
  EXPECT_EQ(parse_result("1e400"), "number out of range at line 1 column 5");
}

TEST(JsonCursor, WalksAnObjectMemberByMember) {
  const std::string text = R"( { "a" : [1, {"x":2}] , "b":"t" } )";
  JsonCursor cursor(text);
  ASSERT_EQ(cursor.peek(), '{');
  ASSERT_TRUE(cursor.enter());
  std::string key;
  // True asks for the first member, where no comma is due; later calls pass false and step over
  // the comma.
  ASSERT_EQ(cursor.next_key(true, key), JsonCursor::Step::Item);
  EXPECT_EQ(key, "a");
  ASSERT_TRUE(cursor.colon());
  ASSERT_EQ(cursor.peek(), '[');
  ASSERT_TRUE(cursor.enter());
  ASSERT_EQ(cursor.next_element(true), JsonCursor::Step::Item);
  Json element;
  ASSERT_TRUE(cursor.read_value(element));
  EXPECT_EQ(element, Json(1));
  ASSERT_EQ(cursor.next_element(false), JsonCursor::Step::Item);
  ASSERT_TRUE(cursor.skip_value());
  // Closes the array without asking for another element. Only leave follows here, while the
  // object's End below takes a bump and then leave.
  ASSERT_TRUE(cursor.close_array());
  cursor.leave();
  ASSERT_EQ(cursor.next_key(false, key), JsonCursor::Step::Item);
  EXPECT_EQ(key, "b");
  ASSERT_TRUE(cursor.colon());
  std::string value;
  ASSERT_EQ(cursor.peek(), '"');
  ASSERT_TRUE(cursor.read_string(value));
  EXPECT_EQ(value, "t");
  ASSERT_EQ(cursor.next_key(false, key), JsonCursor::Step::End);
  cursor.bump();
  cursor.leave();
  EXPECT_TRUE(cursor.finish());
  EXPECT_EQ(cursor.peek(), std::nullopt);
}

TEST(JsonCursor, ClosingAnArrayEarly) {
  struct Case {
    const char* text;
    const char* error;
  };
  // After a comma the error points at what follows it: in [1,2] the comma is column 3 and the 2 is
  // column 4.
  const Case cases[] = {
      {"[1]", ""},
      {"[1 ]", ""},
      {"[1,2]", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 x]", "trailing characters at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
  };
  for (const auto& c : cases) {
    JsonCursor cursor(c.text);
    ASSERT_TRUE(cursor.enter());
    ASSERT_EQ(cursor.next_element(true), JsonCursor::Step::Item);
    Json first;
    ASSERT_TRUE(cursor.read_value(first));
    EXPECT_EQ(cursor.close_array() ? std::string() : cursor.error(), c.error) << c.text;
  }
}

TEST(JsonCursor, LevelsEnteredCountTowardsTheLimit) {
  const std::string text(200, '[');
  JsonCursor cursor(text);
  // Opens 126 levels. With 200 brackets in the text, the limit is met well before the end of the
  // text.
  for (int level = 1; level <= kJsonMaxDepth - 1; ++level) ASSERT_TRUE(cursor.enter()) << level;
  Json value;
  EXPECT_FALSE(cursor.read_value(value));  // the 127th level is allowed, the 128th is not
  EXPECT_EQ(cursor.error(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonCursor, ALimitOfItsOwnWithSkippedLevelsCounted) {
  JsonParseOptions counted;
  counted.max_depth = 128;
  counted.count_skipped_depth = true;
  struct Case {
    int skipped_levels;  // inside one entered level
    bool counted;
    bool accepted;
  };
  // The entered array uses one of the 128 levels, so 127 skipped ones just fit and 128 make 129.
  // The 300 pass because the default options do not count skipped levels.
  for (const Case c : {Case{127, true, true}, Case{128, true, false}, Case{300, false, true}}) {
    SCOPED_TRACE(c.skipped_levels);
    const std::string text =
        "[" + std::string(c.skipped_levels, '[') + std::string(c.skipped_levels, ']') + "]";
    JsonCursor cursor(text, c.counted ? counted : JsonParseOptions{});
    ASSERT_TRUE(cursor.enter());
    ASSERT_EQ(cursor.next_element(true), JsonCursor::Step::Item);
    EXPECT_EQ(cursor.skip_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(cursor.error().starts_with("recursion limit exceeded")) << cursor.error();
    }
  }
  // An empty object past the limit is a level too.
  for (const int arrays : {126, 127}) {
    // One entered level, 126 arrays and the object make 128, which fits; with 127 arrays the
    // object is level 129.
    const std::string text = "[" + std::string(arrays, '[') + "{}" + std::string(arrays, ']') + "]";
    JsonCursor cursor(text, counted);
    ASSERT_TRUE(cursor.enter());
    ASSERT_EQ(cursor.next_element(true), JsonCursor::Step::Item);
    EXPECT_EQ(cursor.skip_value(), arrays == 126) << arrays;
  }
}

}  // namespace
}  // namespace velk
