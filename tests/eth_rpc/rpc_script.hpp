#pragma once
// A scripted Ethereum JSON-RPC node on a test kit server: each method answers from a table (a
// result, an error object, or a reply of the caller's making); a method without an entry answers
// the JSON-RPC error "method not found". Every request is kept, in order, with its parsed body.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "tests/testkit/server.hpp"

namespace velk::eth_rpc::testing {

class RpcScript {
 public:
  using MethodHandler = std::function<testkit::Reply(const Json& request)>;

  static std::string envelope_text(const char* member, const Json& value) {
    Json reply = Json::object();
    reply["jsonrpc"] = "2.0";
    reply["id"] = 1;
    reply[member] = value;
    return canonical_json_text(reply);
  }
  static testkit::Reply result_reply(const Json& value) { return testkit::Reply::json(200, envelope_text("result", value)); }
  static testkit::Reply error_reply(const std::string& message) {
    Json error = Json::object();
    error["code"] = -32000;
    error["message"] = message;
    return testkit::Reply::json(200, envelope_text("error", error));
  }

  void result(const std::string& method, Json value) {
    on(method, [value](const Json&) { return result_reply(value); });
  }
  void error(const std::string& method, const std::string& message) {
    on(method, [message](const Json&) { return error_reply(message); });
  }
  void on(const std::string& method, MethodHandler handler) {
    std::lock_guard guard(state_->mu);
    state_->methods[method] = std::move(handler);
  }

  // For server.on("/", script.handler()).
  testkit::Handler handler() const {
    std::shared_ptr<State> state = state_;
    return [state](const testkit::RecordedRequest& request) -> testkit::Reply {
      auto body = parse_json(request.body);
      if (!body || !body->is_object() || !body->contains("method")) return testkit::Reply::text(400, "not JSON-RPC");
      MethodHandler handler;
      {
        std::lock_guard guard(state->mu);
        state->calls.push_back(*body);
        auto it = state->methods.find((*body)["method"].get<std::string>());
        if (it != state->methods.end()) handler = it->second;
      }
      if (!handler) return error_reply("method not found");
      return handler(*body);
    };
  }

  std::vector<Json> calls() const {
    std::lock_guard guard(state_->mu);
    return state_->calls;
  }
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const Json& call : calls()) out.push_back(call["method"].get<std::string>());
    return out;
  }
  // The params of the calls of one method, in order.
  std::vector<Json> params_of(const std::string& method) const {
    std::vector<Json> out;
    for (const Json& call : calls())
      if (call["method"] == method) out.push_back(call["params"]);
    return out;
  }

 private:
  struct State {
    std::mutex mu;
    std::map<std::string, MethodHandler> methods;
    std::vector<Json> calls;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace velk::eth_rpc::testing
