/*
 * Checks the account info, transaction receipt and gas estimate commands against scripted nodes,
 * down to the serialized answer and the exact parameters sent. One script stands behind the backup
 * endpoint and another behind the override, so the call logs tell which endpoint a command used. A
 * test changes a node answer, runs the command directly and looks at the value or error returned.
 * The cases draw the line between readings that may fall back, which are the priority fee, a
 * missing base fee and the pending balance, and those that must fail the command.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/core/wallet_state.hpp"
#include "app/eth_rpc/chain_reads.hpp"
#include "app/eth_rpc/endpoint_policy.hpp"
#include "tests/eth_rpc/eth_fixture.hpp"
#include "tests/eth_rpc/rpc_script.hpp"
#include "tests/support/files.hpp"

namespace velk::eth_rpc {
namespace {

using testing::RpcScript;

// Written with upper-case digits on purpose, so that comparing the sent parameters with the
// lower-case form below proves the conversion.
constexpr const char* kReadAddress = "0x58A57ED9D8D624CBD12E2C467D34787555BB1B25";
constexpr const char* kReadAddressLower = "0x58a57ed9d8d624cbd12e2c467d34787555bb1b25";
constexpr const char* kOtherAddress = "0x44f649fc8dc77694e6abef1aa966983dd6ed7c64";
// Sixty-four hex digits make the 32 bytes of a hash. The block hash uses another digit, so mixing
// up the two fields would show.
const std::string kTxHash = "0x" + std::string(64, 'a');
const std::string kMinedBlockHash = "0x" + std::string(64, 'b');

// The three reading commands against a scripted node: the backup (a locked vault has no token)
// or the override named in "rpc".
class ChainReads : public testing::EthNetFixture {
 protected:
  // The constructor's answers describe an ordinary account. Tests override single methods
  // afterwards, which works because the installed handlers follow later changes to their scripts.
  ChainReads() {
    backup_->on("/", node.handler());
    override_->on("/", other.handler());
    node.result("eth_chainId", "0x1");
    node.result("eth_getTransactionCount", "0x5");
    node.result("eth_getBalance", "0xde0b6b3a7640000");
    node.result("eth_getCode", "0x");
    node.result("eth_maxPriorityFeePerGas", "0x3b9aca00");
    Json block = Json::object();
    block["baseFeePerGas"] = "0x7";
    node.result("eth_getBlockByNumber", block);
  }
  // A new node as the backup, answering every read with zero (and no code, no base fee).
  RpcScript plain_backup() {
    // Zero for everything means that a case's expected value can only come from the answer the
    // case itself sets. The new handler takes over from the constructor's node at "/", so that
    // node's answers play no part in these cases.
    RpcScript fresh;
    backup_->on("/", fresh.handler());
    for (const auto& [m, v] : std::map<std::string, Json>{{"eth_chainId", "0x1"},
                                                        {"eth_getTransactionCount", "0x0"},
                                                        {"eth_getBalance", "0x0"},
                                                        {"eth_getCode", "0x"},
                                                        {"eth_maxPriorityFeePerGas", "0x0"},
                                                        {"eth_getBlockByNumber", Json::object()}})
      fresh.result(m, v);
    return fresh;
  }
  Result<EthAccountInfo> info(std::optional<std::string> rpc = std::nullopt) {
    return run_eth_account_info(services_, state, kReadAddress, rpc);
  }

  // Members are initialised in declaration order and state takes its path from tmp, so tmp has to
  // stay above it.
  test_files::TempDir tmp;
  app::WalletState state{tmp.path() / "vault.json"};
  RpcScript node, other;
};

TEST_F(ChainReads, AccountInfoReadsEveryFieldInOrder) {
  auto read = info();
  ASSERT_TRUE(read) << read.error();
  // The full text is compared, which pins member order and types too: quantities are decimal
  // strings, code_present is a boolean. nonce is the pending count and latest_nonce the latest
  // one.
  EXPECT_EQ(serialize_eth_account_info(*read),
            R"({"chain_id":"1","nonce":"5","balance_wei":"1000000000000000000","base_fee_wei":"7",)"
            R"("max_priority_wei":"1000000000","code_present":false,"latest_nonce":"5"})");
  // Seven calls in a fixed order, with the transaction count asked for twice, first at pending and
  // then at latest.
  EXPECT_EQ(node.methods(), (std::vector<std::string>{"eth_chainId", "eth_getTransactionCount",
                                                      "eth_getTransactionCount", "eth_getBalance",
                                                      "eth_getCode", "eth_maxPriorityFeePerGas",
                                                      "eth_getBlockByNumber"}));
  // The address goes out in lower case.
  EXPECT_EQ(node.params_of("eth_getTransactionCount")[0], Json::array({kReadAddressLower, "pending"}));
  EXPECT_EQ(node.params_of("eth_getTransactionCount")[1], Json::array({kReadAddressLower, "latest"}));
  EXPECT_EQ(node.params_of("eth_getBalance")[0], Json::array({kReadAddressLower, "pending"}));
  EXPECT_EQ(node.params_of("eth_getCode")[0], Json::array({kReadAddressLower, "latest"}));
  // The false asks for transaction hashes only, not full transaction objects; just the base fee is
  // taken from the block.
  EXPECT_EQ(node.params_of("eth_getBlockByNumber")[0], Json::array({"latest", false}));
  // A locked vault gives no token, so the primary endpoint is not contacted at all, not even to
  // ask for one.
  EXPECT_EQ(primary_->request_count(), 0u);
}

// A failed or malformed priority fee, or a block without a base fee, reads as 0 here, whereas the
// sweep refuses a block without a base fee. The balance case with 0x1 and seventeen zeros is 16^17
// = 2^68, which shows that the amount is not cut to 64 bits.
TEST_F(ChainReads, AccountInfoToleratesWhatThePageNeedsNot) {
  struct Case {
    const char* name;
    std::function<void(RpcScript&)> script;
    std::string field;  // the member of the answer looked at
    Json expected;
  } cases[] = {
      {"code 0x is no code", [](RpcScript& n) { n.result("eth_getCode", " 0x "); }, "code_present", false},
      {"one zero byte is code", [](RpcScript& n) { n.result("eth_getCode", "0x00"); }, "code_present", true},
      {"chain id 0x89", [](RpcScript& n) { n.result("eth_chainId", "0x89"); }, "chain_id", "137"},
      {"no priority fee method", [](RpcScript& n) { n.error("eth_maxPriorityFeePerGas", "no such method"); },
       "max_priority_wei", "0"},
      {"priority fee not a quantity", [](RpcScript& n) { n.result("eth_maxPriorityFeePerGas", "0xzz"); },
       "max_priority_wei", "0"},
      {"priority fee not canonical", [](RpcScript& n) { n.result("eth_maxPriorityFeePerGas", "0x0a"); },
       "max_priority_wei", "0"},
      {"pending balance not canonical: latest",
       [](RpcScript& n) {
         // The pending answer "10" would be 16 if read loosely as hex and 10 as decimal. The
         // expected 42 is 0x2a, so it can only come from the latest reading.
         n.on("eth_getBalance", [](const Json& call) {
           return RpcScript::result_reply(call["params"][1] == "pending" ? "10" : "0x2a");
         });
       },
       "balance_wei", "42"},
      {"block without base fee", [](RpcScript& n) { n.result("eth_getBlockByNumber", Json::object()); },
       "base_fee_wei", "0"},
      {"null block", [](RpcScript& n) { n.result("eth_getBlockByNumber", nullptr); }, "base_fee_wei", "0"},
      {"balance beyond 64 bits", [](RpcScript& n) { n.result("eth_getBalance", "0x100000000000000000"); },
       "balance_wei", "295147905179352825856"},
      {"pending balance refused: latest",
       [](RpcScript& n) {
         n.on("eth_getBalance", [](const Json& call) {
           return call["params"][1] == "pending" ? RpcScript::error_reply("pending not supported")
                                                 : RpcScript::result_reply("0x2a");
         });
       },
       "balance_wei", "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RpcScript fresh = plain_backup();
    c.script(fresh);
    auto read = info();
    ASSERT_TRUE(read) << read.error();
    auto answer = parse_json(serialize_eth_account_info(*read));
    EXPECT_EQ((*answer)[c.field], c.expected);
  }
}

TEST_F(ChainReads, AccountInfoFailures) {
  // The leading space is not trimmed from an address, unlike the spaces around a transaction hash
  // in the receipt test.
  EXPECT_EQ(run_eth_account_info(services_, state, " 0x58a57ed9d8d624cbd12e2c467d34787555bb1b25", std::nullopt).error(),
            "invalid eth address hex");
  EXPECT_EQ(run_eth_account_info(services_, state, "0x58a5", std::nullopt).error(), "eth address must be 20 bytes");
  // Addresses are checked before any request goes out.
  EXPECT_EQ(node.calls().size(), 0u);

  // The pending count has no fallback to the latest one, unlike the balance: the node's error
  // becomes the command's.
  node.error("eth_getTransactionCount", "pending not supported");
  EXPECT_EQ(info().error(), "pending not supported");
  node.result("eth_getTransactionCount", "0x1");
  node.result("eth_getBlockByNumber", Json{{"baseFeePerGas", "0xq"}});
  EXPECT_EQ(info().error(), "base fee is not a canonical EVM quantity");
  // The bad base fee from the step before is still in place. The chain id is read first, so its
  // error is the one reported.
  node.result("eth_chainId", 1);
  EXPECT_EQ(info().error(), "eth rpc result not a string");
}

// The counts decide the nonce the page signs a payment at: each reply is read strictly, or the
// command fails. A count of "10" is no hex 16, and "0x" no 0.
TEST_F(ChainReads, AccountInfoReadsCountsStrictly) {
  // Column 47 in the repeated result case is the closing quote of the second "result" key, counted
  // from 1 at the opening brace. The case beyond 128 bits is 0x1 followed by 32 zeros, exactly
  // 2^128: well formed, but one too large, hence its separate error text.
  const std::string count = "transaction count is not a canonical EVM quantity";
  const struct {
    const char* name;
    std::string reply;  // the whole reply body
    std::string error;  // "" when read
    const char* nonce;
  } cases[] = {
      {"canonical", R"({"jsonrpc":"2.0","id":1,"result":"0x10"})", "", "16"},
      {"zero", R"({"jsonrpc":"2.0","id":1,"result":"0x0"})", "", "0"},
      {"decimal", R"({"jsonrpc":"2.0","id":1,"result":"10"})", count, ""},
      {"no digits", R"({"jsonrpc":"2.0","id":1,"result":"0x"})", count, ""},
      {"empty", R"({"jsonrpc":"2.0","id":1,"result":""})", count, ""},
      {"leading zero", R"({"jsonrpc":"2.0","id":1,"result":"0x010"})", count, ""},
      {"upper-case prefix", R"({"jsonrpc":"2.0","id":1,"result":"0X1"})", count, ""},
      {"upper-case digit", R"({"jsonrpc":"2.0","id":1,"result":"0xA"})", count, ""},
      {"sign", R"({"jsonrpc":"2.0","id":1,"result":"+0x1"})", count, ""},
      {"white space", R"({"jsonrpc":"2.0","id":1,"result":" 0x1"})", count, ""},
      {"beyond 128 bits", R"({"jsonrpc":"2.0","id":1,"result":"0x1)" + std::string(32, '0') + R"("})",
       "transaction count exceeds native bounds", ""},
      {"a number", R"({"jsonrpc":"2.0","id":1,"result":16})", "eth rpc result not a string", ""},
      {"id as text", R"({"jsonrpc":"2.0","id":"1","result":"0x1"})", "malformed ETH RPC response envelope", ""},
      {"repeated result", R"({"jsonrpc":"2.0","id":1,"result":"0x1","result":"0x5"})",
       "bad eth rpc response: duplicate field `result` at line 1 column 47", ""},
  };
  for (const auto& c : cases) {
    // The pending count, the latest count, then both.
    for (const char* tag : {"pending", "latest", ""}) {
      SCOPED_TRACE(std::string(c.name) + " " + tag);
      // The count not under test gets a valid 0x5, so an error can only come from the body of the
      // case. c is captured by reference to an element of cases, which outlives the loop.
      node.on("eth_getTransactionCount", [&c, tag](const Json& call) {
        if (*tag != '\0' && call["params"][1] != tag) return RpcScript::result_reply("0x5");
        return testkit::Reply::json(200, c.reply);
      });
      auto read = info();
      if (c.error.empty()) {
        ASSERT_TRUE(read) << read.error();
        // With the latest tag under test, the pending count is the filler 5; the next line mirrors
        // this for the latest count. For the canonical body the pairs are 16 and 5, then 5 and 16,
        // then 16 and 16, so swapped fields would fail.
        EXPECT_EQ(u128_to_decimal(read->nonce), std::string(*tag == 'l' ? "5" : c.nonce));
        EXPECT_EQ(u128_to_decimal(read->latest_nonce), std::string(*tag == 'p' ? "5" : c.nonce));
      } else {
        EXPECT_EQ(read.error(), c.error);
      }
    }
  }
}

// Every other quantity of the account is read strictly too; only the priority fee, which may be
// missing, falls back to 0, and the balance to its latest reading.
TEST_F(ChainReads, AccountInfoReadsQuantitiesStrictly) {
  // A fixed answer is given at every tag, so the balance cases fail at pending and again at
  // latest, and the fallback cannot hide the fault. The base fee may be missing, but one that is
  // present has to be canonical: 0x07 is refused although its meaning is plain.
  const struct {
    const char* name;
    std::function<void(RpcScript&)> script;
    const char* error;
  } cases[] = {
      {"chain id without prefix", [](RpcScript& n) { n.result("eth_chainId", "89"); },
       "ETH RPC chain id is not a canonical EVM quantity"},
      {"chain id 0x01", [](RpcScript& n) { n.result("eth_chainId", "0x01"); },
       "ETH RPC chain id is not a canonical EVM quantity"},
      {"balance 10 at both tags", [](RpcScript& n) { n.result("eth_getBalance", "10"); },
       "balance is not a canonical EVM quantity"},
      {"balance 0x", [](RpcScript& n) { n.result("eth_getBalance", "0x"); }, "balance is not a canonical EVM quantity"},
      {"base fee 0x07", [](RpcScript& n) { n.result("eth_getBlockByNumber", Json{{"baseFeePerGas", "0x07"}}); },
       "base fee is not a canonical EVM quantity"},
      {"base fee 0X7", [](RpcScript& n) { n.result("eth_getBlockByNumber", Json{{"baseFeePerGas", "0X7"}}); },
       "base fee is not a canonical EVM quantity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RpcScript fresh = plain_backup();
    c.script(fresh);
    EXPECT_EQ(info().error(), c.error);
  }
}

TEST_F(ChainReads, OverrideIsTheOnlyEndpointAndBlankCountsAsAbsent) {
  // The priority fee is left unscripted on this node. The command still succeeds, because a
  // priority fee that cannot be read counts as 0.
  for (const auto& [m, v] : std::map<std::string, Json>{{"eth_chainId", "0x89"},
                                                      {"eth_getTransactionCount", "0x0"},
                                                      {"eth_getBalance", "0x0"},
                                                      {"eth_getCode", "0x6001"},
                                                      {"eth_getBlockByNumber", nullptr}})
    other.result(m, v);
  // Surrounding spaces and a trailing slash do not stop the text from selecting the override.
  auto read = info(std::string("  https://") + testing::kOverrideHost + "/ ");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->chain_id, 137u);
  EXPECT_TRUE(read->code_present);
  EXPECT_EQ(node.calls().size(), 0u);

  // The earlier calls stay in the log, so the blank case is judged by the log not growing. The
  // backup then shows seven calls, one complete account read.
  const std::size_t before = other.calls().size();
  ASSERT_TRUE(info(std::string(" \t ")));
  EXPECT_EQ(other.calls().size(), before);
  EXPECT_EQ(node.calls().size(), 7u);
}

TEST_F(ChainReads, ReceiptStates) {
  node.result("eth_getTransactionReceipt", nullptr);
  // Spaces, an upper-case prefix and upper-case digits are accepted in a transaction hash; the
  // node is sent the trimmed lower-case form. The call further down leaves out the prefix, which
  // is accepted as well.
  auto pending = run_eth_transaction_receipt(services_, state, "  0X" + std::string(64, 'A') + " ", std::nullopt);
  ASSERT_TRUE(pending) << pending.error();
  EXPECT_EQ(serialize_eth_receipt_status(*pending), R"({"state":"pending"})");
  EXPECT_EQ(node.params_of("eth_getTransactionReceipt")[0], Json::array({kTxHash}));

  // Builds a mined receipt that differs only in status, 0x1 for success and 0x0 for reverted.
  // Block number 0x10 comes out as decimal "16".
  auto receipt = [&](const char* status) {
    Json r = Json::object();
    r["transactionHash"] = kTxHash;
    r["blockHash"] = kMinedBlockHash;
    r["blockNumber"] = "0x10";
    r["status"] = status;
    return r;
  };
  node.result("eth_getTransactionReceipt", receipt("0x1"));
  auto mined = run_eth_transaction_receipt(services_, state, std::string(64, 'a'), std::nullopt);
  ASSERT_TRUE(mined) << mined.error();
  EXPECT_EQ(serialize_eth_receipt_status(*mined),
            R"({"state":"success","block_number":"16","block_hash":")" + kMinedBlockHash + R"("})");
  node.result("eth_getTransactionReceipt", receipt("0x0"));
  auto reverted = run_eth_transaction_receipt(services_, state, kTxHash, std::nullopt);
  ASSERT_TRUE(reverted) << reverted.error();
  EXPECT_EQ(serialize_eth_receipt_status(*reverted),
            R"({"state":"reverted","block_number":"16","block_hash":")" + kMinedBlockHash + R"("})");

  EXPECT_EQ(run_eth_transaction_receipt(services_, state, "0x" + std::string(62, 'a'), std::nullopt).error(),
            "transaction hash must be 32 bytes");
  EXPECT_EQ(run_eth_transaction_receipt(services_, state, "0x" + std::string(64, 'g'), std::nullopt).error(),
            "invalid transaction hash hex");
  // A receipt in good form but for another transaction is an error, not a state: its success must
  // not be reported for the hash that was asked about.
  Json other_receipt = receipt("0x1");
  other_receipt["transactionHash"] = "0x" + std::string(64, 'c');
  node.result("eth_getTransactionReceipt", other_receipt);
  EXPECT_EQ(run_eth_transaction_receipt(services_, state, kTxHash, std::nullopt).error(),
            "eth transaction receipt hash does not match the requested transaction");
}

TEST_F(ChainReads, GasEstimateCallObject) {
  node.result("eth_estimateGas", "0x5208");
  // The value is parsed from decimal and sent as minimal hex, so "+007" becomes 0x7 and 10^18
  // becomes 0xde0b6b3a7640000. The fourth row is 2^64 - 1, the largest value accepted. Empty data
  // and a bare 0x both go out as 0x, and data without a prefix gets one.
  struct Case {
    const char* value;
    const char* data;
    const char* sent_value;
    const char* sent_data;
  } cases[] = {
      {"0", "", "0x0", "0x"},
      {"1000000000000000000", "0x", "0xde0b6b3a7640000", "0x"},
      {"+007", "abcd", "0x7", "0xabcd"},
      {"18446744073709551615", "0xa9059cbb", "0xffffffffffffffff", "0xa9059cbb"},
      {"1", "0XAB", "0x1", "0x0XAB"},  // only a lower-case prefix is dropped; nothing is checked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    requests::EthEstimateRequest req{kReadAddress, kOtherAddress, c.value, c.data, std::nullopt};
    auto estimate = run_eth_estimate_gas(services_, state, req);
    ASSERT_TRUE(estimate) << estimate.error();
    EXPECT_EQ(*estimate, "21000");
    // The log grows with every case, so the last entry is the call just made.
    const Json params = node.params_of("eth_estimateGas").back();
    // The canonical text has its keys in sorted order, so data, from, to and value are compared as
    // one string. No other member may be present, such as a gas limit or a fee.
    EXPECT_EQ(canonical_json_text(params),
              std::string(R"([{"data":")") + c.sent_data + R"(","from":")" + kReadAddressLower + R"(","to":")" + kOtherAddress +
                  R"(","value":")" + c.sent_value + R"("}])");
  }
  // The refusals that follow are about input: an empty recipient, a sender that is not hex, a
  // negative value, and 2^64, one past the limit. The unchanged count afterwards shows that none
  // of them reached the node.
  const std::size_t sent = node.calls().size();
  EXPECT_EQ(run_eth_estimate_gas(services_, state, {kReadAddress, "", "1", "", std::nullopt}).error(),
            "eth address must be 20 bytes");
  EXPECT_EQ(run_eth_estimate_gas(services_, state, {"0xzz", kOtherAddress, "1", "", std::nullopt}).error(),
            "invalid eth address hex");
  EXPECT_EQ(run_eth_estimate_gas(services_, state, {kReadAddress, kOtherAddress, "-1", "", std::nullopt}).error(),
            "invalid number: -1");
  EXPECT_EQ(run_eth_estimate_gas(services_, state, {kReadAddress, kOtherAddress, "18446744073709551616", "", std::nullopt}).error(),
            "invalid number: 18446744073709551616");
  EXPECT_EQ(node.calls().size(), sent);
  // The same strict rule applies to the estimate: 0x5208 is read as 21000, but without the prefix,
  // with a leading zero or with an upper-case X the same digits are refused instead of guessed at.
  for (const char* estimate : {"0xnope", "5208", "0x05208", "0X5208"}) {
    node.result("eth_estimateGas", estimate);
    EXPECT_EQ(run_eth_estimate_gas(services_, state, {kReadAddress, kOtherAddress, "1", "", std::nullopt}).error(),
              "gas estimate is not a canonical EVM quantity")
        << estimate;
  }
  // A revert reported by the node is passed on with its own text; no default gas figure takes its
  // place.
  node.error("eth_estimateGas", "execution reverted");
  EXPECT_EQ(run_eth_estimate_gas(services_, state, {kReadAddress, kOtherAddress, "1", "", std::nullopt}).error(),
            "execution reverted");
}

}  // namespace
}  // namespace velk::eth_rpc
