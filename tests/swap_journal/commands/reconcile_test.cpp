// evm_vault_swap_reconcile through the dispatcher: swaps prepared by the command with the
// scripted window, their payments on ganache (chain 1, and chain 137 for the Polygon rails), and
// the bridge stand-in (tests/peers/bridge) reached at its built-in origin through a pin.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/vault_swap/never_minable.hpp"
#include "app/vault_swap/reconcile.hpp"
#include "app/vault_swap/views.hpp"
#include "base/common/bytes.hpp"
#include "base/common/text.hpp"
#include "tests/swap_journal/commands/fixture.hpp"
#include "tests/swap_journal/prepare_support.hpp"
#include "tests/testkit/bridge_service.hpp"
#include "tests/testkit/evm_node.hpp"
#include "app/net/capped_reply.hpp"
#include "vault/journal/record_memo.hpp"
#include "vault/swap_journal/swap_prepare.hpp"
#include "vault/swap_journal/swap_queries.hpp"
#include "vault/swap_journal/swap_constants.hpp"

namespace velk::swap_commands::test {
namespace {

using swap_journal::swap_test::eth_cosmos_binding;
using swap_journal::swap_test::kVaultAddress;
using swap_journal::swap_test::payment_of;
using swap_journal::swap_test::review_of;
using swap_journal::swap_test::snapshot;

char upper_case(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// An endpoint the policy refuses: a call that reaches for it fails at once.
constexpr const char* kRefusedRpc = "https://rpc.refused.example";

// A result answers with these three members in order, "error" only with a text.
void expect_shape(const Json& result, const std::string& state, const std::optional<std::string>& error) {
  EXPECT_EQ(result["reconcile_state"], state) << result.dump();
  ASSERT_TRUE(result["record"].is_object());
  if (error) {
    EXPECT_EQ(result.value("error", ""), *error) << result.dump();
  } else {
    EXPECT_FALSE(result.contains("error")) << result.dump();
  }
}

class SwapReconcile : public SwapCommands {
 protected:
  SwapReconcile() : bridge(testkit::BridgeService::shared()) {
    bridge.reset();
    settings::Settings settings = *services_.settings;
    settings.transport.connect_to.push_back(bridge.connect_to_entry());
    services_.settings = std::make_shared<const settings::Settings>(std::move(settings));
    build_dispatcher();
  }
  ~SwapReconcile() override { bridge.reset(); }

  void SetUp() override {
    SwapCommands::SetUp();
    unlock();
    answer_rows({});
    owner = state->with_session([](std::optional<UnlockedVault>& s) { return account_eth_address(*s).value(); });
    for (char& c : owner) c = ascii_lower(c);
  }

  // The nodes are shared by the whole binary: each test leaves its node as it found it.
  void TearDown() override {
    if (snapshot_id) {
      // A payment left in the node's pool would outlive the revert: mine it first.
      ganache->node_rpc("evm_mine", Json::array());
      ganache->node_rpc("evm_revert", Json::array({*snapshot_id}));
    }
    SwapCommands::TearDown();
  }

  // A chain's node behind its proxy as the wallet's endpoint, the owner funded there.
  void use_chain(std::uint64_t chain_id) {
    ganache = std::make_unique<test_ganache::GanacheProxy>(chain_id);
    env_[eth_rpc::kBackupVariable] = ganache->url();
    snapshot_id = ganache->node_rpc("evm_snapshot", Json::array());
    ganache->fund(owner, U128{1'000'000'000'000'000'000ULL});
  }

  // The maker's endpoint with its access token, in front of the same node as the backup; `own`
  // may answer a method itself (a node that fails, or that does not index the payment).
  using OwnAnswer = std::function<std::optional<testkit::Reply>(const std::string& method)>;
  void use_primary(OwnAnswer own = {}) {
    primary_->on("/session-token", testkit::Reply::json(200, R"({"token":"swap-token"})"));
    primary_->on("/", [this, own](const testkit::RecordedRequest& request) -> testkit::Reply {
      auto body = parse_json(request.body);
      if (own && body && body->is_object() && body->contains("method")) {
        if (auto answered = own((*body)["method"].get<std::string>())) return std::move(*answered);
      }
      return ganache->forward(request.body);
    });
  }
  // A node that no longer indexes the payment: no receipt, no transaction (as for an old payment).
  static std::optional<testkit::Reply> forgets(const std::string& method) {
    if (method != "eth_getTransactionReceipt" && method != "eth_getTransactionByHash") return std::nullopt;
    return testkit::Reply::json(200, R"({"id":1,"jsonrpc":"2.0","result":null})");
  }
  void backup_forgets() {
    for (const char* method : {"eth_getTransactionReceipt", "eth_getTransactionByHash"})
      ganache->hook(method, [](const Json& call) { return forgets(call["method"].get<std::string>()); });
  }
  void backup_remembers() {
    for (const char* method : {"eth_getTransactionReceipt", "eth_getTransactionByHash", "eth_getTransactionCount"})
      ganache->hook(method, {});
  }
  // A new session: the access token (or its failure) is asked for again.
  void fresh_session() {
    EXPECT_TRUE(Replied(call("vault_lock"), "null"));
    unlock();
  }
  // The close action; its reply.
  CommandReply close(const std::string& pay_tx) {
    return call("evm_vault_swap_reconcile", Json{{"payTx", pay_tx}, {"close", true}});
  }
  // The count the node gives the owner.
  std::uint64_t count_of(const char* tag) const {
    const Json count = ganache->node_rpc("eth_getTransactionCount", Json::array({owner, tag}));
    return static_cast<std::uint64_t>(eth_rpc::parse_hex_quantity(count.get<std::string>()).value());
  }

  // The binding of the owner's next payment on the node, to the stand-in vault address.
  swap_journal::EvmVaultSwapBinding binding(const std::string& rail = "eth-cosmos") const {
    swap_journal::EvmVaultSwapBinding b = eth_cosmos_binding(owner);
    if (rail == "pol-eth") {
      b.chain_id = "137";
      b.rail = rail;
      b.route_id = "polygon-pol-eth-opening";
      b.target_asset = "ETH";
      b.target_denom = "ueth";
      b.recipient = "0x" + std::string(40, 'b');
      b.pay_denom = "upol";
    } else if (rail == "eth-pol") {
      b.rail = rail;
      b.route_id = "ethereum-eth-pol-opening";
      b.target_asset = "POL";
      b.target_denom = "upol";
      b.recipient = "0x" + std::string(40, 'b');
    }
    const Json count = ganache->node_rpc("eth_getTransactionCount", Json::array({owner, "pending"}));
    b.nonce = std::to_string(static_cast<std::uint64_t>(eth_rpc::parse_hex_quantity(count.get<std::string>()).value()));
    return b;
  }

  // Prepares the swap through the command (the window approves) and answers its pay_tx.
  std::string prepare(const swap_journal::EvmVaultSwapBinding& b) {
    EvmTx tx = state->with_session([&](std::optional<UnlockedVault>& s) { return payment_of(*s, b); });
    // A payment of its own in every test: the node remembers hashes across reverts.
    static std::uint64_t payments = 0;
    tx.gas_limit += ++payments;
    requests::EvmVaultSwapPrepareRequest req{
        {std::to_string(tx.chain_id), std::to_string(tx.nonce), std::to_string(tx.max_priority_fee_per_gas),
         std::to_string(tx.max_fee_per_gas), std::to_string(tx.gas_limit), "0x" + to_hex(*tx.to),
         std::to_string(tx.value), "0x" + to_hex(tx.data), std::nullopt},
        review_of(b)};
    const CommandReply reply = call("evm_vault_swap_prepare", Json{{"req", vault_swap::evm_vault_swap_prepare_request_to_value(req)}});
    EXPECT_TRUE(reply.ok) << reply.text;
    return reply.ok ? Json::parse(reply.text)["pay_tx"].get<std::string>() : std::string();
  }

  Json reconcile_args(const std::string& pay_tx, const Json& rpc = Json()) const {
    Json args{{"payTx", pay_tx}};
    if (!rpc.is_null()) args["rpc"] = rpc;
    return args;
  }
  // One call that must answer a result: the result.
  Json reconcile(const std::string& pay_tx, const Json& rpc = Json()) {
    const CommandReply reply = call("evm_vault_swap_reconcile", reconcile_args(pay_tx, rpc));
    EXPECT_TRUE(reply.ok) << reply.text;
    return reply.ok ? Json::parse(reply.text) : Json();
  }

  // Counts the node requests of these methods that pass the proxy.
  std::shared_ptr<std::atomic<int>> count_requests(const std::vector<std::string>& methods) {
    auto counter = std::make_shared<std::atomic<int>>(0);
    for (const auto& method : methods)
      ganache->hook(method, [counter](const Json&) -> std::optional<testkit::Reply> {
        ++*counter;
        return std::nullopt;
      });
    return counter;
  }

  std::size_t accepted_posts() {
    std::size_t accepted = 0;
    for (const Json& entry : bridge.log())
      if (entry["status"].is_number() && entry["status"].get<int>() / 100 == 2) ++accepted;
    return accepted;
  }

  // The whole road of one swap, three calls.
  void road(const std::string& rail, std::uint64_t chain_id) {
    use_chain(chain_id);
    const std::string pay_tx = prepare(binding(rail));
    ASSERT_FALSE(pay_tx.empty());

    // No node knew the payment: the journaled bytes went out and the node named them pay_tx.
    const Json first = reconcile(pay_tx);
    expect_shape(first, "accepted", std::nullopt);
    EXPECT_EQ(first["record"]["status"], "prepared");
    EXPECT_FALSE(ganache->node_rpc("eth_getTransactionReceipt", Json::array({pay_tx})).is_null());
    EXPECT_EQ(accepted_posts(), 0u);

    // Final at once (the node's finalized block is its latest): outcome and delivery in one call.
    const Json second = reconcile(pay_tx);
    expect_shape(second, "delivered", std::nullopt);
    EXPECT_EQ(second["record"]["status"], "delivered");
    EXPECT_EQ(second["record"]["source_outcome"]["outcome"], "success");
    EXPECT_EQ(second["record"]["delivery"]["pay_tx"], pay_tx);
    const Json log = bridge.log();
    ASSERT_EQ(log.size(), 1u) << log.dump();
    EXPECT_EQ(log[0]["status"], 200) << log.dump();
    const auto files = snapshot(swap_dir());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->first, pay_tx.substr(2) + ".settled");

    // Final: answered from the journal, with no request at all, even for a refused endpoint.
    const auto node_requests = count_requests({"eth_chainId", "eth_getTransactionReceipt"});
    const Json third = reconcile(pay_tx, kRefusedRpc);
    expect_shape(third, "delivered", std::nullopt);
    EXPECT_EQ(third["record"], second["record"]);
    EXPECT_EQ(*node_requests, 0);
    EXPECT_EQ(bridge.log().size(), 1u);
    EXPECT_EQ(snapshot(swap_dir()), files);
  }

  // On the two EVM rails a settlement that delivered another denomination than the swap bought is
  // no delivery: the swap stays "source_succeeded" and the journal as it was, until a reply that
  // delivers the target.
  void other_denom(const std::string& rail, std::uint64_t chain_id) {
    use_chain(chain_id);
    const std::string pay_tx = prepare(binding(rail));
    ASSERT_FALSE(pay_tx.empty());
    expect_shape(reconcile(pay_tx), "accepted", std::nullopt);
    for (const char* change : {"settlement_delivery_denom_other", "settlement_delivery_denom_source"}) {
      SCOPED_TRACE(change);
      bridge.reset();
      bridge.change(change);
      const Json refused = reconcile(pay_tx);
      expect_shape(refused, "source_succeeded", "EVM settlement denom does not match the target asset");
      EXPECT_EQ(refused["record"]["status"], "source_succeeded");
      const auto files = snapshot(swap_dir());
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(files.begin()->first, pay_tx.substr(2) + ".bin");
    }
    bridge.reset();
    const Json delivered = reconcile(pay_tx);
    expect_shape(delivered, "delivered", std::nullopt);
    EXPECT_EQ(delivered["record"]["delivery"]["delivery_denom"], rail == "eth-pol" ? "upol" : "ueth");
  }

  // The journal's whole record of a swap (its raw bytes included), read under the session.
  swap_journal::EvmVaultSwapRecord stored(const std::string& pay_tx) {
    return state->with_session([&](std::optional<UnlockedVault>& s) {
      const journal::JournalContext context{*s, vault, *protection};
      return swap_journal::load_evm_vault_swap(context, pay_tx).value();
    });
  }

  // A prepared swap whose payment is final on chain 1 and whose outcome is journaled, the first
  // delivery refused with this reply: its pay_tx.
  std::string succeeded_swap() {
    use_chain(1);
    const std::string pay_tx = prepare(binding());
    expect_shape(reconcile(pay_tx), "accepted", std::nullopt);
    bridge.reply(503, R"({"error":"maintenance"})");
    const Json stopped = reconcile(pay_tx);
    expect_shape(stopped, "source_succeeded", "Bridge delivery refused (HTTP 503): maintenance");
    EXPECT_EQ(stopped["record"]["status"], "source_succeeded");
    bridge.reset();
    return pay_tx;
  }

  // A swap journaled at `nonce` without the command (no window, nothing sent): its pay_tx.
  std::string journaled_at(std::uint64_t nonce) {
    swap_journal::EvmVaultSwapBinding b = binding();
    b.nonce = std::to_string(nonce);
    return state->with_session([&](std::optional<UnlockedVault>& s) {
      const journal::JournalContext context{*s, vault, *protection};
      const EvmTx tx = payment_of(*s, b);
      auto record = swap_journal::prepare_evm_vault_swap(context, *clock_, tx, review_of(b));
      EXPECT_TRUE(record.ok()) << (record ? "" : swap_journal::evm_vault_swap_error_message(record.error()));
      return record.ok() ? record->pay_tx : std::string();
    });
  }

  // A swap closed on two nodes' word, its nonce above the chain's count (so left free): its pay_tx.
  std::string closed_swap() {
    const std::string pay_tx = journaled_at(count_of("latest") + 1);
    use_primary();
    fresh_session();
    answer_rows({"STOP"});
    const CommandReply closed = close(pay_tx);
    EXPECT_TRUE(closed.ok) << closed.text;
    return pay_tx;
  }

  // The owner's next ETH payment on chain 1, sent through the wallet, goes through; reconciled
  // as included, it holds up nothing after it.
  void next_eth_send_goes_through() {
    const std::string nonce = account_info(owner)["nonce"].get<std::string>();
    const CommandReply sent = eth_send(owner, nonce);
    ASSERT_TRUE(sent.ok) << sent.text;
    for (const Json& saved : Json::parse(call("transaction_list").text)) {
      const CommandReply settled = call("transaction_reconcile", Json{{"id", saved["id"]}, {"resend", false}});
      ASSERT_TRUE(settled.ok) << settled.text;
      EXPECT_EQ(Json::parse(settled.text)["status"], "included") << settled.text;
    }
  }

  // The call's own services, for a call made without the dispatcher.
  Result<vault_swap::EvmVaultSwapReconcileResult> reconcile_directly(const std::string& pay_tx,
                                                                    std::chrono::nanoseconds delivery_timeout) {
    return vault_swap::reconcile_evm_vault_swap(command_services(), *state, pay_tx, std::nullopt, delivery_timeout);
  }

  testkit::BridgeService& bridge;
  std::string owner;
  std::optional<Json> snapshot_id;
};

// Holds the node's mining while alive.
struct MinerStopped {
  explicit MinerStopped(test_ganache::GanacheProxy& node) : node(node) { node.node_rpc("miner_stop", Json::array()); }
  ~MinerStopped() { node.node_rpc("miner_start", Json::array()); }
  test_ganache::GanacheProxy& node;
};

TEST_F(SwapReconcile, RoadOnEthereumEndsDeliveredAndThenAsksNobody) { road("eth-cosmos", 1); }
TEST_F(SwapReconcile, RoadOnPolygonEndsDeliveredAndThenAsksNobody) { road("pol-eth", 137); }

TEST_F(SwapReconcile, SettlementInAnotherDenomOnEthereumIsNoDelivery) { other_denom("eth-pol", 1); }
TEST_F(SwapReconcile, SettlementInAnotherDenomOnPolygonIsNoDelivery) { other_denom("pol-eth", 137); }

// Every way the bridge can fail to deliver leaves the swap "source_succeeded" with the step's
// text and the journal as it was; the next call posts again, and a 202 delivery ends it.
TEST_F(SwapReconcile, UndeliveredRepliesKeepTheSourceOutcomeAndTheNextCallPostsAgain) {
  const std::string pay_tx = succeeded_swap();
  const auto journaled = snapshot(swap_dir());
  ASSERT_EQ(journaled.size(), 1u);
  EXPECT_EQ(journaled.begin()->first, pay_tx.substr(2) + ".bin");

  const std::string oversized = R"({"padding":")" + std::string(net::kServiceReplyCap + 1 - 14, 'x') + R"("})";
  ASSERT_EQ(oversized.size(), net::kServiceReplyCap + 1);
  const struct {
    const char* name;
    std::function<void(testkit::BridgeService&)> script;
    std::string error;
  } cases[] = {
      {"500 with an error", [](auto& b) { b.reply(500, R"({"error":"upstream timeout"})"); },
       "Bridge delivery refused (HTTP 500): upstream timeout"},
      {"200 queued", [](auto& b) { b.reply(200, R"({"status":"queued"})"); }, "Bridge delivery refused (HTTP 200): queued"},
      {"500 with a delivered receipt", [](auto& b) { b.status(500); }, "Bridge delivery refused (HTTP 500): delivered"},
      {"302 with a JSON body, not followed",
       [](auto& b) { b.reply(302, R"({"status":"moved"})", Json{{"Location", "https://bridge.uvelk.io/elsewhere"}}); },
       "Bridge delivery refused (HTTP 302): moved"},
      {"49,153 bytes", [&](auto& b) { b.reply(200, oversized); }, "Bridge delivery response exceeds the 48KiB limit"},
      {"invalid UTF-8", [](auto& b) { b.reply_bytes(200, "{\"status\":\"delivered\xff\"}"); },
       "Bridge delivery response was not UTF-8 JSON"},
      {"a changed receipt", [](auto& b) { b.change("cosmos_receipt_changed_without_commit"); },
       "Cosmos delivery proof hash does not match its exact receipts"},
  };
  std::size_t posts = bridge.log().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge.reset();
    c.script(bridge);
    const Json result = reconcile(pay_tx);
    expect_shape(result, "source_succeeded", c.error);
    EXPECT_EQ(result["record"]["status"], "source_succeeded");
    EXPECT_EQ(bridge.log().size(), 1u) << "one POST per call";
    EXPECT_EQ(snapshot(swap_dir()), journaled);
    ++posts;
  }

