// `emergency_sweep` of Cosmos balances: the sweep rules of a leg, the preparation guards, and
// legs sent through the approval window and the node stand-in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands/sign_and_broadcast.hpp"
#include "tests/cosmos_net/sign_fixture.hpp"
#include "vault/journal/transaction_journal.hpp"
#include "vault/lifecycle/accounts_file.hpp"

namespace velk::cosmos::test {
namespace {

using commands::test::Refused;
using commands::test::Replied;

requests::SweepLeg leg_of(std::string amount, std::string fee, std::string gas = "200000",
                          std::string fee_denom = "uvelk") {
  requests::SweepLeg leg;
  leg.prefix = "velk";
  leg.rest = "https://node.velk.test";
  leg.chain_id = kChainId;
  leg.account_number = "7";
  leg.sequence = "0";
  leg.denom = "uvelk";
  leg.amount = std::move(amount);
  leg.fee_denom = std::move(fee_denom);
  leg.fee_amount = std::move(fee);
  leg.gas_limit = std::move(gas);
  return leg;
}

// The function is called without a vault or node, so a row covers just the rules for amount, gas,
// denomination and fee. The rows bracket the fee cap: for an amount of 10 a fee of 3 passes and 4
// is refused, and for an amount of 2 even a fee of 1 is too much. Amounts are read as 128-bit
// unsigned numbers: the row ending in 455 is 2^128 - 1, the largest that can be read, and the one
// ending in 456 is already invalid.
TEST(SweepLeg, RulesOfOneLeg) {
  const char* kFee = "fee too high relative to the swept amount \xE2\x80\x94 refusing to burn the balance as fees";
  struct Case {
    requests::SweepLeg leg;
    std::string error;  // empty: passes
  } cases[] = {
      {leg_of("10", "3"), ""},
      {leg_of("10", "4"), kFee},
      {leg_of("2", "0"), ""},
      {leg_of("2", "1"), kFee},
      {leg_of("+10", "+3"), ""},
      {leg_of("0", "0"), "nothing to sweep after the fee reserve"},
      {leg_of("", "0"), "invalid amount: "},
      {leg_of("1x", "0"), "invalid amount: 1x"},
      {leg_of("340282366920938463463374607431768211456", "0"),
       "invalid amount: 340282366920938463463374607431768211456"},
      // An unreadable fee counts as the largest value: refused by the cap, not as an amount.
      {leg_of("10", "lots"), kFee},
      {leg_of("340282366920938463463374607431768211455", "lots"), kFee},
      {leg_of("10", "1", "3000000"), ""},
      {leg_of("10", "1", "+5"), ""},
      {leg_of("10", "1", "0"), "gas limit out of range: 0"},
      {leg_of("10", "1", "3000001"), "gas limit out of range: 3000001"},
      {leg_of("10", "1", "gas"), "gas limit out of range: gas"},
      {leg_of("10", "1", "18446744073709551616"), "gas limit out of range: 18446744073709551616"},
      {leg_of("10", "1", "200000", "uatom"), "sweep fee must be paid in the swept denom (fee in uatom, sweeping uvelk)"},
      // The checks run in order: gas before the denomination, the denomination before the cap.
      {leg_of("10", "9", "0", "uatom"), "gas limit out of range: 0"},
      {leg_of("10", "9", "1", "uatom"), "sweep fee must be paid in the swept denom (fee in uatom, sweeping uvelk)"},
  };
  for (const Case& c : cases) {
    // The rows share one test body, so the trace is what tells a failing row apart.
    SCOPED_TRACE(c.leg.amount + " / " + c.leg.fee_amount + " / " + c.leg.gas_limit + " / " + c.leg.fee_denom);
    // The address is passed through as given; `velk1safe` is not valid bech32 and is still
    // accepted here, because the command encodes the real address before this step.
    auto request = commands::sweep_leg_request(c.leg, "velk1safe");
    if (c.error.empty()) {
      ASSERT_TRUE(request.ok()) << request.error();
      // A send of exactly the leg's amount to the given address, everything else copied.
      EXPECT_EQ(request->intent, IntentPayload(intent::Send{"velk1safe", "uvelk", c.leg.amount}));
      // Compared as text, so "+3" has to arrive as "+3" and not be rewritten as "3".
      EXPECT_EQ(request->fee_amount, c.leg.fee_amount);
      EXPECT_EQ(request->gas_limit, c.leg.gas_limit);
      EXPECT_EQ(request->memo, "");
      EXPECT_FALSE(request->rpc.has_value());
      EXPECT_FALSE(request->fee_granter.has_value());
      EXPECT_FALSE(request->operation_context.has_value());
      EXPECT_FALSE(request->bridge_quote.has_value());
    } else {
      ASSERT_FALSE(request.ok());
      EXPECT_EQ(request.error(), c.error);
    }
  }
}

class EmergencySweep : public SignCommands {
 protected:
  // Each call replaces the stored address, so a test can walk through several bad ones in a row. A
  // failed assertion here leaves this helper but not the calling test.
  void set_safe(std::optional<std::string> cosmos, std::optional<std::string> eth = std::nullopt) {
    ASSERT_TRUE(lifecycle::write_safe_address(vault, lifecycle::SafeAddress{std::move(cosmos), std::move(eth)}).ok());
  }
  // The same bytes under another prefix are the same account, which lets a test store an `osmo`
  // address and expect payment to its `velk` form. A size of 32 still encodes correctly but is not
  // the 20 bytes of a standard account.
  static std::string account_of(std::size_t size, std::string_view prefix = "velk") {
    return *encode_bech32_account(Bytes(size, 0x11), prefix);
  }
  Json leg(std::uint64_t sequence, const std::string& amount, const std::string& fee) const {
    return {{"prefix", "velk"},       {"rest", node_url()},    {"chain_id", kChainId},
            {"account_number", "7"},  {"sequence", std::to_string(sequence)},
            {"denom", "uvelk"},       {"amount", amount},      {"fee_denom", "uvelk"},
            {"fee_amount", fee},      {"gas_limit", "200000"}};
  }
  app::CommandReply sweep(const Json& legs) { return call("emergency_sweep", Json{{"legs", legs}}); }
};

// The leg list is empty throughout, so a refusal can only come from the preparation and not from a
// leg.
TEST_F(EmergencySweep, PreparationGuards) {
  approve_all();
  const Json none = Json::array();
  EXPECT_TRUE(Refused(sweep(none), "no safe address is set"));
  set_safe(std::nullopt, "0xabcdef0123456789abcdef0123456789abcdef01");
  EXPECT_TRUE(Refused(sweep(none), "no safe cosmos address is set"));
  set_safe("velk1notanaddress");
  EXPECT_TRUE(Refused(sweep(none), "the stored safe address is invalid"));
  set_safe(account_of(32));
  EXPECT_TRUE(Refused(sweep(none), "the stored safe address is not a standard account"));
  set_safe(account_of(20, "osmo"));
  // A foreign prefix is no obstacle, and a sweep without legs succeeds with an empty list.
  EXPECT_TRUE(Replied(sweep(none), "[]"));

  state->lock_vault_session();
  EXPECT_TRUE(Refused(sweep(none), "vault is locked"));
  // The vault was locked just above, yet the reply now names the machine, so that check comes
  // before the one for the lock.
  use_other_machine();
  EXPECT_TRUE(Refused(sweep(none),
                      "signing is disabled on this device \xE2\x80\x94 machine identity is uncertain (view-only)."));
  EXPECT_TRUE(dialogs.presenter->seen.empty());
}

// Five legs are sent: two are broadcast and three fail for different reasons, none of which stops
// the legs after it.
TEST_F(EmergencySweep, ThreeLegsWithTheMiddleOneRefused) {
  approve_all();
  set_safe(account_of(20, "osmo"));  // stored under another prefix: re-encoded per leg
  const std::string safe = account_of(20, "velk");
  // The safe account starts with no balance, so what it holds at the end is exactly what the sweep
  // paid.
  stand_in().account(safe, 99, 0, {});
  // The third leg reuses sequence 1 because the second is refused for its fee (400 of 1000) before
  // anything is signed.
  Json legs = Json::array({leg(0, "1000", "300"), leg(1, "1000", "400"), leg(1, "2000", "0")});
  Json bad_prefix = leg(1, "5", "0");
  // Bech32 forbids mixed case, so no address can be encoded for this leg and its `to` stays empty.
  bad_prefix["prefix"] = "Velk";
  legs.push_back(bad_prefix);
  Json unreadable = leg(1, "x", "0");
  legs.push_back(unreadable);

  app::CommandReply reply = sweep(legs);
  ASSERT_TRUE(reply.ok) << reply.text;

  // Each broadcast leg had its own approval window and journal record, and paid the safe account.
  EXPECT_EQ(dialogs.presenter->seen.size(), 2u);
  auto records = journaled();
  ASSERT_EQ(records.size(), 2u);
  std::string hash_of_sequence[2];
  // Keyed by sequence so that the comparison does not depend on the order in which the journal
  // lists its records.
  for (const auto& r : records) hash_of_sequence[r.sequence == "0" ? 0 : 1] = r.hash;
  Json checked = stand_in().checked();
  ASSERT_EQ(checked.size(), 2u);
  for (const Json& tx : checked) EXPECT_EQ(tx["memo"], "");
  // 1000 from the first leg and 2000 from the third.
  EXPECT_EQ(canonical_json_text(stand_in().get_account(safe)["balances"]), R"([{"amount":"3000","denom":"uvelk"}])");

  const std::string fee_text =
      "fee too high relative to the swept amount \xE2\x80\x94 refusing to burn the balance as fees";
  // Results keep the order of the legs. The last one has its `to` filled in although its amount is
  // unreadable, which shows that the address is encoded before the leg's rules are checked.
  const std::string expected =
      R"([{"prefix":"velk","denom":"uvelk","to":")" + safe + R"(","ok":true,"txhash":")" + hash_of_sequence[0] +
      R"(","code":0,"pending":false,"error":null},)" +
      R"({"prefix":"velk","denom":"uvelk","to":")" + safe +
      R"(","ok":false,"txhash":null,"code":null,"pending":false,"error":")" + fee_text + R"("},)" +
      R"({"prefix":"velk","denom":"uvelk","to":")" + safe + R"(","ok":true,"txhash":")" + hash_of_sequence[1] +
      R"(","code":0,"pending":false,"error":null},)" +
      R"({"prefix":"Velk","denom":"uvelk","to":"","ok":false,"txhash":null,"code":null,"pending":false,)" +
      R"("error":"address encoding failed"},)" +
      R"({"prefix":"velk","denom":"uvelk","to":")" + safe +
      R"(","ok":false,"txhash":null,"code":null,"pending":false,"error":"invalid amount: x"}])";
  EXPECT_TRUE(Replied(reply, expected));
}

