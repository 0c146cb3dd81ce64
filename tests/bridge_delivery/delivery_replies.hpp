/*
 * Builds JSON bridge replies from a swap record, so that the payment, binding and authorization
 * values in a reply agree with the record it is checked against. A shared base holds the envelope
 * and the source authorization; the EVM builder adds a settlement receipt and its hash, and the
 * Cosmos builder adds one receipt per leg, a delivery plan and totals. The hashes commit to the
 * receipts, so they are computed after the receipts are complete. A test that edits a Cosmos
 * receipt afterwards has to run the re-commit step, or the stale hash breaks along with the edited
 * rule.
 */
#pragma once
// Delivered replies a correct bridge sends for the sample records, built by hand, and the helpers
// that re-commit a changed reply so that only the rule under test breaks.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/hash/hash.hpp"
#include "base/json/json.hpp"
#include "tests/bridge_delivery/swap_samples.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::bridge_delivery::testing {

// 62 zeros and "ab" make 64 hex digits, a full 32-byte value after the "0x".
inline const std::string kAccountRef = "0x" + std::string(62, '0') + "ab";

// One Cosmos leg: its gross amount and denominations ("" for the swap's target denom).
struct SampleLeg {
  // Not explicit, so a bare number also works as a leg; everything but the gross amount falls back
  // to the swap's target denom without substitution.
  SampleLeg(std::uint64_t gross_amount, std::string requested = "", std::string delivered = "", bool swapped = false)
      : gross(gross_amount), requested_denom(std::move(requested)), denom(std::move(delivered)), substituted(swapped) {}
  std::uint64_t gross;
  std::string requested_denom;
  std::string denom;
  // Set by the caller and not derived from the two denominations, so a test can make the flag and
  // the denominations disagree.
  bool substituted;
};

// The record id of a Cosmos receipt: a fixed prefix and the first 16 hex digits of a SHA-256 over
// the joined fields. It is written out here apart from cosmos_delivery_record_id, so a sample
// reply does not lean on the code it tests.
inline std::string identity_of(const std::string& delivery_id, const std::string& request_id,
                               const std::string& recipient, std::uint64_t gross, const std::string& denom) {
  // Order and "|" separators are part of the hashed text; the gross amount goes in as plain
  // decimal digits, so 4004 becomes "4004".
  const std::string text = "bridge-user-swap-delivery|" + delivery_id + "|" + request_id + "|" + recipient + "|" +
                           std::to_string(gross) + "|" + denom;
  return "bridge-user-swap-delivery-" + crypto::sha256_hex(as_bytes(text)).substr(0, 16);
}

// The members every rail's reply carries.
inline Json common_reply(const swap_journal::EvmVaultSwapRecord& r, const char* source, std::string delivery_denom,
                         std::string output_base) {
  const auto& b = r.binding;
  // The evidence reference is copied from the record's authorization and not computed from the
  // binding, so a test that changes the binding must refresh the authorization itself. Any chain
  // id other than "1" gets the chain 137 intake address.
  return Json{
      {"status", "delivered"},
      {"receipt_schema", "wallet_swap_delivery.v1"},
      {"pay_tx", r.pay_tx},
      {"paid_wei", b.source_amount_base_units},
      {"eth_owner", b.owner},
      {"recipient", b.recipient},
      {"target_asset", b.target_asset},
      {"target_denom", b.target_denom},
      {"min_output_base", b.min_output_base},
      {"source", source},
      {"broadcast_requested", true},
      {"delivery_denom", std::move(delivery_denom)},
      {"output_base", std::move(output_base)},
      {"source_authorization",
       {{"schema", "wallet.evm_vault_swap.authorization.v1"},
        {"proof_kind", "eip1559_user_withdraw_evidence_v1"},
        {"pay_tx", r.pay_tx},
        {"evidence_ref", r.authorization.evidence_ref},
        {"route_id", b.route_id},
        {"authorization_verified", true},
        {"assigned_vault", b.tx_to},
        {"assigned_vault_account_ref", kAccountRef},
        {"assigned_vault_intake",
         b.chain_id == "1" ? swap_journal::swap::kChain1IntakeAddress : swap_journal::swap::kChain137IntakeAddress},
        {"assigned_vault_query_block", "0x12d687"}}},
  };
}