  // A reply held past the call's (shortened) limit.
  bridge.reset();
  bridge.hold();
  auto timed_out = reconcile_directly(pay_tx, std::chrono::milliseconds(1500));
  bridge.release();
  ASSERT_TRUE(timed_out.ok()) << timed_out.error();
  EXPECT_EQ(timed_out->reconcile_state, vault_swap::EvmVaultSwapReconcileState::source_succeeded);
  ASSERT_TRUE(timed_out->error.has_value());
  EXPECT_EQ(timed_out->error->rfind("Bridge delivery request failed: ", 0), 0u) << *timed_out->error;
  EXPECT_EQ(snapshot(swap_dir()), journaled);

  bridge.reset();
  bridge.status(202);
  const Json delivered = reconcile(pay_tx);
  expect_shape(delivered, "delivered", std::nullopt);
  EXPECT_EQ(delivered["record"]["status"], "delivered");
  EXPECT_EQ(accepted_posts(), 1u);
}

// A verified reply of exactly 48 KiB whose characters the record must escape is journaled.
TEST_F(SwapReconcile, FullSizeEscapedReplyIsJournaledDelivered) {
  const std::string pay_tx = succeeded_swap();
  bridge.pad(net::kServiceReplyCap);
  const Json delivered = reconcile(pay_tx);
  expect_shape(delivered, "delivered", std::nullopt);
  const std::string kept = delivered["record"]["delivery"]["bridge_response_json"].get<std::string>();
  EXPECT_EQ(kept.size(), net::kServiceReplyCap);
  EXPECT_NE(kept.find(R"(\"\\\n)"), std::string::npos);
  const fs::path settled = swap_dir() / (pay_tx.substr(2) + ".settled");
  ASSERT_TRUE(fs::exists(settled));
  EXPECT_GT(fs::file_size(settled), 65536u);
  const Json listed = Json::parse(call("evm_vault_swap_list").text);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["status"], "delivered");
  // Its row names the swap; the bridge's reply stays in the record.
  EXPECT_EQ(listed[0]["pay_tx"], delivered["record"]["pay_tx"]);
  EXPECT_EQ(listed[0]["recipient"], delivered["record"]["binding"]["recipient"]);
  EXPECT_LT(listed.dump().size(), 1024u);
}

