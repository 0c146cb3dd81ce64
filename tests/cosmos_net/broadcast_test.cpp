// Broadcast and inclusion poll against the Cosmos node stand-in: what goes over the wire, what a
// node's answers make of the result, and the stand-in's own check of the wallet's signatures.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/common/bytes.hpp"
#include "app/cosmos/broadcast.hpp"
#include "app/cosmos/replies.hpp"
#include "tests/cosmos_net/node_fixture.hpp"
#include "tests/keys/fixture.hpp"
#include "tests/support/fake_clock.hpp"
#include "vault/cosmos/transaction.hpp"
#include "vault/keys/keys.hpp"

namespace velk::cosmos::test {
namespace {

using testkit::NodeRequest;
using testkit::NodeRoute;
using testkit::ScriptedReply;

// The signer's next sequence on the fresh chain and the default in `signed_send`, so a plain send
// passes the node's check. A test that wants a mismatch passes another number.
constexpr std::uint64_t kSequence = 3;
// The account whose id is the bytes 1 to 20.
const std::string kRecipient =
    encode_bech32_account(Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, "velk").value();
// The three escaped bytes are the UTF-8 form of an em dash. The space after the last one also ends
// the hex escape.
const std::string kPending = "accepted \xE2\x80\x94 pending block inclusion";
const std::string kFaultPrefix = "accepted \xE2\x80\x94 inclusion query fault: ";

// The two interfaces of a node that a transaction can be sent through: Comet's JSON-RPC and the
// REST gateway. Tests loop over both where the outcome must be the same.
enum class Dialect { comet, rest };
const char* name_of(Dialect d) { return d == Dialect::comet ? "comet" : "rest"; }

class Broadcast : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_chain();
    access.settings = node_settings();
    // Replaces the real wait. Ten queries at 1.2 s each would otherwise cost 12 s for every
    // transaction that stays pending.
    access.pause = [this](std::chrono::nanoseconds d) {
      std::lock_guard guard(mu);
      pauses.push_back(d);
    };
  }

  // The chain as every test starts it: the signer at sequence 3 with 1000000uvelk, the recipient.
  void fresh_chain() {
    // Loops call this before each round to drop the earlier requests, scripts and settings. It
    // leaves `pauses` alone, so a test that counts pauses after more than one send has to clear
    // them itself.
    stand_in().reset(kChainId, "velk");
    stand_in().account(signer, kAccountNumber, kSequence, {{"uvelk", "1000000"}});
    stand_in().account(kRecipient, 9, 0);
  }

  // A send of 1234uvelk to kRecipient, signed by account 0 of the fixture seed.
  Bytes signed_send(std::uint64_t sequence = kSequence, std::string chain_id = kChainId,
                    std::uint64_t account_number = kAccountNumber) const {
    // The chain id, account number and sequence are parameters because they go into what is
    // signed. A value that differs from the chain's gives a well-formed transaction that the node
    // refuses.
    requests::SignParams params;
    params.chain_id = std::move(chain_id);
    params.account_number = account_number;
    params.sequence = sequence;
    params.fee_denom = "uvelk";
    params.fee_amount = 5000;
    params.gas_limit = 200000;
    params.memo = "stand-in test";
    SigningIntent intent = signing::Send{kRecipient, "uvelk", 1234};
    auto tx = build_signed_cosmos_tx(vault, intent, "velk", params, MessagePolicy{"", clock});
    // `ASSERT_TRUE` cannot be used in a function that returns a value, so a failed build is
    // recorded here and empty bytes go back to the caller.
    EXPECT_TRUE(tx.ok());
    return tx ? *tx : Bytes{};
  }

  Result<BroadcastResult> send(Dialect dialect, const Bytes& tx, std::optional<std::string> token = std::nullopt,
                               const std::string& url = node_url()) {
    return dialect == Dialect::comet ? broadcast_via_comet(access, url, tx, token)
                                     : broadcast_via_rest(access, url, tx, token);
  }

