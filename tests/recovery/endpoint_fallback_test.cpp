// A saved transaction whose stored endpoint gives no reply at all (a name that no longer
// resolves, a host that refuses connections) is asked about at its chain's own endpoint of the
// settings, so its status, its abandonment and the next payment on that chain all go on. A reply
// with a status is an answer and is never asked again elsewhere.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/recovery/saved_transactions.hpp"
#include "tests/recovery/fixture.hpp"

namespace velk::recovery::test {
namespace {

using commands::test::Refused;
using cosmos::test::kSecondNodeHost;
using testkit::NodeRoute;
using testkit::ScriptedReply;

// A host of the stack domain that no name service knows.
constexpr const char* kGone = "https://gone.velk.test";

class Fallback : public Saved {
 protected:
  Result<journal::TransactionRecord> query(const journal::TransactionRecord& record) {
    return query_transaction_status(services, *state, record);
  }

  Status<std::string> require(journal::TransactionKind kind, std::string_view chain_id) {
    return require_no_pending_transactions(services, *state, kind, chain_id);
  }

  app::CommandReply abandon_call(const std::string& id) {
    answer_rows({"STOP"});
    return call("transaction_abandon", Json{{"id", id}});
  }

  // A saved send on `chain_id` whose request names `rest` and, when given, `rpc`.
  Json request_on(const std::string& chain_id, const std::string& rest, const Json& rpc, std::uint64_t sequence) {
    return cosmos_request(sequence, [&](Json& req) {
      req["chain_id"] = chain_id;
      req["rest"] = rest;
      req["rpc"] = rpc;
    });
  }

  // The stand-in as the chain `chain_id`, with the signer funded.
  void chain(const std::string& chain_id) {
    stand_in().reset(chain_id, "velk");
    stand_in().account(cosmos_signer, kAccountNumber, 0, {{"uvelk", "100000000"}});
  }

  struct Route {
    std::string chain_id;
    std::string rest;
    Json rpc;
    std::string target_head;  // what the query that reached the stand-in starts with
  };

  // Query, abandonment and the next payment of a record whose stored endpoint is gone.
  void goes_on_through_the_settings(const Route& route) {
    chain(route.chain_id);
    auto record = journal_cosmos(0, request_on(route.chain_id, route.rest, route.rpc, 0), route.chain_id);

    auto answered = query(record);
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_FALSE(answered->outcome.has_value());
    auto seen = stand_in().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target.rfind(route.target_head, 0), 0u) << seen[0].target;
    EXPECT_NE(seen[0].target.find(record.hash), std::string::npos) << seen[0].target;
    EXPECT_EQ(seen[0].header("Host").value_or("").rfind(kSecondNodeHost, 0), 0u);
    EXPECT_EQ(seen[0].header("X-API-Key"), kToken);

    // The record still blocks until it is abandoned, which now can be done.
    auto blocked = try_journal_cosmos(1, request_on(route.chain_id, route.rest, route.rpc, 1), route.chain_id);
    EXPECT_FALSE(blocked.ok());
    auto reply = abandon_call(record.id);
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_NE(reply.text.find(R"("status":"abandoned")"), std::string::npos) << reply.text;

    // The next payment: the blocker asks nothing more and the journal takes it.
    ASSERT_TRUE(require(journal::TransactionKind::Cosmos, route.chain_id));
    auto next = journal_cosmos(1, request_on(route.chain_id, route.rest, route.rpc, 1), route.chain_id);
    ASSERT_FALSE(next.id.empty());