// A payment that reverts ends the swap for manual handling; later calls ask nobody.
TEST_F(SwapReconcile, RevertedPaymentEndsManualAndIsThenAnsweredFromTheJournal) {
  use_chain(1);
  ganache->node_rpc("evm_setAccountCode", Json::array({kVaultAddress, "0x60006000fd"}));
  const std::string pay_tx = prepare(binding());
  expect_shape(reconcile(pay_tx), "accepted", std::nullopt);
  const Json reverted = reconcile(pay_tx);
  ganache->node_rpc("evm_setAccountCode", Json::array({kVaultAddress, "0x"}));
  expect_shape(reverted, "source_reverted_manual", std::nullopt);
  EXPECT_EQ(reverted["record"]["source_outcome"]["outcome"], "reverted");
  const auto node_requests = count_requests({"eth_chainId", "eth_getTransactionReceipt"});
  const Json again = reconcile(pay_tx, kRefusedRpc);
  expect_shape(again, "source_reverted_manual", std::nullopt);
  EXPECT_EQ(again["record"], reverted["record"]);
  EXPECT_EQ(*node_requests, 0);
  EXPECT_TRUE(bridge.log().empty());
}

TEST_F(SwapReconcile, NodeOnAnotherChainJournalsNothing) {
  use_chain(137);
  const std::string pay_tx = prepare(binding("pol-eth"));
  ganache->node_rpc("evm_revert", Json::array({*snapshot_id}));
  use_chain(1);
  const auto before = snapshot(swap_dir());
  expect_shape(reconcile(pay_tx), "outcome_unknown", "ETH RPC chain-id mismatch: expected 137, got 1");
  EXPECT_EQ(snapshot(swap_dir()), before);
}

