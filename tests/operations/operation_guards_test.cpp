// Operation deposits on a real unlocked vault and its real journals: the packet check and its
// conservation rule, the funding routes of the preflight (those that need no network), the root
// memo, the deposit guard and operation admission.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/settings/asset_units.hpp"
#include "app/cosmos/broadcast.hpp"
#include "app/operations/admission.hpp"
#include "app/operations/deposit_guards.hpp"
#include "app/operations/operation_packet.hpp"
#include "app/recovery/loaders.hpp"
#include "base/hash/hash.hpp"
#include "model/intents/signing.hpp"
#include "tests/commands/fixture.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/testkit/cosmos_node.hpp"
#include "vault/cosmos/messages.hpp"
#include "vault/journal/journal_error.hpp"
#include "vault/journal/operation_journal.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace velk::operations {
namespace {

using requests::OperationKind;

// Account 0 of the test phrase under the prefix "sorvat" (tests/crosscheck/intake).
constexpr const char* kWallet = "sorvat1avgyh77ycn997ja45q5q8ss8y9mr424j2ppu4d";

// The JSON is read and parsed once, on the first call, and then shared by reference. It is const
// because the tests draw on the same object; a test that wants a different intent copies it first,
// as intent_with does.
const Json& intake_fixture() {
  static const Json loaded = [] {
    std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/intake/intake_fixture.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_json(text).value();
  }();
  return loaded;
}

// A fixture intent with its packet changed and both roots computed anew.
Json intent_with(const std::string& name, const std::function<void(Json& packet)>& change) {
  // Assigning from the shared fixture makes a deep copy, so the change below stays local to the
  // caller.
  Json intent = intake_fixture().at("intents").at(name);
  // The change has to run before the hashes are taken. With the old roots left in place, a test
  // would be refused for a root mismatch instead of for the member it altered. packetRoot lies
  // beside message and not inside it, so the two hash lines do not depend on each other.
  change(intent["message"]["packet"]);
  intent["packetRoot"] = canonical_json_sha256_hex(intent["message"]["packet"]);
  intent["messageRoot"] = canonical_json_sha256_hex(intent["message"]);
  return intent;
}

// A bond or LP intent funded from `source`.
Json funded_intent(const std::string& name, const std::string& source) {
  // IngressChain is set to sorvat-1 whatever the source is, so a bond funded from bridge or core
  // differs from one funded on sorvat in SourceChain alone.
  return intent_with(name, [&](Json& packet) {
    packet["SourceChain"] = source;
    packet["IngressChain"] = "sorvat-1";
  });
}

// This is the expected memo, put together by hand from the intent so that operation_root_memo can
// be compared with an independent result. A bond has four members, an LP five, with venue_id as
// the fifth.
Json root_memo(const Json& intent, bool lp) {
  const Json& packet = intent["message"]["packet"];
  Json memo = {{"type", lp ? "sorvat_venue_lp_bond" : "sorvat_native_yield_bond"},
               {"message_root", intent["messageRoot"]},
               {"ica_port", packet["ICAControllerPortID"]},
               {"ingress_chain", packet["IngressChain"]}};
  if (lp) memo["venue_id"] = packet["VenueID"];
  return memo;
}

// Table test: the eight changes are applied to a bond intent and to an LP intent, sixteen checks
// in total, because both kinds go through the same packet rule. An empty error text marks the case
// that must pass.
TEST(CheckOperationPacket, ConservationOfTheGrossDeposit) {
  const settings::Settings settings = settings::built_in_settings();
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    std::string error;  // empty: passes
  } cases[] = {
      {"1,000 = 900 + 60 + 40", [](Json& p) {
         // 900 + 60 + 40 = 1000, so the principal and the two relayer shares use up the gross
         // exactly. This is the passing case that the refused ones vary.
         p["GrossDepositUnits"] = 1000;
         p["ICAPrincipalUnits"] = 900;
         p["EnteringRelayerGasUnits"] = 60;
         p["SorvatRelayerGasUnits"] = 40;
       }, ""},
      {"1,001", [](Json& p) {
         // One unit more than the parts add up to: 1001 against 1000. A gross that is too large is
         // refused like one that is too small, because the rule is equality and not an upper
         // limit.
         p["GrossDepositUnits"] = 1001;
         p["ICAPrincipalUnits"] = 900;
         p["EnteringRelayerGasUnits"] = 60;
         p["SorvatRelayerGasUnits"] = 40;
       }, kConservationText},
      {"principal 0", [](Json& p) {
         // The sum still holds, 0 + 60 + 40 = 100, so the refusal can come only from the rule that
         // the principal must be positive.
         p["GrossDepositUnits"] = 100;
         p["ICAPrincipalUnits"] = 0;
         p["EnteringRelayerGasUnits"] = 60;
         p["SorvatRelayerGasUnits"] = 40;
       }, kConservationText},
      {"negative relay", [](Json& p) {
         // 900 + 60 - 10 = 950 balances, which leaves the negative share as the sole reason to
         // refuse. Without a sign check this packet would pass.
         p["GrossDepositUnits"] = 950;
         p["ICAPrincipalUnits"] = 900;
         p["EnteringRelayerGasUnits"] = 60;
         p["SorvatRelayerGasUnits"] = -10;
       }, kConservationText},
      {"overflow", [](Json& p) {
         // The numbers are chosen so that 64-bit addition wraps onto the gross: INT64_MAX +
         // INT64_MAX + 7 is 2^64 + 5, which wraps to 5. A check that adds first and compares
         // afterwards would accept it, so overflow has to be detected during the addition.
         p["GrossDepositUnits"] = 5;
         p["ICAPrincipalUnits"] = INT64_MAX;
         p["EnteringRelayerGasUnits"] = INT64_MAX;
         p["SorvatRelayerGasUnits"] = 7;
       }, kConservationText},
      {"principal as text", [](Json& p) { p["ICAPrincipalUnits"] = "900000"; }, "ICAPrincipalUnits must be an integer"},
      {"gross missing", [](Json& p) { p.erase("GrossDepositUnits"); }, "GrossDepositUnits required"},
      {"blank denom", [](Json& p) { p["SourceDenom"] = " "; }, "SourceDenom required"},
  };
  for (const auto& [name, kind] : {std::pair{"bond/cosmoshub-4", OperationKind::Bond},
                                   std::pair{"lp/uatom", OperationKind::Lp}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      // A fresh intent is built for each combination, with roots that fit the changed packet. One
      // case therefore cannot influence the next.
      auto checked = check_operation_packet(settings, {kind, intent_with(name, c.change)}, kWallet);
      if (c.error.empty()) {
        EXPECT_TRUE(checked.ok()) << checked.error();
      } else {
        // ASSERT ends the test here if a bad packet was accepted, because error() is meaningful
        // only on a failed result.
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error(), c.error);
      }
    }
  }
  // The intent check comes first and speaks for itself.
  auto other = check_operation_packet(settings, {OperationKind::Bond, intake_fixture()["intents"]["bond/cosmoshub-4"]},
                                      "sorvat1adedd68axzaegaa8deey6y4yku0ue4k4g2shwy");
  // The intent is untouched, but the wallet asking is another one. Only the refusal is checked,
  // since its text belongs to the intent check.
  EXPECT_FALSE(other.ok());
  auto empty = check_operation_packet(settings, {OperationKind::Bond, Json::object()}, kWallet);
  ASSERT_FALSE(empty.ok());
  // With an empty object the packet members are missing too, yet the error names createdAt. This
  // shows that the intent check runs before the packet is looked at.
  EXPECT_EQ(empty.error(), "createdAt required");
}

