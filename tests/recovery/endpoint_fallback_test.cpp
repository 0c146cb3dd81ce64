// A saved transaction whose stored endpoint gives no answer of the node (a name that no longer
// resolves, a host that refuses connections, a proxy that answers with its own error page or with
// bytes that are not the node's) is asked about at its chain's own endpoint of the settings, so its
// status, its abandonment and the next payment on that chain all go on. The node's own answer at
// the stored endpoint (found, failed, not found in the node's form) is never asked elsewhere.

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
// A host of the stack domain where a test kit server answers as a proxy in front of a node might.
constexpr const char* kProxyHost = "proxy.velk.test";
const std::string kProxy = std::string("https://") + kProxyHost;

// A proxy's own page.
testkit::Reply html(int status, std::string body) {
  testkit::Reply reply = testkit::Reply::text(status, std::move(body));
  reply.headers = {{"Content-Type", "text/html"}};
  return reply;
}

class Fallback : public Saved {
 protected:
  // The settings' REST endpoints of the home chain, Akash and Axelar lead to the stand-in under its
  // second name, each at a path of its own; the proxy answers at "https://proxy.velk.test".
  Fallback() {
    settings::Settings s = *services.settings;
    const std::string second = stand_in().url("", cosmos::test::kSecondNodeHost);
    s.home_chain_rest = second + "/api";
    s.akash_chain_rest = second + "/akash/rest";
    s.axelar_chain_rest = second + "/axelar/rest";
    s.transport.connect_to.push_back(proxy->connect_to_entry(kProxyHost));
    services.settings = std::make_shared<const settings::Settings>(std::move(s));
    serve_commands();
  }

  Result<journal::TransactionRecord> query(const journal::TransactionRecord& record) {
    return query_transaction_status(services, *state, record);
  }

  Status<std::string> require(journal::TransactionKind kind, std::string_view chain_id) {
    return require_no_pending_transactions(services, *state, kind, chain_id);
  }

  std::unique_ptr<testkit::TestServer> proxy = testkit::TestServer::https(testkit::TestCa::shared(), {kProxyHost});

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

// The home chain's REST endpoint of the settings (the one the page signs with) answers a REST record.
TEST_F(Fallback, RestRecordOnTheHomeChainIsAskedAtItsRestEndpoint) {
  goes_on_through_the_settings({"velk", std::string(kGone) + "/rest", "", "/api/cosmos/tx/v1beta1/txs/"});
}

// The page votes on Akash and Axelar through the wallet's own hosts; their REST endpoints are in the
// settings too.
TEST_F(Fallback, RecordsOnTheGovernanceChainsAreAskedAtTheirRestEndpoints) {
  goes_on_through_the_settings({"akashnet-2", kGone, nullptr, "/akash/rest/cosmos/tx/v1beta1/txs/"});
  goes_on_through_the_settings({"axelar-dojo-1", kGone, nullptr, "/axelar/rest/cosmos/tx/v1beta1/txs/"});
}

// A proxy's error page at the stored endpoint no longer locks the account on that chain: the
// record is asked about at the settings' endpoint, abandoned, and the next payment goes through.
TEST_F(Fallback, AProxyPageAtTheStoredEndpointNoLongerLocksTheAccount) {
  proxy->on("/rpc/tx", html(502, "<html><body><h1>502 Bad Gateway</h1></body></html>"));
  goes_on_through_the_settings({"velk", kProxy, kProxy + "/rpc", "/tx?hash=0x"});
  EXPECT_EQ(proxy->request_count(), 3u);  // the query, the abandonment's query, the next payment's outcome
}

// Refused connections are no reply either.
TEST_F(Fallback, ARefusedConnectionIsNoReply) {
  goes_on_through_the_settings({"sorvat-1", std::string("https://") + kDownHost, nullptr, "/rest/cosmos/tx/"});
}

// The reply with every "HASH" in its body replaced by the record's hash.
testkit::Reply naming(testkit::Reply reply, const std::string& hash) {
  for (std::size_t at = reply.body.find("HASH"); at != std::string::npos; at = reply.body.find("HASH", at))
    reply.body.replace(at, 4, hash);
  return reply;
}


// What a proxy or a misconfigured host puts in the node's place at the stored endpoint.
struct NotTheNode {
  const char* name;
  testkit::Reply reply;  // "HASH" stands for the record's hash
};

std::vector<NotTheNode> not_the_node() {
  return {
      {"502 with an HTML page", html(502, "<html><body><h1>502 Bad Gateway</h1></body></html>")},
      {"403 from the proxy", testkit::Reply::json(403, R"({"message":"Forbidden"})")},
      {"404 with an HTML page", html(404, "<html><body>Not Found</body></html>")},
      {"404 without the node's code", testkit::Reply::json(404, R"({"code":"5","message":"not found"})")},
      {"200 that is not JSON", testkit::Reply::text(200, "upstream is restarting")},
      {"200 of another shape", testkit::Reply::json(200, R"({"status":"ok"})")},
      {"503 with a JSON-RPC error",
       testkit::Reply::json(503, R"({"jsonrpc":"2.0","id":-1,"error":{"code":-32603,"message":"busy"}})")},
      {"200 about another transaction",
       testkit::Reply::json(200, R"({"tx_response":{"txhash":")" + std::string(64, 'A') +
                                     R"(","height":"7","code":0},"jsonrpc":"2.0","id":-1,"result":{"hash":")" +
                                     std::string(64, 'A') + R"(","height":"7","tx_result":{"code":0}}})")},
      {"200 included without a block result",
       testkit::Reply::json(200, R"({"jsonrpc":"2.0","id":-1,"result":{"hash":"HASH","height":"7","tx_result":"ok"}})")},
  };
}

