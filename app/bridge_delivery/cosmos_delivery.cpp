/*
 * Checks the bridge's reply for a swap delivered on the Cosmos side and yields the committed
 * receipt hash, or the text of the first rule that fails. Control runs from the outside in: the
 * rail and proof kind, the hash recomputed over the receipts, the request id, the nested plan,
 * then each receipt paired by index with its leg. The leg checks add their amounts and
 * denominations to one shared accumulator, and the totals check compares that with the reply and
 * the plan. That last step therefore needs every leg to have passed first.
 */
#include "app/bridge_delivery/cosmos_delivery.hpp"

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "app/bridge_delivery/delivery_request.hpp"
#include "app/bridge_delivery/receipt_readers.hpp"
#include "app/bridge_delivery/receipt_texts.hpp"
#include "base/common/bytes.hpp"
#include "base/common/text.hpp"
#include "base/hash/hash.hpp"
#include "base/values/json_values.hpp"

namespace velk::bridge_delivery {
namespace {

constexpr std::string_view kDelivered = "delivered";
constexpr std::string_view kIbcDenomPrefix = "ibc/";
// With the "0x" removed, 16 digits stand for the first 8 bytes of the payment hash. Only the
// legacy form of the request id is cut to this length.
constexpr std::size_t kShortRequestDigits = 16;

// A null pointer means the member is absent and counts as unequal. The type test has to come
// before get_ref, which must not be asked for a string on another JSON type.
bool is_json_string(const Json* value, std::string_view expected) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == expected;
}

// An absent member is unequal to everything. The comparison is by structure, not by serialized
// text.
bool json_equal(const Json* a, const Json& b) { return a != nullptr && json_structurally_equal(*a, b); }

// Works on a copy, so the denomination as received stays intact for the record id and the totals.
std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// A member that must be present, read as a JSON integer by json_canonical_u128 under `label`.
Result<U128> plan_integer(const Json& object, std::string_view key, std::string_view label, std::string_view missing) {
  // Absence gives the caller's own text, while a present but malformed value gives the number
  // reader's error, which names the field by `label`.
  const Json* value = json_member(object, key);
  if (value == nullptr) return err(std::string(missing));
  return receipt_decimal_text(json_canonical_u128(*value, label));
}

// A string member read, then compared; a different text gives `mismatch`.
Status<> require_string_is(const Json& object, std::string_view key, std::string_view expected,
                           std::string_view mismatch) {
  // A member that cannot be read as a string returns the reader's error; `mismatch` is kept for a
  // readable text that differs.
  auto text = require_reply_string(object, key);
  if (!text) return Err{std::move(text).error()};
  if (*text != expected) return refuse(mismatch);
  return ok_status;
}

// Running sums over the legs accepted so far, filled by check_leg and read by check_totals.
// `denoms` has one entry per receipt, in receipt order and with repeats kept, because the reply's
// own list is compared by position.
struct Totals {
  U128 gross = 0;
  U128 net = 0;
  U128 fee = 0;
  std::vector<std::string> denoms;
};

// One receipt and its leg: bound to this swap, the fee law, the identity, the leg's copy.
Status<> check_leg(const Json& receipt, const Json& leg, const swap_journal::EvmVaultSwapRecord& record,
                   const std::string& request_id, bool legacy, Totals& totals) {
  // `totals` is touched only after all comparisons for this leg have passed. A failing addition
  // can still leave it partly updated, so the caller must drop it on any error, as
  // verify_cosmos_delivery does.
  const auto& b = record.binding;
  if (!receipt.is_object()) return refuse(kCosmosReceiptNotObject);
  if (!leg.is_object()) return refuse(kCosmosLegNotObject);

  auto delivery_id = require_reply_string(receipt, "delivery_id");
  if (!delivery_id) return Err{std::move(delivery_id).error()};
  auto requested_denom = require_reply_string(receipt, "requested_denom");
  if (!requested_denom) return Err{std::move(requested_denom).error()};
  auto denom = require_reply_string(receipt, "denom");
  if (!denom) return Err{std::move(denom).error()};
  if (!is_safe_record_text(*delivery_id) || !is_safe_record_text(*requested_denom) || !is_safe_record_text(*denom)) {
    return refuse(kCosmosReceiptUnbound);
  }
  // Each receipt names the whole source amount of the swap, even when the output is split over
  // several legs. The values are compared as text, so "1000" and "01000" differ. `request_id` is
  // the reply's own id, which the caller has already tied to the payment.
  const std::pair<std::string_view, std::string_view> bound[] = {
      {"request_id", request_id},
      {"recipient", b.recipient},
      {"source_amount_uvelk", b.source_amount_base_units},
      {"reason", kCosmosDeliveryReason},
      {"status", kDelivered},
  };
  for (const auto& [key, expected] : bound) {
    if (auto s = require_string_is(receipt, key, expected, kCosmosReceiptUnbound); !s) return s;
  }
  if (!is_json_true(json_member(receipt, "sdk_runtime"))) return refuse(kCosmosReceiptUnbound);
  for (const auto& [key, missing] : {std::pair<std::string_view, std::string_view>{"height", kCosmosHeightMissing},
                                     {"block_unix_time", kCosmosBlockTimeMissing}}) {
    // Absence has its own text per field; a value that is present must still be a positive
    // integer.
    const Json* value = json_member(receipt, key);
    if (value == nullptr) return refuse(missing);
    if (auto n = require_positive_integer(*value, key); !n) return Err{std::move(n).error()};
  }
  // The leg states what was asked for, so its "denom" is compared with the receipt's requested
  // denomination and not with the one delivered.
  if (auto s = require_string_is(leg, "delivery_id", *delivery_id, kCosmosReceiptUnbound); !s) return s;
  if (auto s = require_string_is(leg, "denom", *requested_denom, kCosmosReceiptUnbound); !s) return s;

  // Delivering another denomination than the requested one needs an explicit true in
  // "denom_substituted". The flag lifts only this comparison; the target check below still
  // applies.
  if (!is_json_true(json_member(receipt, "denom_substituted")) && *denom != *requested_denom) {
    return refuse(kCosmosDenomChanged);
  }
  // An "ibc/" denomination is a hash of a transfer path and does not spell the asset's name, so it
  // cannot be compared with the target here. For other denominations only the delivered side is
  // lowered, so "UATOM" matches a target of "uatom", but a target holding capitals would match
  // nothing.
  if (!denom->starts_with(kIbcDenomPrefix) && ascii_lowered(*denom) != b.target_denom) {
    return refuse(kCosmosDenomNotTarget);
  }

  // Under the fee law a gross below 1000 units has a fee and a reserve of 0, so zero is a
  // legitimate value for those two.
  auto gross = require_reply_decimal(receipt, "gross_amount", true);
  if (!gross) return Err{std::move(gross).error()};
  auto net = require_reply_decimal(receipt, "amount", true);
  if (!net) return Err{std::move(net).error()};
  auto fee = require_reply_decimal(receipt, "route_fee_amount", false);
  if (!fee) return Err{std::move(fee).error()};
  auto reserve = require_reply_decimal(receipt, "reserve_share_amount", false);
  if (!reserve) return Err{std::move(reserve).error()};
  // The leg's amount goes through the JSON integer reader, unlike the receipt's amounts, and must
  // equal the receipt's gross, before the fee is taken.
  const Json* leg_amount_value = json_member(leg, "amount");
  if (leg_amount_value == nullptr) return refuse(kCosmosLegAmountMissing);
  auto leg_amount = receipt_decimal_text(json_canonical_u128(*leg_amount_value, "leg amount"));
  if (!leg_amount) return Err{std::move(leg_amount).error()};

  // The fee law: fee = floor(gross * 10 / 10000), reserve = floor(fee / 2), net + fee = gross.
  if (*leg_amount != *gross) return refuse(kCosmosFeeLaw);
  // For a gross of 12345 the fee is floor(123450 / 10000) = 12, the reserve is 6 and the net must
  // be 12333. The reserve is a part of the fee, so it is not added again in the sum.
  auto share = bps_share(*gross, kCosmosRouteFeeBps, "route fee");
  if (!share) return Err{std::move(share).error()};
  if (*share != *fee) return refuse(kCosmosFeeLaw);
  // The addition returns a Result, so a failure ends the check before any sum is compared.
  auto sum = add_u128(*net, *fee, "gross/net/fee");
  if (!sum) return Err{std::move(sum).error()};
  if (*reserve != *fee / 2 || *sum != *gross) return refuse(kCosmosFeeLaw);
  // The fee is charged in the denomination actually delivered, which after a substitution is not
  // the requested one.
  if (auto s = require_string_is(receipt, "route_fee_denom", *denom, kCosmosFeeLaw); !s) return s;

  auto record_id = require_reply_string(receipt, "record_id");
  if (!record_id) return Err{std::move(record_id).error()};
  // The id is recomputed from this receipt's own values and the bound request and recipient, so
  // changing any one of them without the id is refused.
  if (*record_id != cosmos_delivery_record_id(*delivery_id, request_id, b.recipient, *gross, *denom)) {
    return refuse(kCosmosIdentityNotCanonical);
  }
  // Outside the legacy case the leg must also embed a full copy of its receipt. A legacy leg is
  // still tied to it by delivery id, requested denomination and gross amount.
  if (!legacy && (!is_json_string(json_member(leg, "receipt_status"), kDelivered) ||
                  !json_equal(json_member(leg, "receipt"), receipt))) {
    return refuse(kCosmosLegReceiptMismatch);
  }

  // This is the last use of `denom`, which is moved away here; the fee and identity checks above
  // still need it.
  totals.denoms.push_back(std::move(*denom));
  // The tuples carry pointers into `totals`, so the loop updates the sums in place, and the label
  // tells which addition failed.
  for (auto [total, amount, label] : {std::tuple<U128*, U128, std::string_view>{&totals.gross, *gross, "gross total"},
                                      {&totals.net, *net, "net total"},
                                      {&totals.fee, *fee, "fee total"}}) {
    auto grown = add_u128(*total, amount, label);
    if (!grown) return Err{std::move(grown).error()};
    *total = *grown;
  }
  return ok_status;
}

// The reply's totals and the plan's, against the receipts' sums.
Status<> check_totals(const Json& reply, const Json& plan, const Totals& totals, std::string_view delivery_denom) {
  // The reply's top-level figures are read first and must equal the sums over the receipts
  // exactly; there is no rounding tolerance.
  auto gross = require_reply_decimal(reply, "output_gross_base", true);
  if (!gross) return Err{std::move(gross).error()};
  auto net = require_reply_decimal(reply, "output_base", true);
  if (!net) return Err{std::move(net).error()};
  auto fee = require_reply_decimal(reply, "route_fee_atomic", false);
  if (!fee) return Err{std::move(fee).error()};
  const Json* bps = json_member(reply, "route_fee_bps");
  // A missing rate becomes nullopt, which compares unequal to 10, so it is refused together with a
  // wrong rate.
  const auto bps_value = bps == nullptr ? std::nullopt : json_u64(*bps);
  if (bps_value != kCosmosRouteFeeBps || *gross != totals.gross || *net != totals.net || *fee != totals.fee) {
    return refuse(kCosmosTotalsMismatch);
  }
  // Planned and delivered gross are both held against the same sum, so a plan that was only partly
  // delivered fails.
  const std::tuple<std::string_view, std::string_view, std::string_view, U128> plan_totals[] = {
      {"planned_gross_base", "planned_gross_base", kCosmosPlannedGrossMissing, totals.gross},
      {"delivered_gross_base", "delivered_gross_base", kCosmosDeliveredGrossMissing, totals.gross},
      {"delivered_base", "delivered_base", kCosmosDeliveredNetMissing, totals.net},
      {"route_fee_atomic", "nested route_fee_atomic", kCosmosNestedFeeMissing, totals.fee},
  };
  for (const auto& [key, label, missing, expected] : plan_totals) {
    auto value = plan_integer(plan, key, label, missing);
    if (!value) return Err{std::move(value).error()};
    if (*value != expected) return refuse(kCosmosTotalsMismatch);
  }
  // front() needs at least one entry, which holds because verify_cosmos_delivery refuses an empty
  // receipt list before it gets here. The reply's single denomination is that of the first
  // receipt.
  if (totals.denoms.front() != delivery_denom) return refuse(kCosmosTotalsMismatch);

  const Json* denoms = json_member(reply, "delivery_denoms");
  if (denoms == nullptr || !denoms->is_array()) return refuse(kCosmosDenomsMissing);
  // The sizes must agree before the loop indexes the reply's array. Repeats count: three legs in
  // "uatom" need three entries.
  if (denoms->size() != totals.denoms.size()) return refuse(kCosmosDenomsMismatch);
  for (std::size_t i = 0; i < totals.denoms.size(); ++i) {
    if (!is_json_string(&(*denoms)[i], totals.denoms[i])) return refuse(kCosmosDenomsMismatch);
  }
  return ok_status;
}

}  // namespace