  // Comet takes the hash as a query parameter with a `0x` prefix, REST as the last part of the
  // path without one.
  std::string query_target(Dialect dialect, const std::string& hash) const {
    return dialect == Dialect::comet ? "/tx?hash=0x" + hash : "/cosmos/tx/v1beta1/txs/" + hash;
  }

  std::size_t pause_count() {
    std::lock_guard guard(mu);
    return pauses.size();
  }

  // Declared before `signer`, whose initialiser reads it; members are initialised in the order of
  // declaration.
  UnlockedVault vault = velk::testing::fixture_seed_vault(0);
  std::string signer = active_cosmos_address(vault, "velk").value();
  std::shared_ptr<const WallClock> clock = std::make_shared<test_clock::FakeWallClock>();
  NodeAccess access;
  std::mutex mu;
  std::vector<std::chrono::nanoseconds> pauses;
};

// A broadcast reply of the dialect that names `hash` as accepted.
std::string accepted_reply(Dialect dialect, const std::string& hash) {
  if (dialect == Dialect::comet)
    return R"({"jsonrpc":"2.0","id":1,"result":{"code":0,"data":"","log":"","codespace":"","hash":")" + hash + R"("}})";
  return R"({"tx_response":{"height":"0","txhash":")" + hash + R"(","code":0,"raw_log":""}})";
}

TEST_F(Broadcast, CometSendsTheExactRequestsAndFindsTheTransaction) {
  // Two queries find nothing and the third one does, which makes four requests with the broadcast
  // and three pauses.
  stand_in().set({{"include_after", 2}});
  Bytes tx = signed_send();
  const std::string hash = cosmos_tx_hash(tx);
  // Every trailing "/" goes before the path is built.
  auto result = send(Dialect::comet, tx, "token-123", node_url("///"));
  ASSERT_TRUE(result.ok()) << result.error();
  // The fields are the hash, the code, the log and whether inclusion is still open.
  EXPECT_EQ(*result, (BroadcastResult{hash, 0, "", false}));

  std::vector<NodeRequest> seen = stand_in().requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/");
  // Compared as text, so key order and spacing are part of the check. The transaction goes out in
  // base64.
  EXPECT_EQ(seen[0].body, R"({"id":1,"jsonrpc":"2.0","method":"broadcast_tx_sync","params":{"tx":")" +
                              base64_encode(tx) + R"("}})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("X-API-Key"), "token-123");
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, "GET");
    EXPECT_EQ(seen[i].target, "/tx?hash=0x" + hash);
    EXPECT_EQ(seen[i].body, "");
    // The token belongs to the broadcast alone; the queries that follow go out without it.
    EXPECT_FALSE(seen[i].header("X-API-Key").has_value());
  }
  // One pause of 1.2 s before each query, the first one included.
  EXPECT_EQ(pauses, std::vector<std::chrono::nanoseconds>(3, std::chrono::milliseconds(1200)));

  // The stand-in decoded the transaction with cosmjs and verified the signature itself.
  Json checked = stand_in().checked();
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(checked[0]["signature_valid"], true) << canonical_json_text(checked[0]);
  EXPECT_EQ(checked[0]["code"], 0);
  EXPECT_EQ(checked[0]["signer"], signer);
  EXPECT_EQ(checked[0]["memo"], "stand-in test");
  EXPECT_EQ(checked[0]["messages"], Json::array({"/cosmos.bank.v1beta1.MsgSend"}));
  Json account = stand_in().get_account(signer);
  EXPECT_EQ(account["sequence"], "4");
  EXPECT_EQ(account["balances"], Json::parse(R"([{"amount":"993766","denom":"uvelk"}])"));
}

