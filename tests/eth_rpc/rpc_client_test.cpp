#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/eth_rpc/endpoint_policy.hpp"
#include "app/eth_rpc/rpc_client.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "tests/eth_rpc/eth_fixture.hpp"

namespace velk::eth_rpc {
namespace {

using testing::EthNetFixture;
using testkit::Reply;

constexpr const char* kGood = R"({"jsonrpc":"2.0","id":1,"result":"0x1"})";
constexpr const char* kToken = "tok-abc.123";

class EthRpcClient : public EthNetFixture {
 protected:
  EthRpcClient() {
    for (auto* server : {primary_.get(), backup_.get(), override_.get()}) server->on("/", Reply::json(200, kGood));
  }
  Result<Json> call(std::optional<std::string_view> token = std::nullopt,
                    std::optional<std::string_view> override_url = std::nullopt) {
    return eth_rpc_call(services_, "eth_chainId", Json::array(), token, override_url);
  }
  static std::optional<std::string> api_key(const testkit::TestServer& server, std::size_t i = 0) {
    return server.requests().at(i).header("X-API-Key");
  }
};

TEST_F(EthRpcClient, RequestIsOneCompactJsonPost) {
  auto reply = eth_rpc_call(services_, "eth_getBlockByNumber", Json::array({"finalized", false}), std::nullopt, std::nullopt);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, *parse_json(kGood));
  ASSERT_EQ(backup_->request_count(), 1u);
  const auto request = backup_->requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.body, R"({"id":1,"jsonrpc":"2.0","method":"eth_getBlockByNumber","params":["finalized",false]})");
}