// A payment a node holds unmined is pending only when every signed field is the journaled one.
TEST_F(SwapReconcile, UnminedPaymentIsPendingOnlyWhenItMatchesExactly) {
  use_chain(1);
  const std::string pay_tx = prepare(binding());
  const MinerStopped held(*ganache);
  expect_shape(reconcile(pay_tx), "accepted", std::nullopt);
  const auto sends = count_requests({"eth_sendRawTransaction"});
  expect_shape(reconcile(pay_tx), "pending", std::nullopt);
  EXPECT_EQ(*sends, 0);

  const Json onchain = ganache->node_rpc("eth_getTransactionByHash", Json::array({pay_tx}));
  ASSERT_TRUE(onchain.is_object());
  const std::uint64_t nonce = std::stoull(stored(pay_tx).tx.nonce);
  std::string upper_from = onchain["from"].get<std::string>();
  for (std::size_t i = 2; i < upper_from.size(); ++i) upper_from[i] = upper_case(upper_from[i]);
  const std::string mismatch = "exact EVM transaction does not match the authenticated recovery record";
  const struct {
    const char* name;
    const char* member;
    Json value;
    std::optional<std::string> error;
  } cases[] = {
      {"nonce + 1", "nonce", eth_rpc::eth_quantity_text(nonce + 1), mismatch},
      {"nonce with a leading zero", "nonce", "0x0" + eth_rpc::eth_quantity_text(nonce).substr(2),
       "transaction nonce is not a canonical EVM quantity"},
      {"type 0x02", "type", "0x02", mismatch},
      {"input in upper case", "input", Json(), mismatch},
      {"to omitted", "to", nullptr, "exact EVM transaction omitted to"},
      {"from in upper case", "from", upper_from, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json changed = onchain;
    if (std::string(c.member) == "input") {
      std::string input = onchain["input"].get<std::string>();
      for (std::size_t i = 2; i < input.size(); ++i) input[i] = upper_case(input[i]);
      changed["input"] = input;
    } else {
      changed[c.member] = c.value;
    }
    ganache->hook("eth_getTransactionByHash", [changed](const Json&) -> std::optional<testkit::Reply> {
      return testkit::Reply::json(200, Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", changed}}.dump());
    });
    const Json result = reconcile(pay_tx);
    expect_shape(result, c.error ? "outcome_unknown" : "pending", c.error);
    EXPECT_EQ(result["record"]["status"], "prepared");
  }
  EXPECT_EQ(*sends, 0);

  // No node knows it, and the broadcast is answered with another hash, or with null.
  ganache->hook("eth_getTransactionByHash", [](const Json&) -> std::optional<testkit::Reply> {
    return testkit::Reply::json(200, R"({"jsonrpc":"2.0","id":1,"result":null})");
  });
  const struct {
    const char* name;
    std::string result;
    std::string error;
  } sent[] = {
      {"another hash", "\"0x" + std::string(64, '7') + "\"",
       "RPC returned a different transaction hash for the authenticated raw bytes"},
      {"null", "null", "eth rpc result not a string"},
  };
  for (const auto& c : sent) {
    SCOPED_TRACE(c.name);
    ganache->hook("eth_sendRawTransaction", [&c](const Json&) -> std::optional<testkit::Reply> {
      return testkit::Reply::json(200, R"({"jsonrpc":"2.0","id":1,"result":)" + c.result + "}");
    });
    expect_shape(reconcile(pay_tx), "outcome_unknown", c.error);
  }
  ganache->hook("eth_sendRawTransaction", {});
  ganache->hook("eth_getTransactionByHash", {});
}

// An outcome journaled for a block that the chain later drops, or replaces with another.
TEST_F(SwapReconcile, JournaledOutcomeMustStillMatchTheChain) {
  use_chain(1);
  const std::string pay_tx = prepare(binding());
  const Json snapshot_id = ganache->node_rpc("evm_snapshot", Json::array());
  expect_shape(reconcile(pay_tx), "accepted", std::nullopt);
  bridge.reply(503, R"({"error":"maintenance"})");
  expect_shape(reconcile(pay_tx), "source_succeeded", "Bridge delivery refused (HTTP 503): maintenance");
  const auto journaled = snapshot(swap_dir());

  ASSERT_EQ(ganache->node_rpc("evm_revert", Json::array({snapshot_id})), true);
  expect_shape(reconcile(pay_tx), "outcome_unknown",
               "signed successful EVM source outcome no longer has a mined receipt");
  EXPECT_EQ(snapshot(swap_dir()), journaled);

  // Mined again in another block (another hash at its height).
  ganache->node_rpc("evm_mine", Json::array());
  EXPECT_EQ(ganache->node_rpc("eth_sendRawTransaction", Json::array({stored(pay_tx).raw_tx})), pay_tx);
  expect_shape(reconcile(pay_tx), "outcome_unknown", "fresh EVM source receipt does not match the signed journaled outcome");
  EXPECT_EQ(snapshot(swap_dir()), journaled);
  EXPECT_EQ(accepted_posts(), 0u);
}

// What ganache never answers, from the test kit's node as the call's endpoint.
TEST_F(SwapReconcile, ReceiptsAndFinalityFromANodeOfTheTestKit) {
  use_chain(1);
  const std::string pay_tx = prepare(binding());
  testkit::FakeEvmNode node(*override_);
  const std::string rpc = std::string("https://") + eth_rpc::testing::kOverrideHost + "/";

  node.set_receipts({testkit::FakeEvmNode::result(testkit::FakeEvmNode::receipt("0x" + std::string(64, '9'), 100, 'a'))});
  expect_shape(reconcile(pay_tx, rpc), "outcome_unknown", "eth transaction receipt hash does not match the requested transaction");

  // Mined in block 100, the finalized block still 99.
  node.set_receipts({testkit::FakeEvmNode::result(testkit::FakeEvmNode::receipt(pay_tx, 100, 'a'))});
  node.set_block(100, 'a');
  node.set_finalized(testkit::FakeEvmNode::result(testkit::FakeEvmNode::block(99, 'f')));
  expect_shape(reconcile(pay_tx, rpc), "pending",
               "Source transaction is mined in block 100 and is waiting for the authoritative finalized head "
               "(currently 99).");
  EXPECT_EQ(snapshot(swap_dir()).begin()->first, pay_tx.substr(2) + ".bin");
  EXPECT_TRUE(bridge.log().empty());
}

// While the bridge holds the delivery POST, the wallet's other commands answer at once.
TEST_F(SwapReconcile, HeldDeliveryHoldsNoLock) {
  const std::string pay_tx = succeeded_swap();
  bridge.hold();
  auto pending = test_replies::start_command(*dispatcher, "evm_vault_swap_reconcile", reconcile_args(pay_tx));
  ASSERT_TRUE(bridge.wait_held(1));
  EXPECT_TRUE(call("vault_keep_alive").ok);
  const CommandReply listed = call("evm_vault_swap_list");
  ASSERT_TRUE(listed.ok) << listed.text;
  EXPECT_EQ(Json::parse(listed.text)[0]["status"], "source_succeeded");
  bridge.release();
  const CommandReply done = pending.wait();
  ASSERT_TRUE(done.ok) << done.text;
  expect_shape(Json::parse(done.text), "delivered", std::nullopt);
}

// The vault is locked while the bridge holds the POST: the verified delivery cannot be journaled,
// the call fails with that text and the swap stays "source_succeeded" for the next call.
TEST_F(SwapReconcile, VaultLockedBeforeTheDeliveryIsJournaled) {
  const std::string pay_tx = succeeded_swap();
  const auto journaled = snapshot(swap_dir());
  bridge.hold();
  auto pending = test_replies::start_command(*dispatcher, "evm_vault_swap_reconcile", reconcile_args(pay_tx));
  ASSERT_TRUE(bridge.wait_held(1));
  EXPECT_TRUE(Replied(call("vault_lock"), "null"));
  bridge.release();
  EXPECT_TRUE(Refused(pending.wait(), "vault locked before Bridge delivery could be journaled"));
  EXPECT_EQ(snapshot(swap_dir()), journaled);
  unlock();
  expect_shape(reconcile(pay_tx), "delivered", std::nullopt);
}

// Two calls of one swap: the first's POST is held while the second delivers. The bridge answered
// the two differently (the first reply padded), so the journal refuses the first's evidence, and
// the first call answers the delivery the journal holds, with no error.
TEST_F(SwapReconcile, CallThatLosesTheRaceAnswersTheWinnersDelivery) {
  const std::string pay_tx = succeeded_swap();
  bridge.hold();
  bridge.pad(20000);
  auto first = test_replies::start_command(*dispatcher, "evm_vault_swap_reconcile", reconcile_args(pay_tx));
  ASSERT_TRUE(bridge.wait_held(1));
  bridge.no_padding();
  clock_->advance(std::chrono::seconds(5));
  auto second = test_replies::start_command(*dispatcher, "evm_vault_swap_reconcile", reconcile_args(pay_tx));
  ASSERT_TRUE(bridge.wait_held(2));
  bridge.release(1);
  const CommandReply won = second.wait();
  bridge.release();
  const CommandReply lost = first.wait();
  ASSERT_TRUE(won.ok) << won.text;
  ASSERT_TRUE(lost.ok) << lost.text;
  const Json winner = Json::parse(won.text);
  const Json loser = Json::parse(lost.text);
  expect_shape(winner, "delivered", std::nullopt);
  expect_shape(loser, "delivered", std::nullopt);
  EXPECT_EQ(loser["record"], winner["record"]);
  EXPECT_LT(winner["record"]["delivery"]["bridge_response_json"].get<std::string>().size(), 20000u);
  EXPECT_EQ(accepted_posts(), 2u);
}

// The vault is locked while the finality check's receipt read is held: the outcome cannot be
// journaled, and the call fails with that text, leaving the swap prepared.
TEST_F(SwapReconcile, VaultLockedBeforeTheOutcomeIsJournaled) {
  use_chain(1);
  const std::string pay_tx = prepare(binding());
  expect_shape(reconcile(pay_tx), "accepted", std::nullopt);
  std::mutex mu;
  std::condition_variable cv;
  int receipts = 0;
  bool released = false;
  ganache->hook("eth_getTransactionReceipt", [&](const Json&) -> std::optional<testkit::Reply> {
    std::unique_lock lock(mu);
    if (++receipts == 2) {
      cv.notify_all();
      cv.wait(lock, [&] { return released; });
    }
    return std::nullopt;
  });
  auto pending = test_replies::start_command(*dispatcher, "evm_vault_swap_reconcile", reconcile_args(pay_tx));
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return receipts >= 2; }));
  }
  EXPECT_TRUE(Replied(call("vault_lock"), "null"));
  {
    std::lock_guard lock(mu);
    released = true;
  }
  cv.notify_all();
  EXPECT_TRUE(Refused(pending.wait(), "vault locked before exact source outcome could be journaled"));
  ganache->hook("eth_getTransactionReceipt", {});
  unlock();
  EXPECT_EQ(snapshot(swap_dir()).begin()->first, pay_tx.substr(2) + ".bin");
  EXPECT_EQ(stored(pay_tx).status, "prepared");
  EXPECT_TRUE(bridge.log().empty());
}

// "rpc" of spaces is no endpoint: the session's token (fetched at most once) goes to the primary
// endpoint with every request of the call.
TEST_F(SwapReconcile, BlankRpcUsesTheTokenOnThePrimaryEndpoint) {
  use_chain(1);
  primary_->on("/session-token", testkit::Reply::json(200, R"({"token":"swap-token"})"));
  primary_->on("/", [this](const testkit::RecordedRequest& request) { return ganache->forward(request.body); });
  const std::string pay_tx = prepare(binding());
  const std::size_t earlier = primary_->requests().size();
  expect_shape(reconcile(pay_tx, "   "), "accepted", std::nullopt);
  std::size_t fetches = 0;
  std::size_t calls = 0;
  const auto requests = primary_->requests();
  for (std::size_t i = earlier; i < requests.size(); ++i) {
    const auto& request = requests[i];
    if (request.path == "/session-token") {
      ++fetches;
      EXPECT_FALSE(request.header("X-API-Key").has_value());
    } else {
      ++calls;
      EXPECT_EQ(request.header("X-API-Key"), std::optional<std::string>("swap-token"));
    }
  }
  EXPECT_LE(fetches, 1u);  // the session may hold the token prepare fetched
  EXPECT_EQ(calls, 5u);  // chain id, receipt, the owner's count, lookup, broadcast
}

