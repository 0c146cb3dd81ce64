/*
 * Fixes how record descriptors turn JSON into structs and back, down to the failure texts. The
 * read tests feed tables of cases to outcome, which also writes and rereads whatever was accepted,
 * so an accepted row exercises the writer as well. Object and array forms have separate tests
 * because they check length, missing fields and surplus differently. The later tests compare
 * output directly: write gives a tree whose keys come out sorted, write_text gives text in
 * declared order. Evidence and Basket are defined here to combine the field options those tests
 * need.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/record/sample_records.hpp"

namespace velk::sample {
namespace {

Json parse(const std::string& text) { return Json::parse(text); }

// "" when the text reads, else the failure text. A value that reads must also write back into
// a value that reads as the same record.
template <class D>
std::string outcome(const D& descriptor, const std::string& text) {
  // A refusal returns at once with its text, so the steps below run only for accepted input.
  auto r = descriptor.read(parse(text));
  if (!r) return r.error();
  const Json written = descriptor.write(r.value());
  // The writer produces the object form, so a record first read from an array is now read through
  // the object rules and must come out equal.
  auto again = descriptor.read(written);
  EXPECT_TRUE(again.ok()) << text;
  // The EXPECT above records a failure but does not stop the function, so this guard keeps value()
  // from being called on a failed read.
  if (again.ok()) {
    EXPECT_TRUE(again.value() == r.value()) << text;
  }
  return "";
}

// Rows carry no name, so the loops print json beside a failed comparison to tell which one it was.
struct Case {
  std::string json;
  std::string want;  // "" = reads
};

// Spliced into larger JSON texts as a nested object, so it must remain a complete, valid object by
// itself.
const std::string kSend = R"({"kind":"send","to":"a","denom":"u","amount":"1"})";
// The same record as kSend by position: the tag first, then to, denom and amount in declared
// order.
const std::string kSendList = R"(["send","a","u","1"])";

// Two orders are at work. Wrong values are met in key byte order: with rpc 7 and memo 9, memo
// sorts first and 9 is reported. Missing fields are named in declared order: with prefix and memo
// both absent, prefix is named although memo sorts first. Null stands for absent only in optional
// fields, so a null prefix is a type error.
TEST(RecordObjectForm, Request) {
  const Case cases[] = {
      {R"({"prefix":"p","memo":"","intent":)" + kSend + "}", ""},
      {R"({"intent":)" + kSend + "}", "missing field `prefix`"},
      {R"({"prefix":"p","intent":)" + kSend + "}", "missing field `memo`"},
      {R"({"prefix":"p","memo":"m"})", "missing field `intent`"},
      // The smallest failing key is reported; later keys are not looked at.
      {R"({"rpc":7,"memo":9,"prefix":"p","intent":)" + kSend + "}", "invalid type: integer `9`, expected a string"},
      {R"({"rpc":7,"prefix":"p","memo":"m","intent":)" + kSend + "}", "invalid type: integer `7`, expected a string"},
      // A wrong value wins over a missing key.
      {R"({"memo":5})", "invalid type: integer `5`, expected a string"},
      {R"({"prefix":null,"memo":"m","intent":)" + kSend + "}", "invalid type: null, expected a string"},
      // Undeclared keys are skipped unexamined; keys match byte for byte.
      {R"({"Prefix":{"x":[1]},"note":{},"prefix":"p","memo":"m","intent":)" + kSend + "}", ""},
      {R"({"Prefix":"p","memo":"m","intent":)" + kSend + "}", "missing field `prefix`"},
      // Optional fields: null reads as absent.
      {R"({"operation_context":null,"quote":null,"rpc":null,"prefix":"p","memo":"m","intent":)" + kSend + "}", ""},
      {R"({"operation_context":7,"prefix":"p","memo":"m","intent":)" + kSend + "}",
       "invalid type: integer `7`, expected struct Context"},
      {R"({"quote":true,"prefix":"p","memo":"m","intent":)" + kSend + "}",
       "invalid type: boolean `true`, expected struct Quote"},
      // Nested failures pass up unchanged, with no path.
      {R"({"operation_context":{},"prefix":"p","memo":"m","intent":)" + kSend + "}", "missing field `kind`"},
      {R"({"operation_context":["lp",{}],"prefix":"p","memo":"m","intent":)" + kSend + "}", ""},
      {R"({"prefix":"p","memo":"m","intent":null})", "invalid type: null, expected internally tagged enum IntentPayload"},
      // Not an object or an array.
      {R"("req")", R"(invalid type: string "req", expected struct Request)"},
      {"null", "invalid type: null, expected struct Request"},
      {"1", "invalid type: integer `1`, expected struct Request"},
      {"1.5", "invalid type: floating point `1.5`, expected struct Request"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(kRequest, c.json), c.want) << c.json;
}

// A repeated key is not refused: memo is "a" and then "b", and the record must hold "b".
TEST(RecordObjectForm, RepeatedKeyKeepsTheLastValue) {
  auto r = kRequest.read(parse(R"({"memo":"a","prefix":"p","memo":"b","intent":)" + kSend + "}"));
  // ASSERT ends the test on a failed read, because the next line reaches into the record.
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->memo, "b");
}

// The quote record refuses unknown keys, where the request record skips them. An integer beyond
// u32 but within 64 bits is an invalid value, as 4294967296 shows. 18446744073709551616 is one
// past the largest u64 and arrives as floating point, so it gets the type message instead. The
// amount travels as a decimal string: 2 to the 128th minus 1 reads, one more is refused, and so is
// "01" for its leading zero.
TEST(RecordObjectForm, StrictRecordsAndIntegers) {
  // The four required members without braces, so a row can use them as they are or put an extra
  // key in front.
  const std::string base = R"("routeId":"r","sourceDecimals":6,"expiresAtMs":1,"amount":"5")";
  const Case cases[] = {
      {"{" + base + "}", ""},
      {R"({"memo":1,)" + base + "}",
       "unknown field `memo`, expected one of `routeId`, `sourceDecimals`, `expiresAtMs`, `amount`"},
      // Unknown key before any missing-field check.
      {R"({"zzz":1})", "unknown field `zzz`, expected one of `routeId`, `sourceDecimals`, `expiresAtMs`, `amount`"},
      {R"({"routeId":"r"})", "missing field `sourceDecimals`"},
      {R"({"routeId":"r","sourceDecimals":"6","expiresAtMs":1,"amount":"5"})",
       R"(invalid type: string "6", expected u32)"},
      {R"({"routeId":"r","sourceDecimals":6.0,"expiresAtMs":1,"amount":"5"})",
       "invalid type: floating point `6.0`, expected u32"},
      {R"({"routeId":"r","sourceDecimals":-1,"expiresAtMs":1,"amount":"5"})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"routeId":"r","sourceDecimals":4294967296,"expiresAtMs":1,"amount":"5"})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"routeId":"r","sourceDecimals":4294967295,"expiresAtMs":18446744073709551615,"amount":"5"})", ""},
      {R"({"routeId":"r","sourceDecimals":1,"expiresAtMs":18446744073709551616,"amount":"5"})",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {R"({"routeId":"r","sourceDecimals":1,"expiresAtMs":1e3,"amount":"5"})",
       "invalid type: floating point `1000.0`, expected u64"},
      {R"({"routeId":"r","sourceDecimals":1,"expiresAtMs":1,"amount":"340282366920938463463374607431768211455"})", ""},
      {R"({"routeId":"r","sourceDecimals":1,"expiresAtMs":1,"amount":"340282366920938463463374607431768211456"})",
       R"(invalid value: string "340282366920938463463374607431768211456", expected a canonical decimal u128)"},
      {R"({"routeId":"r","sourceDecimals":1,"expiresAtMs":1,"amount":"01"})",
       R"(invalid value: string "01", expected a canonical decimal u128)"},
      {R"({"routeId":"r","sourceDecimals":1,"expiresAtMs":1,"amount":5})",
       "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(kQuote, c.json), c.want) << c.json;
}

// The kind word may also be written as a map with a single key and a null value, so
// {"lp_join":null} reads. The key is judged before its value: {"x":1} gives an unknown variant,
// while {"lp":0} gets as far as the complaint about the 0. The intent may hold any JSON, null
// included, but it must be present.
TEST(RecordObjectForm, ContextAndWordKind) {
  const Case cases[] = {
      {R"({"kind":"lp","intent":null})", ""},
      {R"({"kind":"lp"})", "missing field `intent`"},
      {R"({})", "missing field `kind`"},
      {R"({"kind":"bond","intent":{},"note":1})", "unknown field `note`, expected `kind` or `intent`"},
      {R"({"x":1})", "unknown field `x`, expected `kind` or `intent`"},
      {R"({"kind":"BOND","intent":1})", "unknown variant `BOND`, expected one of `bond`, `lp`, `lp_join`"},
      {R"({"kind":{"lp_join":null},"intent":1})", ""},
      {R"({"kind":{"lp":0},"intent":1})", "invalid type: integer `0`, expected unit"},
      {R"({"kind":{"x":1},"intent":1})", "unknown variant `x`, expected one of `bond`, `lp`, `lp_join`"},
      {R"({"kind":{},"intent":1})", "invalid value: map, expected map with a single key"},
      {R"({"kind":{"lp":null,"bond":null},"intent":1})", "invalid value: map, expected map with a single key"},
      {R"({"kind":3,"intent":1})", "invalid type: integer `3`, expected string or map"},
      {R"("lp")", R"(invalid type: string "lp", expected struct Context)"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(kContext, c.json), c.want) << c.json;
}

// Only trailing fields that are not required can be left off, so a request of five elements reads
// without rpc, while the optional fields in front need a null to hold their place.
TEST(RecordArrayForm, LengthRules) {
  const std::string I = kSend;
  // For a short array the reported length is the position where reading stopped, not the array's
  // size: [] and [null] both say 2, because positions 0 and 1 are optional and position 2, prefix,
  // is the first that must be there. For a surplus it is the real size, 7.
  const Case request_cases[] = {
      // The first two fields are optional: a short array names the first required position.
      {"[]", "invalid length 2, expected struct Request with 6 elements"},
      {"[null]", "invalid length 2, expected struct Request with 6 elements"},
      {"[null,null]", "invalid length 2, expected struct Request with 6 elements"},
      {R"([null,null,"p"])", "invalid length 3, expected struct Request with 6 elements"},
      {R"([null,null,"p","m"])", "invalid length 4, expected struct Request with 6 elements"},
      {R"([null,null,"p","m",)" + I + "]", ""},
      {R"([null,null,"p","m",)" + I + ",null]", ""},
      {R"([null,null,"p","m",)" + I + R"(,"r"])", ""},
      {R"([null,null,"p","m",)" + I + R"(,"r",{"anything":1}])", "invalid length 7, expected fewer elements in array"},
      // A bad element among the first six is reported before the surplus.
      {R"([null,null,5,"m",)" + I + R"(,"r",1])", "invalid type: integer `5`, expected a string"},
      {R"([null,null,null,"m",)" + I + "]", "invalid type: null, expected a string"},
      {"[5]", "invalid type: integer `5`, expected struct Context"},
      {R"([["lp"]])", "invalid length 1, expected struct Context with 2 elements"},
  };
  for (const auto& c : request_cases) EXPECT_EQ(outcome(kRequest, c.json), c.want) << c.json;

  // Both context fields are required, so the reported length matches the array's size. Elements
  // are read before the length is settled: ["x"] is also too short, yet the unknown variant is
  // what gets reported.
  const Case context_cases[] = {
      {"[]", "invalid length 0, expected struct Context with 2 elements"},
      {R"(["lp"])", "invalid length 1, expected struct Context with 2 elements"},
      {R"(["lp",{}])", ""},
      {R"(["lp",null])", ""},
      {R"(["lp",{},1])", "invalid length 3, expected fewer elements in array"},
      {R"(["x"])", "unknown variant `x`, expected one of `bond`, `lp`, `lp_join`"},
  };
  for (const auto& c : context_cases) EXPECT_EQ(outcome(kContext, c.json), c.want) << c.json;
}

// Guards the declared order of the fields: if two text fields such as prefix and memo changed
// places, the array would still read but the two records would differ.
TEST(RecordArrayForm, ReadsTheSameRecordAsTheObjectForm) {
  auto from_object = kRequest.read(parse(
      R"({"operation_context":{"kind":"bond","intent":{"a":1}},"prefix":"p","memo":"m","intent":)" + kSend +
      R"(,"rpc":"r"})"));
  // The nested context and intent are in array form too, and the null stands for the quote that
  // the object leaves out.
  auto from_array = kRequest.read(parse(R"([["bond",{"a":1}],null,"p","m",)" + kSendList + R"(,"r"])"));
  ASSERT_TRUE(from_object.ok()) << from_object.error();
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  EXPECT_TRUE(from_object.value() == from_array.value());
}

// The shared tail of the unknown variant messages. It is a std::string so that the rows can join a
// plain literal to it with +.
const std::string kAllTags =
    "expected one of `send`, `claim`, `claimyield`, `transfer`, `join`";

// The tag may stand anywhere in the object, and it settles which fields are looked at. After that
// the rules of plain records apply: with amount 5 and to 7, amount sorts first and 5 is reported,
// and a wrong amount wins over a missing to. Undeclared keys are skipped.
TEST(RecordVariant, TagAndFields) {
  // Defaulted fields are not the same as optional ones: denoms and packet_memo may be absent, but
  // a null in either is a type error. A leg's weight is optional, so ["b"] and ["c",null] both
  // read; its range ends at 65535.
  const Case cases[] = {
      {kSend, ""},
      {R"({"to":"a","denom":"u","amount":"1","kind":"send"})", ""},
      {R"({"kind":"Send","to":"a","denom":"u","amount":"1"})", "unknown variant `Send`, " + kAllTags},
      {R"({"kind":" send"})", "unknown variant ` send`, " + kAllTags},
      {R"({"kind":""})", "unknown variant ``, " + kAllTags},
      {R"({"kind":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"kind":null})", "invalid type: null, expected variant identifier"},
      // The tag is judged before any field.
      {R"({"to":5,"amount":[]})", "missing field `kind`"},
      {R"({"Kind":"send","to":"a","denom":"u","amount":"1"})", "missing field `kind`"},
      {R"({"kind":"sned","to":5})", "unknown variant `sned`, " + kAllTags},
      {"null", "invalid type: null, expected internally tagged enum IntentPayload"},
      {R"("send")", R"(invalid type: string "send", expected internally tagged enum IntentPayload)"},
      {R"({"kind":"send","to":"a","denom":"u","amount":"1","memo":{"x":[]}})", ""},
      {R"({"kind":"send","amount":"1"})", "missing field `to`"},
      {R"({"kind":"send","to":"a","amount":"1"})", "missing field `denom`"},
      {R"({"kind":"send","amount":5})", "invalid type: integer `5`, expected a string"},
      {R"({"kind":"send","amount":5,"to":7})", "invalid type: integer `5`, expected a string"},
      {R"({"kind":"claim","validators":[]})", ""},
      {R"({"kind":"claim"})", "missing field `validators`"},
      {R"({"kind":"claim","validators":["a",5]})", "invalid type: integer `5`, expected a string"},
      {R"({"kind":"claim","validators":"a"})", R"(invalid type: string "a", expected a sequence)"},
      {R"({"kind":"claimyield"})", ""},
      {R"({"kind":"claimyield","denoms":null})", "invalid type: null, expected a sequence"},
      {R"({"kind":"transfer","channel":"c","amount":"1"})", ""},
      {R"({"kind":"transfer","channel":"c","amount":"1","packet_memo":null})", "invalid type: null, expected a string"},
      {R"({"kind":"join","pool_id":"1","legs":[{"denom":"a","weight":65535},["b"],["c",null]]})", ""},
      {R"({"kind":"join","pool_id":"1","legs":[{"denom":"a","weight":65536}]})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"kind":"join","pool_id":"1","legs":[[]]})", "invalid length 0, expected struct Leg with 2 elements"},
      {R"({"kind":"join","pool_id":"1","legs":[5]})", "invalid type: integer `5`, expected struct Leg"},
      {R"({"kind":"join","pool_id":"1","legs":[["a",1,2]]})", "invalid length 3, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(kIntent, c.json), c.want) << c.json;
}

// The tag takes the first position and is not counted: ["send","a","u"] has length 2 against the 3
// fields of send. An empty array has no tag at all, so it reports the missing kind instead of a
// length.
TEST(RecordVariant, ArrayForm) {
  // A surplus is worded differently from that of plain records and names the exact count. It is
  // still found last: in the row with both a 5 for denom and an extra element, the 5 is reported.
  const Case cases[] = {
      {"[]", "missing field `kind`"},
      {kSendList, ""},
      {R"([5,"a"])", "invalid type: integer `5`, expected variant identifier"},
      {R"(["Send","a","u","1"])", "unknown variant `Send`, " + kAllTags},
      {R"(["send","a","u"])", "invalid length 2, expected struct variant IntentPayload::Send with 3 elements"},
      {R"(["send","a","u","1",{}])", "invalid length 4, expected 3 elements in sequence"},
      {R"(["send","a",5,"1",{}])", "invalid type: integer `5`, expected a string"},
      {R"(["claim"])", "invalid length 0, expected struct variant IntentPayload::Claim with 1 element"},
      {R"(["claim",[],[]])", "invalid length 2, expected 1 element in sequence"},
      {R"(["claimyield"])", ""},
      {R"(["claimyield",[],[]])", "invalid length 2, expected 1 element in sequence"},
      {R"(["transfer","c","1"])", ""},
      {R"(["transfer","c"])", "invalid length 1, expected struct variant IntentPayload::Transfer with 3 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(kIntent, c.json), c.want) << c.json;
}

// Reading from arrays leaves no key order in the input to copy, so the sorted output is the
// writer's own.
TEST(RecordWriter, WritesEveryKeyInByteOrder) {
  auto claim_yield = kIntent.read(parse(R"(["claimyield"])"));
  ASSERT_TRUE(claim_yield.ok());
  // The defaulted denoms was never given, yet it is written as an empty list. The tag is sorted in
  // among the fields, here after denoms.
  EXPECT_EQ(kIntent.write(claim_yield.value()).dump(), R"({"denoms":[],"kind":"claimyield"})");

  auto send = kIntent.read(parse(kSendList));
  ASSERT_TRUE(send.ok());
  EXPECT_EQ(kIntent.write(send.value()).dump(), R"({"amount":"1","denom":"u","kind":"send","to":"a"})");

  auto request = kRequest.read(parse(R"({"prefix":"p","memo":"","intent":)" + kSend + "}"));
  ASSERT_TRUE(request.ok());
  // Optional fields without a value are written as null by default, and the empty memo stays an
  // empty string, so the two remain distinct.
  EXPECT_EQ(kRequest.write(request.value()).dump(),
            R"({"intent":{"amount":"1","denom":"u","kind":"send","to":"a"},"memo":"",)"
            R"("operation_context":null,"prefix":"p","quote":null,"rpc":null})");

  auto context = kContext.read(parse(R"(["lp_join",{"b":2,"a":[1]}])"));
  ASSERT_TRUE(context.ok());
  // Sorting reaches into free-form JSON as well: the intent was given as b, a and comes out as a,
  // b.
  EXPECT_EQ(kContext.write(context.value()).dump(), R"({"intent":{"a":[1],"b":2},"kind":"lp_join"})");

  // The largest u32, u64 and u128 values must come back digit for digit. A double could not hold
  // 18446744073709551615 exactly, so this would show a detour through floating point.
  auto quote = kQuote.read(parse(
      R"({"routeId":"r","sourceDecimals":4294967295,"expiresAtMs":18446744073709551615,)"
      R"("amount":"340282366920938463463374607431768211455"})"));
  ASSERT_TRUE(quote.ok());
  EXPECT_EQ(kQuote.write(quote.value()).dump(),
            R"({"amount":"340282366920938463463374607431768211455","expiresAtMs":18446744073709551615,)"
            R"("routeId":"r","sourceDecimals":4294967295})");
}

// Two optional fields with different write options, so one record shows both ways of writing an
// empty one.
struct Evidence {
  std::string id;
  // A JSON null in the input gives an empty optional, not an optional holding null; the second row
  // of the test below depends on this.
  std::optional<Json> receipt;
  std::optional<std::string> note;
  // outcome compares the two reads with ==, so a record tested through it needs this operator.
  bool operator==(const Evidence&) const = default;
};
// omitted_when_none applies to receipt alone: empty, it loses its key, while an empty note is
// still written as null.
inline constexpr auto kEvidence = record::define<Evidence>(
    "Evidence", record::required("id", &Evidence::id),
    record::optional("receipt", &Evidence::receipt).omitted_when_none(), record::optional("note", &Evidence::note));

// Leaving the key out must lose nothing, as a missing optional field reads as none. The array row
// ["a",[1]] gives receipt the value [1] and leaves the trailing note empty.
TEST(RecordWriter, OptionalFieldLeftOutWhenNone) {
  const struct {
    const char* json;
    const char* written;
  } cases[] = {
      {R"({"id":"a"})", R"({"id":"a","note":null})"},
      {R"({"id":"a","receipt":null,"note":"n"})", R"({"id":"a","note":"n"})"},
      {R"({"id":"a","receipt":{"h":1}})", R"({"id":"a","note":null,"receipt":{"h":1}})"},
      {R"(["a",[1]])", R"({"id":"a","note":null,"receipt":[1]})"},
  };
  for (const auto& c : cases) {
    auto r = kEvidence.read(parse(c.json));
    ASSERT_TRUE(r.ok()) << c.json;
    EXPECT_EQ(kEvidence.write(r.value()).dump(), c.written);
    // Reads the written form back, which proves that a record written without receipt equals the
    // one it came from.
    EXPECT_EQ(outcome(kEvidence, c.json), "");
  }
}

// A record with a small version number, a nested record and a list of records, for the text writer.
struct Basket {
  // Limited to 0 through 255 by its type; SmallUnsigned tests both ends.
  std::uint8_t version = 0;
  std::string name;
  // Defaulted, so an absent key leaves the list empty, and the empty list is still written.
  std::vector<Leg> legs;
  std::optional<Leg> first;
  std::optional<std::string> note;
  bool operator==(const Basket&) const = default;
};
// The order of these entries is the order of keys in write_text. Nested records need their
// descriptor passed along, kLeg for first and a list of kLeg for legs, and these bring their own
// declared order to the inner objects.
inline constexpr auto kBasket = record::define<Basket>(
    "Basket", record::required("version", &Basket::version), record::required("name", &Basket::name),
    record::defaulted("legs", &Basket::legs, record::list(kLeg)), record::optional("first", &Basket::first, kLeg),
    record::optional("note", &Basket::note).omitted_when_none());

// The inputs give keys in another order than declared, so input order cannot pass for declared
// order. In the second row the first leg has weight before denom and is written denom first, and
// the leg given as ["z",65535] becomes an object.
TEST(RecordTextWriter, DeclaredOrderAtEveryDepthCanonicalValues) {
  const struct {
    const char* json;
    // Compared byte for byte. In the last row the quote, backslash, newline and control character
    // stay escaped, while the slash and the two UTF-8 bytes are written as they are.
    const char* text;
  } cases[] = {
      {R"({"name":"b","version":2})", R"({"version":2,"name":"b","legs":[],"first":null})"},
      {R"({"note":"n","first":{"weight":7,"denom":"u"},"legs":[{"weight":null,"denom":"a"},["z",65535]],)"
       R"("name":"b","version":255})",
       R"({"version":255,"name":"b","legs":[{"denom":"a","weight":null},{"denom":"z","weight":65535}],)"
       R"("first":{"denom":"u","weight":7},"note":"n"})"},
      // Escapes and bytes above 127 as the canonical writer has them.
      {"{\"version\":0,\"name\":\"q\\\"\\\\\\n\\u0001/\xc3\xa9\"}",
       "{\"version\":0,\"name\":\"q\\\"\\\\\\n\\u0001/\xc3\xa9\",\"legs\":[],\"first\":null}"},
  };
  for (const auto& c : cases) {
    auto r = kBasket.read(parse(c.json));
    ASSERT_TRUE(r.ok()) << c.json;
    const std::string text = kBasket.write_text(r.value());
    EXPECT_EQ(text, c.text);
    // The same members and values as the tree writer, only the order differs.
    EXPECT_EQ(canonical_json_text(parse(text)), canonical_json_text(kBasket.write(r.value())));
  }
  // Kinds without a text writer of their own are written in canonical form.
  auto quote = kQuote.read(parse(R"({"routeId":"r","sourceDecimals":1,"expiresAtMs":2,"amount":"3"})"));
  ASSERT_TRUE(quote.ok());
  // The tree writer would put amount first; here routeId leads, as declared. The integers stay
  // numbers and the amount stays a string.
  EXPECT_EQ(kQuote.write_text(quote.value()), R"({"routeId":"r","sourceDecimals":1,"expiresAtMs":2,"amount":"3"})");
  auto context = kContext.read(parse(R"(["lp",{"b":2.5,"a":[1]}])"));
  ASSERT_TRUE(context.ok());
  // Both orders in one text: kind comes before intent as declared, though intent sorts first,
  // while the free-form value inside has its keys sorted to a, b.
  EXPECT_EQ(kContext.write_text(context.value()), R"({"kind":"lp","intent":{"a":[1],"b":2.5}})");
}

// Only version and name are required, so the rows leave out the other fields, and an empty name is
// accepted. 256 and -1 are integers out of range and so invalid values; 1.0 and "1" are the wrong
// type whatever their amount.
TEST(RecordKinds, SmallUnsigned) {
  const Case cases[] = {
      {R"({"version":0,"name":""})", ""},
      {R"({"version":255,"name":""})", ""},
      {R"({"version":256,"name":""})", "invalid value: integer `256`, expected u8"},
      {R"({"version":-1,"name":""})", "invalid value: integer `-1`, expected u8"},
      {R"({"version":1.0,"name":""})", "invalid type: floating point `1.0`, expected u8"},
      {R"({"version":"1","name":""})", "invalid type: string \"1\", expected u8"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(kBasket, c.json), c.want) << c.json;
}

}  // namespace
}  // namespace velk::sample
