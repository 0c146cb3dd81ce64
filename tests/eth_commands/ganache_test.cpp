/*
 * Runs the account, gas estimate, send, receipt and sweep commands end to end against a ganache
 * node behind a proxy that can intercept single RPC methods. The fixture starts the proxy, names
 * its URL as the backup endpoint, then unlocks a vault and approves the dialogs. Tests fund the
 * owner, build a request from the nonce and fees the node reports, send it through the command,
 * and compare the reply with balances and receipts taken from the node. Replacing a method's hook
 * partway through a test is how delivery is observed, held back and let through again.
 */
#include <openssl/rand.h>

#include <functional>
#include <optional>
#include <string>

#include "base/common/decimal.hpp"
#include "app/eth_rpc/chain_reads.hpp"
#include "app/eth_rpc/endpoint_policy.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "app/net/http.hpp"
#include "tests/eth_rpc/ganache.hpp"
#include "tests/eth_commands/fixture.hpp"
#include "tests/support/ganache_proxy.hpp"

namespace velk::eth_commands::test {
namespace {

constexpr const char* kEther = "1000000000000000000";
// A contract whose every call reverts: runtime PUSH1 0 PUSH1 0 REVERT, copied out by its init code.
constexpr const char* kRevertingInitCode = "0x6005600c60003960056000f360006000fd";
// SecondSendWaitsForTheFirstOutcome expects this text while an earlier transaction has no recorded
// outcome.
constexpr const char* kReconcileText =
    "another signed transaction requires reconciliation before a new transaction on this account and chain";

// A new random recipient starts with no balance, so a test can compare its final balance with
// exactly the amount sent. RAND_bytes returns 1 on success; any other result fails the test.
std::string random_address() {
  std::array<std::uint8_t, 20> bytes{};
  EXPECT_EQ(RAND_bytes(bytes.data(), static_cast<int>(bytes.size())), 1);
  return "0x" + to_hex(ByteView(bytes.data(), bytes.size()));
}

// Meant for the node's own hex quantities, such as "0x10" for 16. The parsed optional is
// dereferenced directly, so the value must be a string in that form.
U128 quantity(const Json& value) { return *eth_rpc::parse_hex_quantity(value.get<std::string>()); }
// For amounts in command replies, which are decimal strings. Text that does not parse fails the
// test and yields 0.
U128 decimal(const Json& value) {
  auto parsed = parse_canonical_u128(value.get<std::string>(), "test", false);
  EXPECT_TRUE(parsed);
  return parsed ? *parsed : 0;
}

// The commands against ganache, reached as the backup endpoint (no token) through a forwarding
// proxy on 127.0.0.1 that lets a test look at or answer a method itself.
class OnGanache : public EthCommands {
 protected:
  // The proxy has to exist before its URL can be put in the environment, and both must be in place
  // before the first command runs.
  void SetUp() override {
    ganache = std::make_unique<test_ganache::GanacheProxy>();
    env_[eth_rpc::kBackupVariable] = ganache->url();
    make_unlocked_vault();
    approve_all();
  }
  // A hook that returns nullopt lets the call go on to the node, one that returns a Reply answers
  // in the node's place, and nullptr removes the hook.
  void hook(const std::string& method, test_ganache::GanacheProxy::Hook h) { ganache->hook(method, std::move(h)); }

  Json account_info(const std::string& address) {
    auto reply = call("eth_account_info", Json{{"address", address}});
    EXPECT_TRUE(reply.ok) << reply.text;
    return reply.ok ? *parse_json(reply.text) : Json::object();
  }
  // A transfer request with the fees the node suggests now.
  Json transfer(const std::string& to, const std::string& value, const std::string& data = "",
                const std::string& gas = "21000") {
    Json info = account_info(owner());
    // Twice the base fee plus the tip leaves room for the base fee to rise before the transaction
    // is mined: base 100 and tip 5 give 205, so the base could double and the full tip would still
    // fit.
    const U128 max_fee = decimal(info["base_fee_wei"]) * 2 + decimal(info["max_priority_wei"]);
    Json req = Json::object();
    req["chain_id"] = "1";
    // The nonce is the node's current count, so two requests built with no send between them carry
    // the same one. A test that needs a second pending request sets the nonce itself.
    req["nonce"] = info["nonce"];
    req["max_priority_fee_per_gas"] = info["max_priority_wei"];
    req["max_fee_per_gas"] = u128_to_decimal(max_fee);
    // The default of 21000 is exactly what a plain transfer without data costs. A call with data
    // needs more, so the caller passes its own limit.
    req["gas_limit"] = gas;
    req["to"] = to;
    req["value"] = value;
    req["data"] = data;
    return req;
  }
  CommandReply send(const Json& req) { return call("eth_sign_and_send", Json{{"req", req}}); }
  std::string sent_hash(const CommandReply& reply) {
    EXPECT_TRUE(reply.ok) << reply.text;
    return reply.ok ? (*parse_json(reply.text))["hash"].get<std::string>() : std::string();
  }
  Json receipt_status(const std::string& hash) {
    auto reply = call("eth_transaction_receipt", Json{{"hash", hash}});
    EXPECT_TRUE(reply.ok) << reply.text;
    return reply.ok ? *parse_json(reply.text) : Json::object();
  }

