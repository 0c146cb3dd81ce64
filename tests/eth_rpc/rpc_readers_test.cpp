/*
 * Runs tables of hand-written JSON-RPC replies and bare text values through the Ethereum reply
 * readers and checks what comes out. A row pairs an input with a decoded value, a yes/no answer or
 * an exact error text, so rewording a message in a reader breaks the matching row here. The tests
 * go from the outside in: the reply envelope, then the result or error member, then quantities and
 * hex strings, and last the block and receipt readers that combine these. Reply text goes through
 * one parsing helper first, and the tests share constants but no mutable state, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "base/common/bytes.hpp"
#include "app/eth_rpc/rpc_readers.hpp"

namespace velk::eth_rpc {
namespace {

// Parses the text or records a failure and hands back a null Json, so a typo in a table row shows
// up as a parse failure with its text. EXPECT is needed here because ASSERT returns without a
// value, which does not compile in a function that returns Json.
Json json(const std::string& text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : Json();
}

// Splices the argument in as raw JSON, so a string result has to bring its own quotes: "\"0x1\""
// gives "result":"0x1", while "1" gives the number 1. The id is 1 because the envelope check
// refuses other ids.
std::string reply_with(const std::string& result) { return R"({"jsonrpc":"2.0","id":1,"result":)" + result + "}"; }

const std::string kHash = "0x" + std::string(64, 'a');
// Same 32 bytes as kHash with an upper-case prefix and digits. The hash, block and receipt tests
// feed this spelling in and expect the kHash spelling, or a match with it.
const std::string kHashUpper = "0X" + std::string(64, 'A');
const U128 kMax = kU128Max;

TEST(EthRpcReaders, Envelope) {
  // The id must be the integer 1, not "1" or 1.0, and the version must be the string "2.0".
  // Exactly one of result and error must be present, and presence is what counts, not the value:
  // "error":null alone passes, but "result":null with "error":null fails because both members are
  // there.
  const std::pair<const char*, bool> cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"result":"0x1"})", true},
      {R"({"jsonrpc":"2.0","id":1,"result":null})", true},
      {R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"x"}})", true},
      {R"({"jsonrpc":"2.0","id":1,"error":null})", true},
      {R"({"jsonrpc":"2.0","id":"1","result":"0x1"})", false},
      {R"({"jsonrpc":"2.0","id":1.0,"result":"0x1"})", false},
      {R"({"jsonrpc":"2.0","id":2,"result":"0x1"})", false},
      {R"({"jsonrpc":"2.0","id":-1,"result":"0x1"})", false},
      {R"({"jsonrpc":"2.0","result":"0x1"})", false},
      {R"({"jsonrpc":"1.0","id":1,"result":"0x1"})", false},
      {R"({"jsonrpc":2.0,"id":1,"result":"0x1"})", false},
      {R"({"id":1,"result":"0x1"})", false},
      {R"({"jsonrpc":"2.0","id":1})", false},
      {R"({"jsonrpc":"2.0","id":1,"result":"0x1","error":{"message":"x"}})", false},
      {R"({"jsonrpc":"2.0","id":1,"result":null,"error":null})", false},
      {R"([{"jsonrpc":"2.0","id":1,"result":"0x1"}])", false},
      {R"("0x1")", false},
  };
  for (const auto& [text, ok] : cases) {
    auto result = check_eth_rpc_envelope(json(text));
    EXPECT_EQ(result.ok(), ok) << text;
    if (!result.ok()) {
      EXPECT_EQ(result.error(), "malformed ETH RPC response envelope");
    }
  }
}

// The result, or the error text; an error member always wins. No envelope check here.
TEST(EthRpcReaders, ResultAndErrorMessage) {
  struct Case {
    const char* reply;
    // The alternative held selects the expected outcome. A bare literal becomes const char* and
    // means success; an expected error has to be wrapped in Text, or it would be taken for the
    // result's JSON.
    std::variant<const char*, std::string> expected;  // the result's JSON text, or the error text
  };
  using Text = std::string;
  // An error member without a string message, or one that is not an object, falls back to a fixed
  // text, while an empty message is kept as it is. "error":null still beats a result beside it,
  // since the member's presence decides.
  const Case cases[] = {
      {R"({"result":"0x1"})", "\"0x1\""},
      {R"({"result":null})", "null"},
      {R"({"result":{"a":[1]}})", R"({"a":[1]})"},
      {R"({"id":"wrong","result":5})", "5"},
      {R"({"error":{"code":-32000,"message":"nonce too low"}})", Text("nonce too low")},
      {R"({"error":{"code":-32000,"message":""}})", Text("")},
      {R"({"error":{"code":-32000}})", Text("eth rpc error")},
      {R"({"error":{"message":5}})", Text("eth rpc error")},
      {R"({"error":"plain text"})", Text("eth rpc error")},
      {R"({"error":null,"result":"0x1"})", Text("eth rpc error")},
      {R"({"error":{"message":"first"},"result":"0x1"})", Text("first")},
      {R"({"jsonrpc":"2.0","id":1})", Text("no result in eth rpc response")},
      {R"([1])", Text("no result in eth rpc response")},
  };
  for (const Case& c : cases) {
    auto result = eth_rpc_result(json(c.reply));
    if (const auto* value = std::get_if<const char*>(&c.expected)) {
      // ASSERT leaves the test at the first bad row, which keeps the next line from dereferencing
      // a failed result. Later rows are then not run.
      ASSERT_TRUE(result) << c.reply;
      // Compares parsed values, not text, so spacing in the expected JSON would not matter.
      EXPECT_EQ(*result, json(*value)) << c.reply;
    } else {
      ASSERT_FALSE(result) << c.reply;
      EXPECT_EQ(result.error(), std::get<std::string>(c.expected)) << c.reply;
    }
  }
  EXPECT_EQ(*eth_rpc_result_string(json(R"({"result":"0xabc"})")), "0xabc");
  // A null or numeric result is an error for the string reader, but an error reply keeps the
  // node's own message, as the "gone" case below shows.
  EXPECT_EQ(eth_rpc_result_string(json(R"({"result":5})")).error(), "eth rpc result not a string");
  EXPECT_EQ(eth_rpc_result_string(json(R"({"result":null})")).error(), "eth rpc result not a string");
  EXPECT_EQ(eth_rpc_result_string(json(R"({"error":{"message":"gone"}})")).error(), "gone");
}

TEST(EthRpcReaders, ChainId) {
  struct Case {
    std::uint64_t expected;
    std::string reply;
    const char* error;  // "" when it passes
  };
  // The mismatch text shows both ids in decimal: 0x89 is 8*16 + 9 = 137. The id is read at 128
  // bits although the expected one has 64, so 32 f digits still give a mismatch with the full
  // number, and one more digit (2^128) gives the bounds error instead.
  const Case cases[] = {
      {1, reply_with("\"0x1\""), ""},
      {137, reply_with("\"0x89\""), ""},
      {1, reply_with("\"0x89\""), "ETH RPC chain-id mismatch: expected 1, got 137"},
      {1, reply_with("\"0x" + std::string(32, 'f') + "\""),
       "ETH RPC chain-id mismatch: expected 1, got 340282366920938463463374607431768211455"},
      {1, reply_with("\"0x01\""), "ETH RPC chain id is not a canonical EVM quantity"},
      {1, reply_with("\"0x1" + std::string(32, '0') + "\""), "ETH RPC chain id exceeds native bounds"},
      {1, reply_with("1"), "eth rpc result not a string"},
      {1, R"({"jsonrpc":"2.0","id":1,"error":{"message":"down"}})", "down"},
      {1, R"({"jsonrpc":"2.0","id":"1","result":"0x1"})", "malformed ETH RPC response envelope"},
  };
  for (const Case& c : cases) {
    auto result = check_eth_chain_id(c.expected, json(c.reply));
    // Success is mapped to an empty string, so one comparison covers both outcomes and a row that
    // wrongly passes prints "" against the expected text.
    EXPECT_EQ(result ? std::string() : result.error(), c.error) << c.reply;
  }
}

// A transaction count decides which nonce is taken and whether a payment can still be mined: read
// in the canonical form inside a checked envelope, never leniently.
TEST(EthRpcReaders, TransactionCount) {
  const std::string not_canonical = "transaction count is not a canonical EVM quantity";
  // "0x1F" is refused though it has the same value as "0x1f" (16 + 15 = 31): the canonical form
  // wants lower-case digits, the 0x prefix and no leading zero. A failed envelope or an error
  // reply is reported ahead of any complaint about the number.
  const std::pair<std::string, std::variant<U128, std::string>> cases[] = {
      {reply_with("\"0x0\""), U128{0}},
      {reply_with("\"0x1f\""), U128{31}},
      {reply_with("\"0x\""), not_canonical},
      {reply_with("\"10\""), not_canonical},
      {reply_with("\"0x010\""), not_canonical},
      {reply_with("\"0x1F\""), not_canonical},
      {reply_with("16"), "eth rpc result not a string"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"message":"busy"}})", "busy"},
      {R"({"jsonrpc":"2.0","id":"1","result":"0x1"})", "malformed ETH RPC response envelope"},
      {R"({"id":1,"result":"0x1"})", "malformed ETH RPC response envelope"},
  };
  for (const auto& [reply, expected] : cases) {
    auto result = read_transaction_count(json(reply));
    if (const U128* value = std::get_if<U128>(&expected)) {
      ASSERT_TRUE(result) << reply;
      EXPECT_TRUE(*result == *value) << reply;
    } else {
      ASSERT_FALSE(result) << reply;
      EXPECT_EQ(result.error(), std::get<std::string>(expected)) << reply;
    }
  }
}

// The canonical form where a value is proven or compared.
TEST(EthRpcReaders, CanonicalQuantity) {
  // The "q" is the label passed to the parser, which puts it at the front of its messages.
  const std::string not_canonical = "q is not a canonical EVM quantity";
  const std::string exceeds = "q exceeds native bounds";
  // Zero is spelled "0x0" and no other value may start with a zero digit. The largest value has 32
  // f digits, 2^128 - 1. Form outranks size: 33 f digits exceed the bounds, but 32 f digits
  // followed by g are reported as not canonical.
  const std::pair<std::string, std::variant<U128, std::string>> cases[] = {
      {"0x0", U128{0}},
      {"0x1", U128{1}},
      {"0xa", U128{10}},
      {"0x10", U128{16}},
      {"0x" + std::string(32, 'f'), kMax},
      {"0x" + std::string(33, 'f'), exceeds},
      {"0x1" + std::string(32, '0'), exceeds},
      {"0x" + std::string(32, 'f') + "g", not_canonical},
      {"0x", not_canonical},
      {"0x00", not_canonical},
      {"0x01", not_canonical},
      {"0xA", not_canonical},
      {"0X1", not_canonical},
      {"1", not_canonical},
      {"0x-1", not_canonical},
      {"0x+1", not_canonical},
      {" 0x1", not_canonical},
      {"", not_canonical},
  };
  for (const auto& [text, expected] : cases) {
    auto result = parse_evm_quantity(text, "q");
    if (const U128* value = std::get_if<U128>(&expected)) {
      ASSERT_TRUE(result) << text;
      EXPECT_TRUE(*result == *value) << text;
    } else {
      ASSERT_FALSE(result) << text;
      EXPECT_EQ(result.error(), std::get<std::string>(expected)) << text;
    }
  }
}

// The lenient form for balances, fees and gas amounts.
TEST(EthRpcReaders, LenientQuantity) {
  // No digits at all means zero, but a plus sign must be followed by a digit. One plus may stand
  // after the optional lower-case prefix, and digits may be of either case. Leading zeros do not
  // count towards the width, so 40 zeros and a 1 read as 1, while 2^128 is refused.
  const std::pair<std::string, std::optional<U128>> cases[] = {
      {"", U128{0}},
      {"0x", U128{0}},
      {"0", U128{0}},
      {"0xFF", U128{255}},
      {"ff", U128{255}},
      {"+ff", U128{255}},
      {"0x+ff", U128{255}},
      {"00ff", U128{255}},
      {std::string(40, '0') + "1", U128{1}},
      {"0x" + std::string(32, 'F'), kMax},
      {"0x1" + std::string(32, '0'), std::nullopt},
      {"0X10", std::nullopt},
      {"0x-1", std::nullopt},
      {"+", std::nullopt},
      {"0x+", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x0x1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    auto result = parse_hex_quantity(text);
    // Tests whether the row holds a value, not whether that value is nonzero, so the rows
    // expecting U128{0} still take the success branch.
    if (expected) {
      ASSERT_TRUE(result) << text;
      EXPECT_TRUE(*result == *expected) << text;
    } else {
      ASSERT_FALSE(result) << text;
      EXPECT_EQ(result.error(), "bad hex number") << text;
    }
  }
}

TEST(EthRpcReaders, HashesAndAddresses) {
  // The prefix is optional in either case, and the output is lower case with 0x. An odd digit
  // count is invalid hex (63 digits), an even but wrong count is a length error (62 digits make 31
  // bytes). Only one prefix is removed, so "0x0x" leaves an x among the digits.
  const std::pair<std::string, std::string> hashes[] = {
      {kHashUpper, kHash},
      {std::string(64, 'A'), kHash},
      {"0x" + std::string(62, 'a'), "h must be 32 bytes"},
      {"0x" + std::string(63, 'a'), "invalid h hex"},
      {"0x" + std::string(66, 'a'), "h must be 32 bytes"},
      {"0x", "h must be 32 bytes"},
      {"0", "invalid h hex"},
      {"0x" + std::string(63, 'a') + "g", "invalid h hex"},
      {"0x0x" + std::string(62, 'a'), "invalid h hex"},
  };
  for (const auto& [text, expected] : hashes) {
    auto result = decode_prefixed_hex(text, "h");
    EXPECT_EQ(result ? *result : result.error(), expected) << text;
  }

  const std::string digits = "58A57ed9d8d624cBD12e2C467D34787555bB1b25";
  // Unlike the hash decoder, the address parser refuses "0X". The mixed-case and all-lower
  // spellings yield the same 20 bytes, and the odd-count and wrong-length errors are told apart as
  // for hashes: 39 digits against 38.
  const std::pair<std::string, const char*> addresses[] = {
      {digits, ""},
      {"0x" + digits, ""},
      {"0x58a57ed9d8d624cbd12e2c467d34787555bb1b25", ""},
      {"0X" + digits, "invalid eth address hex"},
      {"0x" + digits.substr(0, 38), "eth address must be 20 bytes"},
      {"0x" + digits.substr(0, 39), "invalid eth address hex"},
      {"0x" + digits + "00", "eth address must be 20 bytes"},
      {"0x", "eth address must be 20 bytes"},
      {" 0x" + digits, "invalid eth address hex"},
  };
  for (const auto& [text, error] : addresses) {
    auto result = parse_eth_address(text);
    EXPECT_EQ(result ? std::string() : result.error(), error) << text;
    if (result) {
      EXPECT_EQ(to_hex(*result), "58a57ed9d8d624cbd12e2c467d34787555bb1b25");
    }
  }
}

TEST(EthRpcReaders, Block) {
  const std::string good_hash = "\"" + kHashUpper + "\"";
  // The number 0x1b4 is 256 + 11*16 + 4 = 436. It must arrive as a string: the JSON number 436 is
  // reported just like a missing member. A null hash also counts as missing, whereas a present but
  // bad one gets the hex decoder's message with the label "B hash".
  const std::pair<std::string, std::string> cases[] = {
      {reply_with(R"({"number":"0x1b4","hash":)" + good_hash + "}"), ""},
      {reply_with("null"), "B is null"},
      {reply_with("[]"), "B is not an object"},
      {reply_with(R"({"hash":)" + good_hash + "}"), "B has no block number"},
      {reply_with(R"({"number":436,"hash":)" + good_hash + "}"), "B has no block number"},
      {reply_with(R"({"number":"0x0","hash":)" + good_hash + "}"), "B has a zero block number"},
      {reply_with(R"({"number":"0x01b4","hash":)" + good_hash + "}"), "B number is not a canonical EVM quantity"},
      {reply_with(R"({"number":"0x1b4"})"), "B has no block hash"},
      {reply_with(R"({"number":"0x1b4","hash":null})"), "B has no block hash"},
      {reply_with(R"({"number":"0x1b4","hash":"0x12"})"), "B hash must be 32 bytes"},
      {reply_with(R"({"number":"0x1b4","hash":"0xzz"})"), "invalid B hash hex"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"message":"header not found"}})", "header not found"},
      {R"({"jsonrpc":"2.0","id":"1","result":null})", "malformed ETH RPC response envelope"},
  };
  for (const auto& [reply, error] : cases) {
    auto result = parse_rpc_block(json(reply), "B");
    EXPECT_EQ(result ? std::string() : result.error(), error) << reply;
    if (result) {
      // The reply carried kHashUpper, so this also proves that the stored hash is normalised to
      // lower case.
      EXPECT_EQ(*result, (RpcBlock{436, kHash}));
    }
  }
}

TEST(EthRpcReaders, Receipt) {
  const std::string block_hash = "0x" + std::string(64, 'b');
  // Builds a receipt reply from raw JSON pieces. An empty piece leaves its member out, which
  // differs from passing "null", where the member is present with a null value. The block hash is
  // always included, so its absence needs a hand-written reply at the end of the test.
  auto receipt = [&](const std::string& tx, const std::string& number, const std::string& status) {
    std::string members = R"("blockHash":")" + block_hash + "\"";
    if (!tx.empty()) members += R"(,"transactionHash":)" + tx;
    if (!number.empty()) members += R"(,"blockNumber":)" + number;
    if (!status.empty()) members += R"(,"status":)" + status;
    return reply_with("{" + members + R"(,"logs":[],"gasUsed":"0x5208"})");
  };
  const std::string tx = "\"" + kHash + "\"";
  // The receipt keeps the block number as decimal text, so 0x1b4 must come out as "436".
  const EthReceipt success{EthReceiptOutcome::Success, "436", block_hash};
  const EthReceipt reverted{EthReceiptOutcome::Reverted, "436", block_hash};
  struct Case {
    std::string reply;
    std::string requested;
    // An engaged optional is a mined receipt, an empty one is a successful read with no receipt
    // yet, and a string is a failure.
    std::variant<std::optional<EthReceipt>, std::string> expected;
  };
  // A null result succeeds even when the requested hash is "not a hash", so that hash is not
  // examined until there is a receipt to compare. Both hashes are normalised before the
  // comparison, and their error labels differ, which tells a bad reply from a bad request. A
  // status of "0x2" is a canonical quantity but neither outcome, hence its own error.
  const Case cases[] = {
      {receipt(tx, "\"0x1b4\"", "\"0x1\""), kHash, std::optional(success)},
      {receipt(tx, "\"0x1b4\"", "\"0x0\""), kHash, std::optional(reverted)},
      {receipt(tx, "\"0x1b4\"", "\"0x1\""), kHashUpper, std::optional(success)},
      {receipt("\"" + std::string(64, 'A') + "\"", "\"0x1b4\"", "\"0x1\""), kHash, std::optional(success)},
      {reply_with("null"), kHash, std::optional<EthReceipt>()},
      {reply_with("null"), "not a hash", std::optional<EthReceipt>()},
      {reply_with("\"pending\""), kHash, "eth transaction receipt is not an object"},
      {receipt("", "\"0x1b4\"", "\"0x1\""), kHash, "eth transaction receipt has no transactionHash"},
      {receipt("\"0x12\"", "\"0x1b4\"", "\"0x1\""), kHash, "receipt transaction hash must be 32 bytes"},
      {receipt(tx, "\"0x1b4\"", "\"0x1\""), "0x12", "transaction hash must be 32 bytes"},
      {receipt(tx, "\"0x1b4\"", "\"0x1\""), "0x" + std::string(64, 'c'),
       "eth transaction receipt hash does not match the requested transaction"},
      {receipt(tx, "", "\"0x1\""), kHash, "eth transaction receipt has no mined block number"},
      {receipt(tx, "null", "\"0x1\""), kHash, "eth transaction receipt has no mined block number"},
      {receipt(tx, "\"0x0\"", "\"0x1\""), kHash, "eth transaction receipt has a zero mined block number"},
      {receipt(tx, "\"0x01b4\"", "\"0x1\""), kHash, "receipt block number is not a canonical EVM quantity"},
      {receipt(tx, "\"0x1b4\"", ""), kHash, "eth transaction receipt has no execution status"},
      {receipt(tx, "\"0x1b4\"", "1"), kHash, "eth transaction receipt has no execution status"},
      {receipt(tx, "\"0x1b4\"", "\"0x01\""), kHash, "receipt execution status is not a canonical EVM quantity"},
      {receipt(tx, "\"0x1b4\"", "\"0x2\""), kHash, "eth transaction receipt has an invalid execution status"},
      {R"({"jsonrpc":"2.0","id":1,"error":{"message":"unknown"}})", kHash, "unknown"},
      {R"({"jsonrpc":"2.0","id":1,"result":null,"error":null})", kHash, "malformed ETH RPC response envelope"},
  };
  for (const Case& c : cases) {
    auto result = parse_eth_receipt(json(c.reply), c.requested);
    if (const auto* expected = std::get_if<std::optional<EthReceipt>>(&c.expected)) {
      // The streamed part runs only when the assertion fails, so error() is not called on a
      // successful result.
      ASSERT_TRUE(result) << c.reply << " " << result.error();
      EXPECT_EQ(*result, *expected) << c.reply;
    } else {
      ASSERT_FALSE(result) << c.reply;
      EXPECT_EQ(result.error(), std::get<std::string>(c.expected)) << c.reply;
    }
  }
  // A missing block hash is reported before the block number is read.
  EXPECT_EQ(parse_eth_receipt(json(reply_with(R"({"transactionHash":)" + tx + "}")), kHash).error(),
            "eth transaction receipt has no mined block hash");
}

TEST(EthRpcReaders, FinalizedTagUnsupported) {
  auto error_reply = [](const std::string& error) { return R"({"jsonrpc":"2.0","id":1,"error":)" + error + "}"; };
  // The code must be the integer -32602 or -32601; -32602.0, a string or another code gives false
  // even with a matching message. Wording is compared without regard to case or outer spaces, and
  // data counts too, as text or inside an object. The word "finalized" alone is not enough, nor is
  // a bare "not found". A malformed envelope gives false whatever its error says.
  const std::pair<std::string, bool> cases[] = {
      {error_reply(R"({"code":-32602,"message":"invalid block tag finalized"})"), true},
      {error_reply(R"({"code":-32602,"message":"  Unknown Block Tag  "})"), true},
      {error_reply(R"({"code":-32602,"message":"invalid argument 0","data":"finalized block not supported"})"), true},
      {error_reply(R"({"code":-32602,"message":"invalid argument 0","data":{"Reason":"Block Parameter"}})"), true},
      {error_reply(R"({"code":-32602,"message":"invalid argument 0"})"), false},
      {error_reply(R"({"code":-32602,"message":"finalized"})"), false},
      {error_reply(R"({"code":-32601,"message":"the method eth_getBlockByNumber does not exist"})"), false},
      {error_reply(R"({"code":-32601,"message":"Method not found"})"), true},
      {error_reply(R"({"code":-32601,"message":"method finalized unsupported"})"), true},
      {error_reply(R"({"code":-32601,"message":"not found"})"), false},
      {error_reply(R"({"code":-32000,"message":"invalid block tag finalized"})"), false},
      {error_reply(R"({"code":-32602.0,"message":"invalid block tag finalized"})"), false},
      {error_reply(R"({"code":"-32602","message":"invalid block tag finalized"})"), false},
      {error_reply(R"({"code":-32602,"message":"   "})"), false},
      {error_reply(R"({"code":-32602})"), false},
      {error_reply(R"({"code":18446744073709551615,"message":"invalid block tag finalized"})"), false},
      {R"({"jsonrpc":"2.0","id":1,"result":null,"error":{"code":-32602,"message":"invalid block tag finalized"}})",
       false},
      {R"({"jsonrpc":"2.0","id":"1","error":{"code":-32602,"message":"invalid block tag finalized"}})", false},
      {reply_with("null"), false},
  };
  for (const auto& [reply, expected] : cases) EXPECT_EQ(finalized_tag_unsupported(json(reply)), expected) << reply;
}

}  // namespace
}  // namespace velk::eth_rpc