TEST_F(Broadcast, RestSendsTheExactRequestsAndIsFoundAtTheTenthQuery) {
  // Nine misses put the find at the tenth query, the last one the poll makes. One more miss would
  // end as pending.
  stand_in().set({{"include_after", 9}, {"deliver_code", 11}, {"deliver_log", "out of gas"}});
  Bytes tx = signed_send();
  const std::string hash = cosmos_tx_hash(tx);
  auto result = send(Dialect::rest, tx, "token-9", node_url("//"));
  ASSERT_TRUE(result.ok()) << result.error();
  // A transaction that fails in its block is still a completed broadcast: the result is ok and
  // carries the block's code and log, not the zero of the node's first check.
  EXPECT_EQ(*result, (BroadcastResult{hash, 11, "out of gas", false}));

  std::vector<NodeRequest> seen = stand_in().requests();
  ASSERT_EQ(seen.size(), 11u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/cosmos/tx/v1beta1/txs");
  EXPECT_EQ(seen[0].body, R"({"mode":"BROADCAST_MODE_SYNC","tx_bytes":")" + base64_encode(tx) + R"("})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("X-API-Key"), "token-9");
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, "GET");
    EXPECT_EQ(seen[i].target, "/cosmos/tx/v1beta1/txs/" + hash);
    EXPECT_FALSE(seen[i].header("X-API-Key").has_value());
  }
  EXPECT_EQ(pause_count(), 10u);
  EXPECT_EQ(stand_in().checked()[0]["signature_valid"], true);
}

TEST_F(Broadcast, WithoutATokenNoKeyHeaderIsSent) {
  for (Dialect dialect : {Dialect::comet, Dialect::rest}) {
    SCOPED_TRACE(name_of(dialect));
    // A new chain for each dialect, so the sequence is 3 again and the requests seen belong to
    // this round only.
    fresh_chain();
    ASSERT_TRUE(send(dialect, signed_send()).ok());
    for (const NodeRequest& r : stand_in().requests()) EXPECT_FALSE(r.header("X-API-Key").has_value()) << r.target;
  }
}

// What the stand-in's checks refuse comes back at once with the node's code, log and hash, and
// no query follows.
TEST_F(Broadcast, ARefusalAtTheNodesCheckIsReturnedAtOnce) {
  struct Case {
    const char* name;
    Json settings;
    std::uint64_t sequence;
    std::string chain_id;
    std::uint64_t account_number;
    std::uint32_t code;
    std::string log;
  };
  // The fee case offers 5000 against a minimum of 10000. In the other three one signed value
  // differs from the chain's: sequence 2 for 3, another chain id, account number 8 for 7. The last
  // two surface as a bad signature, and the log names the values the node checked against, not
  // those in the transaction.
  const std::vector<Case> cases = {
      {"fee below the minimum", {{"min_fee", {{"denom", "uvelk"}, {"amount", "10000"}}}}, kSequence, kChainId,
       kAccountNumber, 13, "insufficient fees; got: 5000uvelk required: 10000uvelk: insufficient fee"},
      {"stale sequence", Json::object(), 2, kChainId, kAccountNumber, 32,
       "account sequence mismatch, expected 3, got 2: incorrect account sequence"},
      {"other chain id", Json::object(), kSequence, "velk-test-2", kAccountNumber, 4,
       "signature verification failed; please verify account number (7), sequence (3) and chain-id (velk-test-1): "
       "unauthorized"},
      {"other account number", Json::object(), kSequence, kChainId, 8, 4,
       "signature verification failed; please verify account number (7), sequence (3) and chain-id (velk-test-1): "
       "unauthorized"},
  };
  for (Dialect dialect : {Dialect::comet, Dialect::rest}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name_of(dialect)) + ": " + c.name);
      fresh_chain();
      if (!c.settings.empty()) stand_in().set(c.settings);
      // Needed because `fresh_chain` keeps the list, and this test claims that no pause happened.
      pauses.clear();
      Bytes tx = signed_send(c.sequence, c.chain_id, c.account_number);
      auto result = send(dialect, tx);
      // A refusal by the node is a result with a code, not an error. Errors are kept for
      // broadcasts whose outcome could not be read or trusted to be about these bytes.
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(*result, (BroadcastResult{cosmos_tx_hash(tx), c.code, c.log, false}));
      EXPECT_EQ(stand_in().requests().size(), 1u);
      EXPECT_TRUE(pauses.empty());
      // A transaction refused at the check uses up no sequence, so the same number can be signed
      // again.
      EXPECT_EQ(stand_in().get_account(signer)["sequence"], "3");
    }
  }
}