TEST_F(EmergencySweep, LegResultsOfTheBroadcast) {
  approve_all();
  set_safe(account_of(20));
  // Refused by the node (wrong sequence): its code and log; a later leg on the same chain is
  // then blocked by the unresolved transaction before its window opens, and the sweep goes on; a
  // cancelled window is the leg's error.
  app::CommandReply reply = sweep(Json::array({leg(5, "1000", "0"), leg(0, "1000", "0")}));
  ASSERT_TRUE(reply.ok) << reply.text;
  auto results = parse_json(reply.text);
  ASSERT_TRUE(results.ok());
  ASSERT_EQ(results->size(), 2u);
  const Json& refused = (*results)[0];
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["code"], 32);
  // The hash is present despite the refusal, because the transaction had been signed and journaled
  // before the node saw it.
  EXPECT_TRUE(refused["txhash"].is_string());
  EXPECT_TRUE(refused["error"].get<std::string>().starts_with("account sequence mismatch")) << reply.text;
  EXPECT_EQ((*results)[1]["error"],
            "another signed transaction requires reconciliation before a new transaction on this account and chain");
  EXPECT_TRUE((*results)[1]["code"].is_null());
  EXPECT_EQ(dialogs.presenter->seen.size(), 1u);

  // Once the refused transaction is abandoned in Recovery, the next leg reaches its window.
  auto records = journaled();
  // The blocked leg left no record of its own; this one belongs to the refused leg and is what
  // blocks the account.
  ASSERT_EQ(records.size(), 1u);
  ASSERT_TRUE(state
                  ->with_session([&](std::optional<UnlockedVault>& session) {
                    return journal::abandon_transaction_record(
                        journal::JournalContext{*session, vault, *protection}, records[0].id, records[0].hash, 1);
                  })
                  .ok());
  // With no answer set, the window counts as cancelled.
  dialogs.presenter->answer_with(nullptr);
  stand_in().reset(kChainId, "velk");
  reply = sweep(Json::array({leg(0, "1000", "0")}));
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ((*parse_json(reply.text))[0]["error"], "Cancelled in native wallet dialog");
}

// The node accepts the transaction but never includes it. The leg then has code 0 and no error
// while `ok` is false, so a caller has to read `pending` to tell this from a failure.
TEST_F(EmergencySweep, APendingLegIsNotOk) {
  approve_all();
  set_safe(account_of(20));
  stand_in().set({{"include_after", nullptr}});
  app::CommandReply reply = sweep(Json::array({leg(0, "1000", "0")}));
  ASSERT_TRUE(reply.ok) << reply.text;
  auto records = journaled();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(Replied(reply, R"([{"prefix":"velk","denom":"uvelk","to":")" + account_of(20) +
                                 R"(","ok":false,"txhash":")" + records[0].hash +
                                 R"(","code":0,"pending":true,"error":null}])"));
}

}  // namespace
}  // namespace velk::cosmos::test
