#pragma once
// Ganache (tests/eth_rpc/ganache.hpp) behind a forwarding proxy on 127.0.0.1 that lets a test look at
// a JSON-RPC method or answer it itself: a hook per method answers a reply of its own, or none to
// let the call through to the node. Calls straight to the node, outside the wallet, fund accounts
// and read the chain.
//
//   GanacheProxy proxy;
//   env[eth_rpc::kBackupVariable] = proxy.url();
//   proxy.hook("eth_sendRawTransaction", [](const Json&) { return testkit::Reply::text(503, "held back"); });

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/eth_rpc/chain_reads.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "base/common/decimal.hpp"
#include "base/json/json.hpp"
#include "app/net/http.hpp"
#include "tests/eth_rpc/ganache.hpp"
#include "tests/testkit/server.hpp"

namespace velk::test_ganache {

// Ganache's own funded account 0, whose key it holds.
inline constexpr const char* kNodeAccount = "0x58a57ed9d8d624cbd12e2c467d34787555bb1b25";

class GanacheProxy {
 public:
  using Hook = std::function<std::optional<testkit::Reply>(const Json& call)>;

  // In front of the node of `chain_id` (tests/eth_rpc/ganache.hpp).
  explicit GanacheProxy(std::uint64_t chain_id = 1) {
    const auto& node = eth_rpc::testing::ganache(chain_id);
    EXPECT_TRUE(node.error.empty()) << node.error;
    node_url_ = node.url;
    net::TransportOverrides direct;
    direct.no_proxy = true;
    client_ = std::make_shared<net::HttpClient>(*net::build_http_client(std::chrono::seconds(10), direct));
    server_ = testkit::TestServer::http();
    server_->on("/", [this](const testkit::RecordedRequest& request) -> testkit::Reply {
      auto body = parse_json(request.body);
      Hook hook;
      if (body && body->is_object() && body->contains("method")) {
        std::lock_guard guard(mu_);
        auto it = hooks_.find((*body)["method"].get<std::string>());
        if (it != hooks_.end()) hook = it->second;
      }
      if (hook) {
        if (auto answered = hook(*body)) return std::move(*answered);
      }
      return forward(request.body);
    });
  }

  // The proxy's endpoint.
  std::string url() const { return server_->url("/"); }
  // The node's own endpoint and a client that reaches it directly.
  const std::string& node_url() const { return node_url_; }
  net::HttpClient& client() const { return *client_; }

  // Sets (or, with an empty hook, removes) the hook of `method`.
  void hook(const std::string& method, Hook h) {
    std::lock_guard guard(mu_);
    if (h)
      hooks_[method] = std::move(h);
    else
      hooks_.erase(method);
  }

  // The node's reply to `body`, as the proxy passes it on.
  testkit::Reply forward(const std::string& body) const {
    auto response = client_->send(net::HttpRequest::post_json(node_url_, body));
    if (!response) return testkit::Reply::text(502, "node unreachable");
    auto text = response->read_body(1 << 22);
    return testkit::Reply::json(response->status(), text ? *text : std::string());
  }

  // A call straight to the node, outside the wallet; its result.
  Json node_rpc(const std::string& method, Json params) const {
    Json request = {{"id", 1}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
    auto response = client_->send(net::HttpRequest::post_json(node_url_, canonical_json_text(request)));
    EXPECT_TRUE(response);
    if (!response) return nullptr;
    auto text = response->read_body(1 << 22);
    EXPECT_TRUE(text);
    if (!text) return nullptr;
    auto reply = parse_json(*text);
    EXPECT_TRUE(reply && reply->contains("result")) << *text;
    return reply && reply->contains("result") ? (*reply)["result"] : Json(nullptr);
  }
  // Sends from the node's own account and answers the receipt (the node mines at once).
  Json node_send(Json tx) const {
    tx["from"] = kNodeAccount;
    const Json hash = node_rpc("eth_sendTransaction", Json::array({tx}));
    return node_rpc("eth_getTransactionReceipt", Json::array({hash}));
  }
  void fund(const std::string& address, U128 wei) const {
    node_send(Json{{"to", address}, {"value", eth_rpc::eth_quantity_text(wei)}});
  }
  U128 balance_of(const std::string& address) const {
    const Json balance = node_rpc("eth_getBalance", Json::array({address, "latest"}));
    EXPECT_TRUE(balance.is_string()) << balance.dump();
    if (!balance.is_string()) return U128{0};
    auto value = eth_rpc::parse_hex_quantity(balance.get<std::string>());
    EXPECT_TRUE(value.ok()) << balance.dump();
    return value.ok() ? *value : U128{0};
  }

 private:
  std::string node_url_;
  std::shared_ptr<net::HttpClient> client_;
  std::unique_ptr<testkit::TestServer> server_;
  std::mutex mu_;
  std::map<std::string, Hook> hooks_;
};

}  // namespace velk::test_ganache
