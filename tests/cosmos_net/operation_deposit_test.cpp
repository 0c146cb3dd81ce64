// Operation deposits through `sign_and_broadcast` as the page sends them: the preflight before the
// window, the operation record written before the signed transaction, that before the bytes leave,
// and the operation's phase as `operation_list` reports it.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/chain_proofs/join_outcome.hpp"
#include "app/commands/recovery_commands.hpp"
#include "app/intake/endpoints.hpp"
#include "app/operations/admission.hpp"
#include "tests/cosmos_net/sign_fixture.hpp"
#include "tests/intake_submission/intake_fixture.hpp"
#include "vault/journal/operation_journal.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace velk::cosmos::test {
namespace {

using commands::test::Refused;

// A bond intent of the test phrase's account 0 (tests/crosscheck/intake) to `host` funded from
// `source`, its roots computed anew.
Json bond_intent(const char* host = "cosmoshub-4", const char* source = "sorvat") {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/intake/intake_fixture.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Json intent = parse_json(text).value()["intents"][std::string("bond/") + host];
  intent["message"]["packet"]["SourceChain"] = source;
  intent["message"]["packet"]["IngressChain"] = "sorvat-1";
  intent["packetRoot"] = canonical_json_sha256_hex(intent["message"]["packet"]);
  intent["messageRoot"] = canonical_json_sha256_hex(intent["message"]);
  return intent;
}

class OperationDepositSign : public SignCommands {
 protected:
  OperationDepositSign() {
    // The stand-in serves the Sorvat chain at the settings' Sorvat REST endpoint.
    change_settings([](settings::Settings& settings) {
      settings.sorvat_rest_base = node_url("/rest");
      settings.sorvat_rpc_base = node_url("/rpc");
    });
  }

  // A dispatcher of the Cosmos and recovery commands on settings changed by `change`.
  void change_settings(const std::function<void(settings::Settings&)>& change) {
    auto settings = std::make_shared<settings::Settings>(*services.settings);
    change(*settings);
    services.settings = settings;
    dispatcher.reset();
    auto table = std::make_shared<app::CommandTable>();
    commands::register_cosmos_commands(*table);
    commands::register_recovery_commands(*table);
    auto registry = std::make_shared<app::StateRegistry>();
    registry->manage(state);
    dispatcher = std::make_unique<app::Dispatcher>(table, app::ShellContext{registry, services}, runtime);
  }

  void SetUp() override {
    SignCommands::SetUp();
    stand_in().reset("sorvat-1", "sorvat");
    sorvat = state->with_session(
        [](std::optional<UnlockedVault>& session) { return active_cosmos_address(*session, "sorvat").value(); });
    stand_in().account(sorvat, kAccountNumber, 0, {{"uatom", "100000000"}});
  }

  // A deposit of the test signer at sequence 0 on `chain_id`, its fee 500 `fee_denom`.
  static Json deposit_request(const char* prefix, const std::string& rest, const char* chain_id, const char* fee_denom,
                              const std::string& memo, const Json& intent, const Json& context) {
    return {{"prefix", prefix},
            {"rest", rest},
            {"chain_id", chain_id},
            {"account_number", std::to_string(kAccountNumber)},
            {"sequence", "0"},
            {"fee_denom", fee_denom},
            {"fee_amount", "500"},
            {"gas_limit", "200000"},
            {"memo", memo},
            {"intent", intent},
            {"operation_context", context}};
  }

  Json bond_deposit(const Json& intent) const {
    return deposit_request("sorvat", node_url("/rest/"), "sorvat-1", "uatom", root_memo(intent).dump(),
                           {{"kind", "send"},
                            {"to", services.settings->deposit_accounts.sorvat},
                            {"denom", "uatom"},
                            {"amount", "1000000"}},
                           {{"kind", "bond"}, {"intent", intent}});
  }

  static Json root_memo(const Json& intent) {
    const Json& packet = intent["message"]["packet"];
    return {{"type", "sorvat_native_yield_bond"},
            {"message_root", intent["messageRoot"]},
            {"ica_port", packet["ICAControllerPortID"]},
            {"ingress_chain", packet["IngressChain"]}};
  }

  std::vector<journal::OperationRecord> operations() {
    return state->with_session([&](std::optional<UnlockedVault>& session) {
      return journal::list_operation_records(journal::JournalContext{*session, state->vault_path(), *protection})
          .value();
    });
  }

