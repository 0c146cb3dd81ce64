// `simulate` as the page calls it, through the dispatcher, against the Cosmos node stand-in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands/cosmos_commands.hpp"
#include "app/cosmos/broadcast.hpp"
#include "tests/commands/fixture.hpp"
#include "tests/cosmos_net/node_fixture.hpp"
#include "tests/support/fake_clock.hpp"
#include "vault/keys/keys.hpp"

namespace velk::cosmos::test {
namespace {

using commands::test::Refused;
using commands::test::Replied;
using testkit::NodeRoute;
using testkit::ScriptedReply;

// The vault commands' fixture (vault files, data protection, fake clock, dispatcher) with a
// dispatcher that serves `simulate` and reaches the stand-in.
class Simulate : public commands::test::Commands {
 protected:
  Simulate() {
    dispatcher.reset();
    auto table = std::make_shared<app::CommandTable>();
    commands::register_cosmos_commands(*table);
    auto registry = std::make_shared<app::StateRegistry>();
    // The registry manages the same state object the tests hold, so a direct call such as
    // `state->lock_vault_session()` is seen by the next command.
    registry->manage(state);
    app::Services services = app::services_at(root);
    services.protection = protection;
    services.vault_kdf = test_kdf::kCheap;
    services.clock = clock;
    services.wall_clock = std::make_shared<test_clock::FakeWallClock>();
    services.settings = node_settings();
    dispatcher = std::make_unique<app::Dispatcher>(table, app::ShellContext{registry, services}, runtime);
  }

  void SetUp() override {
    stand_in().reset(kChainId, "velk");
    make_phrase_vault();
    unlock();
    // The lambda dereferences the session without a check, so this has to come after `unlock()`.
    signer = state->with_session(
        [](std::optional<UnlockedVault>& session) { return active_cosmos_address(*session, "velk").value(); });
    // The chain's sequence 3 must agree with the one in `request()`; with 2 there the node answers
    // "expected 3, got 2".
    stand_in().account(signer, kAccountNumber, 3, {{"uvelk", "1000000"}});
  }

  // A request to simulate a send of 1234uvelk; `change` edits it first.
  Json request(const std::function<void(Json&)>& change = nullptr) const {
    // The endpoint carries three trailing slashes on purpose: the first test expects the target to
    // be exactly "/cosmos/tx/v1beta1/simulate", so they must be gone before the path is appended.
    Json req = {{"prefix", "velk"},
                {"rest", node_url("///")},
                {"chain_id", kChainId},
                {"account_number", "7"},
                {"sequence", "3"},
                {"fee_denom", "uvelk"},
                {"intent", {{"kind", "send"}, {"to", signer}, {"denom", "uvelk"}, {"amount", "1234"}}}};
    // The edit sees the inner object, before it is wrapped under "req", so tests write
    // `r["sequence"]` and not `r["req"]["sequence"]`.
    if (change) change(req);
    return Json{{"req", req}};
  }

  // Arguments go through unwrapped, which lets a test leave out "req" altogether.
  app::CommandReply simulate(const Json& args) { return call("simulate", args); }

