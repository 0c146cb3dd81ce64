/*
 * Follows a sign request from JSON to typed numbers: reading objects and arrays, writing back,
 * field numbers, and parse_sign_params on the record read. base_request and base_values are the
 * two valid starting points, one an object with just the required keys, the other the full list by
 * position; tests change a few parts of them. Reading checks JSON types, so amounts and sequence
 * numbers stay text until parse_sign_params converts them. Failures inside the context, quote or
 * intent come out unchanged, with no outer key added.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/requests/sign_request.hpp"
#include "tests/requests/support.hpp"

namespace velk::requests {
namespace {

using testing::edited;
using testing::failure;
using testing::tree;

constexpr const char* kSend = R"({"kind":"send","to":"velk1to","denom":"uvelk","amount":"5"})";

constexpr const char* kQuote =
    R"({"routeId":"r","sourceAsset":"ATOM","targetAsset":"ETH","targetDenom":"wei","sourceDenom":"uatom",)"
    R"("sourceAmountBaseUnits":"100","sourceAddress":"bridge1a","recipient":"0xabc","paymentAddress":"bridge1p",)"
    R"("sourceDecimals":6,"targetDecimals":18,"quoteId":"q-1","targetAmountBaseUnits":"2000",)"
    R"("targetAmountTokens":"0.000000000000002","expiresAtMs":1700000000000})";

// The four optional keys, operation_context, bridge_quote, fee_granter and rpc, are left out, so a
// row can add one and test it alone.
Json base_request() {
  Json req = tree(
      R"({"prefix":"velk","rest":"https://rest.example","chain_id":"velk-1","account_number":"7",)"
      R"("sequence":"3","fee_denom":"uvelk","fee_amount":"500","gas_limit":"200000","memo":""})");
  req["intent"] = tree(kSend);
  return req;
}

// The fourteen values in declaration order.
std::vector<Json> base_values() {
  // Position decides the field here: two swapped texts would still read without error, but into
  // the wrong fields. ArrayFormByLength relies on velk1granter being at index 12.
  return {tree(R"({"kind":"lp","intent":{"messageRoot":"m"}})"),
          tree(kQuote),
          Json("velk"),
          Json("https://rest.example"),
          Json("velk-1"),
          Json("7"),
          Json("3"),
          Json("uvelk"),
          Json("500"),
          Json("200000"),
          Json("memo"),
          tree(kSend),
          Json("velk1granter"),
          Json("https://rpc.example")};
}

// Cuts the list short for n below 14 and pads it with nulls above, so 16 gives fourteen real
// values and two surplus nulls.
Json array_of(std::size_t n) {
  const auto values = base_values();
  Json out = Json::array();
  for (std::size_t i = 0; i < n; ++i) out.push_back(i < values.size() ? values[i] : Json(nullptr));
  return out;
}

TEST(SignRequest, ObjectForm) {
  // Values are checked while the keys are visited in byte order, and missing fields are looked for
  // afterwards in declaration order. So a bad chain_id beats an absent prefix, account_number is
  // reported before rest, and with both prefix and memo gone prefix is named although memo sorts
  // first. Unknown keys are skipped; since names match by case, `Prefix` is one of them and cannot
  // fill prefix.
  const struct {
    const char* name;
    Json value;
    const char* error;
  } cases[] = {
      {"ten required keys", base_request(), ""},
      {"empty memo", edited(base_request(), {{"memo", R"("")"}}), ""},
      {"no memo", edited(base_request(), {{"memo", std::nullopt}}), "missing field `memo`"},
      {"no prefix nor memo", edited(base_request(), {{"prefix", std::nullopt}, {"memo", std::nullopt}}),
       "missing field `prefix`"},
      {"no intent", edited(base_request(), {{"intent", std::nullopt}}), "missing field `intent`"},
      {"wrong value wins over missing key", edited(base_request(), {{"chain_id", "5"}, {"prefix", std::nullopt}}),
       "invalid type: integer `5`, expected a string"},
      {"smaller key first", edited(base_request(), {{"rest", "7"}, {"account_number", "9"}}),
       "invalid type: integer `9`, expected a string"},
      {"null text", edited(base_request(), {{"prefix", "null"}}), "invalid type: null, expected a string"},
      {"number as text", edited(base_request(), {{"fee_amount", "500"}}),
       "invalid type: integer `500`, expected a string"},
      {"rpc number", edited(base_request(), {{"rpc", "7"}}), "invalid type: integer `7`, expected a string"},
      {"empty rpc", edited(base_request(), {{"rpc", R"("")"}}), ""},
      {"granter number", edited(base_request(), {{"fee_granter", "true"}}),
       "invalid type: boolean `true`, expected a string"},
      {"extra keys ignored", edited(base_request(), {{"Prefix", "1"}, {"note", R"({"a":[1]})"}, {"Memo", "2"}}), ""},
      {"Prefix does not stand for prefix", edited(base_request(), {{"Prefix", R"("velk")"}, {"prefix", std::nullopt}}),
       "missing field `prefix`"},
      {"context number", edited(base_request(), {{"operation_context", "7"}}),
       "invalid type: integer `7`, expected struct Context"},
      {"context inner failure passes up", edited(base_request(), {{"operation_context", R"({"intent":1})"}}),
       "missing field `kind`"},
      {"context as array", edited(base_request(), {{"operation_context", R"(["lp",{"messageRoot":"m"}])"}}), ""},
      {"quote number", edited(base_request(), {{"bridge_quote", "5"}}),
       "invalid type: integer `5`, expected struct Review"},
      {"quote true", edited(base_request(), {{"bridge_quote", "true"}}),
       "invalid type: boolean `true`, expected struct Review"},
      {"quote string", edited(base_request(), {{"bridge_quote", R"("q")"}}),
       R"(invalid type: string "q", expected struct Review)"},
      {"quote object", edited(base_request(), {{"bridge_quote", kQuote}}), ""},
      {"quote inner failure passes up", edited(base_request(), {{"bridge_quote", R"({"routeId":"r"})"}}),
       "missing field `sourceAsset`"},
      // bridge_quote is visited before chain_id.
      {"quote checked before later keys", edited(base_request(), {{"bridge_quote", "1"}, {"chain_id", "2"}}),
       "invalid type: integer `1`, expected struct Review"},
      {"intent null", edited(base_request(), {{"intent", "null"}}),
       "invalid type: null, expected internally tagged enum IntentPayload"},
      {"intent failure passes up", edited(base_request(), {{"intent", R"({"kind":"send","to":"a"})"}}),
       "missing field `denom`"},
      {"intent unknown kind", edited(base_request(), {{"intent", R"({"kind":"Send"})"}}),
       "unknown variant `Send`, expected one of `send`, `delegate`, `governancevote`, `axelargovernancevote`, "
       "`icagovernancevote`, `claim`, `claimyield`, `ibctransfer`, `userswap`, `icawithdrawreward`, `icasendhome`, "
       "`venuejoin`, `venuemigrationwithdraw`, `venuemigrationconvert`, `venuemigrationdeposit`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both entry points must give the same answer for an object; kSignRequest.read is the one that
    // takes arrays as well.
    EXPECT_EQ(failure(read_sign_request(c.value)), c.error);
    EXPECT_EQ(failure(kSignRequest.read(c.value)), c.error);
  }
}

TEST(SignRequest, NullOptionalPartsReadAsAbsent) {
  const auto absent = read_sign_request(base_request());
  // Null means absent for these four keys; on a required text such as prefix it is a type error.
  const auto nulls = read_sign_request(edited(
      base_request(),
      {{"fee_granter", "null"}, {"rpc", "null"}, {"operation_context", "null"}, {"bridge_quote", "null"}}));
  ASSERT_TRUE(absent.ok());
  ASSERT_TRUE(nulls.ok());
  EXPECT_EQ(absent.value(), nulls.value());
  EXPECT_FALSE(absent->operation_context);
  EXPECT_FALSE(absent->bridge_quote);
  EXPECT_FALSE(absent->fee_granter);
  EXPECT_FALSE(absent->rpc);
}

TEST(SignRequest, RepeatedKeyInTextKeepsLastValue) {
  // The base memo has to go first: its empty text would come last in the input and win over the
  // inserted ones.
  std::string text = canonical_json_text(edited(base_request(), {{"memo", std::nullopt}}));
  // Position 1 is just past the opening brace, so the inserted keys precede the others. The number
  // 5 for prefix would be refused if it were kept, but the later "velk" replaces it while the text
  // is parsed, before the record is read.
  text.insert(1, R"("memo":"a","prefix":5,"memo":"b",)");
  const auto req = read_sign_request(tree(text));
  ASSERT_TRUE(req.ok()) << req.error();
  EXPECT_EQ(req->memo, "b");
  EXPECT_EQ(req->prefix, "velk");
}

TEST(SignRequest, ArrayFormByLength) {
  for (std::size_t n = 0; n <= 16; ++n) {
    SCOPED_TRACE(n);
    std::string want;
    // Positions 0 and 1 are optional and count as absent when the array ends early, so arrays of
    // zero or one element fail at position 2 and report length 2. From 2 to 11 the reported length
    // is the real one.
    if (n < 12) want = "invalid length " + std::to_string(std::max<std::size_t>(n, 2)) +
                       ", expected struct SignRequest with 14 elements";
    if (n > 14) want = "invalid length " + std::to_string(n) + ", expected fewer elements in array";
    const auto r = visit_sign_request_seq(array_of(n));
    EXPECT_EQ(failure(r), want);
    // Twelve values end with the intent, the last required field, so fee_granter and rpc may be
    // left off.
    if (n == 12) {
      EXPECT_FALSE(r->fee_granter);
      EXPECT_FALSE(r->rpc);
    }
    if (n == 13) {
      EXPECT_EQ(r->fee_granter, "velk1granter");
      EXPECT_FALSE(r->rpc);
    }
  }
}

TEST(SignRequest, ArrayFormReadsEachElementByItsField) {
  const struct {
    // The value replaces the element at this index in an array that is otherwise valid up to the
    // given length. A length of 5 or 15 adds a second error, to show which of the two is reported.
    std::size_t index;
    const char* value;
    std::size_t length;
    const char* error;
  } cases[] = {
      {0, "null", 14, ""},
      {1, "null", 14, ""},
      {12, "null", 14, ""},
      {13, "null", 14, ""},
      {0, "7", 14, "invalid type: integer `7`, expected struct Context"},
      {1, R"("q")", 14, R"(invalid type: string "q", expected struct Review)"},
      {2, "null", 14, "invalid type: null, expected a string"},
      {10, "1", 14, "invalid type: integer `1`, expected a string"},
      {11, "null", 14, "invalid type: null, expected internally tagged enum IntentPayload"},
      // A bad element is reported before a short length, and before a surplus.
      {4, "1", 5, "invalid type: integer `1`, expected a string"},
      {13, "5", 15, "invalid type: integer `5`, expected a string"},
      // The element beyond the fourteenth is never looked at.
      {14, R"({"bad":true})", 15, "invalid length 15, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " " + c.value);
    Json array = array_of(c.length);
    array[c.index] = tree(c.value);
    EXPECT_EQ(failure(visit_sign_request_seq(array)), c.error);
    EXPECT_EQ(failure(kSignRequest.read(array)), c.error);
  }
}

TEST(SignRequest, ArrayAndObjectGiveTheSameRecord) {
  const auto from_array = visit_sign_request_seq(array_of(14));
  ASSERT_TRUE(from_array.ok());
  // The record read from the array reaches the object reader through the writer, so writer and
  // reader must agree on the key names for the two records to be equal.
  const auto from_object = read_sign_request(serialize_sign_request(from_array.value()));
  ASSERT_TRUE(from_object.ok());
  EXPECT_EQ(from_array.value(), from_object.value());
}

TEST(SignRequest, OtherValuesAreRefusedAsAWhole) {
  EXPECT_EQ(failure(kSignRequest.read(Json(1))), "invalid type: integer `1`, expected struct SignRequest");
  EXPECT_EQ(failure(kSignRequest.read(Json(nullptr))), "invalid type: null, expected struct SignRequest");
  // The refused text is quoted and escaped in the message: its newline shows up as a backslash
  // followed by an n.
  EXPECT_EQ(failure(kSignRequest.read(Json("x\"\n"))),
            R"(invalid type: string "x\"\n", expected struct SignRequest)");
}

TEST(SignRequest, WriterHoldsEveryKeyAndReadsBackEqual) {
  const auto minimal = read_sign_request(base_request());
  ASSERT_TRUE(minimal.ok());
  const Json written = serialize_sign_request(minimal.value());
  // Ten required keys plus the four optional ones: an absent part keeps its key with a null value
  // instead of being dropped.
  EXPECT_EQ(written.size(), 14u);
  for (const char* key : {"bridge_quote", "fee_granter", "operation_context", "rpc"}) {
    ASSERT_TRUE(written.contains(key)) << key;
    EXPECT_TRUE(written[key].is_null()) << key;
  }
  const std::string text = canonical_json_text(written);
  // A backward search from position 0 can match only at the start of the text, so this is a prefix
  // test.
  EXPECT_EQ(text.rfind(R"({"account_number":)", 0), 0u) << text;
  EXPECT_NE(text.find(R"("sequence":"3"})"), std::string::npos) << text;
  EXPECT_EQ(text,
            R"({"account_number":"7","bridge_quote":null,"chain_id":"velk-1","fee_amount":"500","fee_denom":"uvelk",)"
            R"("fee_granter":null,"gas_limit":"200000","intent":{"amount":"5","denom":"uvelk","kind":"send",)"
            R"("to":"velk1to"},"memo":"","operation_context":null,"prefix":"velk","rest":"https://rest.example",)"
            R"("rpc":null,"sequence":"3"})");

  const auto full = visit_sign_request_seq(array_of(14));
  ASSERT_TRUE(full.ok());
  // The first record has the four optional parts absent and the second has them all present.
  for (const SignRequest& req : {minimal.value(), full.value()}) {
    const Json out = serialize_sign_request(req);
    const auto back = kSignRequest.read(out);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), req);
    EXPECT_EQ(serialize_sign_request(back.value()), out);
  }
  const std::string full_text = canonical_json_text(serialize_sign_request(full.value()));
  // Nested objects are sorted too: intent precedes kind, although the array form of a context puts
  // kind first.
  EXPECT_NE(full_text.find(R"("operation_context":{"intent":{"messageRoot":"m"},"kind":"lp"})"), std::string::npos);
  EXPECT_NE(full_text.find(R"("expiresAtMs":1700000000000,"paymentAddress":"bridge1p")"), std::string::npos);
}

TEST(SignRequest, FieldIds) {
  // The numbers are the positions used by the array form, so intent is 11 and rpc 13. Matching is
  // exact: a capital or a trailing space yields no number, in line with the object reader skipping
  // such keys.
  EXPECT_EQ(sign_request_field_id("operation_context"), 0u);
  EXPECT_EQ(sign_request_field_id("intent"), 11u);
  EXPECT_EQ(sign_request_field_id("rpc"), 13u);
  EXPECT_FALSE(sign_request_field_id("Memo"));
  EXPECT_FALSE(sign_request_field_id("rpc "));
  EXPECT_FALSE(sign_request_field_id(""));
}

TEST(SignParams, ParsedInFieldOrder) {
  // An empty fee_granter is a present value and must not turn into an absent one.
  const auto base = read_sign_request(edited(base_request(), {{"fee_granter", R"("")"}}));
  ASSERT_TRUE(base.ok());
  const auto params = parse_sign_params(base.value());
  ASSERT_TRUE(params.ok());
  EXPECT_EQ(params->chain_id, "velk-1");
  EXPECT_EQ(params->account_number, 7u);
  EXPECT_EQ(params->sequence, 3u);
  EXPECT_EQ(params->fee_amount, U128{500});
  EXPECT_EQ(params->gas_limit, 200000u);
  EXPECT_EQ(params->fee_granter, std::optional<std::string>(""));

  // A leading plus and leading zeros are accepted. fee_amount may reach
  // 340282366920938463463374607431768211455, the largest 128-bit value, and one more is refused,
  // as gas_limit is at one past the u64 maximum. The message repeats the text untouched, so " 3"
  // leaves two spaces after the colon.
  const struct {
    std::initializer_list<testing::Edit> edits;
    const char* error;
  } cases[] = {
      {{{"account_number", R"("+007")"}}, ""},
      {{{"fee_amount", R"("340282366920938463463374607431768211455")"}}, ""},
      {{{"fee_amount", R"("340282366920938463463374607431768211456")"}},
       "invalid amount: 340282366920938463463374607431768211456"},
      {{{"gas_limit", R"("18446744073709551616")"}}, "invalid number: 18446744073709551616"},
      {{{"sequence", R"(" 3")"}}, "invalid number:  3"},
      {{{"sequence", R"("")"}}, "invalid number: "},
      {{{"fee_amount", R"("-0")"}}, "invalid amount: -0"},
      // account_number comes before sequence, sequence before fee_amount, fee_amount before gas_limit.
      {{{"gas_limit", R"("x")"}, {"fee_amount", R"("y")"}}, "invalid amount: y"},
      {{{"sequence", R"("s")"}, {"account_number", R"("a")"}}, "invalid number: a"},
  };
  for (const auto& c : cases) {
    Json value = base_request();
    // The value is dereferenced unchecked, so each row here must carry one; an edit with nullopt,
    // used elsewhere to remove a key, does not fit this loop.
    for (const auto& e : c.edits) value[e.key] = tree(*e.value);
    SCOPED_TRACE(canonical_json_text(value));
    // Reading succeeds even for "x" or an empty text because the record holds strings; the number
    // check belongs to parse_sign_params.
    const auto req = read_sign_request(value);
    ASSERT_TRUE(req.ok());
    EXPECT_EQ(failure(parse_sign_params(req.value())), c.error);
  }
}

}  // namespace
}  // namespace velk::requests