// A journaled success that the chain now reports reverted, and a finality check that fails.
TEST_F(SwapReconcile, SucceededSwapAgainstAChangedChain) {
  const std::string pay_tx = succeeded_swap();
  const auto journaled = snapshot(swap_dir());
  const swap_journal::EvmVaultSwapSourceOutcome outcome = *stored(pay_tx).source_outcome;
  testkit::FakeEvmNode node(*override_);
  const std::string rpc = std::string("https://") + eth_rpc::testing::kOverrideHost + "/";
  const std::uint64_t block = std::stoull(outcome.finalized_block_number);
  const Json mined = Json{{"transactionHash", pay_tx},
                          {"blockHash", outcome.finalized_block_hash},
                          {"blockNumber", testkit::FakeEvmNode::quantity(block)}};

  Json reverted = mined;
  reverted["status"] = "0x0";
  node.set_receipts({testkit::FakeEvmNode::result(reverted)});
  expect_shape(reconcile(pay_tx, rpc), "outcome_unknown", "fresh EVM source receipt contradicts the signed successful outcome");

  Json succeeded = mined;
  succeeded["status"] = "0x1";
  node.set_receipts({testkit::FakeEvmNode::result(succeeded)});
  // The node does not know the receipt's block.
  expect_shape(reconcile(pay_tx, rpc), "outcome_unknown", "canonical source block is null");
  EXPECT_EQ(snapshot(swap_dir()), journaled);
  EXPECT_EQ(accepted_posts(), 0u);
}

// The stand-in refuses what a bridge refuses: a request that is not the wallet's exact form.
TEST_F(SwapReconcile, BridgeStandInRefusesMalformedRequests) {
  use_chain(1);
  const std::string pay_tx = prepare(binding());
  expect_shape(reconcile(pay_tx), "accepted", std::nullopt);
  expect_shape(reconcile(pay_tx), "delivered", std::nullopt);
  const Json sent = bridge.log()[0];
  const std::string body = sent["body"].get<std::string>();
  const std::string url = std::string("https://") + testkit::kBridgeHost + sent["path"].get<std::string>();
  auto client = net::build_http_client(std::chrono::seconds(10), services_.settings->transport);
  ASSERT_TRUE(client.ok());
  Json loose = Json::parse(body);
  const struct {
    const char* name;
    net::HttpRequest request;
  } cases[] = {
      {"the wallet's own request again", net::HttpRequest::post_json(url, body)},
      {"white space", net::HttpRequest::post_json(url, loose.dump(1))},
      {"broadcast false", net::HttpRequest::post_json(url, [&] {
         Json j = loose;
         j["broadcast"] = false;
         return j.dump();
       }())},
      {"another owner", net::HttpRequest::post_json(url, [&] {
         Json j = loose;
         j["eth_owner"] = "0x" + std::string(40, 'c');
         return j.dump();
       }())},
      {"a token header", [&] {
         net::HttpRequest r = net::HttpRequest::post_json(url, body);
         r.headers.emplace_back("X-API-Key", "secret");
         return r;
       }()},
      {"another content type", [&] {
         net::HttpRequest r = net::HttpRequest::post_json(url, body);
         r.headers[0].second = "application/json; charset=utf-8";
         return r;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = client->send(c.request);
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->status(), std::string(c.name) == "the wallet's own request again" ? 200 : 400);
  }
}

// A prepared payment whose nonce another transaction of the owner used: the chain can never mine
// it. Reconcile says so in words (what two nodes were asked and found) and sends nothing; the
// person closes the swap after typing STOP in the wallet's window; the closed swap keeps its
// record, no longer counts as live, keeps its nonce taken, and the account's next payment on the
// chain goes through.
TEST_F(SwapReconcile, NeverMinablePaymentIsReportedAndClosedAfterTypedStop) {
  use_chain(1);
  use_primary();
  const swap_journal::EvmVaultSwapBinding first = binding();
  const std::string pay_tx = prepare(first);
  ASSERT_FALSE(pay_tx.empty());
  const std::size_t approvals = dialogs.presenter->seen.size();
  const std::string next_count = std::to_string(std::stoull(first.nonce) + 1);
  const std::string never = "Two nodes count " + next_count +
                            " transactions of this account and neither knows this payment: its nonce " + first.nonce +
                            " is used already, so this payment cannot be mined as signed.";
  // While the nonce is free, closing is refused before any window.
  answer_rows({"STOP"});
  EXPECT_TRUE(Refused(close(pay_tx), vault_swap::text::kCloseStillPossible));
  EXPECT_EQ(dialogs.presenter->seen.size(), approvals);
  send_outside(std::stoull(first.nonce));

  const auto before = snapshot(swap_dir());
  const auto sends = count_requests({"eth_sendRawTransaction"});
  const auto backup_counts = count_requests({"eth_getTransactionCount"});
  expect_shape(reconcile(pay_tx), "never_minable", never);
  EXPECT_EQ(*sends, 0);
  EXPECT_EQ(*backup_counts, 1);  // the backup's own asking; the call's went to the primary
  EXPECT_EQ(snapshot(swap_dir()), before);

  // Anything but STOP, and a cancel, leave the swap open.
  answer_rows({"stop"});
  EXPECT_TRUE(Refused(close(pay_tx), vault_swap::text::kCloseNotConfirmed));
  dialogs.presenter->answer_with({});
  EXPECT_TRUE(Refused(close(pay_tx), review::kDialogCancelledText));
  EXPECT_EQ(snapshot(swap_dir()), before);
  ASSERT_EQ(dialogs.presenter->seen.size(), approvals + 2);
  const review::NativeDialogRequest& window = dialogs.presenter->seen[approvals];
  EXPECT_EQ(window.title, vault_swap::text::kCloseTitle);
  EXPECT_EQ(window.confirm_label, vault_swap::text::kCloseConfirmLabel);
  ASSERT_EQ(window.fields.size(), 1u);
  EXPECT_EQ(window.fields[0].label, "Type STOP");
  EXPECT_NE(window.message.find(never), std::string::npos) << window.message;
  EXPECT_NE(window.message.find(pay_tx), std::string::npos);
  // What was to leave, and on which rail for what, before the payment's hash and nonce.
  EXPECT_EQ(window.message.rfind("Close this vault swap of 0.001 ETH (1000000000000000 wei) on the eth-cosmos rail, "
                                 "for at least 0.99 ATOM (990000 uatom) at " + first.recipient + "?\n\nChain: 1\n"
                                 "Amount: 0.001 ETH (1000000000000000 wei)\nRail: eth-cosmos\nPayment: ", 0),
            0u)
      << window.message;
  EXPECT_NE(window.message.find("Asked: https://eth.velk.test/ and " + ganache->url() + ", each for the count"),
            std::string::npos)
      << window.message;
  EXPECT_EQ(window.message.find("Nothing was paid"), std::string::npos);
  EXPECT_EQ(window.message.find("30 days"), std::string::npos);

  answer_rows({"STOP"});
  const CommandReply closed = close(pay_tx);
  ASSERT_TRUE(closed.ok) << closed.text;
  const Json result = Json::parse(closed.text);
  expect_shape(result, "closed_never_mined", std::nullopt);
  EXPECT_EQ(result["record"]["status"], "closed_never_mined");
  EXPECT_EQ(result["record"]["closure"]["nonce"], first.nonce);
  EXPECT_EQ(result["record"]["closure"]["endpoints_asked"], 2);
  EXPECT_EQ(result["record"]["closure"]["observed_transaction_count"], next_count);
  const auto files = snapshot(swap_dir());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->first, pay_tx.substr(2) + ".closed");
  // The record and its evidence are kept: the payment, its authorization, the signed closure.
  const swap_journal::EvmVaultSwapRecord kept = stored(pay_tx);
  EXPECT_EQ(kept.raw_tx, swap_journal::parse_evm_vault_swap_record(before.begin()->second).value().raw_tx);
  ASSERT_TRUE(kept.closure);
  EXPECT_EQ(kept.closure->native_signer, owner);

  // Closed: the reconcile only asks for the payment's receipt, and says when it could not;
  // closing again answers the record, with no window.
  expect_shape(reconcile(pay_tx), "closed_never_mined", std::nullopt);
  const auto node_requests = count_requests({"eth_chainId", "eth_getTransactionReceipt", "eth_getTransactionCount"});
  expect_shape(reconcile(pay_tx, kRefusedRpc), "closed_never_mined",
               std::string(vault_swap::text::kClosedNotAsked) + "refusing to reach a non-allowlisted ETH/EVM RPC host");
  EXPECT_TRUE(close(pay_tx).ok);
  EXPECT_EQ(*node_requests, 0);
  EXPECT_EQ(dialogs.presenter->seen.size(), approvals + 3);
  EXPECT_EQ(snapshot(swap_dir()), files);
  const Json listed = Json::parse(call("evm_vault_swap_list").text);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["status"], "closed_never_mined");

  // No longer live, its nonce still taken; nothing outstanding for the vault.
  const std::uint64_t next = std::stoull(first.nonce) + 1;
  state->with_session([&](std::optional<UnlockedVault>& s) {
    EXPECT_TRUE(swap_journal::swap_owns_evm_nonce(*s, vault, "1", first.nonce).value());
    EXPECT_FALSE(swap_journal::swap_owns_evm_nonce(*s, vault, "1", std::to_string(next)).value());
  });
  EXPECT_FALSE(swap_journal::has_outstanding_evm_vault_swaps(vault).value());

  // The account's next payment on the chain goes through.
  const swap_journal::EvmVaultSwapBinding second = binding();
  EXPECT_EQ(second.nonce, std::to_string(next));
  const std::string next_tx = prepare(second);
  ASSERT_FALSE(next_tx.empty());
  expect_shape(reconcile(next_tx), "accepted", std::nullopt);
  EXPECT_FALSE(ganache->node_rpc("eth_getTransactionReceipt", Json::array({next_tx})).is_null());
}

