/*
 * Checks the functions that turn JSON trees into text and the digests taken over that text. The
 * canonical form is the base: byte-ordered keys, no white space and a fixed layout for numbers, so
 * equal trees give equal text and equal digests. Variants change one thing each: the folded digest
 * changes the key order, the indented text adds white space, and the ordered writers keep the
 * order in which members were added. Inputs mostly go through the parser first, so a reader
 * failure shows up here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "base/hash/hash.hpp"

namespace velk {
namespace {

// EXPECT is used because ASSERT needs a function that returns void. On failure the caller gets
// null and goes on, so a bad input is reported here and usually again at the comparison.
Json parsed(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value.ok()) << text << ": " << (value.ok() ? "" : value.error());
  return value.ok() ? *value : Json();
}

TEST(CanonicalJsonText, KeyOrderAndForms) {
  struct Case {
    std::string input;
    std::string canonical;
  };
  // Keys compare as unsigned bytes: é starts with 0xC3 and comes after ~, which is 0x7E, and a
  // prefix comes before the longer key. A float keeps a .0 or an exponent, so it reads back as a
  // float and 100 and 100.0 stay distinct. The plain layout runs from 0.00001 up to 1e15; 1e-6 and
  // 1e16 take an exponent. Digits are the fewest that give back the same double: near
  // 1234567890123456.7 doubles are 0.25 apart, the nearest ends in .75, and .8 is enough to
  // identify it.
  const std::vector<Case> cases = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"a":1,"B":2})", R"({"B":2,"a":1})"},  // bytes: upper case first
      {"{\"\xC3\xA9\":1,\"z\":2,\"~\":3}", "{\"z\":2,\"~\":3,\"\xC3\xA9\":1}"},
      {R"({"abc":1,"ab":2,"a":3})", R"({"a":3,"ab":2,"abc":1})"},
      {R"({"z":{"y":[{"b":1,"a":2}],"x":{}},"a":[]})", R"({"a":[],"z":{"x":{},"y":[{"a":2,"b":1}]}})"},
      {R"([3,1,2,[],{}])", R"([3,1,2,[],{}])"},
      {" { \"a\" : [ true , false , null ] } ", R"({"a":[true,false,null]})"},
      // Strings: exactly the quotation mark, the backslash and controls are escaped.
      {R"("line\nfeed")", R"("line\nfeed")"},
      {R"("\u001f\u0000\u000b\b\t\f\r")", R"("\u001f\u0000\u000b\b\t\f\r")"},
      {R"("\u007f\u00e9\/\"\\")", "\"\x7F\xC3\xA9/\\\"\\\\\""},
      {R"("\u2028\ud83d\ude00")", "\"\xE2\x80\xA8\xF0\x9F\x98\x80\""},
      {R"({"k\n":"v"})", R"({"k\n":"v"})"},
      // Integers.
      {"0", "0"},
      {"-0", "-0.0"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775808", "-9223372036854775808"},
      // Floats.
      {"1.0", "1.0"},
      {"0.000001", "1e-6"},
      {"0.00001", "0.00001"},
      {"0.00012", "0.00012"},
      {"1e16", "1e+16"},
      {"1e15", "1000000000000000.0"},
      {"123.456", "123.456"},
      {"-123.456e2", "-12345.6"},
      {"1.5e-7", "1.5e-7"},
      {"0.0", "0.0"},
      {"100", "100"},
      {"100.0", "100.0"},
      {"1.5e300", "1.5e+300"},
      {"-2.5e-300", "-2.5e-300"},
      {"0.1", "0.1"},
      {"1234567890123456.7", "1234567890123456.8"},
      {"12345678901234567.0", "1.2345678901234568e+16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Json value = parsed(c.input);
    EXPECT_EQ(canonical_json_text(value), c.canonical);
    // The text reads back to the same value and is already canonical.
    Json again = parsed(c.canonical);
    EXPECT_EQ(again, value);
    // Writing a second time must change nothing, or a digest would depend on how often a value had
    // been written and read.
    EXPECT_EQ(canonical_json_text(again), c.canonical);
  }
}

TEST(CanonicalJsonText, ValuesBuiltInMemory) {
  Json value = Json::object();
  value["b"] = 5;  // a positive signed integer
  value["a"] = -7;
  value["f"] = 2.0;
  // The reader has no spelling for NaN or infinity, so they enter a tree only from code. Both are
  // written as null, and reading the text back does not restore them.
  value["n"] = std::numeric_limits<double>::quiet_NaN();
  value["i"] = -std::numeric_limits<double>::infinity();
  value["s"] = std::string("x\x01y", 3);
  EXPECT_EQ(canonical_json_text(value), R"({"a":-7,"b":5,"f":2.0,"i":null,"n":null,"s":"x\u0001y"})");
  EXPECT_EQ(canonical_json_text(Json()), "null");
  EXPECT_EQ(canonical_json_text(Json::array()), "[]");
  EXPECT_EQ(canonical_json_text(Json::object()), "{}");
}

TEST(JsonDoubleText, Layouts) {
  struct Case {
    double value;
    const char* text;
  };
  // Takes doubles directly, without a tree. The sign of negative zero survives, and
  // 0.30000000000000004 needs all 17 digits, since 0.3 is a different double. For 1.25e-5 the
  // digits 125 are placed after four zeros.
  const std::vector<Case> cases = {
      {1.0, "1.0"},
      {-1.0, "-1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e-6, "1e-6"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.8446744073709552e19, "1.8446744073709552e+19"},
      {123456.789, "123456.789"},
      {0.30000000000000004, "0.30000000000000004"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-1.5e-7, "-1.5e-7"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_double_text(c.value), c.text) << c.value;
  }
}

TEST(CanonicalJsonSha256Hex, DigestOfCanonicalText) {
  // Expected digests from Python's hashlib over the canonical texts.
  EXPECT_EQ(canonical_json_sha256_hex(parsed(R"({"b":[true,null,"x"],"a":1})")),
            "eca8cfb31ab74533e1eb2f4c74d2d55dfe3c79ac704787e54be8647ea7777eb1");
  EXPECT_EQ(canonical_json_sha256_hex(parsed("{\"\xC3\xA9\":3,\"a\":2,\"B\":1}")),
            "2136c33de8383fe7ea0adb1dd239bdbb63f163980976307b4ddbbe52c3e7d558");
  // This is the digest of the two bytes {}.
  EXPECT_EQ(canonical_json_sha256_hex(Json::object()),
            "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
  for (const char* text : {"null", "1.5", "\"\"", "[[]]"}) {
    const std::string hex = canonical_json_sha256_hex(parsed(text));
    EXPECT_EQ(hex.size(), 64u);
    // A digest of 32 bytes gives 64 digits, and npos means that none of them is upper case or
    // anything else.
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST(FoldedCanonicalJsonSha256Hex, KeysOrderedAfterLowerCasing) {
  struct Case {
    const char* input;
    const char* folded_text;  // the text whose digest is expected
  };
  // Folding decides only the order; the keys are written with their own letters. In the first row
  // byte order would put B before a, while folded b comes after a. Bb and ba compare as bb and ba,
  // so ba comes first, and the same order applies inside nested objects.
  const std::vector<Case> cases = {
      {R"({"a":2,"B":1})", R"({"a":2,"B":1})"},
      {R"({"b":1,"A":2,"a":3})", R"({"A":2,"a":3,"b":1})"},  // equal after folding: bytes
      {R"({"_":1,"a":2,"Z":3})", R"({"_":1,"a":2,"Z":3})"},  // "_" (0x5F) sorts before "a", after "Z"
      {R"({"x":{"Bb":1,"ba":2,"BA":3},"W":[{"c":1,"C":2}]})",
       R"({"W":[{"C":2,"c":1}],"x":{"BA":3,"ba":2,"Bb":1}})"},
      {"{\"\xC3\xA9\":1,\"E\":2}", "{\"E\":2,\"\xC3\xA9\":1}"},  // only A-Z fold
      {R"({"Ab":1,"a":2})", R"({"a":2,"Ab":1})"},               // prefix first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // The expected text is hashed as it stands. Parsing it first would let the tree reorder its
    // keys by bytes and lose the folded order.
    EXPECT_EQ(folded_canonical_json_sha256_hex(parsed(c.input)), crypto::sha256_hex(as_bytes(c.folded_text)));
  }
  // Without upper-case keys the two digests agree.
  Json lower = parsed(R"({"b":{"d":1,"c":[{"f":1,"e":2}]},"a":0})");
  EXPECT_EQ(folded_canonical_json_sha256_hex(lower), canonical_json_sha256_hex(lower));
}

}  // namespace
}  // namespace velk

namespace velk {
namespace {

TEST(JsonIsAscii, Cases) {
  struct Case {
    const char* input;
    bool ascii;
  };
  const std::vector<Case> cases = {
      {"null", true},
      {"[true,false,0,-1,18446744073709551615]", true},
      {R"({"a":"plain text ~\u007f","b":[{"c":"d"}]})", true},
      {"1.5", false},
      {"1.0", false},
      {"18446744073709551616", false},  // held as a double
      {"-0", false},
      {R"({"a":[1,{"b":[2.5]}]})", false},
      {"{\"\xC3\xA9\":1}", false},
      {R"({"k":"\u00e9"})", false},
      {R"(["a","b","\u0080"])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_is_ascii(parsed(c.input)), c.ascii) << c.input;
  }
}

TEST(IndentedJsonText, Layout) {
  struct Case {
    const char* input;
    const char* indented;
  };
  // Each level adds two spaces, while an empty array or object stays on one line. Keys are still
  // sorted, so transaction comes before wallet_owner although the input has them the other way
  // round.
  const std::vector<Case> cases = {
      {"1", "1"},
      {"[]", "[]"},
      {"{}", "{}"},
      {R"({"wallet_owner":"velk1x","transaction":{"b":[1,2.0],"a":{},"c":[],"d":"\n"}})",
       "{\n"
       "  \"transaction\": {\n"
       "    \"a\": {},\n"
       "    \"b\": [\n"
       "      1,\n"
       "      2.0\n"
       "    ],\n"
       "    \"c\": [],\n"
       "    \"d\": \"\\n\"\n"
       "  },\n"
       "  \"wallet_owner\": \"velk1x\"\n"
       "}"},
      {"[[{\"a\":null}]]", "[\n  [\n    {\n      \"a\": null\n    }\n  ]\n]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indented_json_text(parsed(c.input)), c.indented) << c.input;
    // The added white space lies outside strings, so both texts must parse to the same tree.
    EXPECT_EQ(parsed(c.indented), parsed(c.input));
  }
}

TEST(OrderedWriters, KeepDeclarationOrder) {
  OrderedJson record = OrderedJson::object();
  record["version"] = 1;
  record["id"] = "ab";
  // The parsed tree had already sorted its keys, so converting it gives a before z; only members
  // added to the record itself keep their order.
  record["intent"] = OrderedJson(parsed(R"({"z":1,"a":[0.5]})"));  // nested values keep byte order
  record["abandoned_at_ms"] = nullptr;
  EXPECT_EQ(ordered_json_text(record), R"({"version":1,"id":"ab","intent":{"a":[0.5],"z":1},"abandoned_at_ms":null})");

  JsonObjectWriter writer;
  // member_text inserts its argument as it stands: block_hash stays last, where sorting would put
  // it first. It must therefore be complete JSON already. member_string quotes and escapes, and
  // member writes a tree canonically, which turns 1e16 into 1e+16.
  writer.member("version", Json(1))
      .member_string("kind", "lp\"")
      .member("intent", parsed(R"({"b":1e16,"a":"\u00e9"})"))
      .member_text("outcome", R"({"code":0,"height":"5","block_hash":null})")
      .member_string("native_signature", "");
  EXPECT_EQ(writer.finish(),
            "{\"version\":1,\"kind\":\"lp\\\"\",\"intent\":{\"a\":\"\xC3\xA9\",\"b\":1e+16},"
            "\"outcome\":{\"code\":0,\"height\":\"5\",\"block_hash\":null},\"native_signature\":\"\"}");
  EXPECT_EQ(writer.finish(), "{}");  // the writer starts over
  EXPECT_EQ(json_string_text("a\x1f\xC3\xA9"), "\"a\\u001f\xC3\xA9\"");
}

}  // namespace
}  // namespace velk