// Each reply at the stored endpoint, for records of each mode on each chain whose settings name an
// endpoint of it: the record is in a block at the stand-in, and the settings' endpoint settles it.
TEST_F(Fallback, AReplyThatIsNotTheNodesIsAskedAtTheSettingsEndpoints) {
  struct Route {
    std::string chain_id;
    bool comet;
    std::string target_head;  // where the settings' endpoint was asked
  };
  const std::vector<Route> routes = {
      {"velk", true, "/tx?hash=0x"},
      {"velk", false, "/api/cosmos/tx/v1beta1/txs/"},
      {"sorvat-1", true, "/rpc/tx?hash=0x"},
      {"sorvat-1", false, "/rest/cosmos/tx/v1beta1/txs/"},
      {"akashnet-2", false, "/akash/rest/cosmos/tx/v1beta1/txs/"},
      {"axelar-dojo-1", false, "/axelar/rest/cosmos/tx/v1beta1/txs/"},
  };
  std::string current;
  std::uint64_t sequence = 0;
  for (const Route& route : routes) {
    if (route.chain_id != current) {
      chain(route.chain_id);
      current = route.chain_id;
      sequence = 0;
    }
    for (const NotTheNode& c : not_the_node()) {
      SCOPED_TRACE(route.chain_id + (route.comet ? " comet, " : " rest, ") + c.name);
      const Json rpc = route.comet ? Json(kProxy + "/rpc") : Json(nullptr);
      auto record = journal_cosmos(sequence, request_on(route.chain_id, kProxy, rpc, sequence), route.chain_id);
      ++sequence;
      proxy->on(route.comet ? "/rpc/tx" : "/cosmos/tx/v1beta1/txs/" + record.hash, naming(c.reply, record.hash));
      broadcast(record);
      const std::size_t proxy_before = proxy->request_count();
      const std::size_t node_before = stand_in().requests().size();

      auto answered = query(record);
      ASSERT_TRUE(answered) << answered.error();
      ASSERT_TRUE(answered->outcome.has_value());
      EXPECT_EQ(answered->outcome->code, 0u);
      EXPECT_EQ(proxy->request_count(), proxy_before + 1);
      auto seen = stand_in().requests();
      ASSERT_EQ(seen.size(), node_before + 1);
      EXPECT_EQ(seen.back().target.rfind(route.target_head, 0), 0u) << seen.back().target;
      EXPECT_EQ(seen.back().header("Host").value_or("").rfind(kSecondNodeHost, 0), 0u);
    }
  }
}

// The node's own answer at the stored endpoint holds, and nothing is asked elsewhere: not found in
// the gateway's or CometBFT's form (whatever the status), and a transaction found in a block, also
// one that failed. The settings' endpoint would say otherwise: the record is in a block there.
TEST_F(Fallback, TheNodesOwnAnswerAtTheStoredEndpointHolds) {
  struct Case {
    const char* name;
    bool comet;
    testkit::Reply reply;                  // "HASH" stands for the record's hash
    std::optional<std::uint32_t> code;     // the outcome recorded, none: not found
  };
  const std::vector<Case> cases = {
      {"REST 404 with code 5", false,
       testkit::Reply::json(404, R"({"code":5,"message":"tx not found: HASH: key not found","details":[]})"),
       std::nullopt},
      {"Comet 500 with the node's not-found error", true,
       testkit::Reply::json(
           500, R"({"jsonrpc":"2.0","id":-1,"error":{"code":-32603,"message":"Internal error","data":"tx (HASH) not found"}})"),
       std::nullopt},
      {"Comet 200 with the node's not-found error", true,
       testkit::Reply::json(
           200, R"({"jsonrpc":"2.0","id":-1,"error":{"code":-32603,"message":"Internal error","data":"tx (HASH) not found"}})"),
       std::nullopt},
      {"REST 200 failed in a block", false,
       testkit::Reply::json(200, R"({"tx_response":{"txhash":"HASH","height":"9","code":11,"raw_log":"out of gas"}})"),
       11u},
      {"Comet 200 found in a block", true,
       testkit::Reply::json(200, R"({"jsonrpc":"2.0","id":-1,"result":{"hash":"HASH","height":"9","tx_result":{"code":0}}})"),
       0u},
  };
  chain("velk");
  std::uint64_t sequence = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json rpc = c.comet ? Json(kProxy + "/rpc") : Json(nullptr);
    auto record = journal_cosmos(sequence, request_on("velk", kProxy, rpc, sequence), "velk");
    proxy->on(c.comet ? "/rpc/tx" : "/cosmos/tx/v1beta1/txs/" + record.hash, naming(c.reply, record.hash));
    broadcast(record);
    const std::size_t node_before = stand_in().requests().size();

    auto answered = query(record);
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ(stand_in().requests().size(), node_before);
    if (!c.code) {
      EXPECT_FALSE(answered->outcome.has_value());
      // Settled as the stand-in knows it, so the next case's payment may be journaled.
      ASSERT_TRUE(record_outcome(record).outcome.has_value());
    } else {
      ASSERT_TRUE(answered->outcome.has_value());
      EXPECT_EQ(answered->outcome->code, *c.code);
      EXPECT_EQ(answered->outcome->height, "9");
    }
    ++sequence;
  }
}