// A paid swap whose payment the public node does not index (as honest nodes forget old
// payments): whatever the endpoints do, it is never declared unminable nor closed, and its record
// stays as it was; the reconcile says which endpoint could not answer.
TEST_F(SwapReconcile, PaidSwapIsNeverClosedWhenTwoNodesCannotBothBeAsked) {
  use_chain(1);
  const auto failing = [](std::set<std::string> methods, int status) -> OwnAnswer {
    return [methods, status](const std::string& method) -> std::optional<testkit::Reply> {
      if (!methods.empty() && !methods.contains(method)) return std::nullopt;
      return testkit::Reply::text(status, "not now");
    };
  };
  const std::string primary = "https://eth.velk.test/";
  const struct {
    const char* name;
    std::function<void()> setup;
    bool paid;
    std::string says;  // within the reconcile's text and the close refusal
  } cases[] = {
      {"primary down", [&] { use_primary(failing({}, 503)); }, true,
       primary + " could not answer: eth rpc returned 503 Service Unavailable"},
      {"primary failing only the look-ups",
       [&] { use_primary(failing({"eth_getTransactionReceipt", "eth_getTransactionByHash"}, 429)); }, true,
       primary + " could not answer: eth rpc returned 429 Too Many Requests"},
      {"no token", [&] { primary_->on("/session-token", testkit::Reply::text(503, "no tokens here")); }, true,
       "the wallet has no access token for " + primary + ", so only " + ganache->url() + " could be asked"},
      {"the backup inflating the count of an unpaid swap, no token",
       [&] {
         primary_->on("/session-token", testkit::Reply::text(503, "no tokens here"));
         ganache->hook("eth_getTransactionCount", [](const Json&) -> std::optional<testkit::Reply> {
           return testkit::Reply::json(200, R"({"id":1,"jsonrpc":"2.0","result":"0x3e8"})");
         });
       },
       false, "the wallet has no access token for " + primary},
      {"the backup counting without 0x, the primary down",
       [&] {
         use_primary(failing({}, 502));
         ganache->hook("eth_getTransactionCount", [](const Json&) -> std::optional<testkit::Reply> {
           return testkit::Reply::json(200, R"({"id":1,"jsonrpc":"2.0","result":"10"})");
         });
       },
       true, "transaction count is not a canonical EVM quantity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backup_remembers();
    use_primary();
    fresh_session();
    const std::string pay_tx = prepare(binding());
    ASSERT_FALSE(pay_tx.empty());
    if (c.paid) {
      expect_shape(reconcile(pay_tx), "accepted", std::nullopt);
      ASSERT_FALSE(ganache->node_rpc("eth_getTransactionReceipt", Json::array({pay_tx})).is_null());
      backup_forgets();
    }
    c.setup();
    fresh_session();
    const auto before = snapshot(swap_dir());
    const std::size_t windows = dialogs.presenter->seen.size();
    const Json answered = reconcile(pay_tx);
    EXPECT_EQ(answered["reconcile_state"], "outcome_unknown") << answered.dump();
    EXPECT_NE(answered.value("error", "").find(c.says), std::string::npos) << answered.dump();
    answer_rows({"STOP"});
    const CommandReply closing = close(pay_tx);
    EXPECT_FALSE(closing.ok);
    EXPECT_TRUE(closing.text.starts_with("Nothing was closed: ")) << closing.text;
    EXPECT_EQ(dialogs.presenter->seen.size(), windows);
    EXPECT_EQ(snapshot(swap_dir()), before);

    // Both endpoints honest again: the paid swap goes on to its delivery, the unpaid one is sent.
    backup_remembers();
    use_primary();
    fresh_session();
    if (c.paid) {
      expect_shape(reconcile(pay_tx), "delivered", std::nullopt);
    } else {
      expect_shape(reconcile(pay_tx), "accepted", std::nullopt);
      expect_shape(reconcile(pay_tx), "delivered", std::nullopt);
    }
  }
}

// Honest nodes that no longer index a paid payment: the swap is closed on their word (the window
// says what was asked and found), and once a node shows the payment's receipt again, the closed
// swap is opened again through a signed reopening and goes on to its delivery.
TEST_F(SwapReconcile, ClosedSwapWhosePaymentIsFoundMinedIsDelivered) {
  use_chain(1);
  use_primary();
  const std::string pay_tx = prepare(binding());
  ASSERT_FALSE(pay_tx.empty());
  // Sent and mined while the nodes still indexed it.
  expect_shape(reconcile(pay_tx), "accepted", std::nullopt);
  use_primary(&SwapReconcile::forgets);
  backup_forgets();
  // Prepared long ago: the window warns that nodes may no longer index an old payment.
  clock_->advance(std::chrono::hours(24 * 31));
  const Json never = reconcile(pay_tx);
  expect_shape(never, "never_minable", never.value("error", ""));
  EXPECT_TRUE(never.value("error", "").starts_with("Two nodes count ")) << never.dump();
  answer_rows({"STOP"});
  const std::size_t windows = dialogs.presenter->seen.size();
  const CommandReply closed = close(pay_tx);
  ASSERT_TRUE(closed.ok) << closed.text;
  ASSERT_EQ(dialogs.presenter->seen.size(), windows + 1);
  const std::string& message = dialogs.presenter->seen[windows].message;
  EXPECT_NE(message.find("more than 30 days ago. Nodes may no longer index an old payment"), std::string::npos)
      << message;
  EXPECT_NE(message.find("Closing stops the wallet from asking the bridge for its delivery"), std::string::npos);
  EXPECT_EQ(message.find("Nothing was paid"), std::string::npos);
  expect_shape(reconcile(pay_tx), "closed_never_mined", std::nullopt);
  EXPECT_EQ(accepted_posts(), 0u);

  // A node shows the receipt again: opened, proven final, delivered, all evidence kept.
  backup_remembers();
  use_primary();
  const Json delivered = reconcile(pay_tx);
  expect_shape(delivered, "delivered", std::nullopt);
  EXPECT_EQ(delivered["record"]["status"], "delivered");
  EXPECT_EQ(delivered["record"]["reopening"]["closure_ref"], delivered["record"]["closure"]["closure_ref"]);
  // Opened on two endpoints' word, in the block its outcome names.
  EXPECT_EQ(delivered["record"]["reopening"]["verification"], swap_journal::swap::kReopeningVerificationTwoEndpoints);
  EXPECT_EQ(delivered["record"]["reopening"]["receipt_block_number"],
            delivered["record"]["source_outcome"]["finalized_block_number"]);
  EXPECT_EQ(delivered["record"]["reopening"]["receipt_block_hash"],
            delivered["record"]["source_outcome"]["finalized_block_hash"]);
  EXPECT_EQ(accepted_posts(), 1u);
  const auto files = snapshot(swap_dir());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->first, pay_tx.substr(2) + ".settled");
}