  std::string signer;
};

TEST_F(Simulate, PostsTheSignedSimulationAndAnswersTheGasAsText) {
  stand_in().set({{"gas_used", "81234"}});
  EXPECT_TRUE(Replied(simulate(request()), R"({"gas_used":"81234"})"));

  auto seen = stand_in().requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/cosmos/tx/v1beta1/simulate");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(seen[0].header("X-API-Key").has_value());
  auto body = parse_json(seen[0].body);
  ASSERT_TRUE(body.ok());
  // The transaction bytes are the only field sent.
  ASSERT_EQ(body->size(), 1u);
  ASSERT_TRUE((*body)["tx_bytes"].is_string());

  // The stand-in decoded it: zero fee in the fee denomination, gas limit 0, empty memo, the
  // account's sequence, and a signature over its own SignDoc that holds.
  Json checked = stand_in().checked();
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(checked[0]["simulate"], true);
  EXPECT_EQ(checked[0]["signature_valid"], true) << canonical_json_text(checked[0]);
  EXPECT_EQ(checked[0]["fee"]["amount"], Json::parse(R"([{"amount":"0","denom":"uvelk"}])"));
  EXPECT_EQ(checked[0]["fee"]["gas_limit"], "0");
  EXPECT_EQ(checked[0]["fee"]["granter"], "");
  EXPECT_EQ(checked[0]["memo"], "");
  EXPECT_EQ(checked[0]["sequence"], "3");
  EXPECT_EQ(checked[0]["signer"], signer);
  // Nothing changes on the chain.
  EXPECT_EQ(stand_in().get_account(signer)["sequence"], "3");
}

TEST_F(Simulate, ReadsTheGasFigureOfA2xxReply) {
  // A string is passed on as it stands, even "lots" or an empty one, while a number counts only if
  // it is an unsigned 64-bit integer. So 18446744073709551615 (2^64 - 1) is accepted and one more
  // is refused, as is 1e3, which JSON parsing yields as floating point although its value is
  // whole.
  struct Case {
    std::string body;
    std::optional<std::string> gas;  // none: no usable figure
  };
  const std::vector<Case> cases = {
      {R"({"gas_info":{"gas_wanted":"0","gas_used":"81234"}})", "81234"},
      {R"({"gas_info":{"gas_used":81234}})", "81234"},
      {R"({"gas_info":{"gas_used":18446744073709551615}})", "18446744073709551615"},
      {R"({"gas_info":{"gas_used":"lots"}})", "lots"},
      {R"({"gas_info":{"gas_used":""}})", ""},
      {R"({"gas_info":{"gas_used":-1}})", std::nullopt},
      {R"({"gas_info":{"gas_used":1.5}})", std::nullopt},
      {R"({"gas_info":{"gas_used":1e3}})", std::nullopt},
      {R"({"gas_info":{"gas_used":18446744073709551616}})", std::nullopt},
      {R"({"gas_info":{"gas_used":true}})", std::nullopt},
      {R"({"gas_info":{"gas_used":null}})", std::nullopt},
      {R"({"gas_info":{}})", std::nullopt},
      {R"({"gas_info":"81234"})", std::nullopt},
      {R"({"result":{}})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // One reply is scripted for the one call that follows, so no case sees the answer of another.
    stand_in().script(NodeRoute::simulate, {{200, c.body}});
    app::CommandReply reply = simulate(request());
    // The figure is spliced into the expected JSON without escaping, which works because no case
    // holds a quote or backslash.
    if (c.gas) EXPECT_TRUE(Replied(reply, R"({"gas_used":")" + *c.gas + R"("})"));
    else EXPECT_TRUE(Refused(reply, "no gas_used in simulate response"));
  }
}

TEST_F(Simulate, RefusalsOfTheNode) {
  struct Case {
    ScriptedReply reply;
    std::string error;  // exact, or a prefix when it ends in "*"
  };
  // The node's "message" is used when it is a non-empty string, and an empty one gives way to the
  // status line. A missing or non-string message, a body that is no object, and a redirect, which
  // is not followed, all give "rejected by the node". A body that isn't JSON is a bad response
  // whatever the status, 200 included.
  const std::vector<Case> cases = {
      {{400, R"({"code":3,"message":"invalid empty tx","details":[]})"}, "invalid empty tx"},
      {{400, R"({"code":3,"message":5})"}, "rejected by the node"},
      {{400, R"({"code":3,"message":"","details":[]})"}, "400 Bad Request"},
      {{400, R"({"code":3})"}, "rejected by the node"},
      {{404, R"("message")"}, "rejected by the node"},
      {{302, R"({})", {{"Location", "https://node.velk.test/elsewhere"}}}, "rejected by the node"},
      {{500, "<html><body>Internal Server Error</body></html>"}, "bad response: *"},
      {{200, "not json"}, "bad response: *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.reply.status) + " " + c.reply.body);
    stand_in().script(NodeRoute::simulate, {c.reply});
    app::CommandReply reply = simulate(request());
    ASSERT_FALSE(reply.ok) << reply.text;
    if (c.error.back() == '*') {
      // `rfind` with position 0 can match only at the start, so this is a prefix test on the
      // pattern without its star.
      EXPECT_EQ(reply.text.rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << reply.text;
      // The pattern "bad response: *" has 15 characters and its prefix 14, so the reply must carry
      // at least two characters of detail after the prefix.
      EXPECT_GT(reply.text.size(), c.error.size());
    } else {
      EXPECT_EQ(reply.text, c.error);
    }
  }

  // A simulation the node's own checks refuse (a stale sequence) answers with its message.
  EXPECT_TRUE(Refused(simulate(request([](Json& r) { r["sequence"] = "2"; })),
                      "account sequence mismatch, expected 3, got 2: incorrect account sequence "
                      "With gas wanted: '0' and gas used: '0' "));

  // A reply over the 1 MiB cap is not read.
  std::string huge = R"({"gas_info":{"gas_used":"1"},"pad":")" + std::string(kNodeReplyCap, 'x') + "\"}";
  // The padding alone fills the cap, so the surrounding JSON pushes the body over it. The gas
  // figure in it is valid, which leaves the size as the only ground for refusal.
  stand_in().script(NodeRoute::simulate, {{200, huge}});
  EXPECT_TRUE(Refused(simulate(request()), "bad response: reply larger than 1048576 bytes"));
}

TEST_F(Simulate, RefusesAnEndpointOffTheStackBeforeTheVaultIsLookedAt) {
  const std::string port = std::to_string(stand_in().port());
  // With the vault locked, an endpoint error can only appear if the endpoint is checked before the
  // lock.
  state->lock_vault_session();
  for (const std::string& rest : {"http://node.velk.test:" + port, "https://node.elsewhere.test:" + port,
                                  "https://127.0.0.1:" + port, std::string("")}) {
    SCOPED_TRACE(rest);
    EXPECT_TRUE(Refused(simulate(request([&](Json& r) { r["rest"] = rest; })),
                        "refusing to simulate against a non-stack endpoint"));
  }
  // Locked with a good endpoint: the lock is reported before the intent is read.
  EXPECT_TRUE(Refused(simulate(request([](Json& r) { r["intent"]["amount"] = "not a number"; })), "vault is locked"));
  EXPECT_TRUE(stand_in().requests().empty());
}

TEST_F(Simulate, AViewOnlyDeviceIsRefusedFirst) {
  // The first request also has an endpoint that would be refused, so its view-only answer shows
  // that the device check comes before the endpoint check.
  use_other_machine();
  EXPECT_TRUE(Refused(simulate(request([](Json& r) { r["rest"] = "http://elsewhere.test"; })),
                      "view-only on this device \xE2\x80\x94 machine identity is uncertain"));
  EXPECT_TRUE(Refused(simulate(request()), "view-only on this device \xE2\x80\x94 machine identity is uncertain"));
  EXPECT_TRUE(stand_in().requests().empty());
}

TEST_F(Simulate, NumbersOfTheRequest) {
  // An account number with a plus sign is read as 7: the node verifies the signature with 7.
  EXPECT_TRUE(Replied(simulate(request([](Json& r) { r["account_number"] = "+7"; })), R"({"gas_used":"81234"})"));
  EXPECT_EQ(stand_in().checked()[0]["signature_valid"], true);

  struct Case {
    const char* key;
    std::string value;
    std::string error;
  };
  // One leading plus is accepted and no more: "++3" fails where "+7" passed. The error echoes the
  // text unchanged, so " 7" leaves two spaces after the colon, and 18446744073709551616 is 2^64,
  // one past the range.
  const std::vector<Case> cases = {
      {"account_number", "", "invalid number: "},
      {"account_number", "+", "invalid number: +"},
      {"account_number", "18446744073709551616", "invalid number: 18446744073709551616"},
      {"account_number", " 7", "invalid number:  7"},
      {"sequence", "-1", "invalid number: -1"},
      {"sequence", "++3", "invalid number: ++3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    EXPECT_TRUE(Refused(simulate(request([&](Json& r) { r[c.key] = c.value; })), c.error));
  }
  // The intent is read before the numbers.
  EXPECT_TRUE(Refused(simulate(request([](Json& r) {
                        // Both fields are bad, and the amount is the one reported.
                        r["intent"]["amount"] = "12a";
                        r["account_number"] = "x";
                      })),
                      "invalid amount: 12a"));
  // Only the "+7" request got as far as the node; the rest failed while being parsed.
  EXPECT_EQ(stand_in().requests().size(), 1u);
}

TEST_F(Simulate, SigningRefusalsAndArgumentErrors) {
  // The chain gate: a governance vote is for one chain only.
  EXPECT_TRUE(Refused(simulate(request([](Json& r) {
                        r["intent"] = {{"kind", "governancevote"}, {"proposal_id", "1"}, {"option", "1"}};
                      })),
                      "could not build or sign the transaction"));
  // The prefix must be lower case; a capital letter already fails when the address is encoded,
  // which gives a different error from a failed signing.
  EXPECT_TRUE(Refused(simulate(request([](Json& r) { r["prefix"] = "Velk"; })), "address encoding failed"));
  EXPECT_TRUE(Refused(simulate(request([](Json& r) { r["chain_id"] = std::string(51, 'c'); })),
                      "could not build or sign the transaction"));
  // Simulation needs a signed transaction, so a failure to build one ends the command before
  // anything is posted.
  EXPECT_TRUE(stand_in().requests().empty());

  app::CommandReply missing = simulate(Json::object());
  EXPECT_TRUE(Refused(missing, "invalid args `req` for command `simulate`: command simulate missing required key req"));
  // With "req" present but a field missing, only the fixed start of the message is compared and
  // the detail after it is left open.
  app::CommandReply partial = simulate(request([](Json& r) { r.erase("fee_denom"); }));
  ASSERT_FALSE(partial.ok);
  EXPECT_EQ(partial.text.rfind("invalid args `req` for command `simulate`: ", 0), 0u) << partial.text;
}

}  // namespace
}  // namespace velk::cosmos::test