// The stand-in's verification has teeth: one changed bit of the signature (the last bytes of
// the encoded transaction) and the node refuses it.
TEST_F(Broadcast, TheStandInRefusesASignatureThatDoesNotHold) {
  Bytes tx = signed_send();
  // Flips the lowest bit of the last byte. The encoding keeps its length and still decodes, so the
  // refusal comes from the signature check, code 4, and not from a parse error.
  tx.back() ^= 0x01;
  auto result = send(Dialect::comet, tx);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->code, 4u);
  EXPECT_EQ(stand_in().checked()[0]["signature_valid"], false);
}

TEST_F(Broadcast, ALowerCaseNodeHashIsAcceptedAndTheUpperCaseFormUsed) {
  for (Dialect dialect : {Dialect::comet, Dialect::rest}) {
    SCOPED_TRACE(name_of(dialect));
    fresh_chain();
    // One miss and then a find: the broadcast and two queries make three requests. Both queries
    // must use the upper-case hash although the node answered in lower case.
    stand_in().set({{"hash_case", "lower"}, {"include_after", 1}});
    Bytes tx = signed_send();
    const std::string hash = cosmos_tx_hash(tx);
    auto result = send(dialect, tx);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->txhash, hash);
    EXPECT_FALSE(result->pending);
    std::vector<NodeRequest> seen = stand_in().requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].target, query_target(dialect, hash));
    EXPECT_EQ(seen[2].target, query_target(dialect, hash));
  }
}

// A transaction that never shows up: ten queries, then the pending answer. A real Comet node
// answers each query with status 500 and its not-found error, which is no fault.
TEST_F(Broadcast, NeverFoundEndsPendingAfterTenQueries) {
  for (Dialect dialect : {Dialect::comet, Dialect::rest}) {
    SCOPED_TRACE(name_of(dialect));
    fresh_chain();
    stand_in().set({{"include_after", nullptr}});
    pauses.clear();
    Bytes tx = signed_send();
    auto result = send(dialect, tx);
    ASSERT_TRUE(result.ok()) << result.error();
    // Code 0 here only says that the node took the transaction in. `pending` is what tells a
    // caller that no block has confirmed it.
    EXPECT_EQ(*result, (BroadcastResult{cosmos_tx_hash(tx), 0, kPending, true}));
    EXPECT_EQ(stand_in().requests().size(), 11u);
    EXPECT_EQ(pauses.size(), 10u);
  }
}

TEST_F(Broadcast, ACometQueryFaultIsReportedWhenTheTransactionStaysOut) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::string fault;
  };
  // 64 characters, the length of a real hash, so the reply is refused for naming another
  // transaction and not for its form.
  const std::string other(64, 'C');
  // In each case the first query meets the odd reply and the other nine get the ordinary
  // not-found. The result must stay pending with code 0, since a failed query does not undo the
  // accepted broadcast; the fault is only added to the log.
  const std::vector<Case> cases = {
      {"502 from a gateway", {502, "<html>Bad Gateway</html>"},
       "Comet transaction query returned HTTP 502 Bad Gateway"},
      {"500 with another error",
       {500, R"({"jsonrpc":"2.0","id":-1,"error":{"code":-32603,"message":"Internal error",)"
             R"("data":"height 5 is not available"}})"},
       "Comet transaction query returned HTTP 500 Internal Server Error"},
      {"another transaction's hash",
       {200, R"({"jsonrpc":"2.0","id":-1,"result":{"hash":")" + other + R"(","height":"9","tx_result":{}}})"},
       "tx reply hash does not match the queried transaction"},
      {"an error with status 200",
       {200, R"({"jsonrpc":"2.0","id":-1,"error":{"code":-32603,"message":"Internal error"}})"},
       "Comet transaction query failed: Internal error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_chain();
    stand_in().set({{"include_after", nullptr}});
    stand_in().script(NodeRoute::comet_tx, {c.reply});
    Bytes tx = signed_send();
    auto result = send(Dialect::comet, tx);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, (BroadcastResult{cosmos_tx_hash(tx), 0, kFaultPrefix + c.fault, true}));
  }
}

