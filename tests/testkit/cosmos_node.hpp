#pragma once
// The Cosmos node stand-in (tests/peers/cosmos): a Node program on cosmjs that serves the Comet
// RPC and Cosmos SDK REST routes over HTTPS on 127.0.0.1, keeps accounts, decodes every
// broadcast and simulated transaction with cosmjs-types and verifies its signature over the
// SignDoc with its own chain id, account number and sequence. It answers as a real node does
// (codes and logs of the SDK's checks, Comet's not-found errors with status 500, the REST
// not-found with 404 and code 5), and can be scripted with any raw reply per route.
//
// Starting Node costs a fraction of a second: start one per test binary (`shared`) and `reset`
// it in each test.
//
//   CosmosNode& node = CosmosNode::shared({"chain.velk.test"});
//   node.reset("velk-test-1", "velk");
//   node.account(address, 7, 3, {{"uvelk", "1000000"}});
//   ... a client with loopback_transport(TestCa::shared(), {node.resolve_entry("chain.velk.test")})
//       sends to node.url("", "chain.velk.test") ...
//   node.requests(); node.checked();

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/json.hpp"
#include "tests/testkit/line_process.hpp"
#include "tests/testkit/server.hpp"
#include "tests/testkit/tls.hpp"

namespace velk::testkit {

// One request as the stand-in received it.
struct NodeRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;
  Headers headers;     // names as sent
  std::string body;
  std::optional<std::string> header(std::string_view name) const;  // without case
};

// A reply served instead of the chain's own answer.
struct ScriptedReply {
  ScriptedReply(int status_code, std::string reply_body, Headers reply_headers = {})
      : status(status_code), body(std::move(reply_body)), headers(std::move(reply_headers)) {}
  // Sent `ms` milliseconds late (before the status line).
  ScriptedReply& delayed(int ms) {
    delay_ms = ms;
    return *this;
  }
  // Chunked, `size` bytes a chunk, without a declared length.
  ScriptedReply& chunked(std::size_t size) {
    chunk_size = size;
    return *this;
  }

  int status = 200;
  std::string body;  // sent as it stands
  Headers headers;
  int delay_ms = 0;
  std::size_t chunk_size = 0;
};

// The routes a reply can be scripted for.
enum class NodeRoute {
  comet_broadcast,
  comet_tx,
  comet_status,
  abci_query,
  rest_broadcast,
  rest_tx,
  simulate,
  comet_tx_search,
  ica_locator,
  comet_block,     // "/block?height=H"
  rest_tx_search,  // GET ".../cosmos/tx/v1beta1/txs?query=..."
  packet_acks,     // ".../ibc/core/channel/v1/channels/C/ports/P/packet_acks/S"
};

struct Coin {
  std::string denom;
  std::string amount;
};

class CosmosNode {
 public:
  // Starts the stand-in with a leaf of `ca` for `dns_names` and 127.0.0.1; throws when Node or
  // the stand-in's packages (scripts/setup) are missing or it does not come up within 20 s.
  static std::unique_ptr<CosmosNode> start(const TestCa& ca, const std::vector<std::string>& dns_names);
  // One stand-in for the whole test process, with the shared test CA; the names of the first
  // call hold.
  static CosmosNode& shared(const std::vector<std::string>& dns_names = {"localhost"});