// Which endpoints a call asks, in order, and which of them see the token.
TEST_F(EthRpcClient, EndpointLists) {
  // Without a token only the backup is asked: the primary is used only with a token.
  ASSERT_TRUE(call());
  EXPECT_EQ(primary_->request_count(), 0u);
  ASSERT_EQ(backup_->request_count(), 1u);
  EXPECT_FALSE(api_key(*backup_));

  // With a token the primary answers, with the token in its header.
  ASSERT_TRUE(call(kToken));
  ASSERT_EQ(primary_->request_count(), 1u);
  EXPECT_EQ(api_key(*primary_), kToken);
  EXPECT_EQ(backup_->request_count(), 1u);

  // The primary fails: the backup answers the call and never sees the token.
  primary_->on("/", Reply::text(500, "down"));
  auto failed_over = call(kToken);
  ASSERT_TRUE(failed_over) << failed_over.error();
  EXPECT_EQ(primary_->request_count(), 2u);
  ASSERT_EQ(backup_->request_count(), 2u);
  EXPECT_FALSE(api_key(*backup_, 1));

  // An override is the only endpoint, and never gets the token; white space around it is trimmed.
  for (const char* url : {"https://rpc.velk.test/", " \thttps://rpc.velk.test\n", "https://polygon-public.example"}) {
    ASSERT_TRUE(call(kToken, url)) << url;
  }
  EXPECT_EQ(override_->request_count(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(api_key(*override_, i));
  EXPECT_EQ(primary_->request_count(), 2u);
  EXPECT_EQ(backup_->request_count(), 2u);
}

// The two endpoints a rule asks on their own: only with a token, only when distinct; each asked
// alone, its failure its own (no failover to the other), the token only to the maker's.
TEST_F(EthRpcClient, TwoEndpointsAskedEachOnItsOwn) {
  EXPECT_EQ(eth_two_endpoints(services_, std::nullopt).error(),
            "the wallet has no access token for https://eth.velk.test/, so only https://eth-public.example/ could "
            "be asked");
  auto two = eth_two_endpoints(services_, kToken);
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ((*two)[0].name, "https://eth.velk.test/");
  EXPECT_EQ((*two)[1].name, "https://eth-public.example/");
  primary_->on("/", Reply::text(502, "down"));
  EXPECT_EQ(eth_rpc_call_at(services_, (*two)[0], "eth_chainId", Json::array(), kToken).error(),
            "eth rpc returned 502 Bad Gateway");
  EXPECT_EQ(backup_->request_count(), 0u);
  ASSERT_TRUE(eth_rpc_call_at(services_, (*two)[1], "eth_chainId", Json::array(), kToken));
  EXPECT_EQ(api_key(*primary_), kToken);
  EXPECT_FALSE(api_key(*backup_));

  // One endpoint asked alone reads its reply as every call does: a repeated key is no reply.
  backup_->on("/", Reply::json(200, R"({"jsonrpc":"2.0","id":1,"result":"0x1","result":"0x5"})"));
  EXPECT_EQ(eth_rpc_call_at(services_, (*two)[1], "eth_chainId", Json::array(), kToken).error(),
            "bad eth rpc response: duplicate field `result` at line 1 column 47");
}

// Two settings that reach one node are one endpoint, however their texts differ: the same scheme,
// host and port, every name and address of this machine being one host. Only another port, or
// another host, is another node.
TEST_F(EthRpcClient, TwoNamesOfOneNodeAreOneEndpoint) {
  // Nothing is sent: the endpoints are only named.
  const std::string port = "8545";
  const std::string other_port = "8546";
  const std::string here = "http://127.0.0.1:" + port + "/";
  const std::string same = "the wallet's two endpoints are the same, ";
  const std::string this_machine = ": both endpoints reach this machine's node";
  const std::string not_approved = "ETH endpoint URL is not approved for this role";
  const struct {
    const char* name;
    std::string primary, backup;
    std::string refusal;  // "" when they are two endpoints
  } cases[] = {
      {"one text twice", here, here, same + here + this_machine},
      {"127.0.0.1 and localhost", here, "http://localhost:" + port + "/",
       same + here + " and http://localhost:" + port + "/" + this_machine},
      {"localhost and 127.0.0.1", "http://localhost:" + port + "/rpc", here,
       same + "http://localhost:" + port + "/rpc and " + here + this_machine},
      {"another path", here, here + "rpc", same + here + " and " + here + "rpc" + this_machine},
      {"a doubled slash", here, here + "/", same + here + " and " + here + "/" + this_machine},
      {"a query", here, here + "?node=2", same + here + " and " + here + "?node=2" + this_machine},
      {"127.1 is 127.0.0.1", here, "http://127.1:" + port + "/", same + here + this_machine},
      {"[::1] is never an endpoint", here, "http://[::1]:" + port + "/", not_approved},
      {"127.0.0.2 is never an endpoint", here, "http://127.0.0.2:" + port + "/", not_approved},
      {"another port", here, "http://localhost:" + other_port + "/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env_[kPrimaryVariable] = c.primary;
    env_[kBackupVariable] = c.backup;
    for (auto token : {std::optional<std::string_view>(), std::optional<std::string_view>(kToken)}) {
      auto two = eth_two_endpoints(services_, token);
      if (c.refusal.empty()) {
        ASSERT_TRUE(two) << two.error();
      } else {
        EXPECT_EQ(two.error(), c.refusal);
      }
    }
  }
}

// A primary that needs no token (not the maker's endpoint) counts without one, and never gets
// one; the maker's endpoint is asked only with its token.
TEST_F(EthRpcClient, PrimaryThatNeedsNoTokenCountsWithoutOne) {
  auto local = testkit::TestServer::http();
  local->on("/", Reply::json(200, kGood));
  env_[kPrimaryVariable] = local->url("/");
  for (auto token : {std::optional<std::string_view>(), std::optional<std::string_view>(kToken)}) {
    auto two = eth_two_endpoints(services_, token);
    ASSERT_TRUE(two) << two.error();
    EXPECT_EQ((*two)[0].name, local->url("/"));
    EXPECT_EQ((*two)[1].name, "https://eth-public.example/");
    ASSERT_TRUE(eth_rpc_call_at(services_, (*two)[0], "eth_chainId", Json::array(), token));
    ASSERT_TRUE(eth_rpc_call_at(services_, (*two)[1], "eth_chainId", Json::array(), token));
  }
  ASSERT_EQ(local->request_count(), 2u);
  for (const auto& request : local->requests()) EXPECT_FALSE(request.header("X-API-Key"));
  for (const auto& request : backup_->requests()) EXPECT_FALSE(request.header("X-API-Key"));
  EXPECT_EQ(primary_->request_count(), 0u);

  env_.erase(kPrimaryVariable);
  EXPECT_EQ(eth_two_endpoints(services_, std::nullopt).error(),
            "the wallet has no access token for https://eth.velk.test/, so only https://eth-public.example/ could "
            "be asked");
}

// A loopback primary is tried first with a token, but without the header.
TEST_F(EthRpcClient, LoopbackPrimaryGetsNoToken) {
  auto local = testkit::TestServer::http();
  local->on("/rpc", Reply::json(200, kGood));
  env_[kPrimaryVariable] = local->url("/rpc");
  ASSERT_TRUE(call(kToken));
  ASSERT_EQ(local->request_count(), 1u);
  EXPECT_FALSE(local->requests()[0].header("X-API-Key"));
  EXPECT_EQ(backup_->request_count(), 0u);
}

TEST_F(EthRpcClient, FailingOverrideEndsTheCall) {
  override_->on("/", Reply::text(500, "down"));
  auto reply = call(kToken, "https://rpc.velk.test/");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "eth rpc returned 500 Internal Server Error");
  EXPECT_EQ(primary_->request_count(), 0u);
  EXPECT_EQ(backup_->request_count(), 0u);
}

// Refusals happen before any request: a refused override under its own text, a refused variable
// under the policy's, on every call whatever else is given.
TEST_F(EthRpcClient, RefusedEndpointsSendNothing) {
  const std::string refused = "refusing to reach a non-allowlisted ETH/EVM RPC host";
  EXPECT_EQ(call(std::nullopt, "https://eth-public.example/").error(), refused);
  EXPECT_EQ(call(std::nullopt, backup_->url("/")).error(), refused);
  EXPECT_EQ(call(std::nullopt, "http://127.0.0.1:8545/").error(), refused);
  EXPECT_EQ(call(std::nullopt, "https://rpc.velk.test/#").error(), refused);

  env_[kBackupVariable] = "http://example.com:8545/";
  for (auto token : {std::optional<std::string_view>(), std::optional<std::string_view>(kToken)}) {
    EXPECT_EQ(call(token).error(), "ETH endpoint URL is not approved for this role");
    EXPECT_EQ(call(token, "https://rpc.velk.test/").error(), "ETH endpoint URL is not approved for this role");
  }
  env_.clear();
  env_[kPrimaryVariable] = "https://eth.velk.test/rpc ";
  EXPECT_EQ(call().error(), "malformed ETH endpoint URL");

  EXPECT_EQ(primary_->request_count() + backup_->request_count() + override_->request_count(), 0u);
}

// How each reply of the first endpoint is taken: a reason to try the next one (with the text that
// stands for it when every endpoint gives it), or the call's answer.
TEST_F(EthRpcClient, FailoverByReply) {
  const std::string over_cap(kEthReplyCap + 1, ' ');
  Reply chunked = Reply::json(200, over_cap);
  chunked.framing = Reply::Framing::Chunked;
  chunked.chunk_size = 65536;
  Reply closed;
  closed.close_without_reply = true;
  struct Case {
    const char* name;
    Reply reply;
    const char* text;  // the remembered text; "" when the reply is the call's answer
  };
  const Case cases[] = {
      {"500", Reply::text(500, "down"), "eth rpc returned 500 Internal Server Error"},
      {"503", Reply::text(503, ""), "eth rpc returned 503 Service Unavailable"},
      {"599", Reply::text(599, ""), "eth rpc returned 599 <unknown status code>"},
      {"301", Reply::redirect(301, "https://rpc.velk.test/"), "eth rpc returned 301 Moved Permanently"},
      {"not JSON", Reply::text(200, "<html>busy</html>"), "bad eth rpc response: expected value at line 1 column 1"},
      {"empty", Reply::text(200, ""), "bad eth rpc response: EOF while parsing a value at line 1 column 0"},
      {"a repeated key", Reply::json(200, R"({"jsonrpc":"2.0","id":1,"result":"0x1","result":"0x5"})"),
       "bad eth rpc response: duplicate field `result` at line 1 column 47"},
      {"a repeated key inside the result",
       Reply::json(200, R"({"jsonrpc":"2.0","id":1,"result":{"status":"0x0", "status" :"0x1"}})"),
       "bad eth rpc response: duplicate field `status` at line 1 column 59"},
      {"over the cap", Reply::json(200, over_cap), "bad eth rpc response: reply exceeds 4194304 bytes"},
      {"over the cap, chunked", chunked, "bad eth rpc response: reply exceeds 4194304 bytes"},
      {"JSON-RPC error", Reply::json(200, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"x"}})"), ""},
      {"id \"1\"", Reply::json(200, R"({"jsonrpc":"2.0","id":"1","result":"0x1"})"), ""},
      {"result and error", Reply::json(200, R"({"jsonrpc":"2.0","id":1,"result":"0x1","error":null})"), ""},
      {"a 2xx other than 200", Reply::json(203, kGood), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool fails = std::string(c.text) != "";
    const std::size_t before = backup_->request_count();
    primary_->on("/", c.reply);
    backup_->on("/", Reply::json(200, kGood));
    auto reply = call(kToken);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(backup_->request_count(), before + (fails ? 1u : 0u));
    if (fails) {
      EXPECT_EQ(*reply, *parse_json(kGood));
      // Every endpoint fails alike: the call fails with the last one's text.
      backup_->on("/", c.reply);
      auto failed = call(kToken);
      ASSERT_FALSE(failed);
      EXPECT_EQ(failed.error(), c.text);
    } else {
      EXPECT_EQ(canonical_json_text(*reply), canonical_json_text(*parse_json(c.reply.body)));
    }
  }
  EXPECT_EQ(override_->request_count(), 0u) << "a redirect is never followed";
}

// A reply of exactly the cap is read; an unreachable endpoint is a request failure.
TEST_F(EthRpcClient, CapBoundaryAndTransportFailure) {
  std::string at_cap = R"({"jsonrpc":"2.0","id":1,"result":")";
  at_cap += std::string(kEthReplyCap - at_cap.size() - 2, 'a') + "\"}";
  ASSERT_EQ(at_cap.size(), kEthReplyCap);
  backup_->on("/", Reply::json(200, at_cap));
  auto big = call();
  ASSERT_TRUE(big) << big.error();
  EXPECT_EQ(eth_rpc_result_string(*big)->size(), kEthReplyCap - 36);

  auto gone = testkit::TestServer::http();
  env_[kPrimaryVariable] = gone->url("/");
  env_[kBackupVariable] = gone->url("/");
  gone->stop();
  auto failed = call(kToken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().rfind("eth rpc request failed: ", 0), 0u) << failed.error();
}

// The settings of the fixture, changed by `change` (a transport pin, the time-out).
void change_settings(app::Services& services, const std::function<void(settings::Settings&)>& change) {
  settings::Settings s = *services.settings;
  change(s);
  services.settings = std::make_shared<const settings::Settings>(std::move(s));
}

// The shipped connection pool on the Ethereum path, with an endpoint reached without any host pin
// (a pinned request never leaves its connection behind): a call whose reply was read whole leaves
// its connection for the next one; a reply dropped unread (a refused status) closes it.
TEST_F(EthRpcClient, ConnectionKeptOnlyAfterAWholeReply) {
  change_settings(services_, [](settings::Settings& s) { s.transport.connect_to.clear(); });
  auto node = testkit::TestServer::http();
  env_[kBackupVariable] = node->url("/");
  node->on("/", Reply::json(200, kGood));
  ASSERT_TRUE(call());
  ASSERT_TRUE(call());
  EXPECT_EQ(node->connection_count(), 1u);

  node->on("/", Reply::text(500, std::string(100000, 'x')));
  auto refused = call();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "eth rpc returned 500 Internal Server Error");
  node->on("/", Reply::json(200, kGood));
  ASSERT_TRUE(call());
  ASSERT_TRUE(call());
  EXPECT_EQ(node->request_count(), 5u);
  EXPECT_EQ(node->connection_count(), 2u);
}

