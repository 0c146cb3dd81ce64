/*
 * Runs the emergency_sweep_eth command against a scripted node and checks its reply, the calls the
 * node saw, the confirmation windows and the journal. SetUp prepares a sweep that succeeds:
 * unlocked vault, safe address, full set of node answers, approved window. The tests then bend one
 * part of that and call sweep(). Two outcomes without a transaction are told apart: Refused
 * expects the command itself to fail, while Replied with a null hash expects an answer that still
 * names the address, the value and an error text. The last test checks the fee arithmetic alone,
 * with no vault or node.
 */
#include <string>

#include "base/common/bytes.hpp"
#include "app/eth_send/sign_and_send.hpp"
#include "app/eth_send/sweep.hpp"
#include "tests/eth_commands/fixture.hpp"
#include "vault/evm/evm.hpp"

namespace velk::eth_commands::test {
namespace {

// The journaled request is compared with this exact text, so the override must be recorded just as
// it was passed in.
const std::string kSweepOverride = std::string("https://") + eth_rpc::testing::kOverrideHost;

// The sweep against a scripted node reached through the override.
class Sweep : public EthCommands {
 protected:
  void SetUp() override {
    make_unlocked_vault();
    set_safe(kSafe);
    node = worked_example_node();
    approve_all();
  }
  // A new node of the worked example behind the override, which takes a sent payment.
  RpcScript worked_example_node() {
    RpcScript fresh;
    // The handler goes in before the answers are added, and tests go on changing answers through
    // their own copy of the script. This relies on a script and its handler sharing one state.
    // Installing a new script at "/" also takes the place of the previous one, so a looped case
    // starts without leftovers.
    override_->on("/", fresh.handler());
    // These answers fix the amounts expected below: the fee cap is twice the base fee plus the
    // priority fee, 2 * 1 + 2 = 4 gwei; the reserve is 21000 gas at that cap, 84e12 wei; and 10^18
    // - 84e12 leaves 999916000000000000 to send.
    fresh.result("eth_chainId", "0x1");
    fresh.result("eth_getTransactionCount", "0x3");
    fresh.result("eth_getBalance", "0xde0b6b3a7640000");  // 10^18
    fresh.result("eth_maxPriorityFeePerGas", "0x77359400");  // 2 gwei
    fresh.result("eth_getBlockByNumber", Json{{"baseFeePerGas", "0x3b9aca00"}, {"number", "0x10"}});  // 1 gwei
    fresh.result("eth_getTransactionReceipt", nullptr);
    // The node answers with the hash of the very bytes it was sent, so the reply agrees with
    // whatever transaction was signed and no fixed hash is needed.
    fresh.on("eth_sendRawTransaction", [](const Json& call) {
      return RpcScript::result_reply(hash_of_raw(call["params"][0].get<std::string>()));
    });
    return fresh;
  }
  CommandReply sweep(std::optional<std::string> rpc = kSweepOverride) {
    Json args = Json::object();
    // Without a value the member is left out of the arguments altogether, not sent as null.
    if (rpc) args["rpc"] = *rpc;
    return call("emergency_sweep_eth", args);
  }

