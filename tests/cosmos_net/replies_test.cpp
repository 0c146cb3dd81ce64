// The readers of a node's broadcast and inclusion-query replies, and the hash binding: tables of
// replies with the answer or the exact error text each must give.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/json/json.hpp"
#include "app/cosmos/replies.hpp"

namespace velk::cosmos {
namespace {

// Feeds literal JSON replies to the two broadcast readers and the two transaction readers, and
// compares each outcome with a reading or an exact error text. A row's text is parsed by json(),
// and run_rows hands it to a lambda that fixes the reader's other arguments, such as the 2xx flag
// or the queried hash. The resulting Result is then checked against the row. The hash constants
// are shared by the tables, so whether a row matches depends on which of them it was built from.
// The last test needs no JSON: it compares a hash computed from bytes with the one a node
// reported.
const std::string kHash(64, 'A');
// The same hash as kHash in lower case. Rows that carry it while kHash is queried show that letter
// case does not matter in the comparison.
const std::string kLowerHash(64, 'a');
// Well formed like kHash but of another value, so a row using it can fail on the comparison and
// not on the hash's shape.
const std::string kOtherHash(64, 'B');

// A text that does not parse is recorded as a failure without stopping the test, because gtest's
// ASSERT macros cannot be used in a function that returns a value. The reader under test then gets
// a default-constructed Json.
Json json(const std::string& text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value.ok()) << text;
  return value ? *value : Json();
}

// One row: a reply and either the reading or the error text.
template <class T>
struct Row {
  // Raw JSON text, parsed just before the read and also printed as the trace of a failing row.
  std::string reply;
  // A value means the read must succeed and equal it; nullopt means the read must fail, and only
  // then is the error text compared.
  std::optional<T> expected;
  // Ignored when a reading is expected, so such rows leave it empty. In a failing row an empty
  // text is a real expectation: a null tx_response with an empty message must give the error "".
  std::string error;
};

// Read is any callable that takes a Json and gives a Result<T>, and T needs operator==. A failed
// ASSERT leaves this function only: a row with the wrong kind of outcome ends its table, while the
// calling test goes on. A wrong value or text is an EXPECT, so the rows after it still run.
template <class T, class Read>
void run_rows(const std::vector<Row<T>>& rows, Read read) {
  for (const auto& row : rows) {
    // The rows share the same check lines, so without the trace a failure would not tell which
    // reply caused it.
    SCOPED_TRACE(row.reply);
    Result<T> got = read(json(row.reply));
    if (row.expected) {
      // Must stop here on failure, since the next line dereferences the result.
      ASSERT_TRUE(got.ok()) << got.error();
      EXPECT_EQ(*got, *row.expected);
    } else {
      // Likewise guards the error() call, which has a meaning only for a failed read.
      ASSERT_FALSE(got.ok());
      // The whole text is compared, not a prefix, so rewording an error in a reader means changing
      // its rows too.
      EXPECT_EQ(got.error(), row.error);
    }
  }
}

using BR = BroadcastReply;

// Covers the code's range and the link between code and hash. Code 0 needs a 64-digit hash, while
// any other code is a successful reading of a refusal. The code must be a JSON integer that fits
// 32 bits: 4294967295 passes and 4294967296 is out of range. 18446744073709551616 is beyond 64
// bits too and gets the same text as 1.0, "no numeric code".
TEST(RestBroadcastReply, ReadsTxResponseOnlyFromA2xxReply) {
  // Hex digits, but one short of 64, so the length alone makes the row fail.
  const std::string h63(63, 'a');
  std::vector<Row<BR>> ok_status = {
      {R"({"tx_response":{"code":0,"txhash":")" + kHash + R"(","raw_log":""}})", BR{0, kHash, ""}, ""},
      {R"({"tx_response":{"code":0,"txhash":")" + kLowerHash + R"("}})", BR{0, kLowerHash, ""}, ""},
      {R"({"tx_response":{"code":0,"txhash":")" + h63 + R"("}})", std::nullopt,
       "malformed LCD broadcast reply (accepted but no valid transaction hash)"},
      {R"({"tx_response":{"code":0,"txhash":7}})", std::nullopt,
       "malformed LCD broadcast reply (accepted but no valid transaction hash)"},
      // A refusal's hash is taken unexamined, also when empty or missing.
      {R"({"tx_response":{"code":5,"txhash":"","raw_log":"insufficient funds"}})", BR{5, "", "insufficient funds"}, ""},
      {R"({"tx_response":{"code":13,"raw_log":7}})", BR{13, "", ""}, ""},
      {R"({"tx_response":{"code":4294967295,"txhash":"x"}})", BR{4294967295u, "x", ""}, ""},
      {R"({"tx_response":{"code":4294967296,"txhash":"x"}})", std::nullopt,
       "malformed LCD broadcast reply (code out of range)"},
      {R"({"tx_response":{"code":-1}})", std::nullopt, "malformed LCD broadcast reply (no numeric code)"},
      {R"({"tx_response":{"code":1.0}})", std::nullopt, "malformed LCD broadcast reply (no numeric code)"},
      {R"({"tx_response":{"code":1e2}})", std::nullopt, "malformed LCD broadcast reply (no numeric code)"},
      {R"({"tx_response":{"code":"0"}})", std::nullopt, "malformed LCD broadcast reply (no numeric code)"},
      {R"({"tx_response":{"code":18446744073709551616}})", std::nullopt,
       "malformed LCD broadcast reply (no numeric code)"},
      {R"({"tx_response":{}})", std::nullopt, "malformed LCD broadcast reply (no numeric code)"},
      // No tx_response, or a null one: a refusal worded by the top-level message.
      {R"({"code":3,"message":"invalid empty tx","details":[]})", std::nullopt, "invalid empty tx"},
      {R"({"tx_response":null,"message":""})", std::nullopt, ""},
      {R"({"tx_response":null,"message":5})", std::nullopt, "broadcast rejected by the node"},
      {R"([1,2])", std::nullopt, "broadcast rejected by the node"},
  };
  // The true argument says that the HTTP status was 2xx, which lets the reader look at tx_response
  // at all.
  run_rows<BR>(ok_status, [](const Json& r) { return parse_rest_broadcast_reply(true, r); });

  // Outside 2xx the reply is a refusal even with a valid tx_response.
  std::vector<Row<BR>> bad_status = {
      {R"({"tx_response":{"code":0,"txhash":")" + kHash + R"("},"message":"bad request"})", std::nullopt,
       "bad request"},
      {R"({"tx_response":{"code":0,"txhash":")" + kHash + R"("}})", std::nullopt, "broadcast rejected by the node"},
  };
  // With the flag false, the first row's code 0 and valid hash count for nothing: its error is the
  // top-level "bad request", and without a message the fixed text is used.
  run_rows<BR>(bad_status, [](const Json& r) { return parse_rest_broadcast_reply(false, r); });
}

// The mere presence of "error" decides first: the last row has a null error beside a good result
// and is still refused. The error text is "data" if it is a string, else "message" if it is a
// string, else a fixed text; data 7 with message "Internal error" gives "Internal error".
TEST(CometBroadcastReply, ErrorMemberRefusesWhateverItsValue) {
  // As with REST, a hash is required just for code 0: code 32 keeps "not a hash" as it stands, and
  // code 4294967295 without a hash reads as an empty one. A 63-digit hash with code 0 is an error.
  std::vector<Row<BR>> rows = {
      {R"({"jsonrpc":"2.0","id":1,"result":{"code":0,"data":"","log":"","codespace":"","hash":")" + kHash + R"("}})",
       BR{0, kHash, ""}, ""},
      {R"({"result":{"code":32,"log":"account sequence mismatch","hash":"not a hash"}})",
       BR{32, "not a hash", "account sequence mismatch"}, ""},
      {R"({"result":{"code":0,"hash":")" + kHash.substr(1) + R"("}})", std::nullopt,
       "malformed broadcast reply (accepted but no valid transaction hash)"},
      {R"({"result":{"code":4294967295}})", BR{4294967295u, "", ""}, ""},
      {R"({"result":{"code":4294967296}})", std::nullopt, "malformed broadcast reply (code out of range)"},
      {R"({"result":{"code":-1}})", std::nullopt, "malformed broadcast reply (no code)"},
      {R"({"result":{"code":1.0}})", std::nullopt, "malformed broadcast reply (no code)"},
      {R"({"result":{"code":"0"}})", std::nullopt, "malformed broadcast reply (no code)"},
      {R"({"result":null})", std::nullopt, "broadcast rejected by the node (no result)"},
      {R"({"jsonrpc":"2.0","id":1})", std::nullopt, "broadcast rejected by the node (no result)"},
      {R"({"error":{"code":-32603,"message":"Internal error","data":"tx already exists in cache"}})", std::nullopt,
       "tx already exists in cache"},
      {R"({"error":{"message":"Internal error","data":7}})", std::nullopt, "Internal error"},
      {R"({"error":{"code":1}})", std::nullopt, "broadcast rejected by the node"},
      {R"({"error":null,"result":{"code":0,"hash":")" + kHash + R"("}})", std::nullopt,
       "broadcast rejected by the node"},
  };
  // This reader takes no status flag; the reply's own members decide.
  run_rows<BR>(rows, [](const Json& r) { return parse_comet_broadcast_reply(r); });
}

// This reader has no "not yet included" reading: a "tx not found" body has no tx_response and
// gives an error like any other malformed reply. A missing code reads as 0, but a code that is
// present and null is an error.
TEST(RestTxReply, AlwaysIncludedOrAnError) {
  // Wraps the fragment unquoted, so a row can put any JSON value in place of the object, as the
  // "[]" row does.
  auto reply = [](const std::string& response) { return R"({"tx_response":)" + response + "}"; };
  // Lower case on purpose: the query below is for the upper-case kHash, so each accepted row also
  // proves the case-blind match.
  const std::string hash = R"("txhash":")" + kLowerHash + R"(")";
  // The height must be a string holding a decimal from 1 to 18446744073709551615 without leading
  // zeros; one more, "0" or "0123" is invalid, and the number 12 counts as no height. The "0x" row
  // has 2 + 62 = 64 characters, so its length is right and it fails as a mismatch.
  std::vector<Row<TxInclusion>> rows = {
      {reply("{" + hash + R"(,"height":"12","code":0,"raw_log":"ok"})"), TxInclusion::in_block(0, "ok"), ""},
      {reply("{" + hash + R"(,"height":"18446744073709551615","code":11,"raw_log":"out of gas"})"),
       TxInclusion::in_block(11, "out of gas"), ""},
      {reply("{" + hash + R"(,"height":"12"})"), TxInclusion::in_block(0, ""), ""},
      {reply("{" + hash + R"(,"height":"12","code":4294967296})"), std::nullopt,
       "malformed LCD tx reply (code out of range)"},
      {reply("{" + hash + R"(,"height":"12","code":null})"), std::nullopt, "malformed LCD tx reply (invalid code)"},
      {reply("{" + hash + R"(,"height":"12","code":"0"})"), std::nullopt, "malformed LCD tx reply (invalid code)"},
      {reply("{" + hash + R"(,"height":"18446744073709551616"})"), std::nullopt,
       "malformed LCD tx reply (invalid height)"},
      {reply("{" + hash + R"(,"height":"0"})"), std::nullopt, "malformed LCD tx reply (invalid height)"},
      {reply("{" + hash + R"(,"height":"0123"})"), std::nullopt, "malformed LCD tx reply (invalid height)"},
      {reply("{" + hash + R"(,"height":""})"), std::nullopt, "malformed LCD tx reply (invalid height)"},
      {reply("{" + hash + R"(,"height":"1.5"})"), std::nullopt, "malformed LCD tx reply (invalid height)"},
      {reply("{" + hash + R"(,"height":12})"), std::nullopt, "malformed LCD tx reply (no height)"},
      {reply("{" + hash + "}"), std::nullopt, "malformed LCD tx reply (no height)"},
      {reply(R"({"txhash":")" + kOtherHash + R"(","height":"12"})"), std::nullopt,
       "LCD tx reply hash does not match the queried transaction"},
      {reply(R"({"txhash":"0x)" + kHash.substr(2) + R"(","height":"12"})"), std::nullopt,
       "LCD tx reply hash does not match the queried transaction"},
      {reply(R"({"txhash":1,"height":"12"})"), std::nullopt, "malformed LCD tx reply (no hash)"},
      {reply(R"({"height":"12"})"), std::nullopt, "malformed LCD tx reply (no hash)"},
      {reply("[]"), std::nullopt, "malformed LCD tx reply (no tx_response object)"},
      {R"({"code":5,"message":"tx not found"})", std::nullopt, "malformed LCD tx reply (no tx_response object)"},
  };
  // Every row is read as the answer to a query for kHash.
  run_rows<TxInclusion>(rows, [](const Json& r) { return parse_rest_tx_reply(r, kHash); });

  // A reply that reads well for kHash, so the errors below can come only from the queried hash.
  Json found = json(reply("{" + hash + R"(,"height":"12"})"));
  EXPECT_EQ(parse_rest_tx_reply(found, "0x" + kHash).error(), "queried transaction hash is malformed");
  EXPECT_EQ(parse_rest_tx_reply(found, kHash.substr(1)).error(), "queried transaction hash is malformed");
  // 64 characters long, but the last one is no hex digit: the length alone is not enough.
  EXPECT_EQ(parse_rest_tx_reply(found, std::string(63, 'a') + "g").error(), "queried transaction hash is malformed");
}

// "Not yet included" needs all of an integer code -32603, the message "Internal error" in that
// exact case, and data naming the queried hash in either letter case. A near miss is a failed
// query, so a node's other errors are not taken for a transaction still waiting.
TEST(CometTxReply, NotFoundOnlyInCometsOwnFormForThisHash) {
  // The code is spliced in without quotes so that a row can pass -32603.0, a JSON number that is
  // not an integer; message and data go in as strings.
  auto not_found = [](const std::string& code, const std::string& message, const std::string& data) {
    return R"({"jsonrpc":"2.0","id":-1,"error":{"code":)" + code + R"(,"message":")" + message + R"(","data":")" +
           data + R"("}})";
  };
  // The body is spliced in as it is, so "null" yields a null result, which must read the same as a
  // missing one.
  auto result = [](const std::string& body) { return R"({"jsonrpc":"2.0","id":-1,"result":)" + body + "}"; };
  const std::string hash = R"("hash":")" + kHash + R"(")";
  // Each failing result row spoils one member and keeps the others acceptable, so its text shows
  // which check refused it. An object without a code, such as one with just gas_used, reads as
  // code 0 with an empty log; a tx_result that is not an object is an error, not code 0.
  std::vector<Row<TxInclusion>> rows = {
      {not_found("-32603", "Internal error", "tx (" + kHash + ") not found"), TxInclusion::not_yet_included(), ""},
      {not_found("-32603", "Internal error", "tx (" + kLowerHash + ") not found"), TxInclusion::not_yet_included(),
       ""},
      {not_found("-32602", "Internal error", "tx (" + kHash + ") not found"), std::nullopt,
       "Comet transaction query failed: tx (" + kHash + ") not found"},
      {not_found("-32603", "internal error", "tx (" + kHash + ") not found"), std::nullopt,
       "Comet transaction query failed: tx (" + kHash + ") not found"},
      {not_found("-32603", "Internal error", "tx (" + kOtherHash + ") not found"), std::nullopt,
       "Comet transaction query failed: tx (" + kOtherHash + ") not found"},
      {not_found("-32603.0", "Internal error", "tx (" + kHash + ") not found"), std::nullopt,
       "Comet transaction query failed: tx (" + kHash + ") not found"},
      {not_found("-32603", "Internal error", "tx (0x" + kHash + ") not found"), std::nullopt,
       "Comet transaction query failed: tx (0x" + kHash + ") not found"},
      {R"({"error":{"code":-32603,"message":"Internal error"}})", std::nullopt,
       "Comet transaction query failed: Internal error"},
      {R"({"error":{"code":-32603}})", std::nullopt, "Comet transaction query failed: malformed JSON-RPC error"},
      {R"({"error":null})", std::nullopt, "Comet transaction query failed: malformed JSON-RPC error"},
      {result("{" + hash + R"(,"height":"7","tx_result":{"code":0,"log":"done"}})"), TxInclusion::in_block(0, "done"),
       ""},
      {result("{" + hash + R"(,"height":"7","tx_result":{"gas_used":"1"}})"), TxInclusion::in_block(0, ""), ""},
      {result("{" + hash + R"(,"height":"7","tx_result":{"code":5,"log":"insufficient funds"}})"),
       TxInclusion::in_block(5, "insufficient funds"), ""},
      {result("{" + hash + R"(,"height":"7","tx_result":{"code":4294967296}})"), std::nullopt,
       "malformed tx reply (code out of range)"},
      {result("{" + hash + R"(,"height":"7","tx_result":{"code":-1}})"), std::nullopt,
       "malformed tx reply (invalid code)"},
      {result("{" + hash + R"(,"height":"7","tx_result":null})"), std::nullopt, "malformed tx reply (no tx_result)"},
      // A tx_result of another shape is no result of the block.
      {result("{" + hash + R"(,"height":"7","tx_result":[]})"), std::nullopt, "malformed tx reply (no tx_result)"},
      {result("{" + hash + R"(,"height":"7","tx_result":"0"})"), std::nullopt, "malformed tx reply (no tx_result)"},
      {result("{" + hash + R"(,"height":"7","tx_result":0})"), std::nullopt, "malformed tx reply (no tx_result)"},
      {result("{" + hash + R"(,"height":"7","tx_result":{"code":"0"}})"), std::nullopt,
       "malformed tx reply (invalid code)"},
      {result("{" + hash + R"(,"height":"7","tx_result":{"code":null}})"), std::nullopt,
       "malformed tx reply (invalid code)"},
      {result("{" + hash + R"(,"height":"7","tx_result":{"code":0.0}})"), std::nullopt,
       "malformed tx reply (invalid code)"},
      {result("{" + hash + R"(,"height":"7","tx_result":{"code":true}})"), std::nullopt,
       "malformed tx reply (invalid code)"},
      {result("{" + hash + R"(,"height":"7"})"), std::nullopt, "malformed tx reply (no tx_result)"},
      {result("{" + hash + R"(,"height":"0","tx_result":{}})"), std::nullopt, "malformed tx reply (invalid height)"},
      {result("{" + hash + R"(,"height":"007","tx_result":{}})"), std::nullopt, "malformed tx reply (invalid height)"},
      {result("{" + hash + R"(,"height":"","tx_result":{}})"), std::nullopt, "malformed tx reply (invalid height)"},
      {result("{" + hash + R"(,"height":7,"tx_result":{}})"), std::nullopt, "malformed tx reply (no height)"},
      {result(R"({"hash":")" + kOtherHash + R"(","height":"7","tx_result":{}})"), std::nullopt,
       "tx reply hash does not match the queried transaction"},
      {result(R"({"height":"7","tx_result":{}})"), std::nullopt, "malformed tx reply (no hash)"},
      {result("null"), std::nullopt, "malformed tx reply (no result)"},
      {R"({"jsonrpc":"2.0","id":-1})", std::nullopt, "malformed tx reply (no result)"},
  };
  run_rows<TxInclusion>(rows, [](const Json& r) { return parse_comet_tx_reply(r, kHash); });

  // This reply would read as not yet included for kHash. With a prefixed query the malformed query
  // must be reported instead.
  EXPECT_EQ(parse_comet_tx_reply(json(not_found("-32603", "Internal error", "tx (" + kHash + ") not found")),
                                 "0x" + kHash)
                .error(),
            "queried transaction hash is malformed");
}

