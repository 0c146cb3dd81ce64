// The strict join readers and the checks of a pool join's record, its quotes and its deposit.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/chain_proofs/join_records.hpp"
#include "tests/support/outcome.hpp"

namespace velk::chain_proofs {
namespace {

constexpr const char* kOwner = "sorvat1owner";
// Milliseconds since the Unix epoch. The quotes and the clock of the deposit cases are set
// relative to this, so no test depends on the real time.
constexpr std::uint64_t kObserved = 1'700'000'000'000;

// A quote that agrees with itself: 1000 basis points are 10%, so 10000 shares leave 10000 * 9000 /
// 10000 = 9000 as the minimum, and it expires 30'000 ms after it was observed. A change to one of
// these numbers needs its partner changed too.
Json quote(std::uint64_t observed, const char* height) {
  return Json{{"schema", "velk.wallet.osmosisJoinQuote.v1"},
              {"queryPath", "/osmosis.gamm.v1beta1.Query/CalcJoinPoolShares"},
              {"poolId", "7"},
              {"tokenInDenom", "uosmo"},
              {"tokenInAmount", "5000"},
              {"senderIca", "osmo1ica"},
              {"slippageBps", 1000},
              {"shareOutAmount", "10000"},
              {"minShareOutAmount", "9000"},
              {"tokensOut", Json::array({Json{{"amount", "5000"}, {"denom", "uosmo"}}})},
              {"responseHeight", height},
              {"observedAtMs", observed},
              {"expiresAtMs", observed + 30'000}};
}

// A record that passes each check. Its pool, coin, sender and minimum repeat those of quote(), the
// port ends in the owner's address, and the signing quote is one second and one block later than
// the reviewed one.
Json join_record() {
  return Json{{"schema", "velk.wallet.osmosisJoinOperation.v1"},
              {"venueId", "venue-1"},
              {"controllerPort", std::string("icacontroller-") + kOwner},
              {"controllerChannelId", "channel-4"},
              {"senderIca", "osmo1ica"},
              {"poolId", "7"},
              {"tokenInDenom", "uosmo"},
              {"tokenInAmount", "5000"},
              {"poolShareDenom", "gamm/pool/7"},
              {"baselinePoolShareAmount", "0"},
              {"minShareOutAmount", "9000"},
              {"reviewedQuote", quote(kObserved, "100")},
              {"signingQuote", quote(kObserved + 1000, "101")}};
}

// Computes the root from the record as it is now, so a changed record gets past the root check and
// is refused for the field that was changed.
Json intent_of(const Json& join) {
  return Json{{"messageRoot", canonical_json_sha256_hex(join)}, {"join", join}};
}

// The two addresses must equal the ones that deposit() puts into the request, or the valid cases
// fail on the endpoint check.
settings::Settings sorvat_settings() {
  velk::settings::Settings settings;
  settings.sorvat_rest_base = "https://sorvat.example/rest";
  settings.sorvat_rpc_base = "https://sorvat.example/rpc";
  return settings;
}

// Builds the request for a record. The memo and the context follow `join`, but the signed message
// holds fixed values equal to those of join_record(), so a change there has to be repeated here.
requests::SignRequest deposit(const Json& join) {
  requests::SignRequest request;
  request.prefix = "sorvat";
  request.chain_id = "sorvat-1";
  request.rest = "https://sorvat.example/rest";
  request.rpc = "https://sorvat.example/rpc";
  const Json intent = intent_of(join);
  // The memo must be the root itself; it is what ties the signed transaction to the saved record,
  // and one added blank is refused.
  request.memo = intent["messageRoot"].get<std::string>();
  request.operation_context = requests::Context{requests::OperationKind::LpJoin, intent};
  request.intent = intent::VenueJoin{"channel-4", "osmo1ica", "7", "uosmo", "5000", "9000", {}};
  return request;
}

// Takes ints so that the cases can list plain hex literals; values must stay within 0 to 255, as
// the cast would cut off the rest.
Bytes bytes_of(std::initializer_list<int> values) {
  Bytes out;
  for (const int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST(JoinTextField, NonEmptyStringWithoutSurroundingWhiteSpace) {
  // A blank inside the text is allowed, one at either end is not, and the Unicode blanks U+00A0
  // and U+3000 count like the ASCII one. Values that are not strings get the same answer as an
  // empty text.
  struct Case {
    Json value;
    bool ok;
  } cases[] = {
      {"venue", true},        {"ven ue", true},       {"", false},           {" venue", false},
      {"venue\u00a0", false}, {"\u3000venue", false}, {Json(5), false},      {Json(), false},
      {Json::array(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    auto read = join_text_field(Json{{"venueId", c.value}}, "venueId");
    ASSERT_EQ(read.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(read.error(), "join venueId missing or malformed");
    }
  }
  // Keys are matched by exact case, and a value that is not an object is answered with the same
  // error.
  EXPECT_EQ(join_text_field(Json{{"venueid", "x"}}, "venueId").error(), "join venueId missing or malformed");
  EXPECT_EQ(join_text_field(Json("venueId"), "venueId").error(), "join venueId missing or malformed");
}

TEST(JoinIntegerField, DigitsOnlyWithinOneHundredTwentyEightBits) {
  // 2^128 - 1, the largest value accepted; it has 39 digits.
  const std::string max = "340282366920938463463374607431768211455";
  // Three checks answer in turn. " 5" and "" already fail as texts. Then the form: 40 digits, a
  // sign, a point or a leading zero is "not an exact integer". What is left can still be too
  // large, as 2^128 and the 39 nines are. Zero is refused just where a positive value is asked
  // for.
  struct Case {
    std::string text;
    bool positive;
    std::string error;  // empty: accepted
  } cases[] = {
      {"0", false, ""},
      {"0", true, "join n must be positive"},
      {"1", true, ""},
      {max, true, ""},
      {"340282366920938463463374607431768211456", true, "join n overflows"},
      {"999999999999999999999999999999999999999", true, "join n overflows"},
      {"1000000000000000000000000000000000000000", true, "join n is not an exact integer"},
      {"007", true, "join n is not an exact integer"},
      {"+5", true, "join n is not an exact integer"},
      {"-5", true, "join n is not an exact integer"},
      {"5.0", true, "join n is not an exact integer"},
      {" 5", true, "join n missing or malformed"},
      {"", true, "join n missing or malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = join_integer_field(Json{{"n", c.text}}, "n", c.positive);
    if (c.error.empty()) {
      ASSERT_TRUE(read.ok()) << read.error();
      // Written back to decimal, the value must give the same text, so no digit was lost on the
      // way.
      EXPECT_EQ(u128_to_decimal(*read), c.text);
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error(), c.error);
    }
  }
  EXPECT_EQ(join_integer_field(Json{{"n", 5}}, "n", true).error(), "join n missing or malformed");
}

TEST(RequireExactJoinKeys, SameKeySetOnly) {
  EXPECT_TRUE(require_exact_join_keys(Json{{"a", 1}, {"b", 2}}, {"a", "b"}).ok());
  EXPECT_EQ(require_exact_join_keys(Json{{"a", 1}}, {"a", "b"}).error(), "join has unexpected or missing fields");
  // The number of keys is right here and one name is wrong, so counting the keys would not be
  // enough.
  EXPECT_EQ(require_exact_join_keys(Json{{"a", 1}, {"c", 2}}, {"a", "b"}).error(),
            "join has unexpected or missing fields");
  EXPECT_EQ(require_exact_join_keys(Json{{"a", 1}, {"b", 2}, {"c", 3}}, {"a", "b"}).error(),
            "join has unexpected or missing fields");
  EXPECT_EQ(require_exact_join_keys(Json::array({"a", "b"}), {"a", "b"}).error(), "join context must be an object");
}

TEST(ReadJoinVarint, MinimalTenByteVarintsOnly) {
  // AC 02 is 44 + (2 << 7) = 300. Nine bytes carry 63 bits, so the tenth may add one bit: 01 gives
  // 2^64 - 1 and 02 overflows. 80 00 is zero in two bytes where one would do, and is refused so
  // that a value has a single encoding. 80 alone announces a byte that does not follow.
  struct Case {
    Bytes bytes;
    std::uint64_t value;
    std::string error;
  } cases[] = {
      {bytes_of({0x00}), 0, ""},
      {bytes_of({0xAC, 0x02}), 300, ""},
      {bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), ~std::uint64_t{0}, ""},
      {bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}), 0, "overflowed join protobuf"},
      {bytes_of({0x80, 0x00}), 0, "noncanonical join protobuf"},
      {bytes_of({0x80}), 0, "truncated join protobuf"},
      {bytes_of({}), 0, "truncated join protobuf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_hex(c.bytes));
    // Moved on by the reader; after a success it stands just past the varint, where the next field
    // would begin.
    std::size_t position = 0;
    auto read = read_join_varint(c.bytes, position);
    if (c.error.empty()) {
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_EQ(*read, c.value);
      EXPECT_EQ(position, c.bytes.size());
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

// One change to a valid join record, the root recomputed, and the text the operation check answers.
struct JoinCase {
  const char* name;
  std::function<void(Json&)> change;
  std::string error;  // empty: accepted
};

// Changes both quotes alike, so that a case is refused for the value itself and not because the
// signing quote departs from the reviewed one.
void set_quote(Json& join, const char* key, Json value) {
  // Copies first and moves second; the other way round, this quote would get the moved-from value.
  join["reviewedQuote"][key] = value;
  join["signingQuote"][key] = std::move(value);
}

TEST(VerifyJoinOperation, EveryFieldOfTheRecordAndItsQuotes) {
  // A case changes what it must to keep the rest of the record consistent, so its text belongs to
  // one check. The share floor overflow comes from the product: (2^128 - 1) * 9000 does not fit in
  // 128 bits. The slippage must be an integer from 1 to 1000; 5.0 and "50" are refused as forms.
  const JoinCase cases[] = {
      {"valid", [](Json&) {}, ""},
      {"slippage 1", [](Json& j) {
         // One basis point of 10000 shares is 1, so the minimum becomes 9999, in both quotes and
         // in the record itself.
         set_quote(j, "slippageBps", 1);
         set_quote(j, "minShareOutAmount", "9999");
         j["minShareOutAmount"] = "9999";
       }, ""},
      {"slippage 0", [](Json& j) { set_quote(j, "slippageBps", 0); }, "join slippage must be 0.01% to 10%"},
      {"slippage 1001", [](Json& j) { set_quote(j, "slippageBps", 1001); }, "join slippage must be 0.01% to 10%"},
      {"slippage 5.0", [](Json& j) { set_quote(j, "slippageBps", 5.0); }, "join slippage must be 0.01% to 10%"},
      {"slippage -5", [](Json& j) { set_quote(j, "slippageBps", -5); }, "join slippage must be 0.01% to 10%"},
      {"slippage text", [](Json& j) { set_quote(j, "slippageBps", "50"); }, "join slippage must be 0.01% to 10%"},
      {"floor zero", [](Json& j) {
         // 1 * 9999 / 10000 rounds down to 0, while the quotes still name 9000 as their minimum.
         set_quote(j, "slippageBps", 1);
         set_quote(j, "shareOutAmount", "1");
       }, "join minimum does not match reviewed slippage"},
      {"minimum off by one", [](Json& j) { set_quote(j, "minShareOutAmount", "8999"); },
       "join minimum does not match reviewed slippage"},
      {"share floor overflows", [](Json& j) { set_quote(j, "shareOutAmount", "340282366920938463463374607431768211455"); },
       "join share floor overflows"},
      {"lifetime 30001", [](Json& j) { j["reviewedQuote"]["expiresAtMs"] = kObserved + 30'001; },
       "join quote lifetime changed"},
      {"observed at u64 max", [](Json& j) {
         // Adding the lifetime of 30'000 to the largest 64-bit value would wrap round to 29'999;
         // the answer must be a refusal and not a match with a wrapped sum.
         j["reviewedQuote"]["observedAtMs"] = ~std::uint64_t{0};
       }, "join quote lifetime changed"},
      {"observation text", [](Json& j) { j["reviewedQuote"]["observedAtMs"] = "1"; }, "join observation missing"},
      {"expiry missing form", [](Json& j) { j["reviewedQuote"]["expiresAtMs"] = 1.5; }, "join expiry missing"},
      {"zero baseline", [](Json& j) { j["baselinePoolShareAmount"] = "0"; }, ""},
      {"zero tokenInAmount", [](Json& j) { j["tokenInAmount"] = "0"; }, "join tokenInAmount must be positive"},
      {"leading zero tokenInAmount", [](Json& j) { j["tokenInAmount"] = "05000"; },
       "join tokenInAmount is not an exact integer"},
      {"leading space tokenInAmount", [](Json& j) { j["tokenInAmount"] = " 5000"; },
       "join tokenInAmount missing or malformed"},
      {"pool above u64", [](Json& j) { j["poolId"] = "18446744073709551616"; }, "join pool share identity changed"},
      {"share denom leading zero", [](Json& j) { j["poolShareDenom"] = "gamm/pool/07"; },
       "join pool share identity changed"},
      {"fourteenth quote key", [](Json& j) { j["reviewedQuote"]["extra"] = 1; }, "join has unexpected or missing fields"},
      {"coin with third key", [](Json& j) { j["reviewedQuote"]["tokensOut"][0]["extra"] = "x"; },
       "join quote does not bind its input coin"},
      {"coin twice", [](Json& j) {
         // The same coin twice is refused as well: the quote must name its input coin exactly
         // once.
         j["reviewedQuote"]["tokensOut"].push_back(j["reviewedQuote"]["tokensOut"][0]);
       }, "join quote does not bind its input coin"},
      {"schema with trailing space", [](Json& j) { j["reviewedQuote"]["schema"] = "velk.wallet.osmosisJoinQuote.v1 "; },
       "join schema missing or malformed"},
      {"other quote schema", [](Json& j) { j["reviewedQuote"]["schema"] = "velk.wallet.osmosisJoinQuote.v2"; },
       "untrusted join quote schema"},
      {"other query path", [](Json& j) { j["reviewedQuote"]["queryPath"] = "/osmosis.gamm.v2.Query/CalcJoinPoolShares"; },
       "untrusted join quote schema"},
      {"quote sender changed", [](Json& j) { j["signingQuote"]["senderIca"] = "osmo1other"; },
       "join quote senderIca changed"},
      {"quote pool as number", [](Json& j) { j["signingQuote"]["poolId"] = 7; }, "join quote poolId changed"},
      {"signing equals reviewed", [](Json& j) { j["signingQuote"] = j["reviewedQuote"]; }, ""},
      {"signing height smaller", [](Json& j) { j["signingQuote"]["responseHeight"] = "99"; },
       "join quote progression or reviewed minimum changed"},
      {"signing observed earlier", [](Json& j) {
         // Observation and expiry move together, so the lifetime stays 30'000 ms and what is
         // refused is the signing quote being older than the reviewed one.
         j["signingQuote"]["observedAtMs"] = kObserved - 1;
         j["signingQuote"]["expiresAtMs"] = kObserved - 1 + 30'000;
       }, "join quote progression or reviewed minimum changed"},
      {"slippage differs", [](Json& j) {
         // 10000 * 9500 / 10000 = 9500, so the signing quote is right in itself, and even
         // stricter, but it no longer has the reviewed slippage.
         j["signingQuote"]["slippageBps"] = 500;
         j["signingQuote"]["minShareOutAmount"] = "9500";
       }, "join quote progression or reviewed minimum changed"},
      {"signing below the minimum", [](Json& j) {
         // 8999 * 9000 / 10000 = 8099.1, rounded down to 8099, so the quote agrees with itself.
         // Its expected 8999 shares lie below the reviewed minimum of 9000, and that is what is
         // refused.
         j["signingQuote"]["shareOutAmount"] = "8999";
         j["signingQuote"]["minShareOutAmount"] = "8099";
       }, "join quote progression or reviewed minimum changed"},
      {"other controller", [](Json& j) { j["controllerPort"] = "icacontroller-sorvat1other"; },
       "join controller is not owned by this wallet"},
      {"operation schema", [](Json& j) { j["schema"] = "velk.wallet.osmosisJoinOperation.v2"; },
       "join root does not bind the saved quote"},
      {"venue blank", [](Json& j) { j["venueId"] = " "; }, "join venueId missing or malformed"},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    Json join = join_record();
    c.change(join);
    // intent_of runs after the change, so the root fits the changed record.
    auto checked = verify_join_operation(intent_of(join), kOwner);
    test_outcome::expect_outcome(checked, c.error);
  }
}

TEST(VerifyJoinOperation, TheRootBindsTheRecord) {
  Json intent = intent_of(join_record());
  // Changed after the root was computed, unlike the cases above, so the record no longer hashes to
  // it.
  intent["join"]["venueId"] = "venue-2";
  EXPECT_EQ(verify_join_operation(intent, kOwner).error(), "join root does not bind the saved quote");
  intent = intent_of(join_record());
  intent["extra"] = true;
  EXPECT_EQ(verify_join_operation(intent, kOwner).error(), "join has unexpected or missing fields");
  EXPECT_EQ(verify_join_operation(Json("x"), kOwner).error(), "join context must be an object");
}

struct DepositCase {
  const char* name;
  std::function<void(requests::SignRequest&)> change;
  std::uint64_t now;
  std::string error;
};

TEST(VerifyJoinContext, BindsTheSignedDepositToTheRecord) {
  // Lies between the signing quote's observation at +1000 and the reviewed quote's expiry at
  // +30'000, so the clock is not what decides the cases that use it.
  const std::uint64_t in_window = kObserved + 2000;
  // The window takes in its start and leaves out its end: +1000 and +29'999 pass, +999 and +30'000
  // do not. The reviewed quote sets the end, although the signing quote would last until +31'000.
  // Trailing slashes of the REST address do not count as a change, but another path does, as the
  // RPC case shows.
  const DepositCase cases[] = {
      {"valid", [](requests::SignRequest&) {}, in_window, ""},
      {"rest with trailing slashes", [](requests::SignRequest& r) { r.rest += "//"; }, in_window, ""},
      {"no rpc", [](requests::SignRequest& r) { r.rpc.reset(); }, in_window, "join chain, endpoint or root memo changed"},
      {"other rpc", [](requests::SignRequest& r) { r.rpc = "https://sorvat.example/rpc2"; }, in_window,
       "join chain, endpoint or root memo changed"},
      {"other chain", [](requests::SignRequest& r) { r.chain_id = "sorvat-2"; }, in_window,
       "join chain, endpoint or root memo changed"},
      {"other prefix", [](requests::SignRequest& r) { r.prefix = "velk"; }, in_window,
       "join chain, endpoint or root memo changed"},
      {"other memo", [](requests::SignRequest& r) { r.memo += " "; }, in_window,
       "join chain, endpoint or root memo changed"},
      {"no context", [](requests::SignRequest& r) { r.operation_context.reset(); }, in_window,
       "join requires its complete saved quote"},
      {"bond context", [](requests::SignRequest& r) { r.operation_context->kind = requests::OperationKind::Bond; },
       in_window, "join context kind changed"},
      {"a send", [](requests::SignRequest& r) { r.intent = intent::Send{"sorvat1to", "usor", "1"}; }, in_window,
       "saved join context requires a join transaction"},
      {"pool differs", [](requests::SignRequest& r) { std::get<intent::VenueJoin>(r.intent).pool_id = "07"; },
       in_window, "signed join poolId differs from its quote"},
      {"minimum differs", [](requests::SignRequest& r) {
         // Changes the signed message and leaves the record alone, so the root still holds and the
         // comparison of the two has to find the difference.
         std::get<intent::VenueJoin>(r.intent).share_out_min_amount = "8999";
       }, in_window, "signed join minShareOutAmount differs from its quote"},
      {"channel differs", [](requests::SignRequest& r) { std::get<intent::VenueJoin>(r.intent).channel_id = "channel-5"; },
       in_window, "signed join controllerChannelId differs from its quote"},
      {"migration legs", [](requests::SignRequest& r) {
         // One leg with default values is enough; the check refuses the presence of legs, whatever
         // they hold.
         std::get<intent::VenueJoin>(r.intent).migration_legs.emplace_back();
       }, in_window, "ordinary join context cannot authorize migration legs"},
      {"now at signing observation", [](requests::SignRequest&) {}, kObserved + 1000, ""},
      {"now before signing observation", [](requests::SignRequest&) {}, kObserved + 999,
       "join quote expired or is from the future; review again"},
      {"now at reviewed expiry", [](requests::SignRequest&) {}, kObserved + 30'000,
       "join quote expired or is from the future; review again"},
      {"now before reviewed expiry", [](requests::SignRequest&) {}, kObserved + 29'999, ""},
      {"changed record", [](requests::SignRequest& r) { r.operation_context->intent["join"]["venueId"] = "v"; },
       in_window, "join root does not bind the saved quote"},
  };
  const settings::Settings settings = sorvat_settings();
  for (const DepositCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new deposit for each case, since the change is made in place.
    requests::SignRequest request = deposit(join_record());
    c.change(request);
    // The time is passed in, which lets the cases stand exactly on the edges of the window.
    auto checked = verify_join_context(settings, request, kOwner, c.now);
    test_outcome::expect_outcome(checked, c.error);
  }
}

}  // namespace
}  // namespace velk::chain_proofs