// One endpoint that forges the payment's receipt: a success naming a real block (one that mined
// another transaction), a success naming a block that is not there, a reverted one. Whether the
// primary is down or the wallet has no token (so the forger answers the call), a closed swap is
// not opened again, a prepared swap never sent is not signed paid or reverted, nothing is
// journaled and the bridge is not asked; once the nodes are honest the swap goes on as it should,
// and the account's next ETH send goes through.
TEST_F(SwapReconcile, ForgedReceiptsNeitherReopenNorPayASwap) {
  use_chain(1);
  const Json other = ganache->node_send(Json{{"to", "0x" + std::string(40, '9')}, {"value", "0x1"}});
  const std::string real_number = other["blockNumber"].get<std::string>();
  const std::string real_hash = other["blockHash"].get<std::string>();
  const struct {
    const char* name;
    std::string hash;
    const char* status;
    std::string says;  // for the prepared swap
  } forgeries[] = {
      {"a success in a real block", real_hash, "0x1", eth_rpc::text::kSourceNotListed},
      {"a success in an invented block", "0x" + std::string(64, 'e'), "0x1", eth_rpc::text::kSourceNotCanonical},
      {"a reverted payment in a real block", real_hash, "0x0", eth_rpc::text::kSourceNotListed},
  };
  const auto down = [](const std::string&) -> std::optional<testkit::Reply> {
    return testkit::Reply::text(503, "down");
  };
  const struct {
    const char* name;
    std::function<void()> setup;
  } routes[] = {
      {"the primary down", [&] { use_primary(down); }},
      {"no token", [&] { primary_->on("/session-token", testkit::Reply::text(503, "no tokens here")); }},
  };
  for (const bool closed : {true, false}) {
    for (const auto& route : routes) {
      for (const auto& forged : forgeries) {
        SCOPED_TRACE(std::string(closed ? "closed, " : "prepared, ") + route.name + ", " + forged.name);
        backup_remembers();
        use_primary();
        fresh_session();
        const std::string pay_tx = closed ? closed_swap() : prepare(binding());
        ASSERT_FALSE(pay_tx.empty());
        ganache->hook("eth_getTransactionReceipt", [&, pay_tx](const Json& call) -> std::optional<testkit::Reply> {
          if (call["params"][0] != pay_tx) return std::nullopt;
          const Json receipt{{"transactionHash", pay_tx}, {"blockHash", forged.hash}, {"blockNumber", real_number},
                             {"status", forged.status}, {"from", owner}};
          return testkit::Reply::json(200, Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", receipt}}.dump());
        });
        route.setup();
        fresh_session();
        const auto before = snapshot(swap_dir());
        const Json answered = reconcile(pay_tx);
        if (closed) {
          EXPECT_EQ(answered["reconcile_state"], "closed_never_mined") << answered.dump();
          EXPECT_TRUE(answered.value("error", "").starts_with(vault_swap::text::kReopenNotBacked)) << answered.dump();
        } else {
          expect_shape(answered, "outcome_unknown", forged.says);
        }
        EXPECT_EQ(snapshot(swap_dir()), before);
        EXPECT_EQ(accepted_posts(), 0u);

        // Honest nodes: the closed swap stays closed, the prepared one is sent and delivered.
        backup_remembers();
        use_primary();
        fresh_session();
        if (closed) {
          expect_shape(reconcile(pay_tx), "closed_never_mined", std::nullopt);
        } else {
          expect_shape(reconcile(pay_tx), "accepted", std::nullopt);
          expect_shape(reconcile(pay_tx), "delivered", std::nullopt);
          bridge.reset();
        }
        next_eth_send_goes_through();
      }
    }
  }
}

// A paid swap whose receipt two nodes no longer show (honest nodes forget old payments): the
// reconcile says what the two found, and the person may leave it after typing STOP in a window
// that says so; while one node still shows it, it cannot be left. Left, it is final, keeps its
// signed outcome, no longer holds the account's payments, and the bridge is not asked again.
TEST_F(SwapReconcile, PaidSwapWhosePaymentNodesNoLongerShowCanBeLeft) {
  const std::string pay_tx = succeeded_swap();
  use_primary();
  fresh_session();
  answer_rows({"STOP"});
  const std::size_t windows = dialogs.presenter->seen.size();
  // Both nodes still show it: nothing to leave; the reconcile goes on to the delivery's stage.
  EXPECT_TRUE(Refused(close(pay_tx), vault_swap::text::kLeaveStillShown));
  // Only one forgets: the same.
  backup_forgets();
  EXPECT_TRUE(Refused(close(pay_tx), vault_swap::text::kLeaveStillShown));
  EXPECT_EQ(dialogs.presenter->seen.size(), windows);

  // Both forget.
  use_primary(&SwapReconcile::forgets);
  fresh_session();
  const swap_journal::EvmVaultSwapRecord paid = stored(pay_tx);
  const Json gone = reconcile(pay_tx);
  const std::string next_count = std::to_string(std::stoull(paid.binding.nonce) + 1);
  const std::string found = "This payment was signed as paid in block " +
                            paid.source_outcome->finalized_block_number + " (" +
                            paid.source_outcome->finalized_block_hash + "), but two nodes no longer show it: each "
                            "counts " + next_count + " transactions of this account, past its nonce " +
                            paid.binding.nonce + ", and neither knows its receipt or the payment itself. Nodes may "
                            "no longer index an old payment. The bridge can only be asked for its delivery while a "
                            "node shows the payment; this swap may be left.";
  expect_shape(gone, "receipt_gone", found);
  // Without a token only one node can be asked: the answer stays the old one.
  primary_->on("/session-token", testkit::Reply::text(503, "no tokens here"));
  fresh_session();
  expect_shape(reconcile(pay_tx), "outcome_unknown", vault_swap::text::kNoLongerMined);
  answer_rows({"STOP"});
  const CommandReply unasked = close(pay_tx);
  EXPECT_FALSE(unasked.ok);
  EXPECT_TRUE(unasked.text.starts_with("Nothing was left: the wallet has no access token")) << unasked.text;
  use_primary(&SwapReconcile::forgets);
  fresh_session();

  const auto before = snapshot(swap_dir());
  answer_rows({"stop"});
  EXPECT_TRUE(Refused(close(pay_tx), vault_swap::text::kLeaveNotConfirmed));
  EXPECT_EQ(snapshot(swap_dir()), before);
  ASSERT_EQ(dialogs.presenter->seen.size(), windows + 1);
  const review::NativeDialogRequest& window = dialogs.presenter->seen[windows];
  EXPECT_EQ(window.title, vault_swap::text::kLeaveTitle);
  EXPECT_EQ(window.confirm_label, vault_swap::text::kLeaveConfirmLabel);
  ASSERT_EQ(window.fields.size(), 1u);
  EXPECT_EQ(window.fields[0].label, "Type STOP");
  for (const std::string& said :
       {found, "Asked: https://eth.velk.test/ and " + ganache->url() + ", each for the count",
        std::string("Nodes may no longer index an old payment: if it was made, they may not know it any more"),
        std::string("Leaving stops the wallet from asking the bridge for its delivery"),
        "nonce " + paid.binding.nonce + " stays taken", std::string("Type STOP to leave it.")})
    EXPECT_NE(window.message.find(said), std::string::npos) << said << "\n" << window.message;

  answer_rows({"STOP"});
  const CommandReply left = close(pay_tx);
  ASSERT_TRUE(left.ok) << left.text;
  const Json result = Json::parse(left.text);
  expect_shape(result, "left_receipt_gone", std::nullopt);
  EXPECT_EQ(result["record"]["status"], "left_receipt_gone");
  EXPECT_EQ(result["record"]["source_outcome"], Json::parse(gone.dump())["record"]["source_outcome"]);
  EXPECT_EQ(result["record"]["closure"]["verification"], swap_journal::swap::kClosureVerificationReceiptGone);
  EXPECT_EQ(result["record"]["closure"]["observed_transaction_count"], next_count);
  const auto files = snapshot(swap_dir());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->first, pay_tx.substr(2) + ".closed");

  // Final: answered from the record with no request, even once a node shows the payment again.
  backup_remembers();
  use_primary();
  const auto node_requests = count_requests({"eth_chainId", "eth_getTransactionReceipt"});
  expect_shape(reconcile(pay_tx), "left_receipt_gone", std::nullopt);
  EXPECT_TRUE(close(pay_tx).ok);
  EXPECT_EQ(*node_requests, 0);
  EXPECT_EQ(accepted_posts(), 0u);
  EXPECT_EQ(snapshot(swap_dir()), files);
  const Json listed = Json::parse(call("evm_vault_swap_list").text);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["status"], "left_receipt_gone");
  EXPECT_FALSE(swap_journal::has_outstanding_evm_vault_swaps(vault).value());
  next_eth_send_goes_through();
}

