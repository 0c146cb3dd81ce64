/*
 * Runs the EVM settlement check over the shared cases file and then over variants built in code.
 * Valid replies must return the delivery reference stated in the file, and refused ones must give
 * the exact error text of their case. The variants start from one valid case, change a copy of its
 * record or reply, and recompute the receipt hash where the receipt itself was altered. A last
 * test covers the lookup of the target row and its fee.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/bridge_delivery/settlement_receipt.hpp"
#include "tests/bridge_delivery/delivery_cases.hpp"

namespace velk::bridge_delivery {
namespace {

using cases::delivery_cases;
using cases::reply_of;

// The cases file also holds records of other rails. These two settle on an EVM chain, and the
// valid loop skips the rest.
bool is_settlement_rail(const swap_journal::EvmVaultSwapRecord& record) {
  return record.binding.rail == "eth-pol" || record.binding.rail == "pol-eth";
}

// Drops the committed hash on success, so tables can compare with "ok"; the hash itself is
// compared in the test of valid replies.
std::string outcome(const Json& reply, const swap_journal::EvmVaultSwapRecord& record) {
  auto r = verify_evm_settlement(reply, record);
  return r ? "ok" : r.error();
}

// The 10 and 50 bps rows of the cases file: the worked amounts (1999 at 10 bps, 10^18 and 199 at
// 50 bps), the short request id, heights of 100 and the bare account-state prefix.
TEST(EvmSettlement, ValidRepliesGiveTheirCommittedHash) {
  // Counts the cases that really ran. Without it the loop would pass with nothing checked if the
  // file were empty or the filter matched no rail.
  int seen = 0;
  for (const auto& c : delivery_cases().valid) {
    const auto& record = delivery_cases().record(c.record);
    if (!is_settlement_rail(record)) continue;
    ++seen;
    auto r = verify_evm_settlement(reply_of(c.reply_text), record);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.evidence.delivery_ref) << c.name;
  }
  // A lower bound, so cases can be added to the file without touching this test, while losing many
  // of them is noticed.
  EXPECT_GE(seen, 8);
}

// Every reply of the file that the settlement check itself must refuse, each broken in one rule.
TEST(EvmSettlement, EachRuleRefusesWithItsText) {
  int seen = 0;
  for (const auto& c : delivery_cases().refused) {
    // Refused cases name the check that must catch them; those meant for another check might pass
    // this one.
    if (c.check != "settlement") continue;
    ++seen;
    EXPECT_EQ(outcome(reply_of(c.reply_text), delivery_cases().record(c.record)), c.error) << c.name;
  }
  EXPECT_GE(seen, 100);
}

// What the file does not hold: records that differ from the reply, and values the bridge would
// not write but a reply may carry.
TEST(EvmSettlement, RecordAndValueVariantsOfAValidReply) {
  const cases::ValidCase* base = nullptr;
  for (const auto& c : delivery_cases().valid) {
    if (c.name == "eth_pol_fee_50_bps") base = &c;
  }
  // Stops the test if the case was renamed or removed, since base is dereferenced for each row
  // below.
  ASSERT_NE(base, nullptr);
  struct Subject {
    swap_journal::EvmVaultSwapRecord record;
    Json reply;
    // Restores the reply's agreement with its own receipt after a change. The order matters: the
    // receipt is hashed first, then delivery_ref copies the new hash.
    void commit() {
      reply["settlement_receipt_sha256"] = canonical_json_sha256_hex(reply["settlement_receipt"]);
      reply["delivery_ref"] = reply["settlement_receipt_sha256"];
    }
  };
  using Change = std::function<void(Subject&)>;
  // Builds a change to one receipt field. Key and value are captured by copy, because the change
  // runs in the loop below, after this helper has returned. The commit keeps the hashes in step,
  // so the refusal comes from the field's own rule.
  auto receipt = [](const char* key, Json value) {
    return Change([key, value](Subject& s) {
      s.reply["settlement_receipt"][key] = value;
      s.commit();
    });
  };
  struct Case {
    const char* name;
    Change change;
    std::string expected;
  };
  const Case table[] = {
      {"delivery_verified absent passes", [](Subject& s) { s.reply.erase("delivery_verified"); }, "ok"},
      {"delivery_verified null passes", [](Subject& s) { s.reply["delivery_verified"] = nullptr; }, "ok"},
      {"settlement_verified 1", [](Subject& s) { s.reply["settlement_verified"] = 1; },
       "EVM settlement receipt does not carry exactly its committed proof kind"},
      {"binding target in lower case", [](Subject& s) { s.record.binding.target_asset = "pol"; },
       "unsupported EVM settlement target"},
      {"binding target denom not the delivered one", [](Subject& s) { s.record.binding.target_denom = "ueth"; },
       "EVM settlement denom does not match the target asset"},
      {"delivered denom in capitals passes",
       [](Subject& s) {
         // The delivered denomination is matched without regard to case, unlike the target asset
         // of the binding, where "pol" is refused in a row above. The field lies outside the
         // receipt.
         s.reply["delivery_denom"] = "UPOL";
         s.commit();
       },
       "ok"},
      {"binding route differs from the row", [](Subject& s) { s.record.binding.route_id = "x"; },
       "EVM settlement route does not match the authenticated rail"},
      {"source differs from the authenticated amount",
       [](Subject& s) { s.record.binding.source_amount_base_units = "1000000000000000001"; },
       "EVM settlement source/output arithmetic does not reconcile"},
      {"authenticated amount not canonical", [](Subject& s) { s.record.binding.source_amount_base_units = "01"; },
       "Bridge delivery receipt authenticated source amount is not canonical"},
      {"receipt recipient a number", receipt("stack_receiver_address", 7),
       "Bridge delivery receipt stack_receiver_address must be a string"},
      {"false flag null", receipt("source_pool_spend_authority", nullptr),
       "EVM settlement runtime flag source_pool_spend_authority is not false"},
      {"true flag 1", receipt("account_state_updated", 1),
       "EVM settlement runtime flag account_state_updated is not true"},
  };
  for (const auto& c : table) {
    // Each row starts from a fresh record copy and a newly parsed reply, so no change reaches the
    // next row.
    Subject s{delivery_cases().record(base->record), reply_of(base->reply_text)};
    c.change(s);
    EXPECT_EQ(outcome(s.reply, s.record), c.expected) << c.name;
  }
}

TEST(EvmSettlement, TargetRowsMatchExactly) {
  // Lower case, a trailing space, an unlisted symbol and the empty word: the lookup neither folds
  // case nor trims.
  for (const char* word : {"eth", "ETH ", "pol", "BTC", ""}) {
    auto row = settlement_target_for(word);
    ASSERT_FALSE(row) << word;
    EXPECT_EQ(row.error(), "unsupported EVM settlement target");
  }
  // The outer dereference unwraps the result, the arrow follows the row it holds. At 10 bps an
  // amount of 1999 pays 1, at 50 bps 10^18 pays 5000000000000000.
  EXPECT_EQ((*settlement_target_for("ETH"))->fee_bps, 10u);
  EXPECT_EQ((*settlement_target_for("POL"))->fee_bps, 50u);
}

}  // namespace
}  // namespace velk::bridge_delivery
