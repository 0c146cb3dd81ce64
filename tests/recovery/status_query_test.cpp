// The status query of saved transactions against the Cosmos node stand-in and ganache.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cosmos/broadcast.hpp"
#include "app/eth_rpc/rpc_client.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "app/recovery/saved_transactions.hpp"
#include "tests/recovery/fixture.hpp"

namespace velk::recovery::test {
namespace {

// Used to send back hashes in the other letter case. The cast is needed because std::tolower is
// undefined for negative char values.
std::string to_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

using testkit::NodeRoute;
using testkit::ScriptedReply;

class StatusQuery : public Saved {
 protected:
  Result<journal::TransactionRecord> query(const journal::TransactionRecord& record) {
    return query_transaction_status(services, *state, record);
  }

  // Counts requests for a transaction in both forms, Comet's /tx and the REST path, and leaves out
  // others such as broadcasts. Tests compare it before and after a call, so earlier requests do
  // not matter.
  std::size_t tx_queries() {
    std::size_t n = 0;
    for (const auto& r : stand_in().requests()) {
      if (r.path.ends_with("/tx") || r.path.find("/cosmos/tx/v1beta1/txs/") != std::string::npos) ++n;
    }
    return n;
  }
};

// Runs a sent transaction through both forms of the query and expects the outcome in the returned
// record. A second query with that record must then be answered without asking the node.
TEST_F(StatusQuery, CosmosIncludedThroughCometAndRestRecordsTheOutcomeOnce) {
  struct Case {
    const char* name;
    bool comet;
    std::uint32_t deliver_code;
    const char* height;  // the stand-in's chain starts at height 100, one block per transaction
  };
  // The second row's transaction is the second one on the same chain, hence 102. Its code 11 shows
  // that a failed execution is recorded as an outcome and is not treated as a failed query.
  const std::vector<Case> cases = {{"comet", true, 0, "101"}, {"rest", false, 11, "102"}};
  std::uint64_t sequence = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stand_in().set({{"deliver_code", c.deliver_code}, {"deliver_log", c.deliver_code ? "out of gas" : ""}});
    // Two trailing slashes are added to the Comet address; the target checked below must contain
    // neither of them. The REST row leaves "rpc" as cosmos_request makes it.
    auto record = journal_cosmos(sequence, cosmos_request(sequence, [&](Json& req) {
                                   if (c.comet) req["rpc"] = node_url("//");
                                 }));
    ++sequence;
    broadcast(record);
    // Taken after the broadcast, so the difference belongs to the status query alone.
    const std::size_t before = tx_queries();

    auto answered = query(record);
    ASSERT_TRUE(answered) << answered.error();
    ASSERT_TRUE(answered->outcome.has_value());
    EXPECT_EQ(answered->outcome->code, c.deliver_code);
    EXPECT_EQ(answered->outcome->height, c.height);
    // Neither reply form yields a block hash here, so the outcome must leave it unset and not
    // store an empty text.
    EXPECT_FALSE(answered->outcome->block_hash.has_value());
    EXPECT_EQ(tx_queries(), before + 1);

    // The query went to the stored endpoint without its trailing slashes, with the token.
    auto seen = stand_in().requests().back();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, c.comet ? "/tx?hash=0x" + record.hash : "/cosmos/tx/v1beta1/txs/" + record.hash);
    EXPECT_EQ(seen.header("X-API-Key"), kToken);

    // The journal holds it; asking again makes no request.
    auto listed = saved();
    // `sequence` has already been raised, so it equals the number of transactions journaled so
    // far: the outcome was added to the existing record and made no second one.
    ASSERT_EQ(listed.size(), static_cast<std::size_t>(sequence));
    // Asks with the record that already holds the outcome; that is what spares the request.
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
    // Clears the requests of the previous round, which lets the check below expect exactly one.
    stand_in().reset(kChainId, "velk");
    // An empty "rpc" counts as no Comet endpoint and sends the query to REST.
    auto record = journal_cosmos(
        sequence, cosmos_request(sequence, [&](Json& req) { req["rpc"] = comet ? Json(node_url()) : Json(""); }));
    ++sequence;
    auto answered = query(record);
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_TRUE(journal::records_equal(*answered, record));
    auto seen = stand_in().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, comet ? "/tx?hash=0x" + record.hash : "/cosmos/tx/v1beta1/txs/" + record.hash);
    // The returned record could be unchanged while the stored one is not, so the journal is read
    // as well.
    EXPECT_TRUE(journal::records_equal(saved().back(), record));
    abandon(record);  // so that the next one can be journaled
  }
}