  std::unique_ptr<test_ganache::GanacheProxy> ganache;
};

TEST_F(OnGanache, AccountInfoEstimateTransferAndReceipt) {
  ganache->fund(owner(), U128{10} * U128{1'000'000'000'000'000'000ULL});
  Json info = account_info(owner_checksummed());
  EXPECT_EQ(info["chain_id"], "1");
  EXPECT_EQ(info["nonce"], "0");
  EXPECT_EQ(info["balance_wei"], "10000000000000000000");
  EXPECT_EQ(info["code_present"], false);
  EXPECT_NE(info["base_fee_wei"], "0");

  const std::string recipient = random_address();
  auto estimate = call("eth_estimate_gas", Json{{"req", {{"from", owner()}, {"to", recipient}, {"value", "1000"},
                                                         {"data", ""}}}});
  // The reply is a JSON string with its quotes, not a number.
  EXPECT_TRUE(Replied(estimate, R"("21000")"));

  // The record is on disk before the node receives the raw transaction.
  bool journaled_first = false;
  hook("eth_sendRawTransaction", [&](const Json& call) -> std::optional<testkit::Reply> {
    // The journal keeps the raw bytes without "0x", hence substr(2). The check runs inside the
    // hook because only there has the transaction been submitted but not yet passed to the node.
    journaled_first = journal_holds(call["params"][0].get<std::string>().substr(2));
    return std::nullopt;
  });
  const std::string hash = sent_hash(send(transfer(recipient, kEther)));
  EXPECT_TRUE(journaled_first);
  // The balance is read without waiting, which relies on the node mining the transaction as it
  // arrives.
  EXPECT_TRUE(ganache->balance_of(recipient) == U128{1'000'000'000'000'000'000ULL});

  const Json node_receipt = ganache->node_rpc("eth_getTransactionReceipt", Json::array({hash}));
  Json status = receipt_status(hash);
  EXPECT_EQ(status["state"], "success");
  // The node gives the block number in hex and the command in decimal, so "0x2" has to be
  // converted to "2" before comparing.
  EXPECT_EQ(status["block_number"], u128_to_decimal(quantity(node_receipt["blockNumber"])));
  EXPECT_EQ(status["block_hash"], node_receipt["blockHash"]);
  EXPECT_EQ(account_info(owner())["nonce"], "1");

  // A hash the node has never seen is pending.
  EXPECT_EQ(receipt_status("0x" + std::string(64, '1'))["state"], "pending");
}

TEST_F(OnGanache, CallToARevertingContractIsReverted) {
  const Json deployed = ganache->node_send(Json{{"data", kRevertingInitCode}, {"gas", "0x186a0"}});
  const std::string contract = deployed["contractAddress"].get<std::string>();
  // Confirms that code is really there: a call to an address without code would succeed, and the
  // test would fail for the wrong reason.
  EXPECT_EQ(account_info(contract)["code_present"], true);

  ganache->fund(owner(), U128{1'000'000'000'000'000'000ULL});
  // The send itself succeeds and returns a hash; the revert shows only in the receipt. The gas
  // limit is given by hand because an estimate for this call fails, as the last check shows.
  const std::string hash = sent_hash(send(transfer(contract, "0", "0x12345678", "100000")));
  EXPECT_EQ(receipt_status(hash)["state"], "reverted");
  auto reverted = call("eth_estimate_gas", Json{{"req", {{"from", owner()}, {"to", contract}, {"value", "0"},
                                                         {"data", "0x12345678"}}}});
  EXPECT_FALSE(reverted.ok);
}

TEST_F(OnGanache, SecondSendWaitsForTheFirstOutcome) {
  ganache->fund(owner(), U128{1'000'000'000'000'000'000ULL});
  const std::string recipient = random_address();
  const Json first = transfer(recipient, "1000");
  hook("eth_sendRawTransaction", [](const Json&) -> std::optional<testkit::Reply> {
    return testkit::Reply::text(503, "held back");
  });
  auto failed = send(first);
  ASSERT_FALSE(failed.ok);
  EXPECT_NE(failed.text.find(" is retained; check Recovery before another payment."), std::string::npos) << failed.text;

  Json second = first;
  // With its own nonce the second request cannot clash with the first over nonce 0, so the refusal
  // comes from the unresolved first transaction alone.
  second["nonce"] = "1";
  second["value"] = "2000";
  EXPECT_TRUE(Refused(send(second), kReconcileText));

  hook("eth_sendRawTransaction", nullptr);
  const std::string first_hash = sent_hash(send(first));  // the same bytes, now delivered
  ASSERT_FALSE(first_hash.empty());
  const std::string second_hash = sent_hash(send(second));  // the first one's outcome is found first
  EXPECT_FALSE(second_hash.empty());
  // 1000 + 2000: the first transfer took effect once although it was submitted twice.
  EXPECT_TRUE(ganache->balance_of(recipient) == 3000);
  for (const auto& r : records()) {
    if (r.hash == first_hash) {
      ASSERT_TRUE(r.outcome.has_value());
      EXPECT_EQ(r.outcome->code, 0u);
    }
  }
}

TEST_F(OnGanache, SweepLeavesExactlyTheReserve) {
  const std::string safe = random_address();
  set_safe(safe);
  ganache->fund(owner(), U128{5} * U128{1'000'000'000'000'000'000ULL});  // below the single-transaction cap

  const U128 balance = ganache->balance_of(owner());
  // Fees are read from the node before the sweep so that the expected value rests on the same
  // latest block. A block mined in between could change the base fee and break the exact
  // comparison.
  const Json block = ganache->node_rpc("eth_getBlockByNumber", Json::array({"latest", false}));
  const U128 base_fee = quantity(block["baseFeePerGas"]);
  const U128 priority = quantity(ganache->node_rpc("eth_maxPriorityFeePerGas", Json::array()));
  const U128 max_fee = 2 * base_fee + priority;
  // The sweep sends all but the largest possible fee. With base 100 and tip 5 the maximum price is
  // 205, so 21000 * 205 = 4305000 wei stay behind.
  const U128 value = balance - 21'000 * max_fee;

  auto reply = call("emergency_sweep_eth", Json::object());
  ASSERT_TRUE(reply.ok) << reply.text;
  Json result = *parse_json(reply.text);
  EXPECT_EQ(result["to"], safe);
  EXPECT_EQ(result["value_wei"], u128_to_decimal(value));
  EXPECT_TRUE(result["error"].is_null()) << reply.text;
  ASSERT_TRUE(result["hash"].is_string());

  const Json receipt = ganache->node_rpc("eth_getTransactionReceipt", Json::array({result["hash"]}));
  // The price actually paid is at most the maximum, so part of the reserve is left with the owner.
  // At a base of 100 and tip of 5 the fee is 21000 * 105 = 2205000 wei, leaving 2100000 of the
  // 4305000 held back.
  const U128 paid = quantity(receipt["gasUsed"]) * quantity(receipt["effectiveGasPrice"]);
  EXPECT_TRUE(ganache->balance_of(safe) == value);
  EXPECT_TRUE(ganache->balance_of(owner()) == balance - value - paid);
  EXPECT_TRUE(ganache->balance_of(owner()) == 21'000 * max_fee - paid);

  // What is left is less than the next reserve.
  EXPECT_TRUE(Replied(call("emergency_sweep_eth", Json::object()),
                      R"({"to":")" + safe + R"(","value_wei":"0","hash":null,"error":"nothing to sweep after the gas reserve"})"));
}

}  // namespace
}  // namespace velk::eth_commands::test