// The first half compares whole memos for a bond and an LP; the second half walks through the
// refusals in the order in which they are made.
TEST(OperationRootMemo, MembersByKind) {
  const Json bond = funded_intent("bond/cosmoshub-4", "sorvat");
  EXPECT_EQ(operation_root_memo({OperationKind::Bond, bond}).value(), root_memo(bond, false));
  const Json lp = funded_intent("lp/uatom", "sorvat");
  EXPECT_EQ(operation_root_memo({OperationKind::Lp, lp}).value(), root_memo(lp, true));

  // Each row supplies what the row before it lacked, so the errors also fix the order of the
  // checks: packet present, packet an object, root, ICA port, ingress chain, and for an LP the
  // venue id. The last row would be complete for a bond.
  struct Case {
    Json intent;
    OperationKind kind;
    const char* error;
  } cases[] = {
      {Json::object(), OperationKind::Bond, "operation packet missing"},
      {{{"message", {{"packet", "x"}}}}, OperationKind::Bond, "operation packet must be an object"},
      {{{"message", {{"packet", Json::object()}}}}, OperationKind::Bond, "operation root missing"},
      {{{"messageRoot", "r"}, {"message", {{"packet", Json::object()}}}}, OperationKind::Bond,
       "ICAControllerPortID required"},
      {{{"messageRoot", "r"}, {"message", {{"packet", {{"ICAControllerPortID", "p"}}}}}}, OperationKind::Bond,
       "IngressChain required"},
      {{{"messageRoot", "r"}, {"message", {{"packet", {{"ICAControllerPortID", "p"}, {"IngressChain", "i"}}}}}},
       OperationKind::Lp, "VenueID required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto memo = operation_root_memo({c.kind, c.intent});
    ASSERT_FALSE(memo.ok());
    EXPECT_EQ(memo.error(), c.error);
  }
}

// Expected values from `printf 'transfer/channel-0/uatom' | sha256sum` and the same for
// "transfer/channel-17/ulava".
TEST(Ics20Denom, UpperCaseDigestOfTheTrace) {
  EXPECT_EQ(ics20_denom("channel-0", "uatom"), "ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2");
  EXPECT_EQ(ics20_denom("channel-17", "ulava"), "ibc/AD496495DFEA0EB22500AEF515DD8F5249F16F9711E57FE236099BCAE9364172");
}

// Every IBC name on Osmosis that the coin table reads as a coin is the trace of that coin over
// the channel the row gives, so no row names a coin another path carries.
TEST(Ics20Denom, EveryOsmosisRowOfTheCoinTableIsItsCoinsTrace) {
  // Recomputing the name from channel and base coin catches a typing error in any of the three
  // columns, because a single changed character gives a different digest.
  for (const settings::OsmosisIbcAsset& row : settings::kOsmosisIbcAssets) {
    SCOPED_TRACE(row.denom);
    EXPECT_EQ(ics20_denom(row.channel, row.carries), row.denom);
    // The carried coin must have a unit entry of its own. A row that passes the digest comparison
    // but names a coin without one is still an error in the table.
    EXPECT_NE(settings::find_asset_unit(row.carries), nullptr);
  }
}

// Fixture with an unlocked phrase vault and a fake clock. Its helpers build deposit requests, run
// them through the preflight, the guard or the funding check, and return the error text, with an
// empty string for success, so that tables can compare one string. Tests that go through the guard
// call it before journal_deposit, in the order a real deposit follows.
class OperationDeposits : public commands::test::Commands {
 protected:
  void SetUp() override {
    services = fixture_services();
    // The services and the helpers below share this one clock object, so the preflight, the guard
    // and the message policy judge time by the same reading.
    services.wall_clock = wall_clock;
    services.settings = std::make_shared<const settings::Settings>(settings::built_in_settings());
    make_phrase_vault();
    unlock();
  }

  const settings::Settings& settings() const { return *services.settings; }

  // A deposit request of `intent` (kind `kind`) paid by `payload` on the chain of `prefix`.
  requests::SignRequest deposit(OperationKind kind, const Json& intent, requests::IntentPayload payload,
                                std::string prefix, std::string rest, std::string memo) const {
    requests::SignRequest request;
    // The context carries the operation and the payload carries the chain message that is to pay
    // for it. The two are passed separately so that a test can make them disagree.
    request.operation_context = requests::Context{kind, intent};
    request.prefix = std::move(prefix);
    request.rest = std::move(rest);
    // The chain id stays sorvat-1 even when the prefix is velk or bridge. Such requests still pass
    // in the routes test, so the prefix and the REST base are what the cases there vary to choose
    // the source chain.
    request.chain_id = "sorvat-1";
    request.account_number = "7";
    // Sequence 0 is the starting point; the guard tests change this member alone to get a
    // different deposit for the same operation.
    request.sequence = "0";
    request.fee_denom = "usorvat";
    request.fee_amount = "500";
    request.gas_limit = "200000";
    request.memo = std::move(memo);
    request.intent = std::move(payload);
    return request;
  }

  // The bank-send deposit of a bond or LP funded on "sorvat".
  requests::SignRequest sorvat_send(OperationKind kind, const Json& intent) const {
    // Denomination and amount are taken from the packet, and the amount is the gross deposit
    // written as plain decimal text. The request therefore agrees with its own intent, and a test
    // breaks one member at a time from there.
    const Json& packet = intent["message"]["packet"];
    return deposit(kind, intent,
                   intent::Send{settings().deposit_accounts.sorvat, packet["SourceDenom"].get<std::string>(),
                                std::to_string(packet["GrossDepositUnits"].get<std::int64_t>())},
                   "sorvat", settings().sorvat_rest_base, root_memo(intent, kind == OperationKind::Lp).dump());
  }

  // An empty string means that the bond counts as funded.
  std::string funding_error(const Json& intent) {
    auto funded = require_bond_admission_funding(services, *state, intent);
    return funded ? std::string() : funded.error();
  }

  std::string preflight_error(const requests::SignRequest& request) {
    auto passed = preflight_operation(services, *state, request);
    return passed ? std::string() : passed.error();
  }

  // Runs fn inside the session callback with a journal context made for that session. The optional
  // session is dereferenced directly, so the vault must be unlocked when this is called. The
  // context refers to the session and must not be kept after fn returns.
  template <class F>
  auto with_journal(F&& fn) {
    return state->with_session([&](std::optional<UnlockedVault>& session) {
      return fn(journal::JournalContext{*session, state->vault_path(), *protection});
    });
  }

  std::string guard_error(const requests::SignRequest& request) {
    // The context lives for this one call, so two guard_error calls in a row share nothing but
    // what the journals hold.
    return with_journal([&](const journal::JournalContext& context) {
      auto guarded = guard_operation_deposit(context, settings(), *wall_clock, request);
      return guarded ? std::string() : guarded.error();
    });
  }

  // Signs the request and saves the result in the transaction journal without sending it. The
  // serialized request is passed along with the transaction, and the operation_context in a saved
  // request is what ties a deposit to its operation. Each step is unwrapped with value(), so use
  // this for requests that are expected to be valid.
  journal::TransactionRecord journal_deposit(const requests::SignRequest& request) {
    return with_journal([&](const journal::JournalContext& context) {
      const cosmos::MessagePolicy policy{settings().bridge_pool_address, wall_clock};
      return journal::journal_cosmos_transaction(context, parse_intent_payload(request.intent).value(),
                                                 request.prefix, requests::parse_sign_params(request).value(),
                                                 requests::serialize_sign_request(request), policy)
          .value();
    });
  }

  std::vector<journal::OperationRecord> operations() {
    return with_journal([](const journal::JournalContext& context) {
      return journal::list_operation_records(context).value();
    });
  }

  app::Services services;
  std::shared_ptr<test_clock::FakeWallClock> wall_clock = std::make_shared<test_clock::FakeWallClock>();
};

// One large table over the funding routes. Rows that pass are decided by the request and the
// settings alone; a direct bond that satisfies the local rules would go on to ask the chain, so
// the direct rows here are all refusals.
TEST_F(OperationDeposits, FundingRoutesWithoutNetwork) {
  const Json bond = funded_intent("bond/cosmoshub-4", "sorvat");
  const Json lp = funded_intent("lp/uatom", "sorvat");
  const Json akash_sorvat = funded_intent("bond/akashnet-2", "sorvat");
  const Json akash_bridge = funded_intent("bond/akashnet-2", "bridge");
  const Json akash_core = funded_intent("bond/akashnet-2", "core");
  const Json celestia = funded_intent("bond/celestia", "sorvat");
  // The intent has valid roots and names a real chain, but osmosis is no enabled funding source,
  // which is what its row expects to be told.
  const Json unknown_source = funded_intent("bond/cosmoshub-4", "osmosis");
  const Json bridge_ibc = funded_intent("bond/cosmoshub-4", "bridge");

  // Builds a transfer sent from the home chain under the velk prefix. The root memo travels in the
  // packet memo here, and the request's own memo stays empty; a row below sets that memo and
  // expects a refusal.
  auto core_transfer = [&](const Json& intent, std::string channel, std::string receiver, std::string packet_memo) {
    const Json& packet = intent["message"]["packet"];
    intent::IbcTransfer transfer{std::move(channel), std::move(receiver), packet["SourceDenom"].get<std::string>(),
                                 std::to_string(packet["GrossDepositUnits"].get<std::int64_t>()),
                                 "1700000600000000000", std::move(packet_memo)};
    return deposit(OperationKind::Bond, intent, transfer, "velk", settings().home_chain_rest, "");
  };
  // A direct bond of the host's token returned over its channel: SourceDenom is its Sorvat denomination.
  const Json direct = intent_with("bond/cosmoshub-4", [](Json& packet) {
    packet["SourceChain"] = "sorvat";
    packet["IngressChain"] = "sorvat-1";
    packet["SourceDenom"] = ics20_denom("channel-0", "uatom");
  });
  auto direct_transfer = [&](std::string channel, std::string packet_memo) {
    // core_transfer sets the velk prefix and the home chain's REST base. Both have to be
    // overwritten afterwards, or the source check would refuse the request before the direct route
    // is looked at.
    requests::SignRequest r = core_transfer(direct, std::move(channel), kWallet, std::move(packet_memo));
    r.prefix = "sorvat";
    r.rest = settings().sorvat_rest_base;
    return r;
  };
  const std::string akash_memo = root_memo(akash_core, false).dump();
  const std::string bridge_account = settings().deposit_accounts.bridge;

  struct Case {
    const char* what;
    requests::SignRequest request;
    std::string error;  // empty: passes
  };
  // The request is taken by value, changed and returned, so a row can start from a good request
  // and alter it without touching the one another row uses.
  auto changed = [](requests::SignRequest request, const std::function<void(requests::SignRequest&)>& change) {
    change(request);
    return request;
  };
  // std::get throws if the payload is no Send, so this helper fits only the rows built by
  // sorvat_send.
  auto send_of = [](requests::SignRequest& r) -> intent::Send& { return std::get<intent::Send>(r.intent); };
  const std::vector<Case> cases = {
      {"bank send on sorvat", sorvat_send(OperationKind::Bond, bond), ""},
      {"rest with one trailing slash",
       changed(sorvat_send(OperationKind::Bond, bond), [](auto& r) { r.rest += "/"; }), ""},
      {"rest with two trailing slashes",
       changed(sorvat_send(OperationKind::Bond, bond), [](auto& r) { r.rest += "//"; }), ""},
      {"memo members in another order, with white space",
       changed(sorvat_send(OperationKind::Bond, bond),
               [&](auto& r) {
                 // The memo is compared as JSON and not as text: another member order and extra
                 // white space mean the same thing. The members are written out by hand because
                 // dump() would produce its own fixed layout.
                 const Json m = root_memo(bond, false);
                 r.memo = "{ \"ingress_chain\" : " + m["ingress_chain"].dump() + ", \"type\": " + m["type"].dump() +
                          ", \"ica_port\": " + m["ica_port"].dump() + ", \"message_root\": " +
                          m["message_root"].dump() + " }";
               }),
       ""},
      {"LP bank send", sorvat_send(OperationKind::Lp, lp), ""},
      {"memo with an extra member",
       changed(sorvat_send(OperationKind::Bond, bond),
               [&](auto& r) {
                 // The four right members are present and a fifth is added. The member set must
                 // match exactly, so a memo that merely contains the expected one is refused.
                 Json m = root_memo(bond, false);
                 m["venue_id"] = "x";
                 r.memo = m.dump();
               }),
       kBankDepositChangedText},
      {"LP memo without venue_id",
       changed(sorvat_send(OperationKind::Lp, lp), [&](auto& r) { r.memo = root_memo(lp, false).dump(); }),
       kBankDepositChangedText},
      {"memo not JSON", changed(sorvat_send(OperationKind::Bond, bond), [](auto& r) { r.memo = "rent"; }),
       "operation memo invalid"},
      {"amount 1000000.0",
       changed(sorvat_send(OperationKind::Bond, bond), [&](auto& r) { send_of(r).amount = "1000000.0"; }),
       kBankDepositChangedText},
      {"amount 01000000",
       changed(sorvat_send(OperationKind::Bond, bond), [&](auto& r) { send_of(r).amount = "01000000"; }),
       kBankDepositChangedText},
      {"other recipient",
       changed(sorvat_send(OperationKind::Bond, bond), [&](auto& r) { send_of(r).to = kWallet; }),
       kBankDepositChangedText},
      {"other denom", changed(sorvat_send(OperationKind::Bond, bond), [&](auto& r) { send_of(r).denom = "uosmo"; }),
       kBankDepositChangedText},
      {"other prefix", changed(sorvat_send(OperationKind::Bond, bond), [](auto& r) { r.prefix = "velk"; }),
       kSourceDiffersText},
      {"other rest",
       changed(sorvat_send(OperationKind::Bond, bond), [&](auto& r) { r.rest = settings().bridge_chain_rest; }),
       kSourceDiffersText},
      {"source not in the table", sorvat_send(OperationKind::Bond, unknown_source), kSourceNotEnabledText},
      {"self-stake host by a send on sorvat", sorvat_send(OperationKind::Bond, akash_sorvat), kSelfStakeRouteText},
      {"self-stake host by a send on bridge",
       changed(sorvat_send(OperationKind::Bond, akash_bridge),
               [&](auto& r) {
                 // Prefix, REST base and recipient move to bridge together. If one of them stayed
                 // on sorvat, the row would test a mismatch and not the allowed route for a
                 // self-stake host.
                 r.prefix = "bridge";
                 r.rest = settings().bridge_chain_rest;
                 send_of(r).to = bridge_account;
               }),
       ""},
      {"self-stake from core", core_transfer(akash_core, "channel-12", bridge_account, akash_memo), ""},
      {"self-stake from core, other channel", core_transfer(akash_core, "channel-13", bridge_account, akash_memo),
       kSelfStakeChangedText},
      {"self-stake from core, other receiver", core_transfer(akash_core, "channel-12", kWallet, akash_memo),
       kSelfStakeChangedText},
      {"self-stake from core, packet memo not JSON", core_transfer(akash_core, "channel-12", bridge_account, "x"),
       "operation packet memo invalid"},
      {"self-stake from core, other packet memo",
       core_transfer(akash_core, "channel-12", bridge_account, root_memo(bond, false).dump()), kSelfStakeChangedText},
      {"self-stake from core with a memo",
       changed(core_transfer(akash_core, "channel-12", bridge_account, akash_memo), [](auto& r) { r.memo = "m"; }),
       kIbcDepositChangedText},
      {"LP as an IBC transfer",
       changed(core_transfer(akash_core, "channel-12", bridge_account, ""),
               [&](auto& r) {
                 // The context becomes an LP funded on sorvat, and prefix and REST base follow it,
                 // so the request is not turned away for its source. What remains is an LP paid by
                 // a transfer, while the accepted LP row uses a bank send.
                 r.operation_context = requests::Context{OperationKind::Lp, lp};
                 r.prefix = "sorvat";
                 r.rest = settings().sorvat_rest_base;
               }),
       kIbcDepositChangedText},
      {"IBC from bridge",
       changed(core_transfer(bridge_ibc, "channel-0", kWallet, ""),
               [&](auto& r) {
                 // Prefix and REST base agree with the packet's bridge source, so the refusal
                 // concerns the route itself and not a source mismatch.
                 r.prefix = "bridge";
                 r.rest = settings().bridge_chain_rest;
               }),
       kIbcRouteNotEnabledText},
      {"direct bond to a host without a return channel",
       changed(core_transfer(celestia, "channel-0", kWallet, ""),
               [&](auto& r) {
                 // The source is made consistent with sorvat, which lets the check get as far as
                 // the host and find that it has no return channel.
                 r.prefix = "sorvat";
                 r.rest = settings().sorvat_rest_base;
               }),
       kDirectHostNotEnabledText},
      {"direct bond with a packet memo", direct_transfer("channel-0", "{}"), kDirectReturnText},
      {"direct bond over another channel", direct_transfer("channel-1", ""), kDirectReturnText},
      {"direct bond of the host's own denomination",
       changed(direct_transfer("channel-0", ""),
               [&](auto& r) {
                 // The context intent is swapped together with the transfer's denomination. The
                 // packet then keeps the fixture's SourceDenom in place of the ibc/ name, which is
                 // what the direct route turns down even over the right channel.
                 Json intent = funded_intent("bond/cosmoshub-4", "sorvat");
                 r.operation_context->intent = intent;
                 std::get<intent::IbcTransfer>(r.intent).denom = "uatom";
               }),
       kDirectReturnText},
      {"direct bond, amount changed",
       changed(direct_transfer("channel-0", ""),
               [&](auto& r) { std::get<intent::IbcTransfer>(r.intent).amount = "999999"; }),
       kIbcDepositChangedText},
      {"a delegation", changed(sorvat_send(OperationKind::Bond, bond),
                               [](auto& r) { r.intent = intent::Delegate{"v", "uatom", "1000000"}; }),
       kFundingKindText},
      {"context intent {}",
       changed(sorvat_send(OperationKind::Bond, bond),
               [](auto& r) { r.operation_context = requests::Context{OperationKind::Bond, Json::object()}; }),
       "createdAt required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Comparing the whole text, and not just pass or fail, makes sure that a row is refused by the
    // rule it is meant for.
    EXPECT_EQ(preflight_error(c.request), c.error);
  }
  // The preflight writes nothing.
  EXPECT_TRUE(operations().empty());
}

TEST_F(OperationDeposits, PreflightNeedsTheSessionAndItsEpoch) {
  const requests::SignRequest request = sorvat_send(OperationKind::Bond, funded_intent("bond/cosmoshub-4", "sorvat"));
  auto passed = preflight_operation(services, *state, request);
  ASSERT_TRUE(passed.ok()) << passed.error();
  // On success the preflight returns the clock reading in milliseconds, here the unchanged start
  // value of the fake clock.
  EXPECT_EQ(*passed, 1'700'000'000'000u);
  // The request that has just passed is sent again unchanged, so the lock alone accounts for the
  // refusal.
  state->lock_vault_session();
  EXPECT_EQ(preflight_error(request), "vault is locked");
}

TEST_F(OperationDeposits, GuardOnTheJournals) {
  // Without an operation context nothing is read or written.
  requests::SignRequest plain = sorvat_send(OperationKind::Bond, funded_intent("bond/cosmoshub-4", "sorvat"));
  // Taking away the context turns the deposit into an ordinary payment, for which the guard has
  // nothing to do.
  plain.operation_context.reset();
  plain.memo = "rent";
  // Lists the paths below the vault's directory. Directory iteration has no defined order, so they
  // are sorted before two listings are compared. File names are compared, not contents.
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(vault.parent_path())) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  EXPECT_EQ(guard_error(plain), "");
  EXPECT_EQ(listing(), before);

  // A bond: the record is written before the deposit; the identical deposit passes again, a
  // different one does not while the first counts; a failed first one may be replaced.
  const Json bond = funded_intent("bond/cosmoshub-4", "sorvat");
  const requests::SignRequest first = sorvat_send(OperationKind::Bond, bond);
  EXPECT_EQ(guard_error(first), "");
  // ASSERT, because the next line reads element 0.
  ASSERT_EQ(operations().size(), 1u);
  EXPECT_EQ(operations()[0].root, bond["messageRoot"]);
  const journal::TransactionRecord saved = journal_deposit(first);
  requests::SignRequest second = first;
  // Another sequence is enough to make it a different deposit: recipient, amount and memo are the
  // same, but both could be included and the operation would be paid twice.
  second.sequence = "1";
  EXPECT_EQ(guard_error(first), "");
  EXPECT_EQ(guard_error(second), kSecondDepositText);
  // An ASSERT inside the lambda returns from the lambda only. The test carries on after a failure
  // here, so the checks that follow would fail as well.
  with_journal([&](const journal::JournalContext& context) {
    ASSERT_TRUE(journal::abandon_transaction_record(context, saved.id, saved.hash, 1).ok());
  });
  // Abandoning the first deposit does not free the operation. The identical request still passes
  // and the one with sequence 1 is still refused. A recorded non-zero code does free it, as
  // AFailedDepositMayBeReplaced shows.
  EXPECT_EQ(guard_error(first), "");
  EXPECT_EQ(guard_error(second), kSecondDepositText);

  // An LP: refused until its admission reply is journaled, the record kept.
  const Json lp = funded_intent("lp/uatom", "sorvat");
  const requests::SignRequest lp_deposit = sorvat_send(OperationKind::Lp, lp);
  EXPECT_EQ(guard_error(lp_deposit), kLpNotAdmittedText);
  // The count rises from one to two although the guard refused: the LP's operation record is
  // written before the admission is looked at.
  EXPECT_EQ(operations().size(), 2u);
  const Json body = {{"intent", lp}, {"wallet_signature", {{"signature", "s"}}}};
  const Json reply = {{"status", "accepted"}, {"receipt_root", "r"}};
  // Passing no reply journals the request by itself. The record then holds admission_request and
  // an empty admission_response.
  auto pending = admit_operation(services, *state, state->session_epoch(), OperationKind::Lp, body, std::nullopt);
  ASSERT_TRUE(pending.ok()) << pending.error();
  EXPECT_EQ(pending->admission_request, body);
  EXPECT_FALSE(pending->admission_response);
  // A journaled request is not enough; the deposit stays blocked until a reply is stored with it.
  EXPECT_EQ(guard_error(lp_deposit), kLpNotAdmittedText);
  // The same body is given again, now with the reply, and completes the pending record.
  auto admitted = admit_operation(services, *state, state->session_epoch(), OperationKind::Lp, body, reply);
  ASSERT_TRUE(admitted.ok()) << admitted.error();
  EXPECT_EQ(admitted->admission_response, reply);
  EXPECT_EQ(guard_error(lp_deposit), "");
  // Asked again without a reply: the stored record, reply and all.
  auto again = admit_operation(services, *state, state->session_epoch(), OperationKind::Lp, body, std::nullopt);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->admission_response, reply);
}

