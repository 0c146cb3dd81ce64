// Resends that an operation or a bridge quote governs: a bond deposit whose first broadcast never
// reached the chain (the preflight must be fresh when the approval is checked), and a bridge
// payment whose quote expires while the window is open. Both are journaled by
// `sign_and_broadcast` itself, through the dispatcher.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/commands/cosmos_commands.hpp"
#include "model/requests/sign_request.hpp"
#include "tests/bridge_quote/quote_case.hpp"
#include "tests/recovery_flows/fixture.hpp"

namespace velk::recovery::test {
namespace {

using testkit::NodeRoute;
using testkit::ScriptedReply;

constexpr std::uint64_t kMsNanos = 1'000'000;

class DepositResend : public Reconcile {
 protected:
  // Settings changed by `change`, and the Cosmos commands served beside the recovery commands.
  void change_settings(const std::function<void(settings::Settings&)>& change) {
    auto settings = std::make_shared<settings::Settings>(*services.settings);
    change(*settings);
    services.settings = settings;
    serve_commands(&commands::register_cosmos_commands);
  }

  app::CommandReply sign(const Json& request) { return call("sign_and_broadcast", Json{{"req", request}}); }

  // Signs and journals `request` while the node answers its broadcast with 502: the chain never
  // saw the bytes and the saved transaction stays unresolved.
  journal::TransactionRecord journal_unsent(const Json& request, NodeRoute route = NodeRoute::rest_broadcast) {
    approve_all();
    stand_in().script(route, {ScriptedReply(502, "bad gateway")});
    auto reply = sign(request);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.text.ends_with(" is retained; check Recovery before another payment.")) << reply.text;
    auto records = saved();
    EXPECT_EQ(records.size(), 1u);
    dialogs.presenter->seen.clear();
    return records.empty() ? journal::TransactionRecord{} : records[0];
  }

  // Approves after moving the wall clock on by `ms`.
  void approve_after_ms(std::uint64_t ms) {
    approve_after([this, ms] { wall_clock->set(wall_clock->unix_nanos() + ms * kMsNanos); });
  }
};

// A bond intent of the test phrase's account 0 (tests/crosscheck/intake) to Cosmos Hub funded
// from Sorvat, its roots computed anew.
Json sorvat_bond_intent() {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/intake/intake_fixture.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Json intent = parse_json(text).value()["intents"]["bond/cosmoshub-4"];
  Json& packet = intent["message"]["packet"];
  packet["SourceChain"] = "sorvat";
  packet["IngressChain"] = "sorvat-1";
  intent["packetRoot"] = canonical_json_sha256_hex(packet);
  intent["messageRoot"] = canonical_json_sha256_hex(intent["message"]);
  return intent;
}

class BondDepositResend : public DepositResend {
 protected:
  void SetUp() override {
    DepositResend::SetUp();
    change_settings([](settings::Settings& s) {
      s.sorvat_rest_base = node_url("/rest");
      s.sorvat_rpc_base = node_url("/rpc");
    });
    stand_in().reset("sorvat-1", "sorvat");
    const std::string sorvat =
        with_vault([](const UnlockedVault& v) { return active_cosmos_address(v, "sorvat").value(); });
    stand_in().account(sorvat, kAccountNumber, 0, {{"uatom", "100000000"}});
  }