// The last fault seen is the one reported; a later not-found does not clear it, and a transport
// failure or an unreadable 2xx body is not noted at all.
TEST_F(Broadcast, TheLastQueryFaultIsReported) {
  stand_in().set({{"include_after", nullptr}});
  // Four replies for the first four queries: 502, 503, a body that is no JSON, and an empty one.
  // The 503 replaces the 502, and neither the two unreadable bodies nor the six not-found answers
  // after them replace the 503.
  stand_in().script(NodeRoute::comet_tx, {{502, ""}, {503, ""}, {200, "not json"}, {200, ""}});
  Bytes tx = signed_send();
  auto result = send(Dialect::comet, tx);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->raw_log, kFaultPrefix + "Comet transaction query returned HTTP 503 Service Unavailable");
}

TEST_F(Broadcast, RestQueryFaultsAndRefusals) {
  // A 5xx REST answer is only "not yet"; a malformed 2xx answer is a fault.
  stand_in().set({{"include_after", nullptr}});
  // The first query gets a well-formed reply about another transaction, the second a 500. Were the
  // 500 noted as a fault, it would be the later one and would stand in the log instead.
  stand_in().script(NodeRoute::rest_tx, {{200, R"({"tx_response":{"txhash":")" + std::string(64, 'D') +
                                                   R"(","height":"4"}})"},
                                         {500, R"({"code":13,"message":"internal"})"}});
  Bytes tx = signed_send();
  auto result = send(Dialect::rest, tx);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->raw_log, kFaultPrefix + "LCD tx reply hash does not match the queried transaction");
  EXPECT_TRUE(result->pending);
}

// The node's hash must be the one of the bytes sent, whether it accepts them or refuses them: a
// refusal that names another transaction says nothing about ours.
TEST_F(Broadcast, ANodeHashThatDiffersFromTheBytesIsRefused) {
  const std::string other(64, 'E');
  // The log is the same for every code, so the cases differ only in the code and the hash.
  auto reply = [](Dialect dialect, std::uint32_t code, const std::string& hash) {
    const std::string c = std::to_string(code);
    if (dialect == Dialect::comet)
      return R"({"jsonrpc":"2.0","id":1,"result":{"code":)" + c + R"(,"log":"insufficient fee","hash":")" + hash +
             R"("}})";
    return R"({"tx_response":{"code":)" + c + R"(,"txhash":")" + hash + R"(","raw_log":"insufficient fee"}})";
  };
  for (Dialect dialect : {Dialect::comet, Dialect::rest}) {
    SCOPED_TRACE(name_of(dialect));
    const NodeRoute route = dialect == Dialect::comet ? NodeRoute::comet_broadcast : NodeRoute::rest_broadcast;
    const Bytes tx = signed_send();
    // The same hash in the other letter case. It must count as a match, and the result must still
    // carry the upper-case form.
    std::string lower = cosmos_tx_hash(tx);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Case {
      std::uint32_t code;
      std::string hash;
      std::string error;  // empty: the refusal comes back
    };
    // Acceptance and refusal have different error texts for a foreign hash. An empty hash on a
    // refusal is treated like a wrong one, so a refusal counts only when the node names the bytes
    // it refused.
    const std::vector<Case> cases = {
        {0, other, "broadcast reply transaction hash does not match the signed transaction bytes"},
        {13, other, "bad response: the node answered for another transaction"},
        {13, "", "bad response: the node answered for another transaction"},
        {13, lower, ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.code) + " " + c.hash);
      // No accounts are needed here, because the scripted reply answers the broadcast before the
      // chain would look at it.
      stand_in().reset(kChainId, "velk");
      stand_in().script(route, {{200, reply(dialect, c.code, c.hash)}});
      auto result = send(dialect, tx);
      if (c.error.empty()) {
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(*result, (BroadcastResult{cosmos_tx_hash(tx), c.code, "insufficient fee", false}));
      } else {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
      }
      // No poll in any of the cases, not even with code 0: a hash that is not ours gives nothing
      // to query for.
      EXPECT_EQ(stand_in().requests().size(), 1u);
    }
  }
}

