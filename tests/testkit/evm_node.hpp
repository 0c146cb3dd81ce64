#pragma once
// An Ethereum JSON-RPC node of the test kit, for the answers ganache does not give: a finalized
// block behind the transaction, a node that lacks the "finalized" tag, a receipt that moves
// between two reads or is held until the test releases it, a transaction lookup of the test's
// choosing, a broadcast answered with another hash. Serves POST "/" of a test server; every reply
// has "jsonrpc" "2.0" and "id" 1.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "tests/testkit/server.hpp"

namespace velk::testkit {

class FakeEvmNode {
 public:
  explicit FakeEvmNode(testkit::TestServer& server) {
    server.on("/", [this](const testkit::RecordedRequest& request) { return answer(request); });
  }

  static Json result(Json value) { return Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", std::move(value)}}; }
  static Json error(int code, std::string message) {
    return Json{{"jsonrpc", "2.0"}, {"id", 1}, {"error", {{"code", code}, {"message", std::move(message)}}}};
  }
  static std::string quantity(std::uint64_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(n));
    return buf;
  }
  static std::string block_hash(char digit) { return "0x" + std::string(64, digit); }
  static Json receipt(const std::string& tx_hash, std::uint64_t block, char hash_digit, bool success = true) {
    return Json{{"transactionHash", tx_hash},
                {"blockHash", block_hash(hash_digit)},
                {"blockNumber", quantity(block)},
                {"status", success ? "0x1" : "0x0"}};
  }
  static Json block(std::uint64_t number, char hash_digit) {
    return Json{{"number", quantity(number)}, {"hash", block_hash(hash_digit)}};
  }

  // The chain: chain id, the receipts answered in turn (the last one stays), the blocks by
  // number, the answer to the "finalized" tag (a whole reply), the latest head.
  void set_chain_id(std::uint64_t id) {
    with([&] { chain_id_ = quantity(id); });
  }
  void set_receipts(std::vector<Json> replies) {
    with([&] { receipts_.assign(replies.begin(), replies.end()); });
  }
  void set_block(std::uint64_t number, char hash_digit) {
    with([&] { blocks_[quantity(number)] = block(number, hash_digit); });
  }
  // Changes the stored block of this number.
  template <class F>
  void with_block(std::uint64_t number, F change) {
    with([&] { change(blocks_[quantity(number)]); });
  }
  // A block whose "transactions" are these hashes, whatever the receipts say.
  void set_block_listing(std::uint64_t number, char hash_digit, std::vector<std::string> hashes) {
    with([&] {
      Json b = block(number, hash_digit);
      b["transactions"] = std::move(hashes);
      blocks_[quantity(number)] = std::move(b);
    });
  }
  void set_finalized(Json reply) {
    with([&] { finalized_ = std::move(reply); });
  }
  void set_head(Json reply) {
    with([&] { head_ = std::move(reply); });
  }
  // The whole reply to eth_getTransactionByHash (null result unless set).
  void set_transaction(Json reply) {
    with([&] { transaction_ = std::move(reply); });
  }
  // While held, a receipt request waits (without answering) until `release_receipts`.
  void hold_receipts() {
    with([&] { held_ = true; });
  }
  void release_receipts() {
    with([&] { held_ = false; });
    released_.notify_all();
  }
  // How many receipt requests have arrived (held ones included).
  std::size_t receipt_requests() {
    std::lock_guard guard(mu_);
    return receipt_requests_;
  }
  // The whole reply to eth_sendRawTransaction.
  void set_send_reply(Json reply) {
    with([&] { send_reply_ = std::move(reply); });
  }
  // The parameters of every eth_sendRawTransaction, in order.
  std::vector<Json> sent() {
    std::lock_guard guard(mu_);
    return sent_;
  }

  // The methods asked, in order.
  std::vector<std::string> methods() {
    std::lock_guard guard(mu_);
    return methods_;
  }

 private:
  template <class F>
  void with(F f) {
    std::lock_guard guard(mu_);
    f();
  }

  testkit::Reply answer(const testkit::RecordedRequest& request) {
    Json body = Json::parse(request.body, nullptr, false);
    std::unique_lock guard(mu_);
    const std::string method = body.value("method", "");
    methods_.push_back(method);
    if (method == "eth_getTransactionReceipt") {
      ++receipt_requests_;
      released_.wait(guard, [&] { return !held_; });
    }
    Json reply = error(-32601, "Method not found");
    if (method == "eth_chainId") {
      reply = result(chain_id_);
    } else if (method == "eth_getTransactionReceipt") {
      if (receipts_.empty()) {
        reply = result(nullptr);
      } else {
        reply = receipts_.front();
        if (receipts_.size() > 1) receipts_.pop_front();
      }
    } else if (method == "eth_getBlockByNumber") {
      const std::string tag = body["params"][0].get<std::string>();
      if (tag == "finalized") {
        reply = finalized_;
      } else {
        auto it = blocks_.find(tag);
        reply = result(it == blocks_.end() ? Json(nullptr) : with_transactions(it->second));
      }
    } else if (method == "eth_blockNumber") {
      reply = head_;
    } else if (method == "eth_getTransactionByHash") {
      reply = transaction_;
    } else if (method == "eth_sendRawTransaction") {
      sent_.push_back(body["params"]);
      reply = send_reply_;
    }
    return testkit::Reply::json(200, reply.dump());
  }

  // A block lists what it mined: the transactions of the receipts served in it (by number and
  // hash), unless the test set its list.
  Json with_transactions(Json block) const {
    if (block.contains("transactions")) return block;
    Json listed = Json::array();
    for (const Json& reply : receipts_) {
      const Json& r = reply.contains("result") ? reply["result"] : Json();
      if (r.is_object() && r.value("blockNumber", "") == block["number"] && r.value("blockHash", "") == block["hash"] &&
          r.contains("transactionHash")) {
        listed.push_back(r["transactionHash"]);
      }
    }
    block["transactions"] = std::move(listed);
    return block;
  }

  std::mutex mu_;
  std::condition_variable released_;
  bool held_ = false;
  std::size_t receipt_requests_ = 0;
  Json transaction_ = result(nullptr);
  std::string chain_id_ = "0x1";
  std::deque<Json> receipts_;
  std::map<std::string, Json> blocks_;
  Json finalized_ = result(nullptr);
  Json head_ = result("0x0");
  Json send_reply_ = error(-32000, "not set");
  std::vector<Json> sent_;
  std::vector<std::string> methods_;
};

}  // namespace velk::testkit