// When no endpoint gives the node's answer, the stored endpoint's failure is the text and the
// record stays as it was.
TEST_F(Fallback, WithoutANodeAnswerAnywhereTheStoredFailureIsTheText) {
  chain("velk");
  auto record = journal_cosmos(0, request_on("velk", kProxy, kProxy + "/rpc", 0), "velk");
  proxy->on("/rpc/tx", testkit::Reply::json(502, R"({"message":"Bad Gateway"})"));
  // The settings' Comet and REST endpoints of the home chain, asked in that order.
  stand_in().script(NodeRoute::comet_tx, {ScriptedReply(503, "<html>maintenance</html>")});
  stand_in().script(NodeRoute::rest_tx, {ScriptedReply(200, R"({"status":"ok"})")});
  auto answered = query(record);
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error(), "transaction query returned 502 Bad Gateway");
  EXPECT_EQ(proxy->request_count(), 1u);
  ASSERT_EQ(stand_in().requests().size(), 2u);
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

}

// An override that answers, but not as a node of the record's chain (a proxy's page, a body that is
// not JSON-RPC, a JSON-RPC error, another chain), is asked past as well: the built-in endpoints
// settle the record. A node's answer at the override (no receipt yet) holds.
TEST_F(Fallback, EvmOverrideThatIsNotTheNodeFallsBackToTheBuiltInEndpoints) {
  FakeEvmNode built_in(*eth_host);
  built_in.set_block(1001, 'b');
  built_in.set_finalized(FakeEvmNode::result(FakeEvmNode::block(1001, 'f')));
  const std::vector<NotTheNode> cases = {
      {"502 with an HTML page", html(502, "<html><body><h1>502 Bad Gateway</h1></body></html>")},
      {"403 from the proxy", testkit::Reply::json(403, R"({"message":"Forbidden"})")},
      {"404 with an HTML page", html(404, "<html><body>Not Found</body></html>")},
      {"200 that is not JSON", testkit::Reply::text(200, "upstream is restarting")},
      {"200 with a JSON-RPC error",
       testkit::Reply::json(200, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"no backend"}})")},
      {"200 from another chain", testkit::Reply::json(200, R"({"jsonrpc":"2.0","id":1,"result":"0x5"})")},
  };
  std::uint64_t nonce = 0;
  for (const NotTheNode& c : cases) {
    SCOPED_TRACE(c.name);
    proxy->on("/", c.reply);
    auto record = journal_evm(nonce++, kProxy);
    built_in.set_receipts({FakeEvmNode::result(FakeEvmNode::receipt(record.hash, 1001, 'b'))});
    const std::size_t proxy_before = proxy->request_count();
    const std::size_t before = built_in.methods().size();

    auto answered = query(record);
    ASSERT_TRUE(answered) << answered.error();
    ASSERT_TRUE(answered->outcome.has_value());
    EXPECT_EQ(answered->outcome->code, 0u);
    EXPECT_EQ(answered->outcome->height, "1001");
    EXPECT_EQ(proxy->request_count(), proxy_before + 1);
    auto methods = built_in.methods();
    ASSERT_GE(methods.size(), before + 2);
    EXPECT_EQ(methods[before], "eth_chainId");
    EXPECT_EQ(methods[before + 1], "eth_getTransactionReceipt");
  }

  FakeEvmNode at_override(*proxy);
  auto record = journal_evm(nonce, kProxy);
  const std::size_t before = built_in.methods().size();
  auto answered = query(record);
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_FALSE(answered->outcome.has_value());
  EXPECT_EQ(at_override.methods(), (std::vector<std::string>{"eth_chainId", "eth_getTransactionReceipt"}));
  EXPECT_EQ(built_in.methods().size(), before);
}

}  // namespace
}  // namespace velk::recovery::test
