/*
 * Checks that the proof of a delivery on a Cosmos chain is accepted only when its receipts, nested
 * plan, legs and totals agree. Helpers build a reply from a payment record and a list of legs, and
 * small functions that return a Change alter one place in it. Most cases go through
 * verify_bridge_delivery, as a real reply would, and compare the verdict with an exact text. The
 * receipt list is covered by a hash and copied into the plan and the legs, so a changed receipt
 * has to be recommitted before a later rule can be reached.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/bridge_delivery/cosmos_delivery.hpp"
#include "app/bridge_delivery/delivery_reply.hpp"
#include "tests/bridge_delivery/delivery_replies.hpp"
#include "tests/support/fake_clock.hpp"

namespace velk::bridge_delivery::cosmos_test {
namespace {

using testing::cosmos_reply;
using testing::recommit_cosmos;
using testing::sample_record;
using testing::SampleLeg;

// The whole verification, so that the common checks run first as they do for a real reply.
std::string cosmos_outcome(const swap_journal::EvmVaultSwapRecord& record, const Json& reply) {
  // The verifier takes its time from the clock it is given, and a fake one keeps the system clock
  // out of the test. The reply is passed both as text and parsed, made from the same value so that
  // the two agree. Both rails are checked under the same path.
  const test_clock::FakeWallClock clock;
  auto e = verify_bridge_delivery(settings::built_in_settings(), clock, reply.dump(), reply, record, "/eth-vault-swap-to-cosmos");
  return e ? "ok" : e.error();
}

// A record whose floor two legs of 1000 and 2000 reach (net 999 + 1998).
swap_journal::EvmVaultSwapRecord two_leg_record(const char* rail) {
  auto record = sample_record(rail);
  // The two nets add up to exactly this floor, so the unaltered reply passes with nothing to
  // spare.
  record.binding.min_output_base = "2997";
  // The authorization holds a binding of its own. It is assigned after the floor has changed, so
  // that both carry 2997.
  record.authorization.binding = record.binding;
  return record;
}

// Two legs with different amounts let a row tell a rule for one receipt from a rule for the sum,
// and make a change of order visible.
Json two_leg_reply(const swap_journal::EvmVaultSwapRecord& record) {
  return cosmos_reply(record, {SampleLeg(1000), SampleLeg(2000)});
}

TEST(CosmosDelivery, RecordIdentityOfTheWorkedExample) {
  // The id is a fixed prefix and 16 hex digits derived from the delivery id, request id,
  // recipient, gross amount and denom. This pins the derivation to a literal value, so that the
  // helpers and the verifier cannot drift together unnoticed.
  EXPECT_EQ(cosmos_delivery_record_id("d1", "r", "x", 1000, "uatom"), "bridge-user-swap-delivery-1e081b4515307761");
}

TEST(CosmosDelivery, TwoLegsAddUpUnderTheFeeLaw) {
  for (const char* rail : {"eth-cosmos", "pol-cosmos"}) {
    SCOPED_TRACE(rail);
    const auto record = two_leg_record(rail);
    Json reply = two_leg_reply(record);
    // The fee is 10 basis points of each leg, rounded down: 1000 gives 1 and 2000 gives 2. The
    // reserve shares, 0 and 1, are not taken off a second time: the net total is 3000 - 3 = 2997.
    const auto& receipts = reply["delivery_receipts"];
    EXPECT_EQ(receipts[0]["route_fee_amount"], "1");
    EXPECT_EQ(receipts[1]["route_fee_amount"], "2");
    EXPECT_EQ(receipts[0]["reserve_share_amount"], "0");
    EXPECT_EQ(receipts[1]["reserve_share_amount"], "1");
    EXPECT_EQ(reply["output_gross_base"], "3000");
    EXPECT_EQ(reply["output_base"], "2997");
    EXPECT_EQ(reply["route_fee_atomic"], "3");
    // An integer in the plan, while the reply's output_base gives the same amount as a string.
    // Both forms are checked, each for its own type.
    EXPECT_EQ(reply["delivery"]["delivered_base"], 2997);
    // Calls the Cosmos check directly to see its result, which cosmos_outcome reduces to "ok". The
    // denom passed is the one the record's rail targets.
    auto ref = verify_cosmos_delivery(reply, record, "uatom" == record.binding.target_denom ? "uatom" : "uosmo");
    ASSERT_TRUE(ref) << ref.error();
    // Success gives back the hash of the receipt list.
    EXPECT_EQ(*ref, reply["delivery_receipt_sha256"]);
    EXPECT_EQ(cosmos_outcome(record, reply), "ok");
  }
}

TEST(CosmosDelivery, AcceptedForms) {
  struct Case {
    const char* name;
    const char* rail;
    // Builds the reply from the row's record, so the request id and the recipient fit the rail
    // under test.
    std::function<Json(const swap_journal::EvmVaultSwapRecord&)> reply;
  };
  // A denom of the form "ibc/" and 64 hex digits, as a Cosmos chain names a token that arrived
  // over IBC. It is accepted whatever denom the record asks for.
  const std::string ibc = "ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2";
  const Case cases[] = {
      {"gross 999 has no fee", "pol-cosmos",
       [](const auto& r) {
         // The argument is const, so the floor is lowered in a copy. 999 * 10 / 10000 rounds down
         // to 0, so the net is the full 999; 1000 is the smallest gross that pays a fee.
         auto low = r;
         low.binding.min_output_base = "999";
         return cosmos_reply(low, {SampleLeg(999)});
       }},
      {"denom in capitals", "eth-cosmos", [](const auto& r) { return cosmos_reply(r, {SampleLeg(4004, "UATOM")}); }},
      {"substituted denom", "eth-cosmos",
       [](const auto& r) { return cosmos_reply(r, {SampleLeg(4004, "uatom-old", "uatom", true)}); }},
      {"ibc denom, any target", "pol-cosmos",
       [ibc](const auto& r) { return cosmos_reply(r, {SampleLeg(4004, ibc)}); }},
      {"three legs, one substituted, one ibc", "eth-cosmos",
       [ibc](const auto& r) {
         // Fees are rounded down for each leg: 2000 pays 2 and each 1002 pays 1, so the nets are
         // 1998 + 1001 + 1001 = 4000, exactly the floor set in the loop below.
         return cosmos_reply(r, {SampleLeg(2000), SampleLeg(1002, "uatom", "UATOM", true), SampleLeg(1002, ibc)});
       }},
      {"legacy short request id", "eth-cosmos", [](const auto& r) { return cosmos_reply(r, {SampleLeg(4004)}, true); }},
      {"plan receipts with keys reordered", "pol-cosmos",
       [](const auto& r) {
         // The same values, whatever order the keys come in, are the same receipts.
         Json reply = cosmos_reply(r, {SampleLeg(4004)});
         // The reply goes out to text and is parsed again, so the hash and the comparison of
         // receipts must depend on the values and not on the object built in memory.
         auto text = reply.dump();
         return parse_json(text).value();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = sample_record(c.rail);
    Json reply = c.reply(record);
    // The name is compared as a std::string because comparing two const char* would compare
    // addresses. The floor equals the net each row delivers: 4004 pays a fee of 4 and leaves 4000,
    // and the 999 row keeps all of its 999.
    record.binding.min_output_base = c.name == std::string("gross 999 has no fee") ? "999" : "4000";
    EXPECT_EQ(cosmos_outcome(record, reply), "ok");
  }
}

using Change = std::function<void(Json& reply)>;

// Maps ASCII a to z only; digits and other characters stay. It gives a denom that differs from the
// original in case alone.
std::string upper(const Json& text) {
  std::string out = text.get<std::string>();
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

// Changes a receipt in every copy (list, plan, leg) and commits the list again.
Change receipt_change(std::size_t index, std::function<void(Json&)> edit) {
  // The edit is made in the top-level list, and recommit_cosmos brings the hash and the copies
  // into line. A leg's own members, such as its delivery_id, are separate, so a row that needs
  // them changed does it itself.
  return [index, edit](Json& reply) {
    edit(reply["delivery_receipts"][index]);
    recommit_cosmos(reply);
  };
}
// Acts on the first receipt unless an index is given.
Change receipt_set(std::string key, Json value, std::size_t index = 0) {
  return receipt_change(index, [key, value](Json& r) { r[key] = value; });
}
Change receipt_drop(std::string key) {
  return receipt_change(0, [key](Json& r) { r.erase(key); });
}
// Changes the plan without a commit. The hash covers the receipt list and not the plan, so a wrong
// plan has to be caught by comparison with the receipts and totals.
Change plan_set(std::string key, Json value) {
  return [key, value](Json& reply) { reply["delivery"][key] = value; };
}
Change plan_drop(std::string key) {
  return [key](Json& reply) { reply["delivery"].erase(key); };
}
// Changes a member of the first leg itself, next to its receipt copy, so that leg and receipt
// disagree.
Change leg_set(std::string key, Json value) {
  return [key, value](Json& reply) { reply["delivery"]["legs"][0][key] = value; };
}
Change leg_drop(std::string key) {
  return [key](Json& reply) { reply["delivery"]["legs"][0].erase(key); };
}
// Top-level members are set as they are. When the member is the receipt list or its hash, the two
// no longer fit, and the row expects the check that notices first.
Change reply_set(std::string key, Json value) {
  return [key, value](Json& reply) { reply[key] = value; };
}
Change reply_drop(std::string key) {
  return [key](Json& reply) { reply.erase(key); };
}
// A receipt's amounts rewritten with its identity kept true to its gross.
Change amounts(std::string gross, std::string net, std::string fee, std::string reserve) {
  // All four amounts change together, so a row can keep the sum right and still break the rate.
  // Net 998 and fee 2 add up to a gross of 1000, but floor(1000 * 10 / 10000) is 1, so the fee law
  // refuses them.
  return receipt_change(0, [=](Json& r) {
    r["gross_amount"] = gross;
    r["amount"] = net;
    r["route_fee_amount"] = fee;
    r["reserve_share_amount"] = reserve;
  });
}

// Each row breaks one rule of the two-leg reply (legs 1000 and 2000) on both Cosmos rails.
TEST(CosmosDelivery, EachRuleRefusesWithItsText) {
  // Several rules share each of these texts. A row that expects one shows that its change was
  // refused by that group of checks, not which comparison inside it failed.
  const std::string root = "Cosmos delivery receipt is not bound to the exact root";
  const std::string plan = "Cosmos nested delivery plan does not bind its exact receipts";
  const std::string fee_law = "Cosmos delivery fee arithmetic does not match Bridge law";
  const std::string totals = "Cosmos delivery totals do not match its exact receipts";
  const std::string request = "Cosmos delivery request does not bind the full source transaction";
  struct Case {
    const char* name;
    Change change;
    std::string expected;
  };
  // The rows run roughly in the order of the checks: proof kind and hash, request, plan, legs,
  // each receipt, then the totals. A changed value usually has its own text for a wrong type or a
  // missing member and a shared one for a wrong value; leg_count, for instance, has three.
  const Case cases[] = {
      {"not delivery verified", reply_set("delivery_verified", false),
       "Cosmos delivery receipt does not carry exactly its committed proof kind"},
      {"also settlement verified", reply_set("settlement_verified", true),
       "Cosmos delivery receipt does not carry exactly its committed proof kind"},
      {"settlement kind", reply_set("delivery_proof_kind", "bridge_public_intake_brel_settlement"),
       "Cosmos delivery proof kind mismatch"},
      {"hash upper case",
       [](Json& r) { r["delivery_receipt_sha256"] = "AB" + r["delivery_receipt_sha256"].get<std::string>().substr(2); },
       "Cosmos delivery proof hash is not canonical"},
      {"hash zero", reply_set("delivery_receipt_sha256", std::string(64, '0')),
       "Cosmos delivery proof hash is not canonical"},
      {"delivery_ref other", reply_set("delivery_ref", std::string(63, '0') + "1"),
       "Cosmos delivery proof hash is not canonical"},
      {"receipts missing", reply_drop("delivery_receipts"), "Cosmos delivery receipt collection is missing"},
      {"receipts an object", [](Json& r) { r["delivery_receipts"] = r["delivery_receipts"][0]; },
       "Cosmos delivery receipt collection is empty"},
      {"receipts empty", reply_set("delivery_receipts", Json::array()), "Cosmos delivery receipt collection is empty"},
      {"receipt changed under the old hash", [](Json& r) { r["delivery_receipts"][0]["tx_hash"] = "00"; },
       "Cosmos delivery proof hash does not match its exact receipts"},
      {"receipt with a fraction", receipt_set("fee_rate", 0.001), "Bridge committed proof is outside canonical JSON"},
      {"chain right, asset other", reply_set("source_asset", "BTC"),
       "Cosmos delivery source chain/asset does not match the rail"},
      {"source chain missing", reply_drop("source_chain"), "Bridge delivery receipt source_chain must be a string"},
      {"short id without the legacy flag",
       [](Json& r) {
         // The full id ends in 64 digits, so dropping 48 characters leaves the prefix and 16
         // digits. That short form counts only with the legacy flag, which this reply lacks.
         const std::string id = r["request_id"].get<std::string>();
         r["request_id"] = id.substr(0, id.size() - 48);
       },
       request},
      {"plan missing", reply_drop("delivery"), "Cosmos delivery receipt omitted its nested plan"},
      {"plan a string", reply_set("delivery", "delivered"), "Cosmos nested delivery plan is not an object"},
      {"plan pending", plan_set("status", "pending"), plan},
      {"plan status missing", plan_drop("status"), plan},
      {"plan not verified", plan_set("delivery_verified", "true"), plan},
      {"plan receipts reordered",
       [](Json& r) {
         // Swaps the entries in the plan's copy only. The contents are the same, so the refusal
         // shows that the order of the receipts is compared too.
         auto& list = r["delivery"]["delivery_receipts"];
         std::swap(list[0], list[1]);
       },
       plan},
      {"plan receipt integer as float",
       [](Json& r) { r["delivery"]["delivery_receipts"][0]["height"] = 8120000.0; }, plan},
      {"plan hash other", plan_set("delivery_receipt_sha256", std::string(63, '0') + "1"), plan},
      {"legs missing", plan_drop("legs"), "Cosmos delivery legs do not match its receipts"},
      {"one leg fewer", [](Json& r) { r["delivery"]["legs"].erase(1); }, "Cosmos delivery legs do not match its receipts"},
      {"leg_count missing", plan_drop("leg_count"), "Cosmos delivery leg_count is missing"},
      {"leg_count a string", plan_set("leg_count", "2"), "Bridge delivery receipt leg_count must be an integer"},
      {"leg_count 3", plan_set("leg_count", 3), "Cosmos delivery leg count is inconsistent"},
      {"receipt a string",
       [](Json& r) {
         // Committed again, so the hash fits the string and the check goes on to look at the
         // entry's type.
         r["delivery_receipts"][0] = "delivered";
         recommit_cosmos(r);
       },
       "Cosmos committed delivery receipt is not an object"},
      {"leg a string", [](Json& r) { r["delivery"]["legs"][0] = "leg"; }, "Cosmos delivery leg is not an object"},
      {"delivery id missing", receipt_drop("delivery_id"), "Bridge delivery receipt delivery_id must be a string"},
      {"delivery id unsafe",
       [](Json& r) {
         // The id is changed in the receipt and in its leg, so the two still agree and the refusal
         // comes from the form of the id rather than from a mismatch.
         r["delivery_receipts"][0]["delivery_id"] = "d=1";
         r["delivery"]["legs"][0]["delivery_id"] = "d=1";
         recommit_cosmos(r);
       },
       root},
      {"receipt request id other", receipt_set("request_id", "ethcosmosswap-1"), root},
      {"receipt recipient upper case", receipt_set("recipient", "COSMOS1"), root},
      {"receipt source amount other", receipt_set("source_amount_uvelk", "1"), root},
      {"reason other", receipt_set("reason", "user_swap_target_wrapped_delivery"), root},
      {"receipt pending", receipt_set("status", "pending"), root},
      {"receipt status missing", receipt_drop("status"), "Bridge delivery receipt status must be a string"},
      {"not the SDK runtime", receipt_set("sdk_runtime", false), root},
      {"height missing", receipt_drop("height"), "Cosmos delivery height is missing"},
      {"height zero", receipt_set("height", 0), "Bridge delivery receipt height must be positive"},
      {"height a string", receipt_set("height", "8120000"), "Bridge delivery receipt height must be a positive integer"},
      {"block time missing", receipt_drop("block_unix_time"), "Cosmos delivery block time is missing"},
      {"block time negative", receipt_set("block_unix_time", -1),
       "Bridge delivery receipt block_unix_time must be a positive integer"},
      {"leg delivery id other", leg_set("delivery_id", "d9"), root},
      {"leg delivery id missing", leg_drop("delivery_id"), "Bridge delivery receipt delivery_id must be a string"},
      {"leg denom upper case", leg_set("denom", "UATOM"), root},
      {"denom changed without the flag", receipt_change(0, [](Json& r) { r["denom"] = upper(r["denom"]); }),
       "Cosmos delivery changed denom without substitution proof"},
      {"substitution flag a string",
       receipt_change(0, [](Json& r) {
         // The flag must be the boolean true; the string "true" counts as no proof of
         // substitution.
         r["denom"] = upper(r["denom"]);
         r["denom_substituted"] = "true";
       }),
       "Cosmos delivery changed denom without substitution proof"},
      {"substituted to another asset",
       receipt_change(0, [](Json& r) {
         // A proper flag permits a different spelling, not a different asset: the denom must still
         // match the target or be an ibc denom.
         r["denom"] = "uother";
         r["denom_substituted"] = true;
       }),
       "Cosmos delivery denom does not match the target asset"},
      {"second leg not the target",
       receipt_change(1, [](Json& r) {
         // Applied to the second receipt while the first stays valid, which shows that the denom
         // rule is not limited to the first leg.
         r["denom"] = "u" + r["denom"].get<std::string>();
         r["denom_substituted"] = true;
       }),
       "Cosmos delivery denom does not match the target asset"},
      {"ibc without its slash",
       receipt_change(0, [](Json& r) {
         // The slash is part of the ibc prefix, so this does not get the exemption from matching
         // the target.
         r["denom"] = "ibc27394FB0";
         r["denom_substituted"] = true;
       }),
       "Cosmos delivery denom does not match the target asset"},
      {"gross zero", receipt_set("gross_amount", "0"), "Bridge delivery receipt gross_amount is not canonical"},
      {"net leading zero", receipt_set("amount", "0999"), "Bridge delivery receipt amount is not canonical"},
      {"fee signed", receipt_set("route_fee_amount", "+1"), "Bridge delivery receipt route_fee_amount is not canonical"},
      {"reserve a number", receipt_set("reserve_share_amount", 0),
       "Bridge delivery receipt reserve_share_amount must be a string"},
      {"gross above 128 bits", receipt_set("gross_amount", "340282366920938463463374607431768211456"),
       "Bridge delivery receipt gross_amount exceeds native bounds"},
      {"leg amount missing", leg_drop("amount"), "Cosmos delivery leg amount is missing"},
      {"leg amount a string", leg_set("amount", "1000"), "Bridge delivery receipt leg amount must be an integer"},
      {"leg amount other", leg_set("amount", 1001), fee_law},
      {"fee one more", amounts("1000", "998", "2", "1"), fee_law},
      {"fee of 999 is zero", amounts("999", "998", "1", "0"), fee_law},
      {"reserve other", amounts("1000", "999", "1", "1"), fee_law},
      {"net one less", amounts("1000", "998", "1", "0"), fee_law},
      {"fee denom other", receipt_set("route_fee_denom", "uvelk"), fee_law},
      {"fee denom missing", receipt_drop("route_fee_denom"), "Bridge delivery receipt route_fee_denom must be a string"},
      {"identity other", receipt_set("record_id", "bridge-user-swap-delivery-0000000000000000"),
       "Cosmos delivery record identity is not canonical"},
      {"identity missing", receipt_drop("record_id"), "Bridge delivery receipt record_id must be a string"},
      {"leg receipt status pending", leg_set("receipt_status", "pending"),
       "Cosmos delivery leg does not carry its exact receipt"},
      {"leg receipt missing", leg_drop("receipt"), "Cosmos delivery leg does not carry its exact receipt"},
      {"leg receipt other", [](Json& r) { r["delivery"]["legs"][0]["receipt"]["height"] = 1; },
       "Cosmos delivery leg does not carry its exact receipt"},
      {"fee bps 11", reply_set("route_fee_bps", 11), totals},
      {"fee bps a string", reply_set("route_fee_bps", "10"), totals},
      {"fee bps 10.0", reply_set("route_fee_bps", 10.0), totals},
      {"gross total other", reply_set("output_gross_base", "3001"), totals},
      {"gross total zero", reply_set("output_gross_base", "0"),
       "Bridge delivery receipt output_gross_base is not canonical"},
      {"net total other", [](Json& r) { r["output_base"] = "2998"; }, totals},
      {"fee total other", reply_set("route_fee_atomic", "4"), totals},
      {"planned gross missing", plan_drop("planned_gross_base"), "Cosmos planned gross is missing"},
      {"planned gross other", plan_set("planned_gross_base", 2999), totals},
      {"delivered gross missing", plan_drop("delivered_gross_base"), "Cosmos delivered gross is missing"},
      {"delivered net missing", plan_drop("delivered_base"), "Cosmos delivered net is missing"},
      {"delivered net fraction", plan_set("delivered_base", 2997.5),
       "Bridge delivery receipt delivered_base is not canonical"},
      {"nested fee missing", plan_drop("route_fee_atomic"), "Cosmos nested route fee is missing"},
      {"nested fee a string", plan_set("route_fee_atomic", "3"),
       "Bridge delivery receipt nested route_fee_atomic must be an integer"},
      {"delivery denom not the first", reply_set("delivery_denom", "UATOM"), totals},
      {"denoms missing", reply_drop("delivery_denoms"), "Cosmos delivery denom collection is missing"},
      {"denoms a string", reply_set("delivery_denoms", "uatom"), "Cosmos delivery denom collection is missing"},
      {"denoms one more", [](Json& r) { r["delivery_denoms"].push_back(r["delivery_denoms"][0]); },
       "Cosmos delivery denom collection does not match its receipts"},
      {"denoms with a number", [](Json& r) { r["delivery_denoms"][1] = 1; },
       "Cosmos delivery denom collection does not match its receipts"},
  };
  for (const char* rail : {"eth-cosmos", "pol-cosmos"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rail) + ": " + c.name);
      // Record and reply are built anew for each row and rail, so a change cannot carry over. The
      // trace names both, since one row runs twice.
      const auto record = two_leg_record(rail);
      Json reply = two_leg_reply(record);
      c.change(reply);
      EXPECT_EQ(cosmos_outcome(record, reply), c.expected);
    }
  }
}

TEST(CosmosDelivery, LegacyShortRequestId) {
  const auto eth = sample_record("eth-cosmos");
  const auto pol = sample_record("pol-cosmos");
  const std::string request = "Cosmos delivery request does not bind the full source transaction";
  // On "eth-cosmos" with the flag and the full id named; the legs then carry no receipt copies.
  Json legacy = cosmos_reply(eth, {SampleLeg(4004)}, true);
  // Legs without a receipt copy are accepted in this form only; the table above refuses a full-id
  // reply whose leg lacks its copy.
  EXPECT_FALSE(legacy["delivery"]["legs"][0].contains("receipt"));
  EXPECT_EQ(cosmos_outcome(eth, legacy), "ok");

  Json other_full = legacy;
  // Well formed, but made from another transaction's digits, so the full id is compared with the
  // payment and not just required to be present.
  other_full["full_request_id"] = "ethcosmosswap-" + std::string(64, '1');
  EXPECT_EQ(cosmos_outcome(eth, other_full), request);
  Json no_full = legacy;
  // Without the full id the short one has nothing to complete it, and the reply is refused for the
  // missing string.
  no_full.erase("full_request_id");
  EXPECT_EQ(cosmos_outcome(eth, no_full), "Bridge delivery receipt full_request_id must be a string");
  Json flag_string = legacy;
  // As with the other flags, a string in place of the boolean does not switch the legacy form on.
  flag_string["legacy_receipt_recovered"] = "true";
  EXPECT_EQ(cosmos_outcome(eth, flag_string), request);
  // Identities formed with the full id do not match a short-id receipt.
  Json full_identity = legacy;
  // The receipt keeps the short request id, but its record_id is derived from the full one. The
  // identity has to be formed from the request id that the receipt itself carries.
  full_identity["delivery_receipts"][0]["record_id"] =
      testing::identity_of("d1", testing::cosmos_request_id(eth, false), eth.binding.recipient, 4004, "uatom");
  // Renews the hash after the edit; otherwise the reply would be refused there and the identity
  // would not be tested.
  recommit_cosmos(full_identity);
  EXPECT_EQ(cosmos_outcome(eth, full_identity), "Cosmos delivery record identity is not canonical");
  // Never on "pol-cosmos".
  EXPECT_EQ(cosmos_outcome(pol, cosmos_reply(pol, {SampleLeg(4004)}, true)), request);
}

}  // namespace
}  // namespace velk::bridge_delivery::cosmos_test