// Comet's own not-found error for `hash`, as a node sends it.
std::string comet_not_found(const std::string& hash) {
  // The raw string ends at the first parenthesis followed by a quote, so the text before the hash
  // is `tx (` and the text after it starts with `) not found`. The opening parenthesis belongs to
  // the message, not to the C++ literal.
  return R"({"jsonrpc":"2.0","id":-1,"error":{"code":-32603,"message":"Internal error","data":"tx ()" + hash +
         R"() not found"}})";
}

// One saved transaction, queried through a scripted reply of its route.
class ScriptedStatus : public StatusQuery {
 protected:
  // The transaction is journaled but not sent. The scripted replies alone decide what the query
  // sees.
  void SetUp() override {
    StatusQuery::SetUp();
    record = journal_cosmos(0, cosmos_request(0));
  }

  // The saved record with its request sent to Comet RPC (or REST with an empty "rpc").
  journal::TransactionRecord via(bool comet) const {
    // Works on a copy, so the member and the journal keep the original request and can be compared
    // with afterwards.
    journal::TransactionRecord r = record;
    r.request["rpc"] = comet ? node_url() : "";
    return r;
  }

  // "unchanged", "outcome CODE HEIGHT" or the error text.
  std::string outcome_of(const Result<journal::TransactionRecord>& answered) const {
    // Turns the result into one text, so a table can hold errors, outcomes and "unchanged" side by
    // side. The unchanged record is compared with both variants of via(), because the caller may
    // have used either; a difference without an outcome gets its own text.
    if (!answered) return answered.error();
    if (!answered->outcome)
      return journal::records_equal(*answered, via(true)) || journal::records_equal(*answered, via(false))
                 ? "unchanged"
                 : "changed without outcome";
    return "outcome " + std::to_string(answered->outcome->code) + " " + answered->outcome->height;
  }

  journal::TransactionRecord record;
};

// The body is parsed first. Comet's not-found error for the queried hash means "unchanged" under
// status 500, 200 and 404 alike. The status is judged after that, so a 502 with an HTML page is
// reported as an invalid response and not by its status.
TEST_F(ScriptedStatus, CometRepliesAreReadBeforeTheirStatusIsJudged) {
  // Has the form of a real hash, so the rows using it fail on the comparison with the queried hash
  // and not on the format.
  const std::string other_hash(64, 'A');
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string expected;
  };
  // The last row returns the right hash in lower case with the height "0005". The expected
  // complaint is about the height, which shows that the hash was accepted in either case and that
  // leading zeros are not. A wrong hash is refused even when the reply says the transaction is
  // included.
  const std::vector<Case> cases = {
      {"not found with 500, as a real node answers", 500, comet_not_found(record.hash), "unchanged"},
      {"not found with 200", 200, comet_not_found(record.hash), "unchanged"},
      {"not found with 404", 404, comet_not_found(record.hash), "unchanged"},
      {"not found in lower case", 500, comet_not_found(to_lower(record.hash)), "unchanged"},
      {"another hash not found with 500", 500, comet_not_found(other_hash),
       "transaction query returned 500 Internal Server Error"},
      {"another JSON body with 500", 500,
       R"({"jsonrpc":"2.0","id":-1,"error":{"code":-32603,"message":"Internal error","data":"height 5 not available"}})",
       "transaction query returned 500 Internal Server Error"},
      {"empty object with 503", 503, "{}", "transaction query returned 503 Service Unavailable"},
      {"unknown status", 599, "{}", "transaction query returned 599 <unknown status code>"},
      {"HTML error page", 502, "<html><body>Bad Gateway</body></html>", "invalid transaction query response"},
      {"empty body", 200, "", "invalid transaction query response"},
      {"other JSON-RPC error with 200", 200,
       R"({"jsonrpc":"2.0","id":-1,"error":{"code":-32602,"message":"Invalid params","data":"boom"}})",
       "Comet transaction query failed: boom"},
      {"another transaction included", 200,
       R"({"jsonrpc":"2.0","id":-1,"result":{"hash":")" + other_hash + R"(","height":"5","tx_result":{}}})",
       "tx reply hash does not match the queried transaction"},
      {"included", 200,
       R"({"jsonrpc":"2.0","id":-1,"result":{"hash":")" + to_lower(record.hash) +
           R"(","height":"0005","tx_result":{"code":3}}})",
       "malformed tx reply (invalid height)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One reply per row, given to the Comet route only, so a query that went to REST would not
    // receive it.
    stand_in().script(NodeRoute::comet_tx, {ScriptedReply(c.status, c.body)});
    EXPECT_EQ(outcome_of(query(via(true))), c.expected);
  }
  // None of the rows may have written to the journal, including those with a reply that claims
  // inclusion.
  EXPECT_TRUE(journal::records_equal(saved().at(0), record));
}

