// The native re-quote against the Cosmos node stand-in acting as Osmosis: "/status" with the head
// the test sets, and "/abci_query" decoded and answered with osmojs.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/chain_proofs/receipt_fetch.hpp"
#include "app/operations/join_quote_check.hpp"
#include "tests/testkit/cosmos_node.hpp"

namespace velk::operations {
namespace {

// The node is started for this name, and the client's resolve entry and the request URLs use it
// too, so it must be the same in all three.
constexpr const char* kHost = "osmosis.velk.test";
constexpr std::uint64_t kHeadMs = 1'714'564'800'123;
constexpr const char* kPoolDenom = "ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2";

// One node serves the whole suite, while each test gets its own client and a reset node.
class JoinQuoteSource : public ::testing::Test {
 protected:
  // The raw static pointer takes over ownership from start() and is given back in
  // TearDownTestSuite, so the node ends with the suite and not at program exit.
  static void SetUpTestSuite() { node_ = testkit::CosmosNode::start(testkit::TestCa::shared(), {kHost}).release(); }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }

  void SetUp() override {
    // The reset comes first, because tests change the status, the pools and the scripted replies,
    // and one of them counts the recorded queries. The values set after it are the starting point
    // all tests here rely on.
    node_->reset("osmosis-1", "osmo");
    // Appending six digits to the milliseconds gives nanoseconds: a head at 12:00:00.123456789.
    node_->set({{"status", {{"height", "5000"}, {"block_time_ns", std::to_string(kHeadMs) + "456789"}}}});
    // 10,001 shares is the highest quote the signed join still accepts: less 10 % and rounded
    // down, it gives exactly the minimum of 9,000.
    node_->pools(Json::array({Json{{"pool_id", "300"}, {"share_out_amount", "10001"}}}));
    client_ = std::make_unique<net::HttpClient>(
        net::build_http_client(std::chrono::seconds(12), testkit::loopback_transport(testkit::TestCa::shared(),
                                                                                     {node_->resolve_entry(kHost)}))
            .value());
  }

  std::string url(std::string_view path) const { return node_->url(path, kHost); }

  // CometBFT's URL form wants a string parameter inside JSON quotes and bytes as hex after "0x".
  // The quotes and slashes are escaped by append_query_pair, so they are written plainly here.
  std::string abci_url(const Json& join) const {
    auto url = chain_proofs::endpoint_url(node_->url("", kHost), "/abci_query");
    net::append_query_pair(*url, "path", "\"/osmosis.gamm.v1beta1.Query/CalcJoinPoolShares\"");
    net::append_query_pair(*url, "data", "0x" + to_hex(encode_join_quote_query(join).value()));
    return net::serialize_url(*url);
  }

  // The signing quote is from height 4990, ten blocks below the node's head, so the new quote has
  // not moved backwards.
  static Json join() {
    return Json{{"poolId", "300"},
                {"tokenInDenom", kPoolDenom},
                {"tokenInAmount", "5000"},
                {"minShareOutAmount", "9000"},
                {"signingQuote", {{"responseHeight", "4990"}, {"slippageBps", 1000}}}};
  }

