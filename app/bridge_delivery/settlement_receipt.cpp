/*
 * Decides whether a delivery reply proves the settlement of one journaled swap.
 * verify_evm_settlement works from the outside in: it checks the reply's proof kind and hash,
 * recomputes the hash from the embedded receipt, then picks the table row for the journal's target
 * asset and binds request and route to it. Only then does check_receipt compare the receipt's
 * fields with the reply, the row and the record. The first step that fails supplies the returned
 * text, so reordering steps changes which refusal a caller sees.
 */
#include "app/bridge_delivery/settlement_receipt.hpp"

#include <optional>
#include <utility>

#include "app/bridge_delivery/receipt_readers.hpp"
#include "app/bridge_delivery/receipt_texts.hpp"

namespace velk::bridge_delivery {
namespace {

// Each of these must be present in the receipt as the JSON value true; an absent flag is refused
// like a false one. The array length is part of the type, so adding a name means raising the
// count.
constexpr std::array<std::string_view, 9> kTrueFlags{
    "source_receipt_matched",       "source_finality_satisfied",        "source_inventory_credit_seen",
    "expected_sender_matched",      "expected_pool_matched",            "expected_amount_matched",
    "incoming_fee_charged_source_side", "brel_ledger_credit_executed", "account_state_updated"};
constexpr std::array<std::string_view, 6> kFalseFlags{
    "output_fee_charged",     "bank_module_movement_executed", "host_movement_executed",
    "wrapper_mint",           "destination_admission",         "source_pool_spend_authority"};

// Changes only the bytes A to Z, whatever the locale, so non-ASCII bytes stay as they are and
// still have to match exactly.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Not the negation of is_json_true: an absent member or one of another type is neither true nor
// false, and both checks refuse it.
bool is_json_false(const Json* value) { return value != nullptr && value->is_boolean() && !value->get<bool>(); }

// Takes a separate text for an absent member, because require_positive_integer needs a value to
// look at and words only a wrong type or a zero.
Result<std::uint64_t> read_count(const Json& object, std::string_view key, std::string_view missing) {
  const Json* value = json_member(object, key);
  if (value == nullptr) return err(std::string(missing));
  return require_positive_integer(*value, key);
}

// Steps after the row is known: the receipt's identity, amounts, heights and flags.
Status<> check_receipt(const Json& reply, const Json& receipt, const EvmSettlementTarget& row,
                       const swap_journal::EvmVaultSwapRecord& record, const std::string& request_id) {
  const auto& binding = record.binding;
  auto delivery_denom = require_reply_string(reply, "delivery_denom");
  if (!delivery_denom) return Err{std::move(delivery_denom).error()};
  // What was delivered must be what the swap bought; the receipt's output_denom repeats it below.
  if (ascii_lower(*delivery_denom) != binding.target_denom) return refuse(kSettlementDenomNotTarget);
  // Expected values come from the constants, the row, the journal record and the already bound
  // request id, apart from output_denom, which repeats the reply's denom just matched to the
  // target. The journal's target asset is lowered first, so "POL" expects "pol" in the receipt.
  const std::pair<std::string_view, std::string> identity[] = {
      {"surface_id", std::string(kSettlementSurfaceId)},
      {"record_id", std::string(kSettlementRecordIdPrefix) + request_id},
      {"status", "committed"},
      {"quote_id", request_id},
      {"route_id", std::string(row.route_id)},
      {"stack_receiver_address", binding.recipient},
      {"source_proof_kind", std::string(row.deposit_kind)},
      {"source_tx_hash", record.pay_tx},
      {"source_from_address", binding.owner},
      {"source_denom", std::string(row.source_denom)},
      {"source_asset", std::string(row.source_asset)},
      {"target_asset", ascii_lower(binding.target_asset)},
      {"output_denom", ascii_lower(*delivery_denom)},
  };
  for (const auto& [key, expected] : identity) {
    if (auto s = require_settlement_string_equal(receipt, key, expected); !s) return s;
  }
  if (!is_json_true(json_member(receipt, "sdk_runtime"))) return refuse(kSettlementNotSdkRuntime);

  auto source = require_reply_decimal(receipt, "source_amount_base_units", true);
  if (!source) return Err{std::move(source).error()};
  // Zero is allowed for the fee alone, since rounding down can produce it: 199 units at 50 basis
  // points give 9950 / 10000 = 0.
  auto fee = require_reply_decimal(receipt, "bridge_fee_source_base_units", false);
  if (!fee) return Err{std::move(fee).error()};
  auto net = require_reply_decimal(receipt, "net_source_base_units", true);
  if (!net) return Err{std::move(net).error()};
  auto gross_output = require_reply_decimal(receipt, "gross_output_base_units", true);
  if (!gross_output) return Err{std::move(gross_output).error()};
  auto net_output = require_reply_decimal(receipt, "net_output_base_units", true);
  if (!net_output) return Err{std::move(net_output).error()};
  // The amount the journal holds is parsed by the same decimal rules, so the comparison below is
  // between numbers and not texts.
  auto authenticated =
      receipt_decimal_text(parse_canonical_u128(binding.source_amount_base_units, "authenticated source amount", true));
  if (!authenticated) return Err{std::move(authenticated).error()};
  auto output = require_reply_decimal(reply, "output_base", true);
  if (!output) return Err{std::move(output).error()};

  const Json* fee_bps = json_member(receipt, "bridge_fee_source_bps");
  // An absent or non-integer rate becomes an empty optional and is refused as not reconciled,
  // without a field text of its own.
  const auto fee_bps_value = fee_bps == nullptr ? std::nullopt : json_u64(*fee_bps);
  if (!fee_bps_value) return refuse(kSettlementNotReconciled);
  if (*source != *authenticated || *fee_bps_value != row.fee_bps) return refuse(kSettlementNotReconciled);
  // The fee is recomputed from the row's rate instead of being taken from the receipt. For a "POL"
  // target, 1000000 units at 50 basis points must show a fee of 5000 and a net of 995000.
  auto share = bps_share(*source, row.fee_bps, "source fee");
  if (!share) return Err{std::move(share).error()};
  if (*share != *fee) return refuse(kSettlementNotReconciled);
  auto sum = add_u128(*net, *fee, "source fee/net");
  if (!sum) return Err{std::move(sum).error()};
  // Fee and net must add up to the source exactly. Gross output, net output and the reply's
  // output_base must all be equal, which fits the demand below that no output fee was charged.
  if (*sum != *source || *net_output != *gross_output || *net_output != *output) return refuse(kSettlementNotReconciled);
  if (!is_json_false(json_member(receipt, "output_fee_charged"))) return refuse(kSettlementNotReconciled);
  // The reply states fee and net a second time under its own keys; both must agree with the
  // receipt, so the two accounts cannot differ.
  auto reply_fee = require_reply_decimal(reply, "bridge_fee_source_wei", false);
  if (!reply_fee) return Err{std::move(reply_fee).error()};
  if (*reply_fee != *fee) return refuse(kSettlementNotReconciled);
  auto reply_net = require_reply_decimal(reply, "net_source_wei", true);
  if (!reply_net) return Err{std::move(reply_net).error()};
  if (*reply_net != *net) return refuse(kSettlementNotReconciled);

  // One path serves two keys: the log record and the source receipt record are both looked up by
  // the payment's transaction.
  const std::string by_tx = std::string(row.settlement_query_path) + record.pay_tx;
  const std::pair<std::string_view, std::string> paths[] = {
      {"tx_log_record_id", by_tx},
      {"source_receipt_ref", std::string(row.receipt_path_piece) + record.pay_tx},
      {"source_receipt_record_id", by_tx},
  };
  for (const auto& [key, expected] : paths) {
    if (auto s = require_settlement_string_equal(receipt, key, expected); !s) return s;
  }
  auto account_state = require_reply_string(receipt, "account_state_record_id");
  if (!account_state) return Err{std::move(account_state).error()};
  if (!account_state->starts_with(kAccountStateRecordPrefix)) return refuse(kSettlementAccountStateNotCanonical);

  auto height = read_count(receipt, "block_height", kSettlementBlockHeightMissing);
  if (!height) return Err{std::move(height).error()};
  auto version = read_count(receipt, "commit_version", kSettlementCommitVersionMissing);
  if (!version) return Err{std::move(version).error()};
  auto time = read_count(receipt, "block_unix_time", kSettlementBlockTimeMissing);
  if (!time) return Err{std::move(time).error()};
  auto query_height = read_count(reply, "settlement_receipt_query_height", kSettlementQueryHeightMissing);
  if (!query_height) return Err{std::move(query_height).error()};
  // The query may be later than the commit but not earlier: with height and version both 120, a
  // query height of 125 passes and 119 is refused.
  if (*height != *version || *query_height < *height) return refuse(kSettlementNotAtQueryHeight);
  auto query_path = require_reply_string(reply, "settlement_receipt_query_path");
  if (!query_path) return Err{std::move(query_path).error()};
  if (*query_path != std::string(kSettlementQueryPathPrefix) + request_id) return refuse(kSettlementNotAtQueryHeight);

  for (const auto key : kTrueFlags) {
    if (!is_json_true(json_member(receipt, key))) {
      return err("EVM settlement runtime flag " + std::string(key) + " is not true");
    }
  }
  for (const auto key : kFalseFlags) {
    if (!is_json_false(json_member(receipt, key))) {
      return err("EVM settlement runtime flag " + std::string(key) + " is not false");
    }
  }
  return ok_status;
}

}  // namespace

// The pointer refers to an element of the constant table, so it stays valid for the whole program
// and the caller does not own it.
Result<const EvmSettlementTarget*> settlement_target_for(std::string_view target_asset) {
  for (const auto& row : kEvmSettlementTargets) {
    if (row.target_asset == target_asset) return &row;
  }
  return err(std::string(kUnsupportedSettlementTarget));
}

// Only a mismatch gets the settlement wording; an absent or non-string member keeps the text of
// require_reply_string.
Status<> require_settlement_string_equal(const Json& receipt, std::string_view key, std::string_view expected) {
  auto text = require_reply_string(receipt, key);
  if (!text) return Err{std::move(text).error()};
  if (*text != expected) return err("EVM settlement receipt " + std::string(key) + " mismatch");
  return ok_status;
}

Result<std::string> verify_evm_settlement(const Json& reply, const swap_journal::EvmVaultSwapRecord& record) {
  // The two flags are tested differently: settlement_verified must be true, whereas
  // delivery_verified only must not be true, so it may be absent or false.
  if (!is_json_true(json_member(reply, "settlement_verified")) || is_json_true(json_member(reply, "delivery_verified"))) {
    return err(std::string(kSettlementProofKindNotExact));
  }
  auto proof_kind = require_reply_string(reply, "delivery_proof_kind");
  if (!proof_kind) return Err{std::move(proof_kind).error()};
  if (*proof_kind != kSettlementProofKind) return err(std::string(kSettlementProofKindMismatch));
  auto hash = require_reply_string(reply, "settlement_receipt_sha256");
  if (!hash) return Err{std::move(hash).error()};
  // The shape is checked before any comparison: 64 lower-case hex digits without "0x". The
  // delivery reference must then be the same text, and a difference is reported with the same
  // refusal.
  if (!is_lower_hex_id(*hash, 32, false)) return err(std::string(kSettlementHashNotCanonical));
  auto delivery_ref = require_reply_string(reply, "delivery_ref");
  if (!delivery_ref) return Err{std::move(delivery_ref).error()};
  if (*delivery_ref != *hash) return err(std::string(kSettlementHashNotCanonical));

  const Json* receipt = json_member(reply, "settlement_receipt");
  if (receipt == nullptr) return err(std::string(kSettlementReceiptMissing));
  if (!receipt->is_object() || receipt->empty()) return err(std::string(kSettlementReceiptNotObject));
  // Hashing the embedded receipt ties its content to the announced hash before any of its fields
  // is read.
  auto committed = committed_proof_sha256(*receipt);
  if (!committed) return committed;
  if (*committed != *hash) return err(std::string(kSettlementHashMismatch));

  auto row = settlement_target_for(record.binding.target_asset);
  if (!row) return Err{std::move(row).error()};
  auto request_id = require_reply_string(reply, "request_id");
  if (!request_id) return request_id;
  // Drops the two leading characters, the "0x" of a transaction hash. The size test matters
  // because substr throws when the start lies past the end; a shorter text is kept whole.
  const std::string_view pay_digits = std::string_view(record.pay_tx).substr(record.pay_tx.size() < 2 ? 0 : 2);
  const std::string prefix((*row)->request_prefix);
  // Two forms of id are accepted: the row's prefix with all the digits, or with the first 16. For
  // a "POL" target and a payment "0xab12...", both begin "ethpol-ab12".
  if (*request_id != prefix + std::string(pay_digits) && *request_id != prefix + std::string(pay_digits.substr(0, 16))) {
    return err(std::string(kSettlementRequestUnbound));
  }
  auto route_id = require_reply_string(reply, "route_id");
  if (!route_id) return route_id;
  // The route must agree with the table row and with the journal's binding, so a record whose own
  // route differs from its target's row is refused too.
  if (*route_id != (*row)->route_id || *route_id != record.binding.route_id) {
    return err(std::string(kSettlementRouteMismatch));
  }
  if (auto checked = check_receipt(reply, *receipt, **row, record, *request_id); !checked) {
    return Err{std::move(checked).error()};
  }
  // By now this text equals both the reply's delivery reference and the hash computed from the
  // receipt.
  return *hash;
}

}  // namespace velk::bridge_delivery