  std::string phase() {
    app::CommandReply listed = call("operation_list");
    EXPECT_TRUE(listed.ok) << listed.text;
    auto list = parse_json(listed.text).value();
    return list.size() == 1 ? list[0]["phase"].get<std::string>() : "";
  }

  // From now on the journals' record counts are noted as the bytes leave (each broadcast first
  // asks the token service).
  void count_records_when_sent() {
    token_service->on("/session-token", [this](const testkit::RecordedRequest&) {
      operations_when_sent = operations().size();
      transactions_when_sent = journaled().size();
      return testkit::Reply::json(200, std::string(R"({"token":")") + kToken + "\"}");
    });
  }

  std::string sorvat;
  std::size_t operations_when_sent = 0;
  std::size_t transactions_when_sent = 0;
};

TEST_F(OperationDepositSign, ABondDepositByBankSendOnSorvat) {
  approve_all();
  stand_in().set({{"include_after", nullptr}});  // not found until the test says so
  count_records_when_sent();
  const Json intent = bond_intent();
  app::CommandReply reply = sign(bond_deposit(intent));
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(operations_when_sent, 1u);
  EXPECT_EQ(transactions_when_sent, 1u);
  ASSERT_EQ(broadcasts().size(), 1u);
  ASSERT_EQ(stand_in().checked().size(), 1u);
  EXPECT_EQ(stand_in().checked()[0]["signature_valid"], true);
  EXPECT_EQ(phase(), "deposit_outcome_unknown");

  // The bond is admitted only once its own deposit is included with code 0; the outcome is
  // journaled on the way.
  auto unfunded = operations::require_bond_admission_funding(services, *state, intent);
  ASSERT_FALSE(unfunded.ok());
  EXPECT_EQ(unfunded.error(), operations::kNoFundingReceiptText);
  Json other = intent;
  other["createdAt"] = "2026-03-02T12:00:00Z";
  auto differs = operations::require_bond_admission_funding(services, *state, other);
  EXPECT_FALSE(differs.ok());
  stand_in().set({{"include_now", true}});
  auto funded = operations::require_bond_admission_funding(services, *state, intent);
  ASSERT_TRUE(funded.ok()) << funded.error();
  ASSERT_TRUE(journaled().at(0).outcome.has_value());
  EXPECT_EQ(phase(), "included");

  // Another deposit of the same operation is refused after the window, nothing more journaled.
  Json second = bond_deposit(intent);
  second["sequence"] = "1";
  EXPECT_TRUE(Refused(sign(second), "this operation already has a signed deposit; reconcile its exact saved transaction"));
  EXPECT_EQ(journaled().size(), 1u);
}

// The deposit signed here, then the operation resumed from the page: the deposit's outcome is
// asked for, the intent is approved and admitted by the intake stand-in, and the bond search
// finds no bond operation located yet. A second resume sends and shows nothing more.
TEST_F(OperationDepositSign, ABondDepositResumedIsApprovedAndAdmitted) {
  auto intake = testkit::TestServer::http();
  intake->on(intake::kBondIntentPath, [](const testkit::RecordedRequest& request) {
    return testkit::Reply::json(200, intake_submission::test::accepting_reply(parse_json(request.body).value()).dump());
  });
  const std::string url = intake->url(intake::kBondIntentPath);
  change_settings([&](settings::Settings& settings) {
    settings.environment = [url](const char* name) -> const char* {
      return std::string_view(name) == intake::kBondIntentVariable ? url.c_str() : nullptr;
    };
  });
  approve_all();
  stand_in().set({{"include_after", nullptr}});
  const Json intent = bond_intent();
  ASSERT_TRUE(sign(bond_deposit(intent)).ok);
  EXPECT_EQ(phase(), "deposit_outcome_unknown");
  stand_in().set({{"include_now", true}});
  stand_in().ica(sorvat, "cosmoshub-4", Json{{"host_id", "cosmoshub-4"}, {"sorvat_wallet", sorvat}, {"resolved", false}},
                 Json::object());
  const std::size_t windows = dialogs.presenter->seen.size();
  const std::string id = operations().at(0).id;

  app::CommandReply resumed = call("operation_resume", Json{{"id", id}});
  ASSERT_TRUE(resumed.ok) << resumed.text;
  const Json summary = parse_json(resumed.text).value();
  EXPECT_EQ(summary["phase"], "admitted");
  ASSERT_TRUE(journaled().at(0).outcome.has_value());
  EXPECT_EQ(dialogs.presenter->seen.size(), windows + 1);
  ASSERT_EQ(intake->request_count(), 1u);
  const journal::OperationRecord admitted = operations().at(0);
  EXPECT_EQ(admitted.admission_request, parse_json(intake->requests()[0].body).value());
  ASSERT_TRUE(admitted.admission_response);
  EXPECT_EQ(summary["receipt_root"], (*admitted.admission_response)["receipt_root"]);

  app::CommandReply again = call("operation_resume", Json{{"id", id}});
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ(parse_json(again.text).value(), summary);
  EXPECT_EQ(dialogs.presenter->seen.size(), windows + 1);
  EXPECT_EQ(intake->request_count(), 1u);
}

// A self-stake bond funded from the home chain: an IBC transfer to the bridge chain whose packet
// memo is the operation's root memo, signed with the home-chain endpoint the page uses (the same
// value as the setting the preflight compares with), approved, journaled, signed and sent.
TEST_F(OperationDepositSign, ACoreFundedSelfStakeDepositIsSigned) {
  approve_all();
  change_settings([](settings::Settings& s) { s.home_chain_rest = node_url("/api"); });
  const settings::Settings* settings = services.settings.get();
  stand_in().reset("velk", "velk");
  stand_in().account(signer, kAccountNumber, 0, {{"uakt", "100000000"}, {"uvelk", "100000000"}});
  stand_in().set({{"include_after", nullptr}});

  const Json intent = bond_intent("akashnet-2", "core");
  const Json deposit =
      deposit_request("velk", settings->home_chain_rest, "velk", "uvelk", "",
                      {{"kind", "ibctransfer"},
                       {"source_channel", "channel-12"},
                       {"receiver", settings->deposit_accounts.bridge},
                       {"denom", "uakt"},
                       {"amount", "1000000"},
                       {"timeout_timestamp", std::to_string(wall_clock->unix_nanos() + 600'000'000'000ULL)},
                       {"packet_memo", root_memo(intent).dump()}},
                      {{"kind", "bond"}, {"intent", intent}});

  // The same deposit over another channel, or signed for another endpoint, never reaches the window.
  Json moved = deposit;
  moved["intent"]["source_channel"] = "channel-13";
  EXPECT_TRUE(Refused(sign(moved), "self-stake deposit route changed"));
  Json elsewhere = deposit;
  elsewhere["rest"] = node_url("/rest");
  EXPECT_TRUE(Refused(sign(elsewhere), "operation source differs from the signed transfer"));
  EXPECT_TRUE(dialogs.presenter->seen.empty());
  EXPECT_TRUE(operations().empty());

  app::CommandReply reply = sign(deposit);
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(dialogs.presenter->seen.size(), 1u);
  ASSERT_EQ(journaled().size(), 1u);
  ASSERT_EQ(stand_in().checked().size(), 1u);
  const Json checked = stand_in().checked()[0];
  EXPECT_EQ(checked["signature_valid"], true);
  EXPECT_EQ(checked["messages"], Json::array({"/ibc.applications.transfer.v1.MsgTransfer"}));
  ASSERT_EQ(broadcasts().size(), 1u);
  EXPECT_EQ(broadcast_tx_base64(broadcasts()[0]), record_tx_base64(journaled()[0]));
  EXPECT_EQ(phase(), "deposit_outcome_unknown");
}

TEST_F(OperationDepositSign, ApprovedMoreThanAMinuteAfterItsPreflight) {
  dialogs.presenter->answer_with([this](const review::NativeDialogRequest&) -> review::DialogOutcome {
    wall_clock->set(wall_clock->unix_nanos() + 61'000'000'000ULL);
    return review::DialogTexts{};
  });
  EXPECT_TRUE(Refused(sign(bond_deposit(bond_intent())), "Operation preflight expired; review again"));
  EXPECT_EQ(dialogs.presenter->seen.size(), 1u);
  EXPECT_TRUE(operations().empty());
  EXPECT_TRUE(journaled().empty());
  EXPECT_TRUE(broadcasts().empty());
}

TEST_F(OperationDepositSign, RefusedBeforeTheWindow) {
  approve_all();
  const Json intent = bond_intent();
  struct Case {
    const char* what;
    Json request;
    const char* error;
  };
  Json plain = bond_deposit(intent);
  plain.erase("operation_context");
  Json other_recipient = bond_deposit(intent);
  other_recipient["intent"]["to"] = sorvat;
  Json other_rest = bond_deposit(intent);
  other_rest["rest"] = node_url("/api");
  const std::vector<Case> cases = {
      {"a plain send with a bond root memo", plain, "bond/LP transfer requires its complete prepared intent"},
      {"another recipient", other_recipient, "operation recipient, exact gross amount, denom or root memo changed"},
      {"another endpoint", other_rest, "operation source differs from the signed transfer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Refused(sign(c.request), c.error));
  }
  EXPECT_TRUE(dialogs.presenter->seen.empty());
  EXPECT_TRUE(operations().empty());
  EXPECT_TRUE(journaled().empty());
}


// A pool join of 5,000 units to pool 300 through the wallet's venue account: the stand-in serves
// the Sorvat chain and, as "osmosis-1" (its "/status" and "/abci_query"), the quote; the signing
// quote was observed 1 s ago, the reviewed one 2 s ago.
class JoinDepositSign : public OperationDepositSign {
 protected:
  static constexpr const char* kPoolDenom = "ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2";

  void SetUp() override {
    OperationDepositSign::SetUp();
    change_settings([](settings::Settings& s) { s.osmosis_rpc = node_url(""); });
    const std::uint64_t now_ms = wall_clock->unix_nanos() / 1'000'000;
    stand_in().set({{"status",
                     {{"network", "osmosis-1"},
                      {"height", "5000"},
                      {"block_time_ns", std::to_string(now_ms - 2'000) + "000000"}}}});
    stand_in().pools(Json::array({Json{{"pool_id", "300"}, {"share_out_amount", "10001"}}}));
    stand_in().ica_target(sorvat, "osmosis-1",
                          {{"ica_address", "osmo1ica"},
                           {"controller_port", "icacontroller-" + sorvat},
                           {"channel_id", "channel-4"}});
  }

  static Json quote(std::uint64_t observed, const char* height) {
    return Json{{"schema", "velk.wallet.osmosisJoinQuote.v1"},
                {"queryPath", "/osmosis.gamm.v1beta1.Query/CalcJoinPoolShares"},
                {"poolId", "300"},
                {"tokenInDenom", kPoolDenom},
                {"tokenInAmount", "5000"},
                {"senderIca", "osmo1ica"},
                {"slippageBps", 1000},
                {"shareOutAmount", "10000"},
                {"minShareOutAmount", "9000"},
                {"tokensOut", Json::array({Json{{"amount", "5000"}, {"denom", kPoolDenom}}})},
                {"responseHeight", height},
                {"observedAtMs", observed},
                {"expiresAtMs", observed + 30'000}};
  }

  Json join_request() const {
    const std::uint64_t now_ms = wall_clock->unix_nanos() / 1'000'000;
    const settings::Settings* settings = services.settings.get();
    const Json join = {{"schema", "velk.wallet.osmosisJoinOperation.v1"},
                       {"venueId", "venue-1"},
                       {"controllerPort", "icacontroller-" + sorvat},
                       {"controllerChannelId", "channel-4"},
                       {"senderIca", "osmo1ica"},
                       {"poolId", "300"},
                       {"tokenInDenom", kPoolDenom},
                       {"tokenInAmount", "5000"},
                       {"poolShareDenom", "gamm/pool/300"},
                       {"baselinePoolShareAmount", "0"},
                       {"minShareOutAmount", "9000"},
                       {"reviewedQuote", quote(now_ms - 2'000, "4990")},
                       {"signingQuote", quote(now_ms - 1'000, "4991")}};
    const Json intent = {{"messageRoot", canonical_json_sha256_hex(join)}, {"join", join}};
    Json request = deposit_request("sorvat", settings->sorvat_rest_base, "sorvat-1", "uatom",
                                   intent["messageRoot"].get<std::string>(),
                                   {{"kind", "venuejoin"},
                                    {"channel_id", "channel-4"},
                                    {"sender_ica", "osmo1ica"},
                                    {"pool_id", "300"},
                                    {"token_in_denom", kPoolDenom},
                                    {"token_in_amount", "5000"},
                                    {"share_out_min_amount", "9000"}},
                                   {{"kind", "lp_join"}, {"intent", intent}});
    request["rpc"] = settings->sorvat_rpc_base;
    return request;
  }
};

// Approved within its signing quote's life: the venue account and a fresh quote are asked for in
// that order before the window; the operation record is on disk before the transaction record,
// that before the bytes leave; the join is signed and sent once.
TEST_F(JoinDepositSign, AJoinWithFreshQuotesIsSignedAndSent) {
  stand_in().set({{"include_after", nullptr}});
  count_records_when_sent();
  std::size_t node_requests_at_window = 0;
  dialogs.presenter->answer_with([&](const review::NativeDialogRequest&) -> review::DialogOutcome {
    node_requests_at_window = stand_in().requests().size();
    EXPECT_TRUE(operations().empty());
    return review::DialogTexts{};
  });
  const Json request = join_request();
  app::CommandReply reply = sign(request);
  ASSERT_TRUE(reply.ok) << reply.text;

  const std::vector<testkit::NodeRequest> seen = stand_in().requests();
  ASSERT_EQ(node_requests_at_window, 3u);
  EXPECT_TRUE(seen[0].target.starts_with("/rest/native-yield/ica/" + sorvat + "?host=osmosis-1")) << seen[0].target;
  EXPECT_TRUE(seen[1].target.starts_with("/status")) << seen[1].target;
  EXPECT_TRUE(seen[2].target.starts_with("/abci_query")) << seen[2].target;
  EXPECT_EQ(operations_when_sent, 1u);
  EXPECT_EQ(transactions_when_sent, 1u);

  ASSERT_EQ(broadcasts().size(), 1u);
  ASSERT_EQ(journaled().size(), 1u);
  EXPECT_EQ(broadcast_tx_base64(broadcasts()[0]), record_tx_base64(journaled()[0]));
  ASSERT_EQ(stand_in().checked().size(), 1u);
  EXPECT_EQ(stand_in().checked()[0]["signature_valid"], true);
  EXPECT_EQ(stand_in().checked()[0]["memo"], request["memo"]);
  const std::vector<journal::OperationRecord> stored = operations();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].root, request["memo"].get<std::string>());
  EXPECT_EQ(phase(), "deposit_outcome_unknown");
}

// Approved 30 s after it was asked for, 31 s after its signing quote was observed: the preflight
// passed, the guard after the window finds the quote expired. The operation record stays
// "prepared"; nothing is journaled or sent.
TEST_F(JoinDepositSign, AJoinApprovedAfterItsSigningQuoteExpired) {
  dialogs.presenter->answer_with([this](const review::NativeDialogRequest&) -> review::DialogOutcome {
    wall_clock->set(wall_clock->unix_nanos() + 30'000'000'000ULL);
    return review::DialogTexts{};
  });
  EXPECT_TRUE(Refused(sign(join_request()), "join quote expired or is from the future; review again"));
  EXPECT_EQ(dialogs.presenter->seen.size(), 1u);
  EXPECT_EQ(phase(), "prepared");
  EXPECT_TRUE(journaled().empty());
  EXPECT_TRUE(broadcasts().empty());
}

// A join deposit signed through sign_and_broadcast and included; the Sorvat chain's module sends
// the join packet, built here by the fixture script with osmojs (tests/crosscheck/lp_join), and
// Osmosis (the same stand-in) receives and acknowledges it.
class JoinDepositAcknowledged : public JoinDepositSign {
 protected:
  // Signs and sends the fixture's join, then puts its packet and the host's acknowledgement on
  // the stand-in: the saved deposit.
  journal::TransactionRecord deposit_and_acknowledge() {
    std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/lp_join/lp_join_fixture.json");
    e2e = parse_json(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())).value()["e2e"];
    approve_all();
    const Json request = join_request();
    const Json& join = request["operation_context"]["intent"]["join"];
    for (const auto& [key, value] : e2e["join"].items()) EXPECT_EQ(join[key], value) << key;
    app::CommandReply reply = sign(request);
    EXPECT_TRUE(reply.ok) << reply.text;
    const auto saved = journaled();
    if (saved.size() != 1u) {
      ADD_FAILURE() << saved.size() << " saved transactions";
      return {};
    }
    const journal::TransactionRecord& deposit = saved[0];

    const std::string packet_data = e2e["packet_data"].get<std::string>();
    auto attribute = [](std::string_view key, std::string_view value) { return Json{{"key", key}, {"value", value}}; };
    auto packet_event = [&](std::string_view type, std::string_view index) {
      return Json{{"type", type},
                  {"attributes", Json::array({attribute("packet_data", packet_data),
                                              attribute("packet_data_hex", to_hex(as_bytes(packet_data))),
                                              attribute("packet_sequence", "11"),
                                              attribute("packet_src_port", "icacontroller-" + sorvat),
                                              attribute("packet_src_channel", "channel-4"),
                                              attribute("packet_dst_port", "icahost"),
                                              attribute("packet_dst_channel", "channel-12"),
                                              attribute("msg_index", index)})}};
    };
    stand_in().tx_events(deposit.hash, Json::array({packet_event("send_packet", "0")}));
    stand_in().set({{"include_now", true}});
    const std::string ack = e2e["ack"].get<std::string>();
    Json written = packet_event("write_acknowledgement", "1");
    written["attributes"].push_back(attribute("packet_ack", ack));
    written["attributes"].push_back(attribute("packet_ack_hex", to_hex(as_bytes(ack))));
    const Json host_result = {{"type", "ics27_packet"},
                              {"attributes", Json::array({attribute("module", "interchainaccounts"),
                                                          attribute("host_channel_id", "channel-12"),
                                                          attribute("success", "true"), attribute("msg_index", "1")})}};
    stand_in().add_tx(e2e["host_tx"].get<std::string>(),
                      Json::array({packet_event("recv_packet", "1"), host_result, written}),
                      e2e["host_height"].get<std::uint64_t>());
    return deposit;
  }

  // The fixture's host half of the evidence, completed with what was journaled.
  Json expected_evidence(const std::string& root, const journal::TransactionRecord& deposit) const {
    Json expected = parse_json(e2e["evidence_host_half"].get<std::string>()).value();
    expected["schema"] = "velk.wallet.osmosisJoinReceiptEvidence.v1";
    expected["operationRoot"] = root;
    expected["controllerTxHash"] = deposit.hash;
    expected["controllerHeight"] = "101";  // the stand-in's first block after its reset
    expected["packet"] = {{"sequence", "11"},
                          {"sourcePort", "icacontroller-" + sorvat},
                          {"sourceChannel", "channel-4"},
                          {"destinationPort", "icahost"},
                          {"destinationChannel", "channel-12"}};
    return expected;
  }

  Json e2e;
};

TEST_F(JoinDepositAcknowledged, TheJoinSearchProvesTheIncludedDeposit) {
  const journal::TransactionRecord deposit = deposit_and_acknowledge();
  ASSERT_FALSE(deposit.hash.empty());
  const auto records = operations();
  ASSERT_EQ(records.size(), 1u);
  auto outcome = chain_proofs::find_join_outcome(services, records[0], deposit);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  ASSERT_TRUE(outcome->has_value());
  EXPECT_EQ(canonical_json_text(**outcome), canonical_json_text(expected_evidence(records[0].root, deposit)));
}

// Resumed from the page: the deposit's outcome is asked for again, the join is searched
// and its evidence becomes the operation's terminal receipt; nothing is resubmitted.
TEST_F(JoinDepositAcknowledged, AResumedJoinEndsHostConfirmed) {
  const journal::TransactionRecord deposit = deposit_and_acknowledge();
  ASSERT_FALSE(deposit.hash.empty());
  const std::string id = operations()[0].id;
  const std::size_t windows = dialogs.presenter->seen.size();

  app::CommandReply reply = call("operation_resume", Json{{"id", id}});
  ASSERT_TRUE(reply.ok) << reply.text;
  const Json summary = parse_json(reply.text).value();
  EXPECT_EQ(summary["phase"], "host_confirmed");
  EXPECT_EQ(canonical_json_text(summary["terminal_receipt"]),
            canonical_json_text(expected_evidence(operations()[0].root, deposit)));
  ASSERT_EQ(journaled().size(), 1u);
  ASSERT_TRUE(journaled()[0].outcome);
  EXPECT_EQ(journaled()[0].outcome->code, 0u);
  EXPECT_EQ(dialogs.presenter->seen.size(), windows);
  EXPECT_EQ(phase(), "host_confirmed");
}

}  // namespace
}  // namespace velk::cosmos::test