// Broadcast replies as a node or a proxy in front of it may send them.
TEST_F(Broadcast, BroadcastRepliesOfEveryShape) {
  struct Case {
    Dialect dialect;
    ScriptedReply reply;
    std::string error;  // exact, or a prefix when it ends in "*"
  };
  // For Comet, the error's `data` is preferred to its `message`; a `data` that is no string gives
  // the general text, and a missing one falls back to `message`. A Comet status other than 200 is
  // put in front of the text, while REST shows the node's message alone. The 302 is reported as it
  // stands and its `Location` is not followed. A REST reply with status 500 is refused even though
  // its body says code 0.
  const std::vector<Case> cases = {
      {Dialect::comet,
       {200, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Internal error","data":"mempool is full"}})"},
       "mempool is full"},
      {Dialect::comet,
       {500, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Internal error","data":7}})"},
       "broadcast returned HTTP 500 Internal Server Error: Comet broadcast endpoint refused the request"},
      {Dialect::comet, {500, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Internal error"}})"},
       "broadcast returned HTTP 500 Internal Server Error: Internal error"},
      {Dialect::comet, {429, R"({"error":"slow down"})"},
       "broadcast returned HTTP 429 Too Many Requests: Comet broadcast endpoint refused the request"},
      {Dialect::comet, {599, R"({})"},
       "broadcast returned HTTP 599 <unknown status code>: Comet broadcast endpoint refused the request"},
      {Dialect::comet, {302, R"({})", {{"Location", "https://node.velk.test/elsewhere"}}},
       "broadcast returned HTTP 302 Found: Comet broadcast endpoint refused the request"},
      {Dialect::comet, {502, "<html>Bad Gateway</html>"}, "bad response: *"},
      {Dialect::comet, {200, ""}, "bad response: *"},
      {Dialect::comet, {200, R"({"jsonrpc":"2.0","id":1})"}, "broadcast rejected by the node (no result)"},
      {Dialect::rest, {400, R"({"code":3,"message":"tx too large","details":[]})"}, "tx too large"},
      {Dialect::rest, {400, R"({"code":3,"message":7})"}, "broadcast rejected by the node"},
      // An empty text of the node says nothing: the status line speaks instead, with no separator.
      {Dialect::rest, {400, R"({"code":3,"message":"","details":[]})"}, "broadcast returned HTTP 400 Bad Request"},
      {Dialect::rest, {200, R"({"message":""})"}, "broadcast returned HTTP 200 OK"},
      {Dialect::comet, {200, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"","data":""}})"},
       "broadcast returned HTTP 200 OK"},
      {Dialect::comet, {500, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"x","data":""}})"},
       "broadcast returned HTTP 500 Internal Server Error"},
      // A text that is only control characters is not empty: it shows as escapes.
      {Dialect::comet, {500, R"({"jsonrpc":"2.0","id":1,"error":{"data":"\u0007"}})"},
       "broadcast returned HTTP 500 Internal Server Error: \\u0007"},
      {Dialect::rest, {500, R"({"tx_response":{"code":0,"txhash":")" + std::string(64, 'A') + R"("}})"},
       "broadcast rejected by the node"},
      {Dialect::rest, {200, R"({"tx_response":{"code":0,"txhash":"abc"}})"},
       "malformed LCD broadcast reply (accepted but no valid transaction hash)"},
      {Dialect::rest, {503, "Service Unavailable"}, "bad response: *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name_of(c.dialect)) + " " + std::to_string(c.reply.status) + " " + c.reply.body);
    stand_in().reset(kChainId, "velk");
    stand_in().script(c.dialect == Dialect::comet ? NodeRoute::comet_broadcast : NodeRoute::rest_broadcast,
                      {c.reply});
    auto result = send(c.dialect, signed_send());
    ASSERT_FALSE(result.ok());
    // The star marks texts that end in a parser's or reader's own words. The comparison drops it
    // and checks that the error starts with the rest: for "bad response: *" that is the first 14
    // characters.
    if (c.error.back() == '*') {
      EXPECT_EQ(result.error().rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << result.error();
      // The pattern is one character longer than the prefix, so being longer than the pattern
      // means at least two characters of reason.
      EXPECT_GT(result.error().size(), c.error.size()) << "the reason follows the prefix";
    } else {
      EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_EQ(stand_in().requests().size(), 1u) << "no query after a failed broadcast";
  }
}

// A real node refuses the same bytes a second time from its cache.
TEST_F(Broadcast, TheSameBytesTwiceMeetTheNodesCache) {
  Bytes tx = signed_send();
  ASSERT_TRUE(send(Dialect::comet, tx).ok());
  auto again = send(Dialect::comet, tx);
  // Comet reports the repeat as a JSON-RPC error without a code or hash, so the call fails. REST
  // answers the same situation with a code, here 19, and the matching hash, which makes it a
  // result like other refusals.
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "tx already exists in cache");
  auto rest = send(Dialect::rest, tx);
  ASSERT_TRUE(rest.ok()) << rest.error();
  EXPECT_EQ(*rest, (BroadcastResult{cosmos_tx_hash(tx), 19, "tx already in mempool", false}));
}