  ~CosmosNode();
  CosmosNode(const CosmosNode&) = delete;
  CosmosNode& operator=(const CosmosNode&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://HOST:PORT" followed by `path`.
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;
  // The libcurl resolve pin that maps `host` on this port to 127.0.0.1.
  std::string resolve_entry(std::string_view host) const;

  // A fresh chain: no accounts, no scripts, no records; the defaults of `set` below.
  void reset(std::string_view chain_id, std::string_view prefix);
  // Chain behaviour; every member optional: "min_fee" {denom, amount} or null, "gas_used" (text),
  // "include_after" (not-found answers before an accepted transaction is found; null: never),
  // "include_now" (true: every transaction accepted so far is found from now on),
  // "deliver_code", "deliver_log" (the block result), "hash_case" ("upper" or "lower": the hash
  // in broadcast replies), "status" {"network", "catching_up" (any JSON value), "height" (text),
  // "block_time_ns" (decimal text: the head block's time, written as CometBFT writes it)}: what
  // "/status" reports, each absent member the chain's own (its id, false, its height, now).
  void set(const Json& settings);
  // The pool table "/abci_query" answers CalcJoinPoolShares from: [{"pool_id", "share_out_amount"}]
  // (texts); the answer's coins are the request's, both decoded and encoded with osmojs.
  void pools(const Json& table);
  // The "/abci_query" requests as the stand-in read them: {"path", "data" (hex), "request"
  // {"pool_id", "tokens_in"}} in arrival order.
  Json queries();
  // A transaction in a block without a broadcast or checks: "/tx" and "/tx_search" serve it with
  // `events` ([{type, attributes: [{key, value}]}]), base64-encoded when `base64_events` (the
  // Tendermint 0.34 form), followed by the "message" event of each of its messages ("action",
  // "sender"), as for every transaction in a block. "/tx_search" evaluates type.key='value' terms
  // joined by " AND " against them, honours "page", "per_page" and "order_by", and answers
  // CometBFT's error for a query it cannot parse. Answers the upper-case hash.
  std::string add_tx(std::string_view tx_base64, const Json& events, std::uint64_t height, bool base64_events = false);
  // What "<rest>/native-yield/ica/<address>?host=<host>&operation_root=<root>" answers: `reply`,
  // with "bond_operation" set to bond_operations[root] and "lp_operation" to lp_operations[root]
  // when the root has one. Unknown address or host: 404.
  void ica(std::string_view address, std::string_view host, const Json& reply, const Json& bond_operations,
           const Json& lp_operations = Json::object());
  // Blocks: "/block?height=H" answers the chain id, height, time (as CometBFT writes it), the
  // transactions in block order and the block id's hash; "index" in "/tx" and "/tx_search" is a
  // transaction's place in its block. Without `block` every broadcast makes a block of its own;
  // after it the broadcasts join one new block (its time in nanoseconds since 1970 and its
  // upper-case hex hash as given, else now and a hash of its height) until `end_block`.
  // Answers the new block's height.
  std::uint64_t block(std::optional<std::string_view> time_ns = std::nullopt,
                      std::optional<std::string_view> hash = std::nullopt);
  void end_block();
  // Adds `events` to the executed transaction `hash` (for instance the send_packet event a
  // controller chain's module emits for a broadcast deposit).
  void tx_events(std::string_view hash, const Json& events);
  // A transaction built and signed with cosmjs under `key_hex` (a secp256k1 private key) with the
  // signer's account number and sequence on this chain (set with `account`, holding the fee),
  // then broadcast with every check a client's broadcast gets. `messages`: [{"type": "send",
  // "to", "amount": [{denom, amount}]}] or [{"type": "transfer", "channel", "receiver",
  // "token": {denom, amount}}], each from the signer; `fee` {denom, amount} (default 5000uosmo).
  // Answers {"address", "hash", "code", "log", "tx" (base64)}. A bank send's executed
  // transaction carries its "transfer" event (recipient, sender, amount, msg_index).
  Json sign_and_broadcast(std::string_view key_hex, const Json& messages, const Json& fee = Json());
  // The same route without bond operations: `answer`, or 404 when `answer` is null (also when
  // never set).
  void ica_target(std::string_view address, std::string_view host, const Json& answer);
  void account(std::string_view address, std::uint64_t account_number, std::uint64_t sequence,
               const std::vector<Coin>& balances = {});
  // {"address","account_number","sequence","balances"} or null.
  Json get_account(std::string_view address);
  // Replies served, in order, to the next requests of the route.
  void script(NodeRoute route, const std::vector<ScriptedReply>& replies);

  std::vector<NodeRequest> requests();
  // Per checked transaction: route, hash, simulate, chain_id, memo, messages, fee, signer,
  // sequence, signature_valid, sign_doc_sha256, code, log (as far as the checks got).
  Json checked();

  // Closes the stand-in's input and waits for it to end. Idempotent.
  void stop();

  // One control command and its answer; throws with the stand-in's text when it fails.
  Json control(const Json& command);

 private:
  CosmosNode() = default;

  std::unique_ptr<LineProcess> process_;
  std::uint16_t port_ = 0;
};

}  // namespace velk::testkit
