#pragma once
// The delivery receipts of the rails "eth-cosmos" and "pol-cosmos": the bridge delivers the output
// on the Cosmos side in one or more bank deliveries (legs), and its reply carries the committed
// list of their receipts, the SHA-256 of that list's canonical JSON and a nested plan repeating the
// legs and totals. The check proves the list is exactly the committed one, that it names this
// payment, that every leg is a bank delivery of this swap to this recipient in the target
// denomination at a route fee of exactly 10 basis points, that each receipt carries the identity
// derived from its contents, and that the totals add up.
//
//   auto ref = verify_cosmos_delivery(reply, record, delivery_denom);  // committed hash, or a text

#include <array>
#include <string>
#include <string_view>

#include "base/common/decimal.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::bridge_delivery {

struct CosmosDeliveryRail {
  std::string_view rail;
  std::string_view source_chain;
  std::string_view source_asset;
  std::string_view request_prefix;
  bool legacy_short_request_id;  // a recovered receipt may name the payment by its first 16 digits
};

inline constexpr std::array<CosmosDeliveryRail, 2> kCosmosDeliveryRails{{
    {"eth-cosmos", "ethereum-1", "ETH", "ethcosmosswap-", true},
    {"pol-cosmos", "polygon-137", "POL", "polcosmosswap-", false},
}};

// The row of a Cosmos rail (exact, case-sensitive), or nullptr for the EVM rails and any other word.
const CosmosDeliveryRail* cosmos_delivery_rail(std::string_view rail);

inline constexpr unsigned kCosmosRouteFeeBps = 10;
inline constexpr std::string_view kCosmosDeliveryProofKind = "bridge_user_swap_delivery";
inline constexpr std::string_view kCosmosDeliveryReason = "user_swap_target_real_bank_delivery";
inline constexpr std::string_view kCosmosRecordIdPrefix = "bridge-user-swap-delivery-";

inline constexpr std::string_view kCosmosProofKindNotExact =
    "Cosmos delivery receipt does not carry exactly its committed proof kind";
inline constexpr std::string_view kCosmosProofKindMismatch = "Cosmos delivery proof kind mismatch";
inline constexpr std::string_view kCosmosHashNotCanonical = "Cosmos delivery proof hash is not canonical";
inline constexpr std::string_view kCosmosReceiptsMissing = "Cosmos delivery receipt collection is missing";
inline constexpr std::string_view kCosmosReceiptsEmpty = "Cosmos delivery receipt collection is empty";
inline constexpr std::string_view kCosmosHashMismatch = "Cosmos delivery proof hash does not match its exact receipts";
inline constexpr std::string_view kCosmosSourceMismatch = "Cosmos delivery source chain/asset does not match the rail";
inline constexpr std::string_view kCosmosRequestUnbound =
    "Cosmos delivery request does not bind the full source transaction";
inline constexpr std::string_view kCosmosPlanMissing = "Cosmos delivery receipt omitted its nested plan";
inline constexpr std::string_view kCosmosPlanNotObject = "Cosmos nested delivery plan is not an object";
inline constexpr std::string_view kCosmosPlanUnbound = "Cosmos nested delivery plan does not bind its exact receipts";
inline constexpr std::string_view kCosmosLegsMismatch = "Cosmos delivery legs do not match its receipts";
inline constexpr std::string_view kCosmosLegCountMissing = "Cosmos delivery leg_count is missing";
inline constexpr std::string_view kCosmosLegCountInconsistent = "Cosmos delivery leg count is inconsistent";
inline constexpr std::string_view kCosmosReceiptNotObject = "Cosmos committed delivery receipt is not an object";
inline constexpr std::string_view kCosmosLegNotObject = "Cosmos delivery leg is not an object";
inline constexpr std::string_view kCosmosReceiptUnbound = "Cosmos delivery receipt is not bound to the exact root";
inline constexpr std::string_view kCosmosHeightMissing = "Cosmos delivery height is missing";
inline constexpr std::string_view kCosmosBlockTimeMissing = "Cosmos delivery block time is missing";
inline constexpr std::string_view kCosmosDenomChanged = "Cosmos delivery changed denom without substitution proof";
inline constexpr std::string_view kCosmosDenomNotTarget = "Cosmos delivery denom does not match the target asset";
inline constexpr std::string_view kCosmosLegAmountMissing = "Cosmos delivery leg amount is missing";
inline constexpr std::string_view kCosmosFeeLaw = "Cosmos delivery fee arithmetic does not match Bridge law";
inline constexpr std::string_view kCosmosIdentityNotCanonical = "Cosmos delivery record identity is not canonical";
inline constexpr std::string_view kCosmosLegReceiptMismatch = "Cosmos delivery leg does not carry its exact receipt";
inline constexpr std::string_view kCosmosTotalsMismatch = "Cosmos delivery totals do not match its exact receipts";
inline constexpr std::string_view kCosmosPlannedGrossMissing = "Cosmos planned gross is missing";
inline constexpr std::string_view kCosmosDeliveredGrossMissing = "Cosmos delivered gross is missing";
inline constexpr std::string_view kCosmosDeliveredNetMissing = "Cosmos delivered net is missing";
inline constexpr std::string_view kCosmosNestedFeeMissing = "Cosmos nested route fee is missing";
inline constexpr std::string_view kCosmosDenomsMissing = "Cosmos delivery denom collection is missing";
inline constexpr std::string_view kCosmosDenomsMismatch = "Cosmos delivery denom collection does not match its receipts";

// "bridge-user-swap-delivery-" and the first 16 hex digits of the SHA-256 of
// "bridge-user-swap-delivery|<delivery_id>|<request_id>|<recipient>|<gross>|<denom>".
std::string cosmos_delivery_record_id(std::string_view delivery_id, std::string_view request_id,
                                      std::string_view recipient, U128 gross, std::string_view denom);

// The reply's "delivery_receipt_sha256" once every rule holds, or the first refusal's text.
// `delivery_denom` is the reply's "delivery_denom" as the common check read it.
Result<std::string> verify_cosmos_delivery(const Json& reply, const swap_journal::EvmVaultSwapRecord& record,
                                           std::string_view delivery_denom);

}  // namespace velk::bridge_delivery