  RpcScript node;
};

TEST_F(Sweep, WorkedExample) {
  auto reply = sweep();
  // Fatal on purpose: the next line indexes the first call, which exists only if exactly one
  // transaction was sent.
  ASSERT_EQ(node.params_of("eth_sendRawTransaction").size(), 1u);
  const std::string hash = hash_of_raw(node.params_of("eth_sendRawTransaction")[0][0].get<std::string>());
  EXPECT_TRUE(Replied(reply, R"({"to":")" + std::string(kSafeLower) + R"(","value_wei":"999916000000000000","hash":")" +
                                 hash + R"(","error":null})"));
  // The request handed to sign and send, as journaled.
  auto saved = records();
  ASSERT_EQ(saved.size(), 1u);
  // Quantities are journaled as decimal text whatever form the node used: nonce 0x3 becomes "3".
  // The gas limit is the 21000 that the reserve was computed with, so cap times limit plus value
  // equals the whole balance.
  Json expected = Json::object();
  expected["chain_id"] = "1";
  expected["nonce"] = "3";
  expected["max_priority_fee_per_gas"] = "2000000000";
  expected["max_fee_per_gas"] = "4000000000";
  expected["gas_limit"] = "21000";
  expected["to"] = kSafeLower;
  expected["value"] = "999916000000000000";
  expected["data"] = "0x";
  expected["rpc"] = kSweepOverride;
  EXPECT_EQ(saved[0].request, expected);
  // The reads went out for the own address in lower case, in order.
  EXPECT_EQ(node.methods(), (std::vector<std::string>{"eth_chainId", "eth_getTransactionCount", "eth_getBalance",
                                                      "eth_maxPriorityFeePerGas", "eth_getBlockByNumber",
                                                      "eth_chainId", "eth_sendRawTransaction"}));
  // The balance is asked for at the pending tag first; the latest tag is only the fallback, tested
  // further down.
  EXPECT_EQ(node.params_of("eth_getBalance")[0], Json::array({owner(), "pending"}));
  ASSERT_EQ(dialogs_seen().size(), 1u);
}

// Each case gets as far as computing an amount, then stops with an error inside a successful
// reply. The value tells how far it got: "0" when the reserve takes everything, the full amount
// when a later limit stops it. For the 64-bit limit the balance is 2^64 + 84e12, so the value left
// is 2^64, one more than 64 bits hold. A nonce of 2^64 meets the same limit with an ordinary
// value, and chain 0x38 is 56.
TEST_F(Sweep, ResultsWithoutATransaction) {
  struct Case {
    const char* name;
    std::function<void(RpcScript&)> script;
    std::optional<std::string> rpc;
    const char* value_wei;
    const char* error;
  } cases[] = {
      {"balance equals the reserve", [](RpcScript& n) { n.result("eth_getBalance", "0x4c65c6294000"); },  // 84e12
       kSweepOverride, "0", "nothing to sweep after the gas reserve"},
      {"balance below the reserve", [](RpcScript& n) { n.result("eth_getBalance", "0x1"); }, kSweepOverride, "0",
       "nothing to sweep after the gas reserve"},
      {"reserve beyond 128 bits",
       [](RpcScript& n) { n.result("eth_getBlockByNumber", Json{{"baseFeePerGas", "0x" + std::string(32, 'f')}}); },
       kSweepOverride, "0", "nothing to sweep after the gas reserve"},
      {"value beyond 64 bits", [](RpcScript& n) { n.result("eth_getBalance", "0x100004c65c6294000"); },  // 2^64 + 84e12
       kSweepOverride, "18446744073709551616",
       "balance/params exceed the single-tx sweep cap (~18.4 ETH) \xE2\x80\x94 sweep manually"},
      {"nonce beyond 64 bits", [](RpcScript& n) { n.result("eth_getTransactionCount", "0x10000000000000000"); },
       kSweepOverride, "999916000000000000",
       "balance/params exceed the single-tx sweep cap (~18.4 ETH) \xE2\x80\x94 sweep manually"},
      {"chain without finality", [](RpcScript& n) { n.result("eth_chainId", "0x38"); }, kSweepOverride,
       "999916000000000000", "EVM vault-swap finality is not defined for chain 56"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh script per case keeps one case's changed answer from reaching the next, and its call
    // log starts empty for the check that nothing was sent.
    RpcScript fresh = worked_example_node();
    c.script(fresh);
    EXPECT_TRUE(Replied(sweep(c.rpc), R"({"to":")" + std::string(kSafeLower) + R"(","value_wei":")" + c.value_wei +
                                          R"(","hash":null,"error":")" + c.error + R"("})"));
    EXPECT_TRUE(fresh.params_of("eth_sendRawTransaction").empty());
  }
  // Checked once after the loop, since windows and journal files add up over the cases: a single
  // one from any case would show here.
  EXPECT_TRUE(dialogs_seen().empty());
  EXPECT_EQ(journal_file_count(), 0u);
}

TEST_F(Sweep, PendingBalanceFallsBackToLatest) {
  // Only the tag, the second parameter, decides the answer. The value must come out as in the
  // worked example, which shows that the latest reading goes through the same reserve arithmetic.
  node.on("eth_getBalance", [](const Json& call) {
    return call["params"][1] == "pending" ? RpcScript::error_reply("pending not supported")
                                          : RpcScript::result_reply("0x" + std::string("de0b6b3a7640000"));
  });
  auto reply = sweep();
  ASSERT_TRUE(reply.ok) << reply.text;
  auto answer = parse_json(reply.text);
  EXPECT_EQ((*answer)["value_wei"], "999916000000000000");
  EXPECT_TRUE((*answer)["hash"].is_string());

  // Neither tag answers: the latest call's error is the command's.
  node.error("eth_getBalance", "balance unavailable");
  EXPECT_TRUE(Refused(sweep(), "balance unavailable"));
}

// Both chains are past London: a latest block without a base fee is a node that cannot be
// trusted with the fee, and a fee cap made without it could never be mined.
TEST_F(Sweep, LatestBlockWithoutABaseFeeIsRefusedBeforeTheWindow) {
  struct Case {
    const char* name;
    const char* chain_id;
    Json block;
    bool priority_fee_fails;
  } cases[] = {
      {"no member, no priority fee, chain 1", "0x1", Json{{"number", "0x10"}}, true},
      {"no member, chain 137", "0x89", Json{{"number", "0x10"}}, false},
      {"not a string", "0x1", Json{{"baseFeePerGas", 7}}, false},
      {"null block", "0x89", Json(nullptr), true},
      {"block not an object", "0x1", Json::array(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same node serves all cases here, so each pass sets all three answers again. The else
    // branch matters: without it the failing priority fee of one case would stay for the next.
    node.result("eth_chainId", c.chain_id);
    node.result("eth_getBlockByNumber", c.block);
    if (c.priority_fee_fails) node.error("eth_maxPriorityFeePerGas", "no such method");
    else node.result("eth_maxPriorityFeePerGas", "0x77359400");
    EXPECT_TRUE(Refused(sweep(), "latest block has no base fee; try another endpoint"));
  }
  EXPECT_TRUE(node.params_of("eth_sendRawTransaction").empty());
  EXPECT_TRUE(dialogs_seen().empty());
  EXPECT_EQ(journal_file_count(), 0u);
}

// A base fee of 0 and no priority fee make a fee cap of 0: sign and send refuses to sign it.
TEST_F(Sweep, ZeroFeeCapIsNeverSigned) {
  // Fee cap and reserve are both 0, so the value is the entire 10^18 balance. The refusal
  // therefore comes as a result with a value and a null hash, before any window opens.
  node.result("eth_getBlockByNumber", Json{{"baseFeePerGas", "0x0"}});
  node.error("eth_maxPriorityFeePerGas", "no such method");
  EXPECT_TRUE(Replied(sweep(), R"({"to":")" + std::string(kSafeLower) +
                                   R"(","value_wei":"1000000000000000000","hash":null,"error":")" +
                                   eth_send::kZeroMaxFeeText + R"("})"));
  EXPECT_TRUE(node.params_of("eth_sendRawTransaction").empty());
  EXPECT_TRUE(dialogs_seen().empty());
  EXPECT_EQ(journal_file_count(), 0u);
}

TEST_F(Sweep, BlankRpcUsesTheDefaultEndpointsAndIsPassedOnAsReceived) {
  // The same script now answers at the backup as well as the override. The hash shows that a node
  // was reached, and the override's request count of 0 shows that it was the backup.
  backup_->on("/", node.handler());
  auto reply = sweep(std::string(" \t"));
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_TRUE((*parse_json(reply.text))["hash"].is_string()) << reply.text;
  EXPECT_EQ(override_->request_count(), 0u);
  std::size_t token_requests = 0;
  for (const auto& r : primary_->requests()) token_requests += r.path == "/session-token";
  EXPECT_EQ(token_requests, 1u);  // asked (and refused) once; the refusal is remembered
  // Blank text selects the default endpoints but is not normalised: the journal keeps the space
  // and tab.
  EXPECT_EQ(records().at(0).request["rpc"], " \t");
}

TEST_F(Sweep, CancelledWindowIsAResult) {
  cancel_all();
  EXPECT_TRUE(Replied(sweep(), R"({"to":")" + std::string(kSafeLower) +
                                   R"(","value_wei":"999916000000000000","hash":null,"error":"Cancelled in native wallet dialog"})"));
  EXPECT_EQ(journal_file_count(), 0u);
}

// The order of the steps is part of the test. Vault and address errors come first, and the empty
// call list proves that they are found before the node is asked anything.
TEST_F(Sweep, CommandErrors) {
  state->lock_vault_session();
  EXPECT_TRUE(Refused(sweep(), "vault is locked"));
  unlock();
  set_safe(std::nullopt, "velk1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq");
  EXPECT_TRUE(Refused(sweep(), "no safe ETH address is set"));
  set_safe("0x44f6");
  EXPECT_TRUE(Refused(sweep(), "eth address must be 20 bytes"));
  // Forty characters, the length of 20 bytes in hex, but not hex digits: the content is refused
  // here, where the case before is refused for its length.
  set_safe("not an address at all, forty-two bytes!!");
  EXPECT_TRUE(Refused(sweep(), "invalid eth address hex"));
  EXPECT_TRUE(node.calls().empty());
  set_safe(kSafe);
  node.error("eth_getTransactionCount", "pending not supported");
  EXPECT_TRUE(Refused(sweep(), "pending not supported"));
  node.result("eth_getTransactionCount", "0x3");
  node.result("eth_chainId", "1x");
  EXPECT_TRUE(Refused(sweep(), "ETH RPC chain id is not a canonical EVM quantity"));
  // The node still has its bad chain id at this point, so getting the view-only text shows that
  // this check comes before the chain id is read.
  use_other_machine();
  EXPECT_TRUE(Refused(sweep(), eth_send::kSweepViewOnlyText));
  EXPECT_TRUE(dialogs_seen().empty());
}

// The count is the nonce the sweep is signed at: read strictly, or nothing is signed. A node that
// answers "10" is not taken to mean nonce 16, nor "0x" nonce 0. The other quantities are read
// strictly as well.
TEST_F(Sweep, CountAndQuantitiesAreReadStrictly) {
  // For the doubled result, column 47 is the closing quote of the second "result" key, counted
  // from 1 at the opening brace. Changing anything earlier in that body moves the number in the
  // expected text.
  const std::string count = "transaction count is not a canonical EVM quantity";
  const struct {
    const char* name;
    const char* method;
    std::string reply;  // the whole reply body
    std::string error;  // "" when the sweep is signed
  } cases[] = {
      {"canonical count", "eth_getTransactionCount", R"({"jsonrpc":"2.0","id":1,"result":"0x10"})", ""},
      {"decimal count", "eth_getTransactionCount", R"({"jsonrpc":"2.0","id":1,"result":"10"})", count},
      {"count 0x", "eth_getTransactionCount", R"({"jsonrpc":"2.0","id":1,"result":"0x"})", count},
      {"count 0x010", "eth_getTransactionCount", R"({"jsonrpc":"2.0","id":1,"result":"0x010"})", count},
      {"count 0X1", "eth_getTransactionCount", R"({"jsonrpc":"2.0","id":1,"result":"0X1"})", count},
      {"count 0xA", "eth_getTransactionCount", R"({"jsonrpc":"2.0","id":1,"result":"0xA"})", count},
      {"count +1", "eth_getTransactionCount", R"({"jsonrpc":"2.0","id":1,"result":"+1"})", count},
      {"count with id as text", "eth_getTransactionCount", R"({"jsonrpc":"2.0","id":"1","result":"0x1"})",
       "malformed ETH RPC response envelope"},
      {"count twice", "eth_getTransactionCount", R"({"jsonrpc":"2.0","id":1,"result":"0x1","result":"0x5"})",
       "bad eth rpc response: duplicate field `result` at line 1 column 47"},
      {"chain id 0x01", "eth_chainId", R"({"jsonrpc":"2.0","id":1,"result":"0x01"})",
       "ETH RPC chain id is not a canonical EVM quantity"},
      {"balance 10", "eth_getBalance", R"({"jsonrpc":"2.0","id":1,"result":"10"})",
       "balance is not a canonical EVM quantity"},
      {"base fee 0x", "eth_getBlockByNumber", R"({"jsonrpc":"2.0","id":1,"result":{"baseFeePerGas":"0x"}})",
       "base fee is not a canonical EVM quantity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RpcScript fresh = worked_example_node();
    const std::string body = c.reply;
    // The whole body is scripted, not just the result, so that a text id or a repeated key can
    // reach the reply parser.
    fresh.on(c.method, [body](const Json&) { return testkit::Reply::json(200, body); });
    // The canonical case opens a window, so later cases compare with the count before their own
    // call instead of with zero.
    const std::size_t windows = dialogs_seen().size();
    const CommandReply reply = sweep();
    if (c.error.empty()) {
      ASSERT_TRUE(reply.ok) << reply.text;
      ASSERT_EQ(fresh.params_of("eth_sendRawTransaction").size(), 1u);
      EXPECT_EQ(records().back().request["nonce"], "16");
    } else {
      EXPECT_TRUE(Refused(reply, c.error)) << reply.text;
      EXPECT_TRUE(fresh.params_of("eth_sendRawTransaction").empty());
      EXPECT_EQ(dialogs_seen().size(), windows);
    }
  }
}

TEST_F(Sweep, NoSafeAddressStored) {
  // With the accounts file gone the text differs from "no safe ETH address is set", which is for a
  // stored record that lacks the ETH address.
  std::filesystem::remove(lifecycle::accounts_path_of(vault));
  EXPECT_TRUE(Refused(sweep(), "no safe address is set"));
}

TEST(SweepAmounts, FeeCapAndReserve) {
  struct Case {
    // The cap is 2 * base + priority and the value is balance - 21000 * cap, or 0 when the reserve
    // is not covered. In the last row the reserve is 42000 * (max / 42000), which just fits in 128
    // bits, so the value is the division's remainder, below 42000. The row before it saturates the
    // cap at the maximum instead of wrapping round to a small fee.
    U128 balance, base, priority, max_fee, value;
  } cases[] = {
      {U128{1'000'000'000'000'000'000ULL}, 1'000'000'000, 2'000'000'000, 4'000'000'000,
       U128{999'916'000'000'000'000ULL}},
      {84'000'000'000'000ULL, 1'000'000'000, 2'000'000'000, 4'000'000'000, 0},
      {5, 0, 0, 0, 5},
      {kU128Max, kU128Max, 1, kU128Max, 0},  // saturated fee: the reserve does not fit
      {kU128Max, kU128Max / 42000, 0, kU128Max / 42000 * 2, kU128Max - kU128Max / 42000 * 2 * 21000},
  };
  for (const Case& c : cases) {
    auto amounts = eth_send::sweep_amounts(c.balance, c.base, c.priority);
    EXPECT_TRUE(amounts.max_fee == c.max_fee);
    EXPECT_TRUE(amounts.value == c.value);
  }
}

}  // namespace
}  // namespace velk::eth_commands::test
