// The native join re-quote: the head check of "/status", the query bytes against osmojs, the
// strict reading of the "/abci_query" answer and its comparison with the signed join.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/operations/join_quote_check.hpp"
#include "base/proto/wire.hpp"
#include "tests/support/outcome.hpp"

namespace velk::operations {
namespace {

// The time limits in the head table are counted from this moment, so changing it means rewriting
// the times in the rows.
constexpr std::uint64_t kNow = 1'714'564'800'000;  // 2024-05-01T12:00:00Z

// Reads the file anew on each call and returns the tree by value. One member holds the requests
// for the encoder test, another the answers for the verifier test.
Json fixture() {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/bond/bond_fixture.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_json(text).value();
}

// The parameters are Json and not strings or bools, so that a row can send null or a value of the
// wrong type. The height is fixed at 1234, the number an accepted head must return.
Json status_reply(Json time, Json catching_up = false, Json network = "osmosis-1") {
  return Json{{"jsonrpc", "2.0"},
              {"id", -1},
              {"result",
               {{"node_info", {{"network", network}}},
                {"sync_info", {{"latest_block_height", "1234"}, {"latest_block_time", time}, {"catching_up", catching_up}}}}}};
}

TEST(CheckQuoteSourceHead, SyncedOsmosisWithAFreshHead) {
  // A head may be up to 30,000 ms old or 5,000 ms ahead, both limits included. Digits below a
  // millisecond are cut off, so 12:00:05.000999999 counts as 5,000 ms ahead and passes. The offset
  // form 14:00+02:00 is 12:00 UTC, exactly now. Only the boolean false counts as synced; the text
  // "false" does not.
  struct Case {
    const char* name;
    Json reply;
    std::string error;
  } cases[] = {
      {"30,000 ms behind", status_reply("2024-05-01T11:59:30Z"), ""},
      {"30,001 ms behind", status_reply("2024-05-01T11:59:29.999Z"), "Osmosis quote source is stale or future-dated"},
      {"5,000 ms ahead", status_reply("2024-05-01T12:00:05.000999999Z"), ""},
      {"5,001 ms ahead", status_reply("2024-05-01T12:00:05.001Z"), "Osmosis quote source is stale or future-dated"},
      {"offset form", status_reply("2024-05-01T14:00:00+02:00"), ""},
      {"catching up as text", status_reply("2024-05-01T12:00:00Z", "false"), "Osmosis quote source is not ready"},
      {"catching up", status_reply("2024-05-01T12:00:00Z", true), "Osmosis quote source is not ready"},
      {"other network", status_reply("2024-05-01T12:00:00Z", false, "osmo-test-5"), "Osmosis quote source is not ready"},
      {"time missing", status_reply(nullptr), "join latest_block_time missing or malformed"},
      {"date alone", status_reply("2024-05-01"), "invalid Osmosis head time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto head = check_quote_source_head(c.reply, kNow);
    if (c.error.empty()) {
      ASSERT_TRUE(head.ok()) << head.error();
      // The head check returns the block height, which callers can pass on as the lowest height a
      // quote may have.
      EXPECT_EQ(*head, U128{1234});
    } else {
      ASSERT_FALSE(head.ok());
      EXPECT_EQ(head.error(), c.error);
    }
  }
  Json with_error = status_reply("2024-05-01T12:00:00Z");
  // The mere presence of an "error" member refuses the reply, even when it is null and the result
  // is complete.
  with_error["error"] = nullptr;
  EXPECT_EQ(check_quote_source_head(with_error, kNow).error(), "Osmosis quote source is not ready");
  Json no_catching_up = status_reply("2024-05-01T12:00:00Z");
  // A missing flag is not taken as false: a node that does not say it has caught up is not ready.
  no_catching_up["result"]["sync_info"].erase("catching_up");
  EXPECT_EQ(check_quote_source_head(no_catching_up, kNow).error(), "Osmosis quote source is not ready");
  Json zero_height = status_reply("2024-05-01T12:00:00Z");
  zero_height["result"]["sync_info"]["latest_block_height"] = "0";
  EXPECT_EQ(check_quote_source_head(zero_height, kNow).error(), "join latest_block_height must be positive");
}

TEST(EncodeJoinQuoteQuery, MatchesOsmojs) {
  // Copied, since fixture() returns a temporary and a reference into it would dangle after this
  // statement.
  const Json requests = fixture()["join_requests"];
  ASSERT_EQ(requests.size(), 2U);
  for (const Json& r : requests) {
    SCOPED_TRACE(r["pool_id"].get<std::string>());
    // The fixture and the signed join name the same three values differently, so they are mapped
    // here.
    const Json join{{"poolId", r["pool_id"]}, {"tokenInDenom", r["denom"]}, {"tokenInAmount", r["amount"]}};
    auto bytes = encode_join_quote_query(join);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(to_hex(*bytes), r["request_hex"].get<std::string>());
  }
  // The tag 08 is field 1 as a varint, followed by the pool number. For 300 the low seven bits are
  // 0x2c, written as ac with the continuation bit, and the rest is 02, hence "08ac02" in the next
  // check.
  EXPECT_EQ(to_hex(*encode_join_quote_query(Json{{"poolId", "1"}, {"tokenInDenom", "u"}, {"tokenInAmount", "2"}})).substr(0, 4),
            "0801");
  EXPECT_EQ(to_hex(*encode_join_quote_query(Json{{"poolId", "300"}, {"tokenInDenom", "u"}, {"tokenInAmount", "2"}})).substr(0, 6),
            "08ac02");
  // This is 2^64, one more than the field can hold. It must be refused, since wrapping round would
  // ask about pool 0.
  EXPECT_EQ(encode_join_quote_query(Json{{"poolId", "18446744073709551616"}, {"tokenInDenom", "u"}, {"tokenInAmount", "2"}})
                .error(),
            "pool exceeds uint64");
}

TEST(DecodeJoinFields, LengthDelimitedFieldsOnly) {
  // In order: field 1 as a varint, field number 0, a length of five with three bytes left, a tag
  // without a length, and the tag 0a padded to two bytes as 8a 00. A varint longer than it needs
  // to be is refused, so a field has one spelling only.
  const std::pair<const char*, const char*> refused[] = {
      {"0801", "unexpected join protobuf field"},
      {"0201", "unexpected join protobuf field"},
      {"0a05616263", "truncated join field"},
      {"0a", "truncated join protobuf"},
      {"8a0000", "noncanonical join protobuf"},
  };
  for (const auto& [bytes, error] : refused) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(decode_join_fields(from_hex(bytes).value()).error(), error);
  }
  // Each "0a00" is an empty field 1. Sixteen fields are the limit and the seventeenth is refused,
  // which bounds the work a reply can cause. The decoder itself lets a field number repeat; that
  // is judged by its caller.
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += "0a00";
  EXPECT_EQ(decode_join_fields(from_hex(sixteen).value())->size(), 16U);
  EXPECT_EQ(decode_join_fields(from_hex(sixteen + "0a00").value()).error(), "too many join protobuf fields");
  // No bytes give an empty list and no error, so a caller has to check for the fields it needs.
  EXPECT_TRUE(decode_join_fields(Bytes{})->empty());
}

// The signed join of the quote cases: 5000 uosmo into pool 1, a minimum of 9,000 shares at 10 %.
Json signed_join() {
  // The response height of 100 lies below both the floor of 110 the tests pass in and the default
  // reply height of 120, so a row fails on height only if it changes one of them.
  return Json{{"poolId", "1"},
              {"tokenInDenom", "uosmo"},
              {"tokenInAmount", "5000"},
              {"minShareOutAmount", "9000"},
              {"signingQuote", {{"responseHeight", "100"}, {"slippageBps", 1000}}}};
}

// Tags 0A and 12 are fields 1 and 2 with a length in front. The amount is decimal text, not a
// number, which lets a row spell it with a leading zero.
Bytes coin(std::string_view denom, std::string_view amount) {
  Bytes out;
  proto::put_length_delimited_field(0x0A, as_bytes(denom), out);
  proto::put_length_delimited_field(0x12, as_bytes(amount), out);
  return out;
}

// Field 1 holds the shares as text and field 2 the encoded coin as nested bytes. The coin comes
// ready-made so that rows can put in a malformed one.
Bytes answer(std::string_view shares, const Bytes& coin_bytes) {
  Bytes out;
  proto::put_length_delimited_field(0x0A, as_bytes(shares), out);
  proto::put_length_delimited_field(0x12, coin_bytes, out);
  return out;
}

// The defaults describe a good reply, code 0 at height 120, so a row spells out only what it
// breaks.
Json abci_reply(Json value, Json height = "120", Json code = 0) {
  return Json{{"jsonrpc", "2.0"},
              {"id", -1},
              {"result", {{"response", {{"code", code}, {"log", ""}, {"value", value}, {"height", height}}}}}};
}

TEST(VerifyJoinQuoteReply, TheAnswerOfOsmojsPasses) {
  const Json answers = fixture()["join_answers"];
  ASSERT_EQ(answers.size(), 2U);
  for (const Json& a : answers) {
    SCOPED_TRACE(a["shares"].get<std::string>());
    auto checked = verify_join_quote_reply(abci_reply(a["value"]), signed_join(), 110);
    EXPECT_TRUE(checked.ok()) << checked.error();
  }
}

TEST(VerifyJoinQuoteReply, RefusesEveryOtherAnswer) {
  constexpr const char* kMoved = "share price changed or the reviewed floor is below native slippage protection; review a fresh quote";
  const Bytes good_coin = coin("uosmo", "5000");
  // Protobuf does not fix the order of fields, so the swapped forms of the answer and of the coin
  // must both be accepted.
  Bytes reversed;
  proto::put_length_delimited_field(0x12, good_coin, reversed);
  proto::put_length_delimited_field(0x0A, as_bytes("10000"), reversed);
  Bytes coin_reversed;
  proto::put_length_delimited_field(0x12, as_bytes("5000"), coin_reversed);
  proto::put_length_delimited_field(0x0A, as_bytes("uosmo"), coin_reversed);
  // Many protobuf readers keep the last copy of a repeated field. Here the repeat is refused, even
  // though both copies say 10000.
  Bytes repeated_share = answer("10000", good_coin);
  proto::put_length_delimited_field(0x0A, as_bytes("10000"), repeated_share);
  Bytes third_field = answer("10000", good_coin);
  proto::put_length_delimited_field(0x1A, as_bytes("x"), third_field);
  // 18 01 is field 3 as a varint and fails in the field decoder. The case above uses 1A, the same
  // field with a length, which decodes and is refused later for being one field too many. The two
  // rows therefore expect different errors.
  Bytes varint_field = answer("10000", good_coin);
  varint_field.push_back(0x18);
  varint_field.push_back(0x01);
  Bytes coin_third = good_coin;
  proto::put_length_delimited_field(0x1A, as_bytes("x"), coin_third);
  Bytes two_coins;
  proto::put_length_delimited_field(0x0A, as_bytes("10000"), two_coins);
  proto::put_length_delimited_field(0x12, good_coin, two_coins);
  proto::put_length_delimited_field(0x12, good_coin, two_coins);
  // The answer is 22 bytes long, so its base64 ends in "==". Without that padding the same data
  // must be refused.
  std::string unpadded = to_base64(answer("10000", good_coin));
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  // Filled with zeros, which would not decode as fields either; the row expects the size message
  // and not a field error.
  Bytes big(16'385, 0);

  Json signing_height_above = signed_join();
  // One above the reply's height of 120, so the quote is older than the one the join was signed
  // on, although it passes the floor of 110.
  signing_height_above["signingQuote"]["responseHeight"] = "121";
  Json bad_bps = signed_join();
  // A slippage of zero is refused as invalid and not read as "no tolerance".
  bad_bps["signingQuote"]["slippageBps"] = 0;

  // The shares less 10 %, rounded down, must not exceed the signed minimum of 9,000. 10,001 gives
  // 9,000.9, cut to 9,000, and passes; 10,002 gives 9,001.8, cut to 9,001, and is refused, because
  // the signed floor would now protect less than the slippage setting promises. 8,999 is refused
  // since it is below the minimum itself.
  struct Case {
    const char* name;
    // A code of 0 may come as number or text, but a missing one is a failure. The row with code 3
    // also has a null value and height 0 and still reports the failed query, so the code is judged
    // first. In "MR==" the last four bits of R are not zero, which strict base64 refuses; "MQ=="
    // would be the one valid spelling of that byte.
    Json reply;
    // The join's amount is matched as it is written: "05000" is refused although it is the same
    // number as 5000.
    Json join;
    std::string error;  // empty: accepted
  } cases[] = {
      {"shares 10,000", abci_reply(to_base64(answer("10000", good_coin))), signed_join(), ""},
      {"shares 10,001", abci_reply(to_base64(answer("10001", good_coin))), signed_join(), ""},
      {"shares 10,002", abci_reply(to_base64(answer("10002", good_coin))), signed_join(), kMoved},
      {"shares 8,999", abci_reply(to_base64(answer("8999", good_coin))), signed_join(), kMoved},
      {"fields reversed", abci_reply(to_base64(reversed)), signed_join(), ""},
      {"coin fields reversed", abci_reply(to_base64(answer("10000", coin_reversed))), signed_join(), ""},
      {"code as text", abci_reply(to_base64(answer("10000", good_coin)), "120", "0"), signed_join(), ""},
      {"share field repeated", abci_reply(to_base64(repeated_share)), signed_join(),
       "quote must contain exact shares and one input coin"},
      {"third field", abci_reply(to_base64(third_field)), signed_join(), "quote must contain exact shares and one input coin"},
      {"two coins", abci_reply(to_base64(two_coins)), signed_join(), "quote must contain exact shares and one input coin"},
      {"varint field", abci_reply(to_base64(varint_field)), signed_join(), "unexpected join protobuf field"},
      {"coin with a third field", abci_reply(to_base64(answer("10000", coin_third))), signed_join(),
       "quote coin fields are malformed"},
      {"other denom", abci_reply(to_base64(answer("10000", coin("uatom", "5000")))), signed_join(),
       "native quote input differs from signed input"},
      {"other amount", abci_reply(to_base64(answer("10000", coin("uosmo", "05000")))), signed_join(),
       "native quote input differs from signed input"},
      {"shares with leading zero", abci_reply(to_base64(answer("010000", good_coin))), signed_join(),
       "Bridge delivery receipt quoted shares is not canonical"},
      {"shares zero", abci_reply(to_base64(answer("0", good_coin))), signed_join(),
       "Bridge delivery receipt quoted shares is not canonical"},
      {"shares not UTF-8", abci_reply(to_base64(answer("\xff", good_coin))), signed_join(), "invalid share UTF-8"},
      {"unpadded", abci_reply(unpadded), signed_join(), "invalid quote base64"},
      {"trailing bits", abci_reply("MR=="), signed_join(), "invalid quote base64"},
      {"16,385 bytes", abci_reply(to_base64(big)), signed_join(), "noncanonical or oversized quote"},
      {"below the floor height", abci_reply(to_base64(answer("10000", good_coin)), "109"), signed_join(),
       "native Osmosis quote moved backwards"},
      {"below the signing quote", abci_reply(to_base64(answer("10000", good_coin))), signing_height_above,
       "native Osmosis quote moved backwards"},
      {"bad slippage", abci_reply(to_base64(answer("10000", good_coin))), bad_bps, "invalid native quote slippage"},
      {"code 3", abci_reply(nullptr, "0", 3), signed_join(), "Osmosis quote query failed"},
      {"code missing", Json{{"result", {{"response", {{"value", ""}, {"height", "120"}}}}}}, signed_join(),
       "Osmosis quote query failed"},
      {"error member", Json{{"error", {{"code", -32603}}}, {"result", nullptr}}, signed_join(), "Osmosis quote RPC error"},
      {"no response", Json{{"result", Json::object()}}, signed_join(), "missing Osmosis quote response"},
      {"height zero", abci_reply(to_base64(answer("10000", good_coin)), "0"), signed_join(), "join height must be positive"},
      {"value missing", abci_reply(nullptr), signed_join(), "join value missing or malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The floor of 110 stands for the head height read beforehand; the row at 109 is one block
    // below it.
    auto checked = verify_join_quote_reply(c.reply, c.join, 110);
    test_outcome::expect_outcome(checked, c.error);
  }
}

}  // namespace
}  // namespace velk::operations