TEST_F(OperationDeposits, AFailedDepositMayBeReplaced) {
  const requests::SignRequest first = sorvat_send(OperationKind::Bond, funded_intent("bond/cosmoshub-4", "sorvat"));
  ASSERT_EQ(guard_error(first), "");
  const journal::TransactionRecord saved = journal_deposit(first);
  with_journal([&](const journal::JournalContext& context) {
    // The first value is the transaction's code. 5 is non-zero, so the deposit was included but
    // failed and moved no funds to the deposit account.
    ASSERT_TRUE(journal::record_transaction_outcome(context, saved.id, saved.hash, {5, "10", {}}).ok());
  });
  requests::SignRequest second = first;
  second.sequence = "1";
  // The failed deposit no longer counts, so a request with the next sequence may take its place. A
  // real retry needs that too, because an included transaction has normally used up its sequence.
  EXPECT_EQ(guard_error(second), "");
  // Included with code 0: the operation has its deposit.
  const journal::TransactionRecord replacement = journal_deposit(second);
  with_journal([&](const journal::JournalContext& context) {
    ASSERT_TRUE(journal::record_transaction_outcome(context, replacement.id, replacement.hash, {0, "11", {}}).ok());
  });
  requests::SignRequest third = first;
  third.sequence = "2";
  // One deposit with code 0 settles the matter: the earlier failure does not leave room for a
  // third.
  EXPECT_EQ(guard_error(third), kSecondDepositText);
}