// Every reply is read through a 1 MiB cap: a broadcast reply over it fails unread, a query reply
// over it counts as unreadable.
TEST_F(Broadcast, RepliesAreReadThroughAOneMebibyteCap) {
  // Grows a JSON object to exactly `total` bytes by putting a filler member first; `substr(1)`
  // drops the object's own opening brace. `total` must be at least the size of head and tail
  // together, since the subtraction is unsigned and would wrap.
  auto padded = [](const std::string& json, std::size_t total) {
    // {"pad":"xxx", ...rest of the object}
    std::string head = R"({"pad":")";
    std::string tail = "\"," + json.substr(1);
    return head + std::string(total - head.size() - tail.size(), 'x') + tail;
  };
  // With a declared length the size is known before the body; in chunks of 65536 bytes it shows
  // only while reading. The cap must hold in both.
  for (std::size_t chunk : {std::size_t{0}, std::size_t{65536}}) {
    SCOPED_TRACE(chunk == 0 ? "declared length" : "chunked");
    Bytes tx = signed_send();
    const std::string hash = cosmos_tx_hash(tx);
    stand_in().reset(kChainId, "velk");
    const std::string accepted = accepted_reply(Dialect::comet, hash);
    // One byte over the cap, 1048577 in all. The JSON is valid and names the right hash, so size
    // is the only ground for the failure.
    stand_in().script(NodeRoute::comet_broadcast,
                      {ScriptedReply(200, padded(accepted, kNodeReplyCap + 1)).chunked(chunk)});
    auto over = send(Dialect::comet, tx);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), "bad response: reply larger than 1048576 bytes");

    // Exactly at the cap: read, accepted, and polled.
    stand_in().script(NodeRoute::comet_broadcast, {ScriptedReply(200, padded(accepted, kNodeReplyCap)).chunked(chunk)});
    stand_in().set({{"include_after", nullptr}});
    auto at_cap = send(Dialect::comet, tx);
    ASSERT_TRUE(at_cap.ok()) << at_cap.error();
    EXPECT_EQ(at_cap->raw_log, kPending);
  }

  // A query reply over the cap is passed over; the next query finds the transaction.
  fresh_chain();
  Bytes tx = signed_send();
  const std::string hash = cosmos_tx_hash(tx);
  // The oversized reply says code 3 while the chain delivers code 0, so the code in the result
  // shows which of the two was used.
  stand_in().script(NodeRoute::rest_tx,
                    {{200, padded(R"({"tx_response":{"txhash":")" + hash + R"(","height":"5","code":3}})",
                                  kNodeReplyCap + 1)}});
  // The sends at the cap above have already filled the list. From here on one pause belongs to the
  // oversized reply and one to the query that finds the transaction.
  pauses.clear();
  auto result = send(Dialect::rest, tx);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, (BroadcastResult{hash, 0, "", false}));
  EXPECT_EQ(pauses.size(), 2u);
}