// The returned pointer refers to a row of the constant table, so it stays valid for the whole
// program and the caller does not own it.
const CosmosDeliveryRail* cosmos_delivery_rail(std::string_view rail) {
  for (const auto& row : kCosmosDeliveryRails) {
    if (row.rail == rail) return &row;
  }
  return nullptr;
}

std::string cosmos_delivery_record_id(std::string_view delivery_id, std::string_view request_id,
                                      std::string_view recipient, U128 gross, std::string_view denom) {
  // Field order and separators are part of the identity, and any change to them would make
  // existing ids fail. Delivery "d1", request "r1", recipient "a", gross 5 and "uatom" hash the
  // text "bridge-user-swap-delivery|d1|r1|a|5|uatom", with no bar at the end.
  std::string text = "bridge-user-swap-delivery|";
  for (const std::string_view piece : {delivery_id, request_id, recipient}) {
    text.append(piece);
    text += '|';
  }
  text += u128_to_decimal(gross);
  text += '|';
  text.append(denom);
  return std::string(kCosmosRecordIdPrefix) + crypto::sha256_hex(as_bytes(text)).substr(0, 16);
}

Result<std::string> verify_cosmos_delivery(const Json& reply, const swap_journal::EvmVaultSwapRecord& record,
                                           std::string_view delivery_denom) {
  const CosmosDeliveryRail* rail = cosmos_delivery_rail(record.binding.rail);
  if (rail == nullptr) return err(std::string(kUnsupportedRail));
  // The two flags are exclusive here: a reply that also claims a verified settlement is refused
  // even if its delivery flag is true.
  if (!is_json_true(json_member(reply, "delivery_verified")) || is_json_true(json_member(reply, "settlement_verified"))) {
    return err(std::string(kCosmosProofKindNotExact));
  }
  auto proof_kind = require_reply_string(reply, "delivery_proof_kind");
  if (!proof_kind) return proof_kind;
  if (*proof_kind != kCosmosDeliveryProofKind) return err(std::string(kCosmosProofKindMismatch));
  auto hash = require_reply_string(reply, "delivery_receipt_sha256");
  if (!hash) return hash;
  if (!is_lower_hex_id(*hash, 32, false)) return err(std::string(kCosmosHashNotCanonical));
  // The reference must repeat the hash, which is why returning the hash at the end also gives the
  // delivery reference.
  auto delivery_ref = require_reply_string(reply, "delivery_ref");
  if (!delivery_ref) return delivery_ref;
  if (*delivery_ref != *hash) return err(std::string(kCosmosHashNotCanonical));

  const Json* receipts = json_member(reply, "delivery_receipts");
  if (receipts == nullptr) return err(std::string(kCosmosReceiptsMissing));
  if (!receipts->is_array() || receipts->empty()) return err(std::string(kCosmosReceiptsEmpty));
  // The hash is recomputed from the receipts before their contents are used, so every later check
  // works on the committed list.
  auto committed = committed_proof_sha256(*receipts);
  if (!committed) return committed;
  if (*committed != *hash) return err(std::string(kCosmosHashMismatch));

  auto source_chain = require_reply_string(reply, "source_chain");
  if (!source_chain) return source_chain;
  auto source_asset = require_reply_string(reply, "source_asset");
  if (!source_asset) return source_asset;
  if (*source_chain != rail->source_chain || *source_asset != rail->source_asset) {
    return err(std::string(kCosmosSourceMismatch));
  }

  auto request_id = require_reply_string(reply, "request_id");
  if (!request_id) return request_id;
  const bool recovered = is_json_true(json_member(reply, "legacy_receipt_recovered"));
  // Request ids carry the payment hash without "0x". A payment "0xabcdef0123456789ff..." on
  // eth-cosmos has a short id of "ethcosmosswap-abcdef0123456789", while the full id keeps all
  // digits.
  const std::string_view pay_digits = std::string_view(record.pay_tx).substr(record.pay_tx.starts_with("0x") ? 2 : 0);
  const std::string full_id = std::string(rail->request_prefix) + std::string(pay_digits);
  const std::string short_id = std::string(rail->request_prefix) + std::string(pay_digits.substr(0, kShortRequestDigits));
  bool legacy = false;
  if (*request_id != full_id) {
    // The short id passes only if the rail's row allows it, the reply is marked as recovered and
    // the digits match exactly. On pol-cosmos the row forbids it, so only the full id is accepted.
    if (!rail->legacy_short_request_id || !recovered || *request_id != short_id) {
      return err(std::string(kCosmosRequestUnbound));
    }
    // Sixteen digits do not name the whole payment, so the reply must state the full id as well.
    // The receipts are still checked against the short id, since that is the one passed to
    // check_leg.
    auto named_full = require_reply_string(reply, "full_request_id");
    if (!named_full) return named_full;
    if (*named_full != full_id) return err(std::string(kCosmosRequestUnbound));
    legacy = true;
  }

  const Json* plan = json_member(reply, "delivery");
  if (plan == nullptr) return err(std::string(kCosmosPlanMissing));
  if (!plan->is_object()) return err(std::string(kCosmosPlanNotObject));
  // The plan must repeat the same receipts and hash as the reply, so that its legs and totals
  // speak of the committed list and no other.
  if (!is_json_string(json_member(*plan, "status"), kDelivered) || !is_json_true(json_member(*plan, "delivery_verified")) ||
      !json_equal(json_member(*plan, "delivery_receipts"), *receipts) ||
      !is_json_string(json_member(*plan, "delivery_receipt_sha256"), *hash)) {
    return err(std::string(kCosmosPlanUnbound));
  }
  const Json* legs = json_member(*plan, "legs");
  // Equal sizes are what lets the loop below use one index for both arrays.
  if (legs == nullptr || !legs->is_array() || legs->empty() || legs->size() != receipts->size()) {
    return err(std::string(kCosmosLegsMismatch));
  }
  auto leg_count = plan_integer(*plan, "leg_count", "leg_count", kCosmosLegCountMissing);
  if (!leg_count) return Err{std::move(leg_count).error()};
  if (*leg_count != receipts->size()) return err(std::string(kCosmosLegCountInconsistent));

  Totals totals;
  for (std::size_t i = 0; i < receipts->size(); ++i) {
    // Receipts and legs are paired by position, so the same entries in another order fail.
    if (auto s = check_leg((*receipts)[i], (*legs)[i], record, *request_id, legacy, totals); !s) {
      return Err{std::move(s).error()};
    }
  }
  if (auto s = check_totals(reply, *plan, totals, delivery_denom); !s) return Err{std::move(s).error()};
  return std::move(*hash);
}

}  // namespace velk::bridge_delivery