TEST_F(OperationDeposits, AdmissionRefusals) {
  const Json bond = funded_intent("bond/cosmoshub-4", "sorvat");
  const Json body = {{"intent", bond}};
  // The epoch is read before it is advanced, so the call below stands for an admission begun in a
  // session that has since been replaced.
  const std::uint64_t epoch = state->session_epoch();
  state->advance_session_epoch();
  auto moved = admit_operation(services, *state, epoch, OperationKind::Bond, body, std::nullopt);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), kAdmissionEpochText);
  // The current epoch is passed here, which leaves the body without an intent as the reason to
  // refuse.
  auto no_intent = admit_operation(services, *state, state->session_epoch(), OperationKind::Bond, Json::object(),
                                   std::nullopt);
  ASSERT_FALSE(no_intent.ok());
  EXPECT_EQ(no_intent.error(), kIntentMissingText);
  // Neither refusal left an operation record behind, so both checks come before the write.
  EXPECT_TRUE(operations().empty());

  // Without a funded record or a saved deposit the bond cannot be admitted.
  auto unfunded = require_bond_admission_funding(services, *state, bond);
  ASSERT_FALSE(unfunded.ok());
  EXPECT_EQ(unfunded.error(), kNoFundingReceiptText);
  // An empty intent has no root to look up, and this is reported as its own error and not as a
  // missing receipt.
  auto rootless = require_bond_admission_funding(services, *state, Json::object());
  ASSERT_FALSE(rootless.ok());
  EXPECT_EQ(rootless.error(), "operation root missing");

  state->lock_vault_session();
  // The epoch is read again after the lock. Even if locking has moved it, the value passed is the
  // current one, and the refusal is about the locked vault.
  auto locked = admit_operation(services, *state, state->session_epoch(), OperationKind::Bond, body, std::nullopt);
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error(), "vault is locked");
}