TEST_F(Broadcast, ASlowEndpointRunsIntoTheTimeOut) {
  // Stays in force for the rest of the test, so the query further down runs into the same limit.
  access.timeout = std::chrono::milliseconds(300);
  stand_in().script(NodeRoute::comet_broadcast,
                    {ScriptedReply(200, accepted_reply(Dialect::comet, std::string(64, 'A'))).delayed(3000)});
  auto started = std::chrono::steady_clock::now();
  auto result = send(Dialect::comet, signed_send());
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().rfind("broadcast failed: ", 0), 0u) << result.error();
  EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
  // The bound lies below the 3000 ms delay, so the client must have given up by itself, yet far
  // above the 300 ms limit, to leave room for a slow machine.
  EXPECT_LT(took, std::chrono::milliseconds(2500));

  // A query that times out is passed over like any transport failure.
  fresh_chain();
  // Only the first query is delayed. The next one gets the chain's own answer, so the result is a
  // normal inclusion with no fault noted.
  stand_in().script(NodeRoute::rest_tx, {ScriptedReply(200, "{}").delayed(3000)});
  Bytes tx = signed_send();
  auto polled = send(Dialect::rest, tx);
  ASSERT_TRUE(polled.ok()) << polled.error();
  EXPECT_EQ(*polled, (BroadcastResult{cosmos_tx_hash(tx), 0, "", false}));
}

TEST_F(Broadcast, EndpointsOffTheStackAreRefusedBeforeAnythingIsSent) {
  const std::string port = std::to_string(stand_in().port());
  // Each URL breaks one thing: another host, plain http, a bare IP address, a host that merely
  // begins with `velk.test`, a user part before the host, and text that is no URL. The last one is
  // spelled as `std::string` so that the elements of the list share one type.
  for (const std::string& url : {"https://node.elsewhere.test:" + port, "http://node.velk.test:" + port,
                                 "https://127.0.0.1:" + port, "https://velk.test.elsewhere.test:" + port,
                                 "https://user@node.velk.test:" + port, std::string("not a url")}) {
    for (Dialect dialect : {Dialect::comet, Dialect::rest}) {
      SCOPED_TRACE(url + " " + name_of(dialect));
      auto result = send(dialect, signed_send(), "token", url);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), "refusing to broadcast to a non-stack endpoint");
    }
  }
  EXPECT_TRUE(stand_in().requests().empty());
}

// One, two and three bytes cover the three padding cases: two signs, one sign, none.
TEST(Base64, StandardAlphabetWithPadding) {
  EXPECT_EQ(base64_encode(Bytes{}), "");
  EXPECT_EQ(base64_encode(Bytes{'f'}), "Zg==");
  EXPECT_EQ(base64_encode(Bytes{'f', 'o'}), "Zm8=");
  EXPECT_EQ(base64_encode(Bytes{'f', 'o', 'o'}), "Zm9v");
  // These bits split into the six-bit values 62, 63, 62, 63, the two places where the standard
  // alphabet differs from the URL-safe one, which would give "-_-_".
  EXPECT_EQ(base64_encode(Bytes{0xfb, 0xff, 0xbf}), "+/+/");
  EXPECT_EQ(strip_trailing_slashes("https://a.b///"), "https://a.b");
  EXPECT_EQ(strip_trailing_slashes("https://a.b/rpc/"), "https://a.b/rpc");
  // Input made only of slashes shrinks to nothing, so the stripping has to stop at an empty
  // string.
  EXPECT_EQ(strip_trailing_slashes("///"), "");
}

}  // namespace
}  // namespace velk::cosmos::test
