// `sorvat_submit_bond_intent` after the bond's own funding deposit, signed through
// `sign_and_broadcast` with its operation context on the Cosmos node stand-in: refused before the
// window while the deposit is not included, then approved, signed, journaled and posted to an
// intake stand-in on 127.0.0.1 once the chain includes it with code 0.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "app/commands/intake_commands.hpp"
#include "app/intake/endpoints.hpp"
#include "app/operations/admission.hpp"
#include "tests/cosmos_net/sign_fixture.hpp"
#include "tests/intake_submission/intake_fixture.hpp"
#include "tests/support/environment.hpp"
#include "vault/journal/operation_journal.hpp"

namespace velk::cosmos::test {
namespace {

using commands::test::Refused;

class BondIntentAfterDeposit : public SignCommands {
 protected:
  // Repoints the services at the two servers, then builds the dispatcher anew. The order matters:
  // the new dispatcher gets `services` only after the changed settings are in place.
  BondIntentAfterDeposit() {
    intake_service = testkit::TestServer::http();
    // The reply is computed from the posted body, so the roots in it belong to the request that
    // was really sent and not to a fixed sample.
    intake_service->on(intake::kBondIntentPath, [](const testkit::RecordedRequest& request) {
      return testkit::Reply::json(200, intake_submission::test::accepting_reply(parse_json(request.body).value()).dump());
    });
    env[intake::kBondIntentVariable] = intake_service->url(intake::kBondIntentPath);
    // A copy is edited and swapped in, so whoever still holds the earlier settings object sees no
    // change.
    auto settings = std::make_shared<settings::Settings>(*services.settings);
    settings->sorvat_rest_base = node_url("/rest");
    settings->sorvat_rpc_base = node_url("/rpc");
    settings->environment = test_environment::reader_of(env);
    services.settings = settings;
    dispatcher.reset();
    // The test needs both command groups in one table: one to sign the deposit, one to submit the
    // intent.
    auto table = std::make_shared<app::CommandTable>();
    commands::register_cosmos_commands(*table);
    commands::register_intake_commands(*table);
    auto registry = std::make_shared<app::StateRegistry>();
    registry->manage(state);
    dispatcher = std::make_unique<app::Dispatcher>(table, app::ShellContext{registry, services}, runtime);
  }

  void SetUp() override {
    SignCommands::SetUp();
    stand_in().reset("sorvat-1", "sorvat");
    const std::string sorvat = state->with_session(
        [](std::optional<UnlockedVault>& session) { return active_cosmos_address(*session, "sorvat").value(); });
    // The address is derived from the unlocked vault, so the funded account is the one that will
    // sign. Its sequence 0 is the one `deposit_of` puts in the request.
    stand_in().account(sorvat, kAccountNumber, 0, {{"uatom", "100000000"}});
    approve_all();
  }

  // The fixture's bond to cosmoshub-4, funded by a bank send on Sorvat, its roots computed anew.
  static Json bond_intent() {
    std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/intake/intake_fixture.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Json intent = parse_json(text).value()["intents"]["bond/cosmoshub-4"];
    // A reference into `intent`, so the two edits below change the message itself. Both roots are
    // hashed after them; the message root covers the packet as well and would be stale if taken
    // earlier.
    Json& packet = intent["message"]["packet"];
    packet["SourceChain"] = "sorvat";
    packet["IngressChain"] = "sorvat-1";
    intent["packetRoot"] = canonical_json_sha256_hex(packet);
    intent["messageRoot"] = canonical_json_sha256_hex(intent["message"]);
    return intent;
  }

  // The sign request of the bond's deposit: its gross amount to the Sorvat deposit account, the
  // root memo, the operation context.
  Json deposit_of(const Json& intent) const {
    const Json& packet = intent["message"]["packet"];
    // The memo carries the intent's message root, which ties the transfer on chain to this one
    // bond.
    const Json memo = {{"type", "sorvat_native_yield_bond"},
                       {"message_root", intent["messageRoot"]},
                       {"ica_port", packet["ICAControllerPortID"]},
                       {"ingress_chain", packet["IngressChain"]}};
    // Amounts travel as decimal strings, while the packet holds the units as an integer.
    const Json send = {{"kind", "send"},
                       {"to", services.settings->deposit_accounts.sorvat},
                       {"denom", packet["SourceDenom"]},
                       {"amount", std::to_string(packet["GrossDepositUnits"].get<std::int64_t>())}};
    return {{"prefix", "sorvat"},      {"rest", node_url("/rest/")},   {"chain_id", "sorvat-1"},
            {"account_number", std::to_string(kAccountNumber)},        {"sequence", "0"},
            {"fee_denom", "uatom"},    {"fee_amount", "500"},          {"gas_limit", "200000"},
            {"memo", memo.dump()},     {"intent", send},               {"operation_context", {{"kind", "bond"}, {"intent", intent}}}};
  }

  app::CommandReply submit(const Json& intent) { return call("sorvat_submit_bond_intent", {{"req", {{"intent", intent}}}}); }

  std::map<std::string, std::string> env;
  std::unique_ptr<testkit::TestServer> intake_service;
};

// The same intent is submitted twice, and between the two calls only the chain's state changes.
// The refusal and the later approval can therefore be put down to the inclusion of the deposit
// alone.
TEST_F(BondIntentAfterDeposit, TheWindowOpensOnlyOnceTheDepositIsIncluded) {
  const Json intent = bond_intent();
  stand_in().set({{"include_after", nullptr}});  // pending until the test says so
  // Signing succeeds although the deposit stays pending: the broadcast was accepted, and only
  // inclusion is open.
  const app::CommandReply deposited = sign(deposit_of(intent));
  ASSERT_TRUE(deposited.ok) << deposited.text;
  ASSERT_EQ(dialogs.presenter->seen.size(), 1u);

  // The refusal must come before the approval window and before any request to the intake, hence
  // the unchanged window count and the request count of zero.
  EXPECT_TRUE(Refused(submit(intent), operations::kNoFundingReceiptText));
  EXPECT_EQ(dialogs.presenter->seen.size(), 1u) << "no window while the deposit is pending";
  EXPECT_EQ(intake_service->request_count(), 0u);

  stand_in().set({{"include_now", true}});
  const app::CommandReply reply = submit(intent);
  ASSERT_TRUE(reply.ok) << reply.text;
  const Json answer = parse_json(reply.text).value();
  EXPECT_EQ(answer["accepted"], true);
  EXPECT_EQ(answer["message_root"], intent["messageRoot"]);
  // One window for the deposit and one for the intent.
  EXPECT_EQ(dialogs.presenter->seen.size(), 2u);
  ASSERT_EQ(intake_service->request_count(), 1u);

  const std::vector<journal::OperationRecord> records = state->with_session([&](std::optional<UnlockedVault>& s) {
    return journal::list_operation_records(journal::JournalContext{*s, state->vault_path(), *protection}).value();
  });
  // A single record stands for the whole bond: the submission is written to the deposit's record
  // and opens no second one.
  ASSERT_EQ(records.size(), 1u);
  // Compared as parsed JSON, so the journal must hold the content that was posted, whatever its
  // key order or spacing.
  EXPECT_EQ(records[0].admission_request, parse_json(intake_service->requests()[0].body).value());
  ASSERT_TRUE(records[0].admission_response);
  EXPECT_EQ((*records[0].admission_response)["receipt_root"], answer["receipt_root"]);
}

}  // namespace
}  // namespace velk::cosmos::test
