/*
 * Checks verify_evm_settlement by building a payment record and a bridge reply that must be
 * accepted, altering them, and comparing the verdict with an exact text. One builder makes the POL
 * sample, and a second turns that into the ETH sample by overwriting what differs. A table then
 * applies its alterations to a fresh sample per row. A hash in the reply covers the receipt, so an
 * altered receipt must be hashed again, or the check stops at the hash before it reaches the rule
 * under test. A last test looks up the target rows that carry the fee rates.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/bridge/settlement_receipt.hpp"

namespace velk::bridge {
namespace {

const std::string kPayTx = "0x1e081b4515307761aa00bb11cc22dd33ee44ff5566778899aabbccddeeff0011";
// The 64 hex digits without 0x. Request ids are built from these, while record ids and receipt
// references use kPayTx with its prefix. This must stay below kPayTx, because namespace-scope
// objects in one source file are initialised in the order of their definitions.
const std::string kDigits = kPayTx.substr(2);

// A swap of 10^18 wei on Ethereum for POL, and the reply a correct bridge gives for it.
struct Settlement {
  // The wallet's side of the comparison. A row may change this instead of the reply to make the
  // two disagree, and no hash has to be renewed for that.
  journal::EvmVaultSwapRecord record;
  Json reply;
  // A reference into the reply, so edits through it land there directly. On an absent key
  // operator[] inserts a null member, so the row that erases the receipt must not call this, or
  // commit(), afterwards.
  Json& receipt() { return reply["settlement_receipt"]; }
  // Re-commits the receipt, as a bridge that signed the changed record would.
  void commit() {
    // Only the receipt is hashed. The members beside it in the reply can change without a new
    // commit, and must then be caught by rules of their own.
    reply["settlement_receipt_sha256"] = canonical_json_sha256_hex(receipt());
    // delivery_ref has to repeat the hash. A different value is refused with the same text as a
    // malformed hash.
    reply["delivery_ref"] = reply["settlement_receipt_sha256"];
  }
};

// The fee is 50 basis points of the source: 10^18 * 50 / 10000 = 5 * 10^15, which leaves 995 *
// 10^15 as the net source. The output carries no fee, so its gross and net are both 4000.
Settlement pol_settlement() {
  Settlement s;
  s.record.pay_tx = kPayTx;
  s.record.binding.owner = "0x00000000000000000000000000000000000000a1";
  s.record.binding.source_amount_base_units = "1000000000000000000";
  s.record.binding.route_id = "ethereum-eth-pol-opening";
  s.record.binding.target_asset = "POL";
  s.record.binding.recipient = "0x00000000000000000000000000000000000000b2";
  // The prefix belongs to the rail. The same digits behind "poleth-", or the hash with its 0x left
  // in, are refused as not binding the transaction.
  const std::string request_id = "ethpol-" + kDigits;
  // One id used for both tx_log_record_id and source_receipt_record_id; unlike the request id it
  // contains the hash with 0x.
  const std::string by_tx = "app/runtime/public_intake/brel_settlement/by_ethereum_native_tx/" + kPayTx;
  // Payer, recipient, route, amount and transaction repeat the record's values and must stay equal
  // to them. target_asset is lower case although the binding says "POL"; capitals here are
  // refused. No rule reads unread_member, so changing it without a commit shows that the hash
  // covers the whole receipt.
  Json receipt = {
      {"surface_id", "bridge/public-intake-brel-settlement/v1"},
      {"record_id", "app/runtime/public_intake/brel_settlement/by_quote/" + request_id},
      {"status", "committed"},
      {"quote_id", request_id},
      {"route_id", "ethereum-eth-pol-opening"},
      {"stack_receiver_address", s.record.binding.recipient},
      {"source_proof_kind", "ethereum_native_deposit"},
      {"source_tx_hash", kPayTx},
      {"source_from_address", s.record.binding.owner},
      {"source_denom", "ueth"},
      {"source_asset", "native:ethereum-mainnet/eth"},
      {"target_asset", "pol"},
      {"output_denom", "upol"},
      {"sdk_runtime", true},
      {"source_amount_base_units", "1000000000000000000"},
      {"bridge_fee_source_base_units", "5000000000000000"},
      {"net_source_base_units", "995000000000000000"},
      {"gross_output_base_units", "4000"},
      {"net_output_base_units", "4000"},
      {"bridge_fee_source_bps", 50},
      {"output_fee_charged", false},
      {"tx_log_record_id", by_tx},
      {"source_receipt_ref", "ethereum-native-deposit/" + kPayTx},
      {"source_receipt_record_id", by_tx},
      {"account_state_record_id", "app/runtime/sdk_account_state/by_address_bytes/00a1"},
      {"block_height", 100},
      {"commit_version", 100},
      {"block_unix_time", 1765000000},
      {"unread_member", "covered by the hash"},
  };
  // These have to be the boolean true. A missing one is refused with a message that names the
  // flag.
  for (const char* flag : {"source_receipt_matched", "source_finality_satisfied", "source_inventory_credit_seen",
                           "expected_sender_matched", "expected_pool_matched", "expected_amount_matched",
                           "incoming_fee_charged_source_side", "brel_ledger_credit_executed", "account_state_updated"}) {
    receipt[flag] = true;
  }
  // These have to be the boolean false; null is refused just as true is.
  for (const char* flag : {"bank_module_movement_executed", "host_movement_executed", "wrapper_mint",
                           "destination_admission", "source_pool_spend_authority"}) {
    receipt[flag] = false;
  }
  // The reply repeats amounts of the receipt and each pair must agree: output_base with
  // net_output_base_units, bridge_fee_source_wei with bridge_fee_source_base_units, net_source_wei
  // with net_source_base_units. delivery_denom passes in capitals here and in lower case in the
  // ETH sample. The query height equals the block height, the lowest value that is accepted.
  s.reply = {
      {"settlement_verified", true},
      {"delivery_proof_kind", "bridge_public_intake_brel_settlement"},
      {"settlement_receipt", receipt},
      {"request_id", request_id},
      {"route_id", "ethereum-eth-pol-opening"},
      {"delivery_denom", "UPOL"},
      {"output_base", "4000"},
      {"bridge_fee_source_wei", "5000000000000000"},
      {"net_source_wei", "995000000000000000"},
      {"settlement_receipt_query_height", 100},
      {"settlement_receipt_query_path", "/bridge/public-intake/brel-settlement/" + request_id},
  };
  // Comes after the receipt has been placed in the reply, since the hash is taken from there.
  s.commit();
  return s;
}

// The ETH row: 1999 upol paid on Polygon, fee floor(1999 * 10 / 10000) = 1.
Settlement eth_settlement() {
  // Whatever is not overwritten below stays as in the POL sample: payer, recipient, payment hash,
  // output of 4000, heights, block time and flags. A change to those values in pol_settlement()
  // therefore reaches this sample too.
  Settlement s = pol_settlement();
  s.record.binding.target_asset = "ETH";
  s.record.binding.route_id = "polygon-pol-eth-opening";
  s.record.binding.source_amount_base_units = "1999";
  const std::string request_id = "poleth-" + kDigits;
  const std::string by_tx = "app/runtime/public_intake/brel_settlement/by_polygon_native_tx/" + kPayTx;
  // Bound to the receipt inside s.reply, so the assignments below edit it in place and leave the
  // hash from the POL sample out of date until the commit at the end.
  auto& r = s.receipt();
  r["record_id"] = "app/runtime/public_intake/brel_settlement/by_quote/" + request_id;
  r["quote_id"] = request_id;
  r["route_id"] = "polygon-pol-eth-opening";
  r["source_proof_kind"] = "polygon_native_deposit";
  r["source_denom"] = "upol";
  r["source_asset"] = "native:polygon-pos-mainnet/pol";
  r["target_asset"] = "eth";
  r["output_denom"] = "ueth";
  r["source_amount_base_units"] = "1999";
  r["bridge_fee_source_base_units"] = "1";
  r["net_source_base_units"] = "1998";
  r["bridge_fee_source_bps"] = 10;
  r["tx_log_record_id"] = by_tx;
  r["source_receipt_ref"] = "polygon-native-deposit/" + kPayTx;
  r["source_receipt_record_id"] = by_tx;
  s.reply["request_id"] = request_id;
  s.reply["route_id"] = "polygon-pol-eth-opening";
  s.reply["delivery_denom"] = "ueth";
  // The reply's own copies of fee and net must follow the receipt: 1 and 1999 - 1 = 1998.
  s.reply["bridge_fee_source_wei"] = "1";
  s.reply["net_source_wei"] = "1998";
  s.reply["settlement_receipt_query_path"] = "/bridge/public-intake/brel-settlement/" + request_id;
  s.commit();
  return s;
}

// Turns the verdict into one string, so that accepting and refusing rows can share a single
// comparison. The argument is a copy, which leaves the caller's sample unchanged.
std::string outcome(Settlement s) {
  auto r = verify_evm_settlement(s.reply, s.record);
  return r ? "ok" : r.error();
}

TEST(EvmSettlement, ValidRepliesGiveTheirCommittedHash) {
  for (auto s : {pol_settlement(), eth_settlement()}) {
    auto r = verify_evm_settlement(s.reply, s.record);
    ASSERT_TRUE(r) << r.error();
    // Success yields the receipt's hash, not merely a yes.
    EXPECT_EQ(*r, s.reply["settlement_receipt_sha256"].get<std::string>());
  }
}

// One change per row, each breaking exactly one rule; receipt changes are re-committed unless the
// row is about the commitment itself.
TEST(EvmSettlement, EachRuleRefusesWithItsText) {
  using Change = std::function<void(Settlement&)>;
  // For a rule inside the receipt: the new value is hashed again, so the hash comparison passes
  // and the rule itself has to refuse.
  auto receipt = [](const char* key, Json value) {
    return Change([key, value](Settlement& s) { s.receipt()[key] = value; s.commit(); });
  };
  // For members outside the receipt. It does not commit, so replacing settlement_receipt through
  // it leaves the old hash standing.
  auto reply = [](const char* key, Json value) { return Change([key, value](Settlement& s) { s.reply[key] = value; }); };
  // Removes a member and commits, which tests absence as distinct from a wrong value.
  auto drop_receipt = [](const char* key) { return Change([key](Settlement& s) { s.receipt().erase(key); s.commit(); }); };
  struct Case {
    const char* name;
    // A builder rather than a finished sample, so that each row starts from unaltered data.
    Settlement (*base)();
    Change change;
    std::string expected;
  };
  // Where a row trips several checks, the expected text fixes their order. The array receipt still
  // has the old hash but is refused for its type, so the type is tested before the hash. With the
  // block at height 100, a query height of 99 is refused and 101 passes: the query may be later
  // than the block, not earlier.
  const Case cases[] = {
      {"valid", pol_settlement, [](Settlement&) {}, "ok"},
      {"delivery_verified true", pol_settlement, reply("delivery_verified", true),
       "EVM settlement receipt does not carry exactly its committed proof kind"},
      {"delivery_verified false passes", pol_settlement, reply("delivery_verified", false), "ok"},
      {"settlement_verified 1", pol_settlement, reply("settlement_verified", 1),
       "EVM settlement receipt does not carry exactly its committed proof kind"},
      {"proof kind", pol_settlement, reply("delivery_proof_kind", "bridge_delivery"), "EVM settlement proof kind mismatch"},
      {"hash upper case", pol_settlement,
       [](Settlement& s) { s.reply["settlement_receipt_sha256"] = std::string(64, 'A'); },
       "EVM settlement proof hash is not canonical"},
      {"hash all zero", pol_settlement,
       [](Settlement& s) { s.reply["settlement_receipt_sha256"] = std::string(64, '0'); },
       "EVM settlement proof hash is not canonical"},
      {"delivery_ref differs", pol_settlement, reply("delivery_ref", std::string(64, 'a')),
       "EVM settlement proof hash is not canonical"},
      {"receipt missing", pol_settlement, [](Settlement& s) { s.reply.erase("settlement_receipt"); },
       "EVM settlement receipt is missing"},
      {"receipt empty", pol_settlement,
       [](Settlement& s) { s.reply["settlement_receipt"] = Json::object(); s.commit(); },
       "EVM settlement receipt is not an object"},
      {"receipt an array", pol_settlement, reply("settlement_receipt", Json::array({1})),
       "EVM settlement receipt is not an object"},
      {"unread member changed after hashing", pol_settlement,
       [](Settlement& s) { s.receipt()["unread_member"] = "changed"; },
       "EVM settlement proof hash does not match its exact receipt"},
      {"receipt with a fraction", pol_settlement, receipt("unread_member", 1.5),
       "Bridge committed proof is outside canonical JSON"},
      {"target eth", pol_settlement, [](Settlement& s) { s.record.binding.target_asset = "pol"; },
       "unsupported EVM settlement target"},
      {"short request id", pol_settlement,
       [](Settlement& s) {
         // Sixteen digits are accepted as well as all 64, while the rows with 15 and 17 are
         // refused. The id also stands in the query path, record_id and quote_id, so all of them
         // change together; the ids built from the full transaction hash stay.
         const std::string id = "ethpol-" + kDigits.substr(0, 16);
         s.reply["request_id"] = id;
         s.reply["settlement_receipt_query_path"] = "/bridge/public-intake/brel-settlement/" + id;
         s.receipt()["record_id"] = "app/runtime/public_intake/brel_settlement/by_quote/" + id;
         s.receipt()["quote_id"] = id;
         s.commit();
       },
       "ok"},
      {"request id of 15 digits", pol_settlement, reply("request_id", "ethpol-" + kDigits.substr(0, 15)),
       "EVM settlement request does not bind its source transaction"},
      {"request id of 17 digits", pol_settlement, reply("request_id", "ethpol-" + kDigits.substr(0, 17)),
       "EVM settlement request does not bind its source transaction"},
      {"request id with 0x", pol_settlement, reply("request_id", "ethpol-" + kPayTx),
       "EVM settlement request does not bind its source transaction"},
      {"request id of the other rail", pol_settlement, reply("request_id", "poleth-" + kDigits),
       "EVM settlement request does not bind its source transaction"},
      {"route of the other rail", pol_settlement, reply("route_id", "polygon-pol-eth-opening"),
       "EVM settlement route does not match the authenticated rail"},
      {"binding route differs", pol_settlement, [](Settlement& s) { s.record.binding.route_id = "x"; },
       "EVM settlement route does not match the authenticated rail"},
      {"receipt target upper case", pol_settlement, receipt("target_asset", "POL"),
       "EVM settlement receipt target_asset mismatch"},
      {"receipt payer differs", pol_settlement,
       receipt("source_from_address", "0x00000000000000000000000000000000000000a2"),
       "EVM settlement receipt source_from_address mismatch"},
      {"receipt recipient a number", pol_settlement, receipt("stack_receiver_address", 7),
       "Bridge delivery receipt stack_receiver_address must be a string"},
      {"not sdk runtime", pol_settlement, receipt("sdk_runtime", "true"),
       "EVM settlement receipt is not SDK-runtime committed"},
      {"source amount not canonical", pol_settlement, receipt("source_amount_base_units", "01"),
       "Bridge delivery receipt source_amount_base_units is not canonical"},
      {"fee bps of the other row", pol_settlement, receipt("bridge_fee_source_bps", 10),
       "EVM settlement source/output arithmetic does not reconcile"},
      {"fee bps as a string", pol_settlement, receipt("bridge_fee_source_bps", "50"),
       "EVM settlement source/output arithmetic does not reconcile"},
      // A fraction cannot be committed, so the commitment refuses it before the arithmetic does.
      {"fee bps as 50.0", pol_settlement, receipt("bridge_fee_source_bps", 50.0),
       "Bridge committed proof is outside canonical JSON"},
      {"source differs from the authenticated amount", pol_settlement,
       [](Settlement& s) { s.record.binding.source_amount_base_units = "1000000000000000001"; },
       "EVM settlement source/output arithmetic does not reconcile"},
      {"eth row fee 2 net 1997", eth_settlement,
       [](Settlement& s) {
         // Fee 2 and net 1997 still add up to 1999, and reply and receipt agree. Only the rate is
         // broken, since floor(1999 * 10 / 10000) is 1, so a sum check alone would let this
         // through.
         s.receipt()["bridge_fee_source_base_units"] = "2";
         s.receipt()["net_source_base_units"] = "1997";
         s.reply["bridge_fee_source_wei"] = "2";
         s.reply["net_source_wei"] = "1997";
         s.commit();
       },
       "EVM settlement source/output arithmetic does not reconcile"},
      {"eth row valid", eth_settlement, [](Settlement&) {}, "ok"},
      {"fee rounds to zero", eth_settlement,
       [](Settlement& s) {
         // 999 * 10 / 10000 is 0.999 and rounds down to 0, so the net equals the whole source. A
         // zero fee is valid, whereas the next row shows that a zero net is not.
         s.record.binding.source_amount_base_units = "999";
         s.receipt()["source_amount_base_units"] = "999";
         s.receipt()["bridge_fee_source_base_units"] = "0";
         s.receipt()["net_source_base_units"] = "999";
         s.reply["bridge_fee_source_wei"] = "0";
         s.reply["net_source_wei"] = "999";
         s.commit();
       },
       "ok"},
      {"net_source_wei zero", eth_settlement, reply("net_source_wei", "0"),
       "Bridge delivery receipt net_source_wei is not canonical"},
      {"output fee on the gross", pol_settlement, receipt("net_output_base_units", "3999"),
       "EVM settlement source/output arithmetic does not reconcile"},
      {"net output differs from the reply", pol_settlement, reply("output_base", "3999"),
       "EVM settlement source/output arithmetic does not reconcile"},
      {"output fee charged absent", pol_settlement, drop_receipt("output_fee_charged"),
       "EVM settlement source/output arithmetic does not reconcile"},
      {"reply fee differs", pol_settlement, reply("bridge_fee_source_wei", "5000000000000001"),
       "EVM settlement source/output arithmetic does not reconcile"},
      {"reply net differs", pol_settlement, reply("net_source_wei", "995000000000000001"),
       "EVM settlement source/output arithmetic does not reconcile"},
      {"source receipt ref of the other row", pol_settlement,
       receipt("source_receipt_ref", "polygon-native-deposit/" + kPayTx),
       "EVM settlement receipt source_receipt_ref mismatch"},
      {"account state prefix alone", pol_settlement,
       receipt("account_state_record_id", "app/runtime/sdk_account_state/by_address_bytes/"), "ok"},
      {"account state prefix cut", pol_settlement,
       receipt("account_state_record_id", "app/runtime/sdk_account_state/by_address_bytes"),
       "EVM settlement account-state identity is not canonical"},
      {"block height missing", pol_settlement, drop_receipt("block_height"), "EVM settlement block height is missing"},
      {"block height zero", pol_settlement, receipt("block_height", 0),
       "Bridge delivery receipt block_height must be positive"},
      {"commit version missing", pol_settlement, drop_receipt("commit_version"),
       "EVM settlement commit version is missing"},
      {"block time missing", pol_settlement, drop_receipt("block_unix_time"), "EVM settlement block time is missing"},
      {"query height missing", pol_settlement, [](Settlement& s) { s.reply.erase("settlement_receipt_query_height"); },
       "EVM settlement query height is missing"},
      {"query height 99", pol_settlement, reply("settlement_receipt_query_height", 99),
       "EVM settlement receipt is not committed at the recorded query height"},
      {"query height 101 passes", pol_settlement, reply("settlement_receipt_query_height", 101), "ok"},
      {"commit version 101", pol_settlement, receipt("commit_version", 101),
       "EVM settlement receipt is not committed at the recorded query height"},
      {"query path of another request", pol_settlement,
       reply("settlement_receipt_query_path", "/bridge/public-intake/brel-settlement/ethpol-" + kDigits.substr(0, 16)),
       "EVM settlement receipt is not committed at the recorded query height"},
      {"true flag missing and a false flag true", pol_settlement,
       [](Settlement& s) {
         // Two flags are wrong at once. The expected text names source_receipt_matched, so that
         // flag is tested before wrapper_mint.
         s.receipt().erase("source_receipt_matched");
         s.receipt()["wrapper_mint"] = true;
         s.commit();
       },
       "EVM settlement runtime flag source_receipt_matched is not true"},
      {"false flag true", pol_settlement, receipt("wrapper_mint", true),
       "EVM settlement runtime flag wrapper_mint is not false"},
      {"false flag null", pol_settlement, receipt("source_pool_spend_authority", nullptr),
       "EVM settlement runtime flag source_pool_spend_authority is not false"},
  };
  for (const auto& c : cases) {
    // A new sample for each row keeps one row's change from leaking into the next.
    Settlement s = c.base();
    c.change(s);
    EXPECT_EQ(outcome(s), c.expected) << c.name;
  }
}

TEST(EvmSettlement, TargetRowsMatchExactly) {
  // The lookup ignores neither case nor blanks: "eth" and "ETH " are refused although "ETH" is a
  // row, and an empty word gets the same text.
  for (const char* word : {"eth", "ETH ", "pol", "BTC", ""}) {
    auto row = settlement_target_for(word);
    ASSERT_FALSE(row) << word;
    EXPECT_EQ(row.error(), "unsupported EVM settlement target");
  }
  // In basis points, the rates behind the samples: 10 turns 1999 into a fee of 1, and 50 turns
  // 10^18 into 5 * 10^15.
  EXPECT_EQ((*settlement_target_for("ETH"))->fee_bps, 10u);
  EXPECT_EQ((*settlement_target_for("POL"))->fee_bps, 50u);
}

}  // namespace
}  // namespace velk::bridge
