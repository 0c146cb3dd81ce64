// The status query of saved transactions against the Cosmos node stand-in and ganache.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/cosmos/broadcast.hpp"
#include "src/eth/rpc_client.hpp"
#include "src/eth/rpc_readers.hpp"
#include "src/recovery/saved_transactions.hpp"
#include "tests/recovery/fixture.hpp"

namespace velk::recovery::test {
namespace {

using testkit::NodeRoute;
using testkit::ScriptedReply;

class StatusQuery : public Saved {
 protected:
  Result<journal::TransactionRecord> query(const journal::TransactionRecord& record) {
    return query_transaction_status(services, *state, record);
  }

  // Hands the record's signed bytes to the stand-in, which includes them at once.
  void broadcast(const journal::TransactionRecord& record) {
    cosmos::NodeAccess access;
    access.settings = services.settings;
    access.pause = [](std::chrono::nanoseconds) {};
    auto sent = cosmos::broadcast_via_rest(access, node_url(), *from_hex(record.raw_hex), std::nullopt);
    ASSERT_TRUE(sent) << sent.error();
    ASSERT_FALSE(sent->pending) << sent->raw_log;
  }

  std::size_t tx_queries() {
    std::size_t n = 0;
    for (const auto& r : stand_in().requests()) {
      if (r.path.ends_with("/tx") || r.path.find("/cosmos/tx/v1beta1/txs/") != std::string::npos) ++n;
    }
    return n;
  }
};

TEST_F(StatusQuery, CosmosIncludedThroughCometAndRestRecordsTheOutcomeOnce) {
  struct Case {
    const char* name;
    bool comet;
    std::uint32_t deliver_code;
    const char* height;  // the stand-in's chain starts at height 100, one block per transaction
  };
  const std::vector<Case> cases = {{"comet", true, 0, "101"}, {"rest", false, 11, "102"}};
  std::uint64_t sequence = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stand_in().set({{"deliver_code", c.deliver_code}, {"deliver_log", c.deliver_code ? "out of gas" : ""}});
    auto record = journal_cosmos(sequence, cosmos_request(sequence, [&](Json& req) {
                                   if (c.comet) req["rpc"] = node_url("//");
                                 }));
    ++sequence;
    broadcast(record);
    const std::size_t before = tx_queries();

    auto answered = query(record);
    ASSERT_TRUE(answered) << answered.error();
    ASSERT_TRUE(answered->outcome.has_value());
    EXPECT_EQ(answered->outcome->code, c.deliver_code);
    EXPECT_EQ(answered->outcome->height, c.height);
    EXPECT_FALSE(answered->outcome->block_hash.has_value());
    EXPECT_EQ(tx_queries(), before + 1);

    // The query went to the stored endpoint without its trailing slashes, with the token.
    auto seen = stand_in().requests().back();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, c.comet ? "/tx?hash=0x" + record.hash : "/cosmos/tx/v1beta1/txs/" + record.hash);
    EXPECT_EQ(seen.header("X-API-Key"), kToken);

    // The journal holds it; asking again makes no request.
    auto listed = saved();
    ASSERT_EQ(listed.size(), static_cast<std::size_t>(sequence));
    auto again = query(*answered);
    ASSERT_TRUE(again);
    EXPECT_TRUE(journal::records_equal(*again, *answered));
    EXPECT_EQ(tx_queries(), before + 1);
  }
}

TEST_F(StatusQuery, CosmosNotFoundInBothFormsLeavesTheRecord) {
  // Comet answers an unknown hash with status 500 and its not-found error; REST with 404 and code 5.
  std::uint64_t sequence = 0;
  for (bool comet : {true, false}) {
    SCOPED_TRACE(comet ? "comet" : "rest (empty rpc)");
    stand_in().reset(kChainId, "velk");
    auto record = journal_cosmos(sequence, cosmos_request(sequence, [&](Json& req) {
                                   req["rpc"] = comet ? Json(node_url()) : Json("");
                                 }));
    ++sequence;
    auto answered = query(record);
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_TRUE(journal::records_equal(*answered, record));
    auto seen = stand_in().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, comet ? "/tx?hash=0x" + record.hash : "/cosmos/tx/v1beta1/txs/" + record.hash);
    EXPECT_TRUE(journal::records_equal(saved().back(), record));
    abandon(record);  // so that the next one can be journaled
  }
}

class EvmStatusQuery : public StatusQuery {
 protected:
  void SetUp() override {
    StatusQuery::SetUp();
    const auto& node = eth::testing::ganache();
    ASSERT_TRUE(node.error.empty()) << node.error;
    ganache_url = node.url;
    // Ganache is the maker's endpoint and the public one alike (loopback http is admitted for both).
    env[eth::kPrimaryVariable] = ganache_url;
    env[eth::kBackupVariable] = ganache_url;
  }

  Result<Json> ganache_call(const char* method, Json params) {
    return eth::eth_rpc_call(services, method, params, std::nullopt, std::nullopt);
  }

  std::uint64_t next_nonce() {
    auto address = with_vault([](const UnlockedVault& v) { return account_eth_address(v).value(); });
    auto reply = ganache_call("eth_getTransactionCount", Json::array({address, "pending"}));
    EXPECT_TRUE(reply) << reply.error();
    auto text = eth::eth_rpc_result_string(*reply);
    EXPECT_TRUE(text);
    return static_cast<std::uint64_t>(*eth::parse_hex_quantity(*text));
  }

  void send_raw(const journal::TransactionRecord& record) {
    auto reply = ganache_call("eth_sendRawTransaction", Json::array({"0x" + record.raw_hex}));
    ASSERT_TRUE(reply) << reply.error();
    auto hash = eth::eth_rpc_result_string(*reply);
    ASSERT_TRUE(hash) << hash.error() << " " << reply->dump();
    ASSERT_EQ(*hash, record.hash);
  }

  std::string ganache_url;
};

TEST_F(EvmStatusQuery, PendingThenFinalSuccessAndRevertedOnGanache) {
  for (bool reverting : {false, true}) {
    SCOPED_TRACE(reverting ? "reverted" : "success");
    auto record = journal_evm(next_nonce(), nullptr, reverting);

    // Not sent yet: ganache knows no receipt.
    auto pending = query(record);
    ASSERT_TRUE(pending) << pending.error();
    EXPECT_TRUE(journal::records_equal(*pending, record));

    send_raw(record);
    auto answered = query(record);
    ASSERT_TRUE(answered) << answered.error();
    ASSERT_TRUE(answered->outcome.has_value());
    EXPECT_EQ(answered->outcome->code, reverting ? 1u : 0u);

    auto receipt_reply = ganache_call("eth_getTransactionReceipt", Json::array({record.hash}));
    ASSERT_TRUE(receipt_reply);
    auto receipt = eth::parse_eth_receipt(*receipt_reply, record.hash);
    ASSERT_TRUE(receipt && receipt->has_value());
    EXPECT_EQ(answered->outcome->height, (*receipt)->block_number);
    EXPECT_EQ(answered->outcome->block_hash, (*receipt)->block_hash.substr(2));
    // No override: the token was asked for once and is cached.
    EXPECT_EQ(eth_host->request_count(), 1u);
  }
}

}  // namespace
}  // namespace velk::recovery::test