// A funding receipt recorded on the operation proves the bond's funding without the network; the
// record's intent must be the asked one.
TEST_F(OperationDeposits, BondAdmissionFundingByARecordedFundingReceipt) {
  const Json bond = funded_intent("bond/cosmoshub-4", "sorvat");
  with_journal([&](const journal::JournalContext& context) {
    // The record is created directly, without the guard, because no deposit transaction is to
    // exist in this test.
    auto record = journal::create_operation_record(context, OperationKind::Bond, bond);
    ASSERT_TRUE(record.ok());
    // Three arbitrary bytes stand in for a signed transaction. What matters is that rawHex and
    // hash belong together: hash is the SHA-256 of these bytes in upper-case hex, the usual form
    // of a Cosmos transaction hash.
    const Bytes raw = {1, 2, 3};
    std::string hash = to_hex(crypto::sha256(raw));
    std::transform(hash.begin(), hash.end(), hash.begin(), ::toupper);
    // operationRoot ties the receipt to the record it is stored on, and code 0 marks the funding
    // transaction as successful.
    const Json receipt = {{"schema", "velk.wallet.legacyFundingReceipt.v1"},
                          {"operationRoot", bond["messageRoot"]},
                          {"rawHex", to_hex(raw)},
                          {"hash", hash},
                          {"code", 0},
                          {"height", "7"}};
    auto funded = journal::record_operation_funding(context, *record, receipt);
    ASSERT_TRUE(funded.ok()) << journal::journal_error_message(funded.error());
  });
  // No transaction has been journaled, so the stored receipt alone carries this result.
  EXPECT_EQ(funding_error(bond), "");
  Json other = bond;
  // createdAt lies outside message, so messageRoot still fits. The record is found by its root,
  // and comparing the intents is what exposes the difference.
  other["createdAt"] = "2026-03-02T12:00:00Z";  // the same root, another intent
  EXPECT_EQ(funding_error(other), kFundingIntentDiffersText);
}