  static testkit::CosmosNode* node_;
  std::unique_ptr<net::HttpClient> client_;
};

testkit::CosmosNode* JoinQuoteSource::node_ = nullptr;

TEST_F(JoinQuoteSource, StatusThenQuoteOfTheSignedJoin) {
  auto status = send_osmosis_quote_request(*client_, url("/status"));
  ASSERT_TRUE(status.ok()) << status.error();
  // One second after the head, well inside the 30 seconds allowed.
  auto head = check_quote_source_head(*status, kHeadMs + 1000);
  ASSERT_TRUE(head.ok()) << head.error();
  EXPECT_EQ(*head, U128{5000});

  auto reply = send_osmosis_quote_request(*client_, abci_url(join()));
  ASSERT_TRUE(reply.ok()) << reply.error();
  // The height from the status is the floor for the quote, so an answer from an earlier block
  // would be refused. This is why the status is asked for first.
  auto checked = verify_join_quote_reply(*reply, join(), *head);
  EXPECT_TRUE(checked.ok()) << checked.error() << "\n" << reply->dump();

  const Json queries = node_->queries();
  // The status request is not counted as a query. What the node decoded shows that the pool,
  // denomination and amount arrived as signed.
  ASSERT_EQ(queries.size(), 1U);
  EXPECT_EQ(queries[0]["request"]["pool_id"], "300");
  EXPECT_EQ(queries[0]["request"]["tokens_in"], Json::array({Json{{"denom", kPoolDenom}, {"amount", "5000"}}}));
  // A cached status or quote could pass for a new one, so the requests have to ask for a fresh
  // answer.
  for (const auto& request : node_->requests()) EXPECT_EQ(request.header("Cache-Control"), "no-cache");
}

TEST_F(JoinQuoteSource, HeadTimeIsWrittenAsCometWritesIt) {
  auto status = send_osmosis_quote_request(*client_, url("/status"));
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ((*status)["result"]["sync_info"]["latest_block_time"], "2024-05-01T12:00:00.123456789Z");
  // Only the time is replaced; the height of 5000 stays, as the check below shows. The fraction
  // .120000000 is written as .12, without its trailing zeros.
  node_->set({{"status", {{"block_time_ns", "1714564800120000000"}}}});
  status = send_osmosis_quote_request(*client_, url("/status"));
  EXPECT_EQ((*status)["result"]["sync_info"]["latest_block_time"], "2024-05-01T12:00:00.12Z");
  // The short fraction must be read as 120 ms. Read as 12 ms, the head would seem 30,108 ms old
  // and be refused here, where it is exactly at the limit. One millisecond more, in the next
  // check, is too old.
  EXPECT_EQ(check_quote_source_head(*status, 1'714'564'800'120 + 30'000).value(), U128{5000});
  EXPECT_EQ(check_quote_source_head(*status, 1'714'564'800'120 + 30'001).error(),
            "Osmosis quote source is stale or future-dated");
}

TEST_F(JoinQuoteSource, RefusedSourcesAndAnswers) {
  node_->set({{"status", {{"catching_up", "false"}}}});
  auto status = send_osmosis_quote_request(*client_, url("/status"));
  // The request succeeds although the node is not ready: sending and judging are separate steps,
  // and a caller that skips the check would miss this.
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(check_quote_source_head(*status, kHeadMs).error(), "Osmosis quote source is not ready");

  Json unknown_pool = join();
  // The node was given pool 300 only. The request for pool 7 still comes back as a readable reply,
  // and the failure shows when its response is verified.
  unknown_pool["poolId"] = "7";
  auto reply = send_osmosis_quote_request(*client_, abci_url(unknown_pool));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(verify_join_quote_reply(*reply, unknown_pool, 1).error(), "Osmosis quote query failed");

  // One share more than the starting value: less 10 % it rounds down to 9,001, above the signed
  // minimum of 9,000.
  node_->pools(Json::array({Json{{"pool_id", "300"}, {"share_out_amount", "10002"}}}));
  reply = send_osmosis_quote_request(*client_, abci_url(join()));
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(verify_join_quote_reply(*reply, join(), 1).error(),
            "share price changed or the reviewed floor is below native slippage protection; review a fresh quote");

  // The body is read before the status is judged: a page that is no JSON fails in the reader.
  node_->script(testkit::NodeRoute::abci_query, {testkit::ScriptedReply(502, R"({"error":"upstream"})"),
                                                 testkit::ScriptedReply(502, "<html>Bad Gateway</html>")});
  // The scripted replies are used up in order. The first is valid JSON, so its status of 502
  // decides; the second fails earlier, as the page cannot be parsed.
  EXPECT_EQ(send_osmosis_quote_request(*client_, abci_url(join())).error(), "native Osmosis quote request failed");
  EXPECT_EQ(send_osmosis_quote_request(*client_, abci_url(join())).error(), "Osmosis RPC response was not valid JSON");
  // An array is valid JSON and the status is 200, yet the reply is refused, because an object is
  // needed.
  node_->script(testkit::NodeRoute::comet_status, {testkit::ScriptedReply(200, "[]")});
  EXPECT_FALSE(send_osmosis_quote_request(*client_, url("/status")).ok());
}

TEST_F(JoinQuoteSource, TransportFailureNamesTheClientsError) {
  // A client of its own with a limit of 200 ms, as the fixture's client waits up to 12 seconds and
  // would sit out the delayed reply.
  auto slow = net::build_http_client(std::chrono::milliseconds(200),
                                     testkit::loopback_transport(testkit::TestCa::shared(), {node_->resolve_entry(kHost)}));
  ASSERT_TRUE(slow.ok());
  node_->script(testkit::NodeRoute::comet_status, {testkit::ScriptedReply(200, "{}").delayed(2000)});
  auto status = send_osmosis_quote_request(*slow, url("/status"));
  ASSERT_FALSE(status.ok());
  // Only the beginning is compared, since the rest is the HTTP client's own text. The prefix tells
  // a failed transport from an answer that was received and refused.
  EXPECT_EQ(status.error().rfind("native quote unavailable: ", 0), 0U) << status.error();
}

}  // namespace
}  // namespace velk::operations