// The settlement reply of an EVM rail for the record's source amount: 50 bps from Ethereum, 10
// from Polygon; 4000 delivered.
inline Json evm_reply(const swap_journal::EvmVaultSwapRecord& r) {
  const auto& b = r.binding;
  // Every rail other than "eth-pol" is built as Polygon to Ethereum, so a Cosmos record must not
  // be passed in.
  const bool to_pol = b.rail == "eth-pol";
  // std::stoull throws on text that does not start with a number and on values beyond 64 bits, so
  // the record's source amount has to fit.
  const std::uint64_t source = std::stoull(b.source_amount_base_units);
  // Equals floor(source * bps / 10000), but splitting off the remainder keeps the product within
  // 64 bits; source * 50 would already overflow above about 3.7e17. For 1234567 at 50 bps: 123 *
  // 50 = 6150, plus 4567 * 50 / 10000 = 22, gives 6172.
  const std::uint64_t fee = source / 10000 * (to_pol ? 50 : 10) + source % 10000 * (to_pol ? 50 : 10) / 10000;
  // The request id carries the payment hash without its "0x", while the record paths below keep
  // the whole pay_tx.
  const std::string digits = r.pay_tx.substr(2);
  const std::string request_id = (to_pol ? "ethpol-" : "poleth-") + digits;
  const std::string by_tx = std::string("app/runtime/public_intake/brel_settlement/") +
                            (to_pol ? "by_ethereum_native_tx/" : "by_polygon_native_tx/") + r.pay_tx;
  // The request id appears as quote_id and at the end of record_id, and by_tx serves as both the
  // log and the source receipt id; a test that changes one of a pair breaks their agreement.
  Json receipt = {
      {"surface_id", "bridge/public-intake-brel-settlement/v1"},
      {"record_id", "app/runtime/public_intake/brel_settlement/by_quote/" + request_id},
      {"status", "committed"},
      {"quote_id", request_id},
      {"route_id", b.route_id},
      {"stack_receiver_address", b.recipient},
      {"source_proof_kind", to_pol ? "ethereum_native_deposit" : "polygon_native_deposit"},
      {"source_tx_hash", r.pay_tx},
      {"source_from_address", b.owner},
      {"source_denom", to_pol ? "ueth" : "upol"},
      {"source_asset", to_pol ? "native:ethereum-mainnet/eth" : "native:polygon-pos-mainnet/pol"},
      {"target_asset", to_pol ? "pol" : "eth"},
      {"output_denom", b.target_denom},
      {"sdk_runtime", true},
      {"source_amount_base_units", b.source_amount_base_units},
      {"bridge_fee_source_base_units", std::to_string(fee)},
      {"net_source_base_units", std::to_string(source - fee)},
      {"gross_output_base_units", "4000"},
      {"net_output_base_units", "4000"},
      {"bridge_fee_source_bps", to_pol ? 50 : 10},
      {"output_fee_charged", false},
      {"tx_log_record_id", by_tx},
      {"source_receipt_ref", std::string(to_pol ? "ethereum-native-deposit/" : "polygon-native-deposit/") + r.pay_tx},
      {"source_receipt_record_id", by_tx},
      {"account_state_record_id", "app/runtime/sdk_account_state/by_address_bytes/00a1"},
      {"block_height", 100},
      {"commit_version", 100},
      {"block_unix_time", 1765000000},
  };
  for (const char* flag : {"source_receipt_matched", "source_finality_satisfied", "source_inventory_credit_seen",
                           "expected_sender_matched", "expected_pool_matched", "expected_amount_matched",
                           "incoming_fee_charged_source_side", "brel_ledger_credit_executed", "account_state_updated"}) {
    receipt[flag] = true;
  }
  for (const char* flag : {"bank_module_movement_executed", "host_movement_executed", "wrapper_mint",
                           "destination_admission", "source_pool_spend_authority"}) {
    receipt[flag] = false;
  }
  Json reply = common_reply(r, to_pol ? "deliver_eth_to_pol" : "deliver_pol_to_eth", b.target_denom, "4000");
  // Taken after both flag loops, since each flag is part of the hashed receipt. The same hash
  // becomes settlement_receipt_sha256 and delivery_ref, so a test that edits the receipt later
  // must renew both.
  const std::string hash = canonical_json_sha256_hex(receipt);
  reply.update(Json{
      {"settlement_verified", true},
      {"delivery_proof_kind", "bridge_public_intake_brel_settlement"},
      {"settlement_receipt", receipt},
      {"settlement_receipt_sha256", hash},
      {"delivery_ref", hash},
      {"request_id", request_id},
      {"route_id", b.route_id},
      {"bridge_fee_source_wei", std::to_string(fee)},
      {"net_source_wei", std::to_string(source - fee)},
      {"settlement_receipt_query_height", 100},
      {"settlement_receipt_query_path", "/bridge/public-intake/brel-settlement/" + request_id},
  });
  return reply;
}