TEST(NextRootTransaction, WalksTheLinkedOnesInListOrder) {
  auto record = [](std::string id, Json root) {
    journal::TransactionRecord r;
    r.id = std::move(id);
    // Just the id and the path to messageRoot are filled in; the walk needs no more than that to
    // recognise a linked transaction.
    r.request = {{"operation_context", {{"intent", {{"messageRoot", std::move(root)}}}}}};
    return r;
  };
  // Record d has a number as its root and e has a trailing blank. Both must be passed over without
  // an error, because the match is on the exact string.
  const std::vector<journal::TransactionRecord> saved = {record("a", "r1"), record("b", "r2"), record("c", "r1"),
                                                         record("d", Json(1)), record("e", "r1 ")};
  // The position is a cursor that next_root_transaction moves past each match. Starting at 0 it
  // yields a, then c, and then a null pointer that ends the loop.
  std::size_t position = 0;
  std::vector<std::string> seen;
  while (const journal::TransactionRecord* next = next_root_transaction(saved, "r1", position)) seen.push_back(next->id);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "c"}));
}

}  // namespace
}  // namespace velk::operations

namespace velk::operations {
namespace {

constexpr const char* kSorvatHost = "sorvat.velk.test";
constexpr const char* kOsmosisHost = "osmosis.velk.test";
// The name that ics20_denom gives for uatom over channel-0, as the digest test above confirms.
constexpr const char* kJoinDenom = "ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2";
// Must equal the fake clock's start value, because the ages of quotes and of the chain head are
// calculated from it.
constexpr std::uint64_t kNowMs = 1'700'000'000'000;

// The preflight's chain-owned facts from two node stand-ins: "sorvat-1" (REST "/rest") with the
// interchain-account answers, and "osmosis-1" as the native quote source.
class PreflightNet : public OperationDeposits {
 protected:
  // The two nodes are started once per suite and shared by its tests, which is why SetUp resets
  // them. BondFundingNet inherits this function, so GoogleTest runs it again for that suite and
  // fills the same static pointers.
  static void SetUpTestSuite() {
    sorvat_ = testkit::CosmosNode::start(testkit::TestCa::shared(), {kSorvatHost}).release();
    osmosis_ = testkit::CosmosNode::start(testkit::TestCa::shared(), {kOsmosisHost}).release();
  }
  static void TearDownTestSuite() {
    delete sorvat_;
    delete osmosis_;
    // The pointers are cleared because a later suite uses the same statics and starts its own
    // nodes.
    sorvat_ = osmosis_ = nullptr;
  }

