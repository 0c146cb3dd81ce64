#pragma once
// Ganache (tests/eth/ganache.hpp) behind a forwarding proxy on 127.0.0.1 that lets a test look at
// a JSON-RPC method or answer it itself: a hook per method answers a reply of its own, or none to
// let the call through to the node.
//
//   GanacheProxy proxy;
//   env[eth::kBackupVariable] = proxy.url();
//   proxy.hook("eth_sendRawTransaction", [](const Json&) { return testkit::Reply::text(503, "held back"); });

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/json/json.hpp"
#include "app/net/http.hpp"
#include "tests/eth/ganache.hpp"
#include "tests/testkit/server.hpp"

namespace velk::test_ganache {

class GanacheProxy {
 public:
  using Hook = std::function<std::optional<testkit::Reply>(const Json& call)>;

  GanacheProxy() {
    const auto& node = eth::testing::ganache();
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

 private:
  std::string node_url_;
  std::shared_ptr<net::HttpClient> client_;
  std::unique_ptr<testkit::TestServer> server_;
  std::mutex mu_;
  std::map<std::string, Hook> hooks_;
};

}  // namespace velk::test_ganache