// The Cosmos rails' request id: the full one, or with `legacy` the first 16 digits.
inline std::string cosmos_request_id(const swap_journal::EvmVaultSwapRecord& r, bool legacy) {
  const std::string prefix = r.binding.rail == "eth-cosmos" ? "ethcosmosswap-" : "polcosmosswap-";
  // Skips the "0x" and takes 16 or all 64 hex digits of the payment hash.
  return prefix + r.pay_tx.substr(2, legacy ? 16 : 64);
}

// Puts the receipts' copies into the plan and the legs and commits the list again.
inline void recommit_cosmos(Json& reply) {
  // The top-level list is the source: edits belong there, because edits to the copies in the plan
  // are overwritten below. Record ids, amounts and totals are not recomputed, so a changed gross
  // amount needs those adjusted by the caller.
  const Json& receipts = reply["delivery_receipts"];
  const std::string hash = canonical_json_sha256_hex(receipts);
  reply["delivery_receipt_sha256"] = hash;
  reply["delivery_ref"] = hash;
  Json& plan = reply["delivery"];
  plan["delivery_receipts"] = receipts;
  plan["delivery_receipt_sha256"] = hash;
  // Bounded by both lengths, so a test may add or drop a receipt without the loop running past
  // either list.
  for (std::size_t i = 0; i < receipts.size() && i < plan["legs"].size(); ++i) {
    // Legs built without a receipt, as in legacy replies, stay without one.
    if (plan["legs"][i].contains("receipt")) plan["legs"][i]["receipt"] = receipts[i];
  }
}