// The check computes the hash from the bytes itself and returns that value, so a caller gets the
// upper-case form whichever case the node used.
TEST(BroadcastHash, BindsTheReplyToTheSignedBytes) {
  // SHA-256("abc").
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  // The same digest in lower case, which must be accepted and come back in upper case.
  const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  // Three bytes without a terminating zero, as the digest above requires.
  const Bytes abc{'a', 'b', 'c'};
  EXPECT_EQ(cosmos_tx_hash(abc), upper);
  EXPECT_EQ(require_broadcast_hash_match(abc, upper).value(), upper);
  EXPECT_EQ(require_broadcast_hash_match(abc, lower).value(), upper);
  // A well-formed hash of other bytes, one digit missing, a prefix, a trailing space and an empty
  // text. There is no trimming or prefix removal before the comparison.
  for (const std::string& wrong : {std::string(64, 'A'), upper.substr(1), "0x" + upper, upper + " ", std::string()}) {
    SCOPED_TRACE(wrong);
    // Bad shape and wrong value share one error text here, unlike in the transaction readers.
    EXPECT_EQ(require_broadcast_hash_match(abc, wrong).error(),
              "broadcast reply transaction hash does not match the signed transaction bytes");
  }
}

}  // namespace
}  // namespace velk::cosmos