// A live swap whose nonce stands above the chain's count (prepared before only the next nonce was
// taken): the reconcile says which nonces are missing and sends nothing; once they are used the
// payment is sent and delivered. Another such swap is closed on two nodes' word instead, and its
// nonce is left free.
TEST_F(SwapReconcile, SwapAboveTheChainsCountIsReportedAndCanBeLeft) {
  use_chain(1);
  const std::uint64_t count = count_of("latest");
  const std::string gapped = journaled_at(count + 2);
  const auto sends = count_requests({"eth_sendRawTransaction"});
  const auto before = snapshot(swap_dir());
  const std::string missing = "This payment's nonce " + std::to_string(count + 2) +
                              " stands above the chain's count of " + std::to_string(count) +
                              " transactions of this account: it can be mined only after nonces " +
                              std::to_string(count) + " to " + std::to_string(count + 1) + " are used. ";
  expect_shape(reconcile(gapped), "nonce_gap",
               missing + "Use them with payments from a wallet that holds this account's key, or close this swap.");
  EXPECT_EQ(*sends, 0);
  EXPECT_EQ(snapshot(swap_dir()), before);

  // The missing nonces used from elsewhere: sent, mined, delivered.
  send_outside(count);
  send_outside(count + 1);
  expect_shape(reconcile(gapped), "accepted", std::nullopt);
  expect_shape(reconcile(gapped), "delivered", std::nullopt);

  // Another one above the count, closed on two nodes' word; its nonce is left free.
  const std::uint64_t now = count_of("latest");
  const std::string left = journaled_at(now + 1);
  expect_shape(reconcile(left), "nonce_gap",
               "This payment's nonce " + std::to_string(now + 1) + " stands above the chain's count of " +
                   std::to_string(now) + " transactions of this account: it can be mined only after nonce " +
                   std::to_string(now) + " is used. Use it with payments from a wallet that holds this account's "
                   "key, or close this swap.");
  use_primary();
  fresh_session();
  answer_rows({"STOP"});
  const std::size_t windows = dialogs.presenter->seen.size();
  const CommandReply closed = close(left);
  ASSERT_TRUE(closed.ok) << closed.text;
  EXPECT_NE(dialogs.presenter->seen[windows].message.find("nonce " + std::to_string(now + 1) +
                                                          " is left free for another payment"),
            std::string::npos);
  EXPECT_EQ(Json::parse(closed.text)["record"]["closure"]["verification"],
            swap_journal::swap::kClosureVerificationNonceGap);
  state->with_session([&](std::optional<UnlockedVault>& s) {
    EXPECT_FALSE(swap_journal::swap_owns_evm_nonce(*s, vault, "1", std::to_string(now + 1)).value());
  });
  EXPECT_FALSE(swap_journal::has_outstanding_evm_vault_swaps(vault).value());
  EXPECT_EQ(*sends, 1);
  // Remembered by the memo (read in full, then from it), the closed file leaves the nonce free too.
  std::this_thread::sleep_for(std::chrono::milliseconds(1'100));
  journal::RecordMemo memo;
  for (int call = 0; call < 2; ++call) {
    state->with_session([&](std::optional<UnlockedVault>& s) {
      EXPECT_FALSE(swap_journal::swap_owns_evm_nonce(*s, vault, "1", std::to_string(now + 1), &memo).value()) << call;
    });
  }
}

// A swap whose payment has a receipt is never offered closing, whatever the chain's count.
TEST_F(SwapReconcile, PaidSwapIsNeverClosed) {
  use_chain(1);
  use_primary();
  const std::string pay_tx = prepare(binding());
  const MinerStopped held(*ganache);
  expect_shape(reconcile(pay_tx), "accepted", std::nullopt);
  ganache->node_rpc("evm_mine", Json::array());
  const std::size_t approvals = dialogs.presenter->seen.size();
  answer_rows({"STOP"});
  EXPECT_TRUE(Refused(close(pay_tx), vault_swap::text::kCloseStillPossible));
  EXPECT_EQ(dialogs.presenter->seen.size(), approvals);
  EXPECT_EQ(stored(pay_tx).status, "prepared");
  expect_shape(reconcile(pay_tx), "delivered", std::nullopt);
  EXPECT_TRUE(Refused(close(pay_tx), vault_swap::text::kCloseOnlyUnpaid));
  EXPECT_EQ(dialogs.presenter->seen.size(), approvals);
}

// Both settings naming this machine's one node (the same host and port under another text): a paid
// swap that node no longer indexes is never closed on its word alone, whatever the texts; once
// the node shows the payment again, the swap goes on to its delivery.
TEST_F(SwapReconcile, OneNodeUnderTwoNamesIsNeverTwoNodes) {
  use_chain(1);
  use_primary();  // an access token is at hand: only the sameness stops the closure
  for (const std::string& primary : {ganache->url(), ganache->url() + "?node=2"}) {
    SCOPED_TRACE(primary);
    env_[eth_rpc::kPrimaryVariable] = primary;
    fresh_session();
    const std::string pay_tx = prepare(binding());
    ASSERT_FALSE(pay_tx.empty());
    expect_shape(reconcile(pay_tx), "accepted", std::nullopt);
    backup_forgets();
    const std::string one_node = "the wallet's two endpoints are the same, " + primary +
                                 (primary == ganache->url() ? "" : " and " + ganache->url()) +
                                 ": both endpoints reach this machine's node";
    const auto before = snapshot(swap_dir());
    const std::size_t windows = dialogs.presenter->seen.size();
    const Json answered = reconcile(pay_tx);
    EXPECT_EQ(answered["reconcile_state"], "outcome_unknown") << answered.dump();
    EXPECT_NE(answered.value("error", "").find("needs two nodes, and " + one_node + ". Nothing was closed"),
              std::string::npos)
        << answered.dump();
    answer_rows({"STOP"});
    EXPECT_TRUE(Refused(close(pay_tx), "Nothing was closed: " + one_node + ". Try again later."));
    EXPECT_EQ(dialogs.presenter->seen.size(), windows);
    EXPECT_EQ(snapshot(swap_dir()), before);

    backup_remembers();
    expect_shape(reconcile(pay_tx), "delivered", std::nullopt);
  }
}

// A primary endpoint that needs no access token (the person's own node) counts as one of the two
// without one: a never-sent swap whose nonce another payment used is closed on the word of that
// node and the public one, and the account's next payment goes through.
TEST_F(SwapReconcile, PrimaryThatNeedsNoTokenCountsForTheClosure) {
  use_chain(1);
  env_[eth_rpc::kPrimaryVariable] = ganache->url();
  env_.erase(eth_rpc::kBackupVariable);
  backup_->on("/", [this](const testkit::RecordedRequest& request) { return ganache->forward(request.body); });
  fresh_session();  // the token service answers 503: no token
  const swap_journal::EvmVaultSwapBinding first = binding();
  const std::string pay_tx = prepare(first);
  ASSERT_FALSE(pay_tx.empty());
  send_outside(std::stoull(first.nonce));
  const std::string next_count = std::to_string(std::stoull(first.nonce) + 1);
  expect_shape(reconcile(pay_tx), "never_minable",
               "Two nodes count " + next_count + " transactions of this account and neither knows this payment: "
               "its nonce " + first.nonce + " is used already, so this payment cannot be mined as signed.");

  answer_rows({"STOP"});
  const std::size_t windows = dialogs.presenter->seen.size();
  const CommandReply closed = close(pay_tx);
  ASSERT_TRUE(closed.ok) << closed.text;
  ASSERT_EQ(dialogs.presenter->seen.size(), windows + 1);
  EXPECT_NE(dialogs.presenter->seen[windows].message.find("Asked: " + ganache->url() +
                                                          " and https://eth-public.example/, each for the count"),
            std::string::npos)
      << dialogs.presenter->seen[windows].message;
  EXPECT_EQ(Json::parse(closed.text)["record"]["closure"]["endpoints_asked"], 2);
  for (const auto& request : backup_->requests()) EXPECT_FALSE(request.header("X-API-Key"));
  for (const auto& request : primary_->requests()) EXPECT_NE(request.path, "/");  // the maker's: never asked

  const swap_journal::EvmVaultSwapBinding second = binding();
  EXPECT_EQ(second.nonce, next_count);
  const std::string next_tx = prepare(second);
  ASSERT_FALSE(next_tx.empty());
  expect_shape(reconcile(next_tx), "accepted", std::nullopt);
  EXPECT_FALSE(ganache->node_rpc("eth_getTransactionReceipt", Json::array({next_tx})).is_null());
}

TEST_F(SwapReconcile, ArgumentsAndAnswers) {
  use_chain(1);
  const std::string pay_tx = prepare(binding());
  std::string upper = "0X" + pay_tx.substr(2);
  for (char& c : upper) c = upper_case(c);
  const Json loaded = reconcile(upper, kRefusedRpc);
  expect_shape(loaded, "outcome_unknown", "refusing to reach a non-allowlisted ETH/EVM RPC host");
  EXPECT_EQ(loaded["record"]["pay_tx"], pay_tx);

  const std::string prefix = "invalid args `payTx` for command `evm_vault_swap_reconcile`: ";
  const struct {
    const char* name;
    Json args;
    std::string error;
  } cases[] = {
      {"63 digits", Json{{"payTx", pay_tx.substr(0, 65)}}, "invalid transaction hash hex"},
      {"65 digits", Json{{"payTx", pay_tx + "0"}}, "invalid transaction hash hex"},
      {"62 digits", Json{{"payTx", pay_tx.substr(0, 64)}}, "transaction hash must be 32 bytes"},
      {"66 digits", Json{{"payTx", pay_tx + "00"}}, "transaction hash must be 32 bytes"},
      {"a non-hex digit", Json{{"payTx", pay_tx.substr(0, 65) + "g"}}, "invalid transaction hash hex"},
      {"unknown swap", Json{{"payTx", "0x" + std::string(64, '5')}}, "EVM vault-swap recovery record was not found"},
      {"payTx missing", Json::object(), prefix + "command evm_vault_swap_reconcile missing required key payTx"},
      {"rpc a number", Json{{"payTx", pay_tx}, {"rpc", 5}},
       "invalid args `rpc` for command `evm_vault_swap_reconcile`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Refused(call("evm_vault_swap_reconcile", c.args), c.error));
  }
  // A device whose identity changed since sealing reconciles nothing, before any session check.
  test_files::write_text(root / "env" / "machine-id", "another-machine\n");
  EXPECT_TRUE(Refused(call("evm_vault_swap_reconcile", reconcile_args(pay_tx)),
                      "EVM vault-swap reconciliation is disabled on this uncertain device"));
  test_files::write_text(root / "env" / "machine-id", "swap-commands-test-machine\n");
  EXPECT_TRUE(Replied(call("vault_lock"), "null"));
  EXPECT_TRUE(Refused(call("evm_vault_swap_reconcile", reconcile_args(pay_tx)), "vault is locked"));
}

}  // namespace
}  // namespace velk::swap_commands::test