  // The deposit of the bond by a bank send on Sorvat, the root memo naming the intent.
  Json bond_deposit() const {
    const Json intent = sorvat_bond_intent();
    const Json& packet = intent["message"]["packet"];
    const Json memo = {{"type", "sorvat_native_yield_bond"},
                       {"message_root", intent["messageRoot"]},
                       {"ica_port", packet["ICAControllerPortID"]},
                       {"ingress_chain", packet["IngressChain"]}};
    return cosmos_request(0, [&](Json& r) {
      r["prefix"] = "sorvat";
      r["rest"] = node_url("/rest/");
      r["chain_id"] = "sorvat-1";
      r["fee_denom"] = "uatom";
      r["memo"] = memo.dump();
      r["intent"] = {{"kind", "send"},
                     {"to", services.settings->deposit_accounts.sorvat},
                     {"denom", "uatom"},
                     {"amount", "1000000"}};
      r["operation_context"] = {{"kind", "bond"}, {"intent", intent}};
    });
  }
};

TEST_F(BondDepositResend, TheApprovalMustFollowThePreflightWithinAMinute) {
  const journal::TransactionRecord record = journal_unsent(bond_deposit());
  const std::size_t sent_before = broadcasts().size();
  EXPECT_EQ(summary(reconcile(record.id, false))["status"], "pending");

  approve_after_ms(60'001);
  EXPECT_TRUE(Refused(reconcile(record.id, true), "operation preflight expired"));
  EXPECT_EQ(dialogs.presenter->seen.size(), 1u);
  EXPECT_EQ(broadcasts().size(), sent_before);

  // 60,000 ms pass: the saved deposit is the operation's own, its guard lets it through and the
  // node receives the journaled bytes.
  approve_after_ms(60'000);
  auto reply = reconcile(record.id, true);
  EXPECT_EQ(summary(reply)["status"], "included");
  auto sent = broadcasts();
  ASSERT_EQ(sent.size(), sent_before + 1);
  EXPECT_EQ(broadcast_tx_base64(sent.back()), record_tx_base64(record));
  ASSERT_EQ(dialogs.presenter->seen.size(), 2u);
  const std::string owner =
      with_vault([](const UnlockedVault& v) { return active_cosmos_address(v, "sorvat").value(); });
  EXPECT_NE(dialogs.presenter->seen[1].message.find("\"wallet_owner\": \"" + owner + "\""), std::string::npos);
}

TEST_F(DepositResend, APlainRequestHasNoPreflightLimit) {
  serve_commands(&commands::register_cosmos_commands);
  const journal::TransactionRecord record = journal_unsent(cosmos_request(0));
  approve_after_ms(3'600'000);
  EXPECT_EQ(summary(reconcile(record.id, true))["status"], "included");
}

TEST_F(DepositResend, ABridgePaymentIsNotResentOnceItsQuoteExpired) {
  const char* kBridgeHost = "bridge.velk.test";
  auto bridge = testkit::TestServer::https(testkit::TestCa::shared(), {kBridgeHost});
  change_settings([&](settings::Settings& s) {
    s.bridge_origin = std::string("https://") + kBridgeHost;
    s.transport.connect_to.push_back(bridge->connect_to_entry(kBridgeHost));
  });
  const std::string own = with_vault([](const UnlockedVault& v) { return active_cosmos_address(v, "bridge").value(); });
  bridge_quote::testing::QuoteCase bound(*services.settings, own);
  bridge->on("/api/bridge/intake/quote/q-1", testkit::Reply::json(200, canonical_json_text(bound.reply)));

  // The bridge chain's endpoint refuses the first broadcast (an error page), then does not know
  // the transaction.
  approve_all();
  ASSERT_FALSE(sign(requests::serialize_sign_request(bound.request)).ok);
  const journal::TransactionRecord record = saved().at(0);
  bridge->on("/rest/cosmos/tx/v1beta1/txs/" + record.hash,
             testkit::Reply::json(404, R"({"code":5,"message":"tx not found","details":[]})"));
  const std::size_t bridge_requests = bridge->request_count();

  // The quote expires while the window is open: the approval is taken, then refused, nothing sent.
  approve_after([this] { wall_clock->set(bridge_quote::testing::kExpiresMs * kMsNanos); });
  EXPECT_TRUE(Refused(reconcile(record.id, true), "Bridge quote expired or has an invalid lifetime; request a fresh quote"));
  EXPECT_EQ(dialogs.presenter->seen.size(), 2u);  // the sign's window, then the resend's
  std::vector<std::string> paths;
  for (const auto& r : bridge->requests()) paths.push_back(r.method + " " + r.path);
  paths.erase(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(bridge_requests));
  EXPECT_EQ(paths, (std::vector<std::string>{"GET /rest/cosmos/tx/v1beta1/txs/" + record.hash,
                                             "GET /api/bridge/intake/quote/q-1"}));
}

}  // namespace
}  // namespace velk::recovery::test