// The delivery reply of a Cosmos rail: one receipt per leg, fee floor(gross * 10 / 10000), reserve
// half the fee.
inline Json cosmos_reply(const swap_journal::EvmVaultSwapRecord& r, std::vector<SampleLeg> legs, bool legacy = false) {
  const auto& b = r.binding;
  const std::string request_id = cosmos_request_id(r, legacy);
  Json receipts = Json::array();
  Json plan_legs = Json::array();
  std::uint64_t gross_total = 0, net_total = 0, fee_total = 0;
  Json denoms = Json::array();
  for (std::size_t i = 0; i < legs.size(); ++i) {
    const SampleLeg& leg = legs[i];
    // An empty requested denom means the target denom, and an empty delivered denom means the
    // requested one.
    const std::string requested = leg.requested_denom.empty() ? b.target_denom : leg.requested_denom;
    const std::string denom = leg.denom.empty() ? requested : leg.denom;
    const std::string id = "d" + std::to_string(i + 1);
    // Dividing by 1000 is the 10 bps fee rounded down: 4004 gives 4, and a gross below 1000 gives
    // 0. Rounding is per leg, so two legs of 1999 pay 1 + 1 = 2, where their sum of 3998 would pay
    // 3.
    const std::uint64_t fee = leg.gross / 1000;
    Json receipt = {
        {"delivery_id", id},
        {"requested_denom", requested},
        {"denom", denom},
        {"request_id", request_id},
        {"recipient", b.recipient},
        {"source_amount_uvelk", b.source_amount_base_units},
        {"reason", "user_swap_target_real_bank_delivery"},
        {"status", "delivered"},
        {"sdk_runtime", true},
        {"height", 8120000 + i},
        {"block_unix_time", 1765000100 + i},
        {"gross_amount", std::to_string(leg.gross)},
        {"amount", std::to_string(leg.gross - fee)},
        {"route_fee_amount", std::to_string(fee)},
        {"reserve_share_amount", std::to_string(fee / 2)},
        {"route_fee_denom", denom},
        {"record_id", identity_of(id, request_id, b.recipient, leg.gross, denom)},
        {"tx_hash", "AB" + std::to_string(i)},
    };
    // The member is left out entirely when nothing was substituted, and it is set before the
    // receipt is copied into the plan leg so that both copies match.
    if (leg.substituted) receipt["denom_substituted"] = true;
    // The plan leg names the requested denom and the gross amount as a number; the receipt has the
    // delivered denom and its amounts as text, with "amount" being net.
    Json plan_leg = {{"delivery_id", id}, {"denom", requested}, {"amount", leg.gross}};
    if (!legacy) {
      plan_leg["receipt_status"] = "delivered";
      plan_leg["receipt"] = receipt;
    }
    receipts.push_back(receipt);
    plan_legs.push_back(plan_leg);
    denoms.push_back(denom);
    gross_total += leg.gross;
    net_total += leg.gross - fee;
    fee_total += fee;
  }
  // The first leg's delivered denom stands for the whole reply, so legs must not be empty. The
  // output is the net sum over all legs, even when their denoms differ.
  Json reply = common_reply(r, b.rail == "eth-cosmos" ? "deliver_eth_to_cosmos" : "deliver_pol_to_cosmos",
                            denoms[0].get<std::string>(), std::to_string(net_total));
  reply.update(Json{
      {"delivery_verified", true},
      {"settlement_verified", false},
      {"delivery_proof_kind", "bridge_user_swap_delivery"},
      {"delivery_receipts", receipts},
      {"source_chain", b.rail == "eth-cosmos" ? "ethereum-1" : "polygon-137"},
      {"source_asset", b.rail == "eth-cosmos" ? "ETH" : "POL"},
      {"request_id", request_id},
      {"delivery",
       {{"status", "delivered"},
        {"delivery_verified", true},
        {"legs", plan_legs},
        {"leg_count", legs.size()},
        {"planned_gross_base", gross_total},
        {"delivered_gross_base", gross_total},
        {"delivered_base", net_total},
        {"route_fee_atomic", fee_total}}},
      {"output_gross_base", std::to_string(gross_total)},
      {"route_fee_atomic", std::to_string(fee_total)},
      {"route_fee_bps", 10},
      {"delivery_denoms", denoms},
  });
  // A legacy reply keeps the short id in request_id and its receipts, and gives the full 64-digit
  // one separately.
  if (legacy) {
    reply["legacy_receipt_recovered"] = true;
    reply["full_request_id"] = cosmos_request_id(r, false);
  }
  // Adds the receipt hash and delivery_ref, which are not set above, so it has to come after the
  // receipts and the plan are in the reply.
  recommit_cosmos(reply);
  return reply;
}

// A delivered reply for any of the four sample records (one Cosmos leg of 4004: fee 4, net 4000).
inline Json delivered_reply(const swap_journal::EvmVaultSwapRecord& r) {
  // Any rail other than these two is treated as a Cosmos rail.
  if (r.binding.rail == "eth-pol" || r.binding.rail == "pol-eth") return evm_reply(r);
  return cosmos_reply(r, {SampleLeg{4004}});
}

}  // namespace velk::bridge_delivery::testing