// The time-out comes from the settings (12 s as shipped): a node that never answers, or sends
// its headers and then stalls, fails the request after it, and the next endpoint is asked.
TEST_F(EthRpcClient, SilentOrStallingNodeTimesOut) {
  using namespace std::chrono_literals;
  change_settings(services_, [](settings::Settings& s) { s.eth_rpc_timeout = 400ms; });
  Reply silent = Reply::json(200, kGood);
  silent.delay = 30s;
  Reply stalling = Reply::json(200, kGood);
  stalling.body_delay = 30s;
  for (const Reply& slow : {silent, stalling}) {
    SCOPED_TRACE(slow.delay > 0ms ? "silent" : "stalling");
    primary_->on("/", slow);
    backup_->on("/", Reply::json(200, kGood));
    auto started = std::chrono::steady_clock::now();
    auto answered = call(kToken);
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ(*answered, *parse_json(kGood));

    backup_->on("/", slow);
    auto failed = call(kToken);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("eth rpc request failed: ", 0), 0u) << failed.error();
    EXPECT_NE(failed.error().find("timed out"), std::string::npos) << failed.error();
    EXPECT_GE(elapsed, 3 * 400ms);
    EXPECT_LT(elapsed, 8s);
  }
}

// A certificate the client does not trust, or one for another name, fails the handshake: nothing
// is sent there, the next endpoint answers, and as the only endpoint it is a request failure.
TEST_F(EthRpcClient, TlsFailureIsARequestFailure) {
  const testkit::TestCa stranger("Stranger CA");
  auto untrusted = testkit::TestServer::https_with(stranger.issue({testing::kRpcHost, testing::kOverrideHost}));
  auto misnamed = testkit::TestServer::https(testkit::TestCa::shared(), {"other.example"});
  const auto base = services_.settings;
  for (testkit::TestServer* bad : {untrusted.get(), misnamed.get()}) {
    SCOPED_TRACE(bad == untrusted.get() ? "untrusted" : "misnamed");
    services_.settings = base;
    change_settings(services_, [&](settings::Settings& s) {
      s.transport.connect_to = {bad->connect_to_entry(testing::kRpcHost),
                                backup_->connect_to_entry(testing::kPublicEthHost),
                                bad->connect_to_entry(testing::kOverrideHost)};
    });
    const std::size_t before = backup_->request_count();
    auto answered = call(kToken);
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ(backup_->request_count(), before + 1);

    auto failed = call(std::nullopt, std::string("https://") + testing::kOverrideHost);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("eth rpc request failed: ", 0), 0u) << failed.error();
    EXPECT_EQ(failed.error().find("timed out"), std::string::npos) << failed.error();
    EXPECT_EQ(bad->request_count(), 0u);
  }
}

}  // namespace
}  // namespace velk::eth_rpc
