#pragma once
// The test node (ganache.hpp) behind a forwarding proxy on 127.0.0.1 that lets a test look at,
// or answer itself, any JSON-RPC method the wallet sends; and calls straight to the node,
// outside the wallet, to fund accounts and read the chain.
//
//   class OnNode : public SomeFixture, protected eth::testing::GanacheProxy { ... };
//   ASSERT_TRUE(node_error().empty());
//   env_[eth::kBackupVariable] = proxy_url();
//   hook("eth_sendRawTransaction", [](const Json& call) { ...; return std::nullopt; });  // forwarded

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/eth/chain_reads.hpp"
#include "app/eth/rpc_readers.hpp"
#include "app/net/http.hpp"
#include "base/common/decimal.hpp"
#include "base/json/json.hpp"
#include "tests/eth/ganache.hpp"
#include "tests/testkit/server.hpp"

namespace velk::eth::testing {

// Ganache's own funded account 0, whose key it holds.
inline constexpr const char* kNodeAccount = "0x58a57ed9d8d624cbd12e2c467d34787555bb1b25";

class GanacheProxy {
 protected:
  // An answer of the test's own for a call, or nullopt to forward it.
  using Hook = std::function<std::optional<testkit::Reply>(const Json& call)>;

  GanacheProxy() {
    const auto& node = ganache();
    error_ = node.error;
    if (!error_.empty()) return;
    node_url = node.url;
    net::TransportOverrides direct;
    direct.no_proxy = true;
    client = std::make_shared<net::HttpClient>(*net::build_http_client(std::chrono::seconds(10), direct));
    proxy = testkit::TestServer::http();
    proxy->on("/", [this](const testkit::RecordedRequest& request) -> testkit::Reply {
      auto body = parse_json(request.body);
      Hook hook;
      if (body && body->is_object() && body->contains("method")) {
        std::lock_guard guard(mu);
        auto it = hooks.find((*body)["method"].get<std::string>());
        if (it != hooks.end()) hook = it->second;
      }
      if (hook) {
        if (auto answered = hook(*body)) return std::move(*answered);
      }
      auto response = client->send(net::HttpRequest::post_json(node_url, request.body));
      if (!response) return testkit::Reply::text(502, "node unreachable");
      auto text = response->read_body(1 << 22);
      return testkit::Reply::json(response->status(), text ? *text : std::string());
    });
  }

  // Why the node could not be started; empty when it runs.
  const std::string& node_error() const { return error_; }
  std::string proxy_url() const { return proxy->url("/"); }

  // Sets (or, with nullptr, removes) the hook of one method.
  void hook(const std::string& method, Hook h) {
    std::lock_guard guard(mu);
    if (h)
      hooks[method] = std::move(h);
    else
      hooks.erase(method);
  }

  // A call straight to the node, outside the wallet; its result.
  Json node_rpc(const std::string& method, Json params) {
    Json request = {{"id", 1}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
    auto response = client->send(net::HttpRequest::post_json(node_url, canonical_json_text(request)));
    EXPECT_TRUE(response);
    if (!response) return nullptr;
    auto text = response->read_body(1 << 22);
    auto reply = parse_json(*text);
    EXPECT_TRUE(reply && reply->contains("result")) << *text;
    return reply && reply->contains("result") ? (*reply)["result"] : Json(nullptr);
  }
  // Sends from the node's own account and waits for the receipt (the node mines at once).
  Json node_send(Json tx) {
    tx["from"] = kNodeAccount;
    const Json hash = node_rpc("eth_sendTransaction", Json::array({tx}));
    return node_rpc("eth_getTransactionReceipt", Json::array({hash}));
  }
  void fund(const std::string& address, U128 wei) {
    node_send(Json{{"to", address}, {"value", eth::eth_quantity_text(wei)}});
  }
  U128 balance_of(const std::string& address) {
    return *eth::parse_hex_quantity(node_rpc("eth_getBalance", Json::array({address, "latest"})).get<std::string>());
  }

  std::string node_url;
  std::shared_ptr<net::HttpClient> client;
  std::unique_ptr<testkit::TestServer> proxy;

 private:
  std::string error_;
  std::mutex mu;
  std::map<std::string, Hook> hooks;
};

}  // namespace velk::eth::testing