    // Once it is in a block, its outcome is found the same way (the chain's account is at the
    // next payment's sequence: the abandoned one never reached it).
    stand_in().account(cosmos_signer, kAccountNumber, 1, {{"uvelk", "100000000"}});
    broadcast(next);
    auto landed = query(next);
    ASSERT_TRUE(landed) << landed.error();
    ASSERT_TRUE(landed->outcome.has_value());
    EXPECT_EQ(landed->outcome->code, 0u);
    auto after = require(journal::TransactionKind::Cosmos, route.chain_id);
    EXPECT_TRUE(after) << after.error();
  }
};

TEST_F(Fallback, CometRecordOnTheHomeChainIsAskedAtTheHomeEndpoint) {
  goes_on_through_the_settings({"velk", kGone, std::string(kGone) + "/rpc", "/tx?hash=0x"});
}

TEST_F(Fallback, RestRecordOnTheSorvatChainIsAskedAtItsRestEndpoint) {
  goes_on_through_the_settings({"sorvat-1", kGone, nullptr, "/rest/cosmos/tx/v1beta1/txs/"});
}

// The settings name no REST endpoint of the home chain: its Comet endpoint answers instead.
TEST_F(Fallback, RestRecordOnTheHomeChainIsAskedAtItsCometEndpoint) {
  goes_on_through_the_settings({"velk", std::string(kGone) + "/rest", "", "/tx?hash=0x"});
}

// Refused connections are no reply either.
TEST_F(Fallback, ARefusedConnectionIsNoReply) {
  goes_on_through_the_settings({"sorvat-1", std::string("https://") + kDownHost, nullptr, "/rest/cosmos/tx/"});
}

TEST_F(Fallback, AReplyWithAStatusIsNeverAskedElsewhere) {
  chain("velk");
  auto record = journal_cosmos(0, request_on("velk", node_url(), node_url(), 0), "velk");
  struct Case {
    ScriptedReply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {ScriptedReply(503, R"({"jsonrpc":"2.0","id":-1,"error":{"code":-32603,"message":"busy"}})"),
       "transaction query returned 503 Service Unavailable"},
      {ScriptedReply(200, "<html>maintenance</html>"), "invalid transaction query response"},
      {ScriptedReply(200, R"({"jsonrpc":"2.0","id":-1,"result":{"hash":")" + record.hash +
                              R"(","height":"7","tx_result":"ok"}})"),
       "malformed tx reply (no tx_result)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.body);
    stand_in().reset("velk", "velk");
    stand_in().script(NodeRoute::comet_tx, {c.reply});
    auto answered = query(record);
    ASSERT_FALSE(answered);
    EXPECT_EQ(answered.error(), c.error);
    ASSERT_EQ(stand_in().requests().size(), 1u);
    EXPECT_EQ(stand_in().requests()[0].header("Host").value_or("").rfind(cosmos::test::kNodeHost, 0), 0u);
  }
  EXPECT_FALSE(saved().at(0).outcome.has_value());
}

// Without any reply anywhere the record stays as it is and cannot be abandoned; a chain the
// settings have no endpoint of, or only one off the stack, is never asked elsewhere.
TEST_F(Fallback, WithoutAnyReplyTheRecordStays) {
  for (const char* chain_id : {"velk-test-1", "osmosis-1"}) {
    SCOPED_TRACE(chain_id);
    chain(chain_id);
    auto record = journal_cosmos(0, request_on(chain_id, kGone, nullptr, 0), chain_id);
    auto answered = query(record);
    ASSERT_FALSE(answered);
    EXPECT_EQ(answered.error().rfind("transaction query failed: ", 0), 0u) << answered.error();
    EXPECT_TRUE(Refused(abandon_call(record.id), answered.error()));
    EXPECT_TRUE(stand_in().requests().empty());
  }
  for (const auto& record : saved()) EXPECT_FALSE(record.abandoned_at_ms.has_value());
}

// An EVM record whose stored endpoint never answers is asked at the chain's built-in endpoints,
// with the access token; one whose endpoint answers keeps that answer.
TEST_F(Fallback, EvmOverrideWithoutReplyFallsBackToTheBuiltInEndpoints) {
  FakeEvmNode built_in(*eth_host);
  auto record = journal_evm(0, kGone);
  auto answered = query(record);
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_FALSE(answered->outcome.has_value());
  EXPECT_EQ(built_in.methods(), (std::vector<std::string>{"eth_chainId", "eth_getTransactionReceipt"}));
  auto calls = eth_host->requests();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().path, "/");
  EXPECT_EQ(calls.back().header("X-API-Key"), kToken);

  auto reply = abandon_call(record.id);
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_NE(reply.text.find(R"("status":"abandoned")"), std::string::npos) << reply.text;
  ASSERT_TRUE(require(journal::TransactionKind::Evm, "1"));

  // An override that answers, even with another chain, is not asked past.
  evm_node->set_chain_id(5);
  auto other = journal_evm(1, std::string("https://") + kRpcHost);
  const std::size_t before = built_in.methods().size();
  auto refused = query(other);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "ETH RPC chain-id mismatch: expected 1, got 5");
  EXPECT_EQ(built_in.methods().size(), before);
}

}  // namespace
}  // namespace velk::recovery::test