// Both parts are needed: status 404 and a JSON object whose "code" is the integer 5. The text "5",
// the fraction 5.0 and the array [5] keep the 404 an error. Code 5 with status 200 is a malformed
// reply, and Comet's own not-found error means nothing on this route.
TEST_F(ScriptedStatus, RestNotFoundIsOnly404WithTheIntegerCode5) {
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  const std::string not_found_text = "transaction query returned 404 Not Found";
  const std::vector<Case> cases = {
      {404, R"({"code":5,"message":"tx not found: x","details":[]})", "unchanged"},
      {404, R"({"code":"5","message":"tx not found"})", not_found_text},
      {404, R"({"code":5.0})", not_found_text},
      {404, R"({"code":3})", not_found_text},
      {404, R"({})", not_found_text},
      {404, R"([5])", not_found_text},
      {200, R"({"code":5})", "malformed LCD tx reply (no tx_response object)"},
      {500, comet_not_found(record.hash), "transaction query returned 500 Internal Server Error"},
      {404, "<html>Not Found</html>", "invalid transaction query response"},
      {200, R"({"tx_response":{"txhash":")" + std::string(64, 'A') + R"(","height":"5"}})",
       "LCD tx reply hash does not match the queried transaction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    stand_in().script(NodeRoute::rest_tx, {ScriptedReply(c.status, c.body)});
    EXPECT_EQ(outcome_of(query(via(false))), c.expected);
  }
  EXPECT_TRUE(journal::records_equal(saved().at(0), record));
}

// The limit is inclusive: 1,048,576 bytes are read and understood, one byte more is an error. The
// reply is a not-found one, so "unchanged" at the limit proves that the whole body was parsed.
TEST_F(ScriptedStatus, TheBodyIsReadUpTo1MiBExactly) {
  constexpr std::size_t kCap = 1'048'576;
  const std::string base = comet_not_found(record.hash);
  // White space after the JSON value keeps the body valid at whatever length is wanted. `size`
  // must not be below the length of `base`, because the subtraction is unsigned.
  auto padded = [&](std::size_t size) { return base + std::string(size - base.size(), ' '); };
  struct Case {
    std::size_t size;
    bool chunked;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {kCap, false, "unchanged"},
      {kCap, true, "unchanged"},
      {kCap + 1, false, "transaction query exceeds the 1MiB limit"},
      {kCap + 1, true, "transaction query exceeds the 1MiB limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.chunked ? " chunked" : " with Content-Length"));
    ScriptedReply reply(500, padded(c.size));
    if (c.chunked) {
      // Without a Content-Length the size is not known in advance and the limit has to be applied
      // while reading. The limit is exactly 16 chunks of this size, so the longer body goes over
      // with a single byte in a seventeenth.
      reply.chunked(65'536);
    } else {
      reply.headers.emplace_back("Content-Length", std::to_string(c.size));
    }
    stand_in().script(NodeRoute::comet_tx, {reply});
    EXPECT_EQ(outcome_of(query(via(true))), c.expected);
  }
}

// Both stored endpoints are checked before a token is fetched or a connection made. A refused
// Comet address does not fall back to REST: the first row has a permitted "rest" and is refused
// all the same.
TEST_F(ScriptedStatus, EndpointsOffTheStackAreRefusedBeforeAnyRequest) {
  const std::string port = std::to_string(stand_in().port());
  struct Case {
    Json rpc;
    std::string rest;
  };
  const std::vector<Case> cases = {
      {"http://node.velk.test:" + port, node_url()},             // Comet over http
      {"https://node.elsewhere.test:" + port, node_url()},       // Comet off the stack
      {nullptr, "https://node.elsewhere.test:" + port},          // REST off the stack
      {"", "http://node.velk.test:" + port},                     // empty rpc: REST over http
      {"https://velk.test.elsewhere.test:" + port, node_url()},  // the domain is not a suffix
      {"not a url", node_url()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rpc.dump() + " " + c.rest);
    journal::TransactionRecord r = record;
    r.request["rpc"] = c.rpc;
    r.request["rest"] = c.rest;
    EXPECT_EQ(outcome_of(query(r)), "stored Cosmos endpoint is not allowed");
  }
  EXPECT_EQ(eth_host->request_count(), 0u);  // no token was asked for
  EXPECT_TRUE(stand_in().requests().empty());

  journal::TransactionRecord unreadable = record;
  // Replaces the whole request, so all members but "rest" are missing. The same content is then
  // read as an EVM request, and the error text follows the kind of the record.
  unreadable.request = Json{{"rest", node_url()}};
  EXPECT_EQ(outcome_of(query(unreadable)), "stored Cosmos request is invalid");
  unreadable.kind = journal::TransactionKind::Evm;
  EXPECT_EQ(outcome_of(query(unreadable)), "stored EVM request is invalid");

  // A stack host that refuses the connection.
  journal::TransactionRecord down = record;
  // This host passes the endpoint check, so the error comes from the connection itself. Only the
  // start of the text is compared, as the rest depends on the system.
  down.request["rest"] = std::string("https://") + kDownHost;
  auto failed = query(down);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().rfind("transaction query failed: ", 0), 0u) << failed.error();
}

TEST_F(ScriptedStatus, TheWholeRequestHasOneTimeOut) {
  // The body would give "unchanged" if it were waited for. An error therefore shows that the limit
  // of 300 ms ended the request before the reply at 2,000 ms.
  stand_in().script(NodeRoute::comet_tx, {ScriptedReply(500, comet_not_found(record.hash)).delayed(2'000)});
  auto answered =
      query_transaction_status(services, *state, via(true), StatusQueryLimits{std::chrono::milliseconds(300)});
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error().rfind("transaction query failed: ", 0), 0u) << answered.error();
}

// The node has a real outcome to report in every row, so it is the change of session alone that
// keeps it out of the journal.
TEST_F(ScriptedStatus, ASessionChangeDuringTheRequestRecordsNothing) {
  broadcast(record);  // the stand-in now shows it in a block
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"locked", [&] { state->lock_vault_session(); }},
      {"expired", [&] { clock->advance(app::kIdleTimeout + std::chrono::seconds(1)); }},
      {"switched or unlocked again", [&] { state->advance_session_epoch(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!state->session_open()) unlock();
    // The change happens while the query waits for the token service.
    eth_host->on("/session-token", [&](const testkit::RecordedRequest&) {
      c.change();
      return testkit::Reply::json(200, R"({"token":"late"})");
    });
    EXPECT_EQ(outcome_of(query(via(false))), "wallet session changed during reconciliation");
    // Locking and expiry close the session, so it is opened before saved() reads the journal.
    // After the epoch change it is still open and this does nothing.
    if (!state->session_open()) unlock();
    EXPECT_FALSE(saved().at(0).outcome.has_value());
  }

  // Locked before the query began: the chain is asked, and nothing is written.
  eth_host->on("/session-token", testkit::Reply::json(200, R"({"token":"t"})"));
  // The refusal differs from the rows above: here no session was open at the start, so there was
  // none that could change.
  state->lock_vault_session();
  EXPECT_EQ(outcome_of(query(via(false))), "vault is locked");
  unlock();
  EXPECT_FALSE(saved().at(0).outcome.has_value());
  // The same query with an open session records the outcome, which shows that the earlier refusals
  // did not come from the reply. It is the first transaction after the chain's starting height of
  // 100, hence 101.
  EXPECT_EQ(outcome_of(query(via(false))), "outcome 0 101");
}

class EvmStatusQuery : public StatusQuery {
 protected:
  void SetUp() override {
    StatusQuery::SetUp();
    ganache_url = use_ganache();
  }

  // Passes no override, so these calls take the built-in endpoint, as does the query for a record
  // without an "rpc".
  Result<Json> ganache_call(const char* method, Json params) {
    return eth_rpc::eth_rpc_call(services, method, params, std::nullopt, std::nullopt);
  }

  // The "pending" tag also counts transactions that are not in a block yet, so the nonce returned
  // is the next unused one.
  std::uint64_t next_nonce() {
    auto address = with_vault([](const UnlockedVault& v) { return account_eth_address(v).value(); });
    auto reply = ganache_call("eth_getTransactionCount", Json::array({address, "pending"}));
    EXPECT_TRUE(reply) << reply.error();
    auto text = eth_rpc::eth_rpc_result_string(*reply);
    EXPECT_TRUE(text);
    return static_cast<std::uint64_t>(*eth_rpc::parse_hex_quantity(*text));
  }

  // Sends the saved bytes, which are stored without "0x". The node works out the hash itself, so
  // the last check shows that the saved hash belongs to these bytes. An ASSERT here leaves just
  // this helper; the calling test continues.
  void send_raw(const journal::TransactionRecord& record) {
    auto reply = ganache_call("eth_sendRawTransaction", Json::array({"0x" + record.raw_hex}));
    ASSERT_TRUE(reply) << reply.error();
    auto hash = eth_rpc::eth_rpc_result_string(*reply);
    ASSERT_TRUE(hash) << hash.error() << " " << reply->dump();
    ASSERT_EQ(*hash, record.hash);
  }

  std::string ganache_url;
};

// Follows one transaction from unsent to recorded, first a successful one and then one that
// reverts. The outcome code is not taken from the chain as such: a successful receipt gives 0 and
// a reverted one gives 1.
TEST_F(EvmStatusQuery, PendingThenFinalSuccessAndRevertedOnGanache) {
  for (bool reverting : {false, true}) {
    SCOPED_TRACE(reverting ? "reverted" : "success");
    // The nonce is asked for in each round because the transaction sent in the round before has
    // used one up.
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
    // Reads the receipt separately to obtain the expected values. The result has two layers: the
    // outer says that the reply could be parsed, the inner that there is a receipt.
    auto receipt = eth_rpc::parse_eth_receipt(*receipt_reply, record.hash);
    ASSERT_TRUE(receipt && receipt->has_value());
    EXPECT_EQ(answered->outcome->height, (*receipt)->block_number);
    // The receipt's hash starts with "0x", and the outcome stores it without that prefix.
    EXPECT_EQ(answered->outcome->block_hash, (*receipt)->block_hash.substr(2));
    // No override: the token was asked for once and is cached.
    EXPECT_EQ(eth_host->request_count(), 1u);
  }
}

}  // namespace
}  // namespace velk::recovery::test

namespace velk::recovery::test {
namespace {

// A saved EVM transaction whose request names the test kit's node; the replies ganache does not
// give (a finalized block behind the transaction, a node without the tag) come from there.
class EvmScriptedStatus : public StatusQuery {
 protected:
  // The record names the scripted node as its own endpoint. The node shows the transaction in
  // block 1001 with a failing receipt, so it is mined from the start and the tests vary only
  // whether it is final, or what the node answers.
  void SetUp() override {
    StatusQuery::SetUp();
    record = journal_evm(0, std::string("https://") + kRpcHost);
    evm_node->set_block(1001, 'b');
    evm_node->set_receipts({FakeEvmNode::result(FakeEvmNode::receipt(record.hash, 1001, 'b', false))});
  }
  journal::TransactionRecord record;
};

// A receipt alone is not enough for an outcome. The block must be at or below the finalized block,
// or have 12 confirmations when the node does not know the "finalized" tag. Until then the record
// comes back unchanged.
TEST_F(EvmScriptedStatus, MinedButNotFinalStaysUnchangedUntilItIsFinal) {
  struct Case {
    const char* name;
    Json finalized;
    Json head;
    bool final;
  };
  const Json no_tag = FakeEvmNode::error(-32601, "Method not found");
  // The block itself counts as the first confirmation: head 0x3f3 is 1011, and 1011 - 1001 + 1 =
  // 11, one short; head 0x3f4 is 1012 and gives 12. In the first row the finalized block 1000 is
  // just below 1001.
  const std::vector<Case> cases = {
      {"finalized head behind", FakeEvmNode::result(FakeEvmNode::block(1000, 'f')), nullptr, false},
      {"11 confirmations without the tag", no_tag, FakeEvmNode::result("0x3f3"), false},
      {"12 confirmations without the tag", no_tag, FakeEvmNode::result("0x3f4"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    evm_node->set_finalized(c.finalized);
    // The first row has no head, because the node's finalized block already decides it.
    if (!c.head.is_null()) evm_node->set_head(c.head);
    auto answered = query(record);
    ASSERT_TRUE(answered) << answered.error();
    if (!c.final) {
      EXPECT_TRUE(journal::records_equal(*answered, record));
      continue;
    }
    ASSERT_TRUE(answered->outcome.has_value());
    EXPECT_EQ(answered->outcome->code, 1u);  // reverted
    // The height is stored as decimal text, although the node gives its numbers in hex.
    EXPECT_EQ(answered->outcome->height, "1001");
    EXPECT_EQ(answered->outcome->block_hash, std::string(64, 'b'));
    EXPECT_TRUE(journal::records_equal(saved().at(0), *answered));
  }
  // The override endpoint alone, without a token: chain id, receipt, then the finality calls.
  EXPECT_EQ(eth_host->request_count(), 0u);
  auto methods = evm_node->methods();
  // The first two calls are the same in all rows. How many follow depends on how finality is
  // decided, so their number is not fixed here.
  ASSERT_GE(methods.size(), 2u);
  EXPECT_EQ(methods[0], "eth_chainId");
  EXPECT_EQ(methods[1], "eth_getTransactionReceipt");
}

TEST_F(EvmScriptedStatus, ChainIdAndReceiptFailuresPassThrough) {
  evm_node->set_chain_id(137);
  auto mismatch = query(record);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error(), "ETH RPC chain-id mismatch: expected 1, got 137");
  // The query ends at the wrong chain id: the receipt is not even asked for.
  EXPECT_EQ(evm_node->methods(), std::vector<std::string>{"eth_chainId"});

  // Back to the expected chain, so that the query reaches the receipt, which now names another
  // transaction.
  evm_node->set_chain_id(1);
  evm_node->set_receipts({FakeEvmNode::result(FakeEvmNode::receipt("0x" + std::string(64, 'e'), 1001, 'b'))});
  auto other = query(record);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "eth transaction receipt hash does not match the requested transaction");
  EXPECT_TRUE(journal::records_equal(saved().at(0), record));
}

TEST_F(EvmScriptedStatus, TheStoredRpcIsReadTrimmedAndABlankOneIsNone) {
  // Keeps the transaction one block short of final, so the first query has no outcome to record.
  evm_node->set_finalized(FakeEvmNode::result(FakeEvmNode::block(1000, 'f')));
  // Padded with white space: still the override, so no token is asked for.
  journal::TransactionRecord padded = record;
  // A space, a tab and a newline around the address. If they were not removed, this would not be a
  // usable address.
  padded.request["rpc"] = std::string(" \t https://") + kRpcHost + "\n";
  auto answered = query(padded);
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(eth_host->request_count(), 0u);
  EXPECT_FALSE(evm_node->methods().empty());

  // Blank: the built-in endpoints with the token (the primary, then the backup; both answer 404
  // here), and the override host is not asked.
  const std::size_t asked = evm_node->methods().size();
  journal::TransactionRecord blank = record;
  blank.request["rpc"] = " \t ";
  auto failed = query(blank);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "eth rpc returned 404 Not Found");
  EXPECT_EQ(evm_node->methods().size(), asked);
  auto seen = eth_host->requests();
  // No request had reached this host before the blank query, so all three are its own: the token,
  // the primary with the token as its key, and the backup, which is not given the token.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path, "/session-token");
  EXPECT_EQ(seen[1].header("X-API-Key"), kToken);         // the primary
  EXPECT_FALSE(seen[2].header("X-API-Key").has_value());  // the backup
}

}  // namespace
}  // namespace velk::recovery::test