  void SetUp() override {
    // The base has to run first: it creates the services and the unlocked vault, and it installs
    // the built-in settings that are replaced further down.
    OperationDeposits::SetUp();
    sorvat_->reset("sorvat-1", "sorvat");
    osmosis_->reset("osmosis-1", "osmo");
    // The head is two seconds old, recent enough for a join to pass. Tests that need a stale head
    // set it again.
    head(kNowMs - 2'000);
    // The pool answers 10001 shares, just above the quoted 10000 and well above the minimum of
    // 9000, so a fresh estimate does not stand in the way of the join.
    osmosis_->pools(Json::array({Json{{"pool_id", "300"}, {"share_out_amount", "10001"}}}));
    settings::Settings s = settings::built_in_settings();
    s.stack_domain = "velk.test";
    s.sorvat_rest_base = sorvat_->url("/rest", kSorvatHost);
    s.sorvat_rpc_base = sorvat_->url("/rpc", kSorvatHost);
    s.osmosis_rpc = osmosis_->url("", kOsmosisHost);
    s.transport = testkit::loopback_transport(
        testkit::TestCa::shared(), {sorvat_->resolve_entry(kSorvatHost), osmosis_->resolve_entry(kOsmosisHost)});
    // The settings are shared as const, so the pointer is replaced and not the object edited. The
    // inherited helpers read through services and see the new addresses from here on.
    services.settings = std::make_shared<const settings::Settings>(std::move(s));
    auto transport = net::HttpTransport::create();
    if (transport) services.http = *transport;
  }

  void head(std::uint64_t at_ms) {
    // Milliseconds become nanoseconds by appending six zeros as text: 1699999998000 turns into
    // 1699999998000000000.
    osmosis_->set({{"status", {{"height", "5000"}, {"block_time_ns", std::to_string(at_ms) + "000000"}}}});
  }

  // The figures fit together: 1000 basis points are 10 percent, so 10000 shares give a minimum of
  // 9000, and the quote expires 30,000 ms after it was observed. A change to one of these values
  // needs the others to follow.
  static Json quote(std::uint64_t observed, const char* height) {
    return Json{{"schema", "velk.wallet.osmosisJoinQuote.v1"},
                {"queryPath", "/osmosis.gamm.v1beta1.Query/CalcJoinPoolShares"},
                {"poolId", "300"},
                {"tokenInDenom", kJoinDenom},
                {"tokenInAmount", "5000"},
                {"senderIca", "osmo1ica"},
                {"slippageBps", 1000},
                {"shareOutAmount", "10000"},
                {"minShareOutAmount", "9000"},
                {"tokensOut", Json::array({Json{{"amount", "5000"}, {"denom", kJoinDenom}}})},
                {"responseHeight", height},
                {"observedAtMs", observed},
                {"expiresAtMs", observed + 30'000}};
  }

  // A join whose signing quote was observed `age_ms` before now.
  requests::SignRequest join_deposit(std::uint64_t age_ms = 1'000) const {
    // The reviewed quote is one second and one block older than the signing quote. With the
    // default age of 1,000 ms the signing quote was seen at now - 1,000 and runs until now +
    // 29,000, while the reviewed one dates from now - 2,000.
    const Json join = {{"schema", "velk.wallet.osmosisJoinOperation.v1"},
                       {"venueId", "venue-1"},
                       {"controllerPort", std::string("icacontroller-") + kWallet},
                       {"controllerChannelId", "channel-4"},
                       {"senderIca", "osmo1ica"},
                       {"poolId", "300"},
                       {"tokenInDenom", kJoinDenom},
                       {"tokenInAmount", "5000"},
                       {"poolShareDenom", "gamm/pool/300"},
                       {"baselinePoolShareAmount", "0"},
                       {"minShareOutAmount", "9000"},
                       {"reviewedQuote", quote(kNowMs - age_ms - 1'000, "4990")},
                       {"signingQuote", quote(kNowMs - age_ms, "4991")}};
    // A join intent has no packet; its messageRoot is the canonical hash of the join object
    // itself.
    const Json intent = {{"messageRoot", canonical_json_sha256_hex(join)}, {"join", join}};
    requests::SignRequest request;
    request.prefix = "sorvat";
    request.chain_id = "sorvat-1";
    request.rest = settings().sorvat_rest_base;
    request.rpc = settings().sorvat_rpc_base;
    request.account_number = "7";
    request.sequence = "0";
    request.fee_denom = "usorvat";
    request.fee_amount = "500";
    request.gas_limit = "200000";
    // The memo of a join is the bare root, not the JSON object that a bond or LP deposit carries.
    request.memo = intent["messageRoot"].get<std::string>();
    request.operation_context = requests::Context{OperationKind::LpJoin, intent};
    // Channel, account, pool, denomination, amount and minimum repeat the values of the join
    // object above. The payload is what gets signed, so the two must be kept equal when either is
    // edited.
    request.intent = intent::VenueJoin{"channel-4", "osmo1ica", "300", kJoinDenom, "5000", "9000", {}};
    return request;
  }

  // A null answer makes the node reply with 404, which the refusal rows use.
  void venue(const Json& answer) { sorvat_->ica_target(kWallet, "osmosis-1", answer); }
  static Json venue_answer() {
    return {{"ica_address", "osmo1ica"},
            {"controller_port", std::string("icacontroller-") + kWallet},
            {"channel_id", "channel-4"}};
  }

  // The paths both stand-ins were asked, Sorvat's first.
  std::vector<std::string> asked() const {
    std::vector<std::string> out;
    // For Sorvat the full target is recorded, since its query names the host asked about. For
    // Osmosis the path is enough.
    for (const auto& r : sorvat_->requests()) out.push_back(r.target);
    for (const auto& r : osmosis_->requests()) out.push_back(r.path);
    return out;
  }

  static testkit::CosmosNode* sorvat_;
  static testkit::CosmosNode* osmosis_;
};

testkit::CosmosNode* PreflightNet::sorvat_ = nullptr;
testkit::CosmosNode* PreflightNet::osmosis_ = nullptr;

TEST_F(PreflightNet, DirectBondAgainstItsChainOwnedTarget) {
  const Json direct = intent_with("bond/cosmoshub-4", [](Json& packet) {
    packet["SourceChain"] = "sorvat";
    packet["IngressChain"] = "sorvat-1";
    packet["SourceDenom"] = ics20_denom("channel-0", "uatom");
  });
  const Json& packet = direct["message"]["packet"];
  // A made-up address. It matters only that the transfer and the chain's answer name the same one.
  const std::string receiver = "cosmos1bonddeposit";
  const requests::SignRequest request =
      deposit(OperationKind::Bond, direct,
              intent::IbcTransfer{"channel-0", receiver, packet["SourceDenom"].get<std::string>(), "1000000",
                                  "1700000600000000000", ""},
              "sorvat", settings().sorvat_rest_base, "");
  // What the chain reports about the bond's target. The preflight compares host, receiver, channel
  // and gas envelope with the request and its packet, and the rows below spoil one member at a
  // time.
  const Json target = {{"bond_direct_ready", true},
                       {"host_id", "cosmoshub-4"},
                       {"bond_deposit_account", receiver},
                       {"sorvat_to_host_channel", "channel-0"},
                       {"bond_gas_envelope_units", 100000}};
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    std::string error;
  } cases[] = {
      {"as the chain says", [](Json&) {}, ""},
      {"gas envelope as text", [](Json& t) { t["bond_gas_envelope_units"] = "100000"; }, ""},
      {"gas envelope differs", [](Json& t) { t["bond_gas_envelope_units"] = 99999; }, kDirectTargetText},
      {"not ready", [](Json& t) { t["bond_direct_ready"] = "true"; }, kDirectTargetText},
      {"other host", [](Json& t) { t["host_id"] = "lava-mainnet-1"; }, kDirectTargetText},
      {"other receiver", [](Json& t) { t["bond_deposit_account"] = "cosmos1else"; }, kDirectTargetText},
      {"other channel", [](Json& t) { t["sorvat_to_host_channel"] = "channel-17"; }, kDirectTargetText},
      {"no answer (404)", [](Json& t) { t = nullptr; }, kDirectTargetText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reset also clears the request log, so the check at the end of the round sees the
    // questions of this case alone.
    sorvat_->reset("sorvat-1", "sorvat");
    Json answer = target;
    c.change(answer);
    sorvat_->ica_target(kWallet, "cosmoshub-4", answer);
    EXPECT_EQ(preflight_error(request), c.error);
    // Exactly one question is asked, also when the answer leads to a refusal, and the Osmosis node
    // is left out.
    EXPECT_EQ(asked(), std::vector<std::string>{"/rest/native-yield/ica/" + std::string(kWallet) + "?host=cosmoshub-4"});
  }
  // A bank-send deposit asks nothing.
  sorvat_->reset("sorvat-1", "sorvat");
  Json bank = funded_intent("bond/cosmoshub-4", "sorvat");
  requests::SignRequest send = sorvat_send(OperationKind::Bond, bank);
  send.rest = settings().sorvat_rest_base;
  EXPECT_EQ(preflight_error(send), "");
  // The deposit account of a bank send comes from the settings, so the chain has nothing to add.
  EXPECT_TRUE(asked().empty());
}

TEST_F(PreflightNet, JoinWithItsVenueAndAFreshQuote) {
  venue(venue_answer());
  auto passed = preflight_operation(services, *state, join_deposit());
  ASSERT_TRUE(passed.ok()) << passed.error();
  EXPECT_EQ(*passed, kNowMs);
  // asked() joins two separate logs. The comparison fixes the order of the two Osmosis calls,
  // status before query, but says nothing about the order between the nodes.
  EXPECT_EQ(asked(), (std::vector<std::string>{"/rest/native-yield/ica/" + std::string(kWallet) + "?host=osmosis-1",
                                               "/status", "/abci_query"}));
  ASSERT_EQ(osmosis_->queries().size(), 1u);
  EXPECT_EQ(osmosis_->queries()[0]["path"], "/osmosis.gamm.v1beta1.Query/CalcJoinPoolShares");

  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string error;
  } cases[] = {
      {"no venue answer (404)", [&] { venue(nullptr); }, kVenueChangedText},
      {"venue without its account",
       [&] {
         // Leaving the member out must count as a changed venue, just as a different value does.
         Json answer = venue_answer();
         answer.erase("ica_address");
         venue(answer);
       },
       kVenueChangedText},
      {"venue on another channel",
       [&] {
         Json answer = venue_answer();
         answer["channel_id"] = "channel-5";
         venue(answer);
       },
       kVenueChangedText},
      {"head 30,001 ms old", [&] { head(kNowMs - 30'001); }, "Osmosis quote source is stale or future-dated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Good answers are restored before arrange runs, so that a row does not inherit the fault of
    // the one before it. The last row makes the head 30,001 ms old, where the 2,000 ms set here is
    // accepted.
    venue(venue_answer());
    head(kNowMs - 2'000);
    c.arrange();
    EXPECT_EQ(preflight_error(join_deposit()), c.error);
  }
  // A signing quote past its 30 s is refused before anything is asked.
  sorvat_->reset("sorvat-1", "sorvat");
  // Seen 31,000 ms ago, the quote ran out at now - 1,000. The test asks for some error and leaves
  // its wording open.
  EXPECT_NE(preflight_error(join_deposit(31'000)), "");
  // The expiry can be judged from the request and the clock, so no network call is spent on it.
  EXPECT_TRUE(sorvat_->requests().empty());
}

TEST_F(PreflightNet, AWalletLockedDuringTheJoinPreflight) {
  head(kNowMs - 2'000);
  // The reply is held back for 600 ms and the other thread locks after 150 ms, so the lock falls
  // in the time the preflight spends waiting. Keep the first number clearly larger than the second
  // if the timings are changed.
  sorvat_->script(testkit::NodeRoute::ica_locator, {testkit::ScriptedReply(200, venue_answer().dump()).delayed(600)});
  std::thread locker([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    state->lock_vault_session();
  });
  const std::string error = preflight_error(join_deposit());
  // The thread uses the fixture and must be joined before the test returns; destroying a thread
  // that is still joinable ends the program.
  locker.join();
  // The vault was open when the preflight began, so the lock can be noticed only by looking at the
  // session again after the network answer. A join prepared in one session must not go on to
  // signing in another.
  EXPECT_EQ(error, kJoinPreflightEpochText);
}

// The bond's funding proven by its own saved deposit as the Sorvat stand-in reports it.
class BondFundingNet : public PreflightNet {};

TEST_F(BondFundingNet, RefusedUntilItsSavedDepositIsIncluded) {
  const Json bond = funded_intent("bond/cosmoshub-4", "sorvat");
  const requests::SignRequest request = sorvat_send(OperationKind::Bond, bond);
  // Account number 7 and sequence 0 match the request that deposit() builds, and the balances
  // cover both the amount and the fee.
  sorvat_->account(kWallet, 7, 0, {{"uatom", "100000000"}, {"usorvat", "100000000"}});
  // With no inclusion delay given, a broadcast transaction stays pending until include_now is set
  // below. That keeps the middle stage stable for the checks.
  sorvat_->set({{"include_after", nullptr}});
  ASSERT_EQ(guard_error(request), "");
  const journal::TransactionRecord saved = journal_deposit(request);
  // Reads the outcome back through the recovery loader, so it sees what was written to the
  // journal. An empty result means no outcome yet. The lambda returns a value, which rules out
  // ASSERT, hence the EXPECT and the explicit check before element 0 is read.
  const auto saved_outcome = [&]() -> std::optional<journal::TransactionOutcome> {
    auto loaded = recovery::load_saved_transactions(services, *state);
    EXPECT_TRUE(loaded.ok());
    if (!loaded || loaded->transactions.size() != 1) return std::nullopt;
    return loaded->transactions[0].outcome;
  };

  // Signed, not yet sent: the chain does not know it.
  EXPECT_EQ(funding_error(bond), kNoFundingReceiptText);
  // Accepted by the node, not yet in a block.
  cosmos::NodeAccess access;
  access.settings = services.settings;
  access.transport = services.http;
  // Pauses return at once, so waiting for inclusion costs the test no real time.
  access.pause = [](std::chrono::nanoseconds) {};
  // The saved bytes are sent as they are, without signing anew, so the transaction on the chain
  // has the hash under which the journal knows it.
  auto sent = cosmos::broadcast_via_rest(access, request.rest, from_hex(saved.raw_hex).value(), std::nullopt);
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_TRUE(sent->pending);
  EXPECT_EQ(funding_error(bond), kNoFundingReceiptText);
  // A pending transaction has no result, and asking about the funding must not journal one.
  EXPECT_FALSE(saved_outcome());
  // The saved deposit belongs to another intent of the same root.
  Json other = bond;
  other["createdAt"] = "2026-03-02T12:00:00Z";
  // The deposit is still pending, yet the answer is about the intent: the comparison of intents
  // does not wait for inclusion.
  EXPECT_EQ(funding_error(other), kFundingIntentDiffersText);

  // Included with code 0: funded, the outcome journaled on the way.
  sorvat_->set({{"include_now", true}});
  // The same question as before now succeeds. It finds the saved deposit on the chain and stores
  // the outcome, which the next lines read back.
  EXPECT_EQ(funding_error(bond), "");
  ASSERT_TRUE(saved_outcome());
  EXPECT_EQ(saved_outcome()->code, 0u);
}

}  // namespace
}  // namespace velk::operations
