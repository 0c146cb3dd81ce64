#pragma once
// The settlement receipt of the rails "eth-pol" and "pol-eth": the bridge settles these swaps in
// its own intake ledger, and its delivery reply carries the record the ledger committed with the
// SHA-256 of that record's canonical JSON. The check proves the receipt is exactly the committed
// record, that it names this payment, payer, recipient and route, that what it delivered is the
// swap's target denomination (ASCII case aside), that its amounts reconcile under the fixed source
// fee, and that the ledger's flags say the source was credited and nothing else moved.
//
//   auto ref = verify_evm_settlement(reply, record);  // the committed proof hash, or a text

#include <array>
#include <string>
#include <string_view>

#include "base/common/decimal.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::bridge_delivery {

// One row per target asset; the target names what is delivered, so "ETH" is a Polygon deposit.
struct EvmSettlementTarget {
  std::string_view target_asset;
  std::string_view request_prefix;
  std::string_view route_id;
  std::string_view deposit_kind;
  std::string_view source_denom;
  std::string_view source_asset;
  std::string_view settlement_query_path;
  std::string_view receipt_path_piece;
  unsigned fee_bps;
};

inline constexpr std::array<EvmSettlementTarget, 2> kEvmSettlementTargets{{
    {"ETH", "poleth-", "polygon-pol-eth-opening", "polygon_native_deposit", "upol", "native:polygon-pos-mainnet/pol",
     "app/runtime/public_intake/brel_settlement/by_polygon_native_tx/", "polygon-native-deposit/", 10},
    {"POL", "ethpol-", "ethereum-eth-pol-opening", "ethereum_native_deposit", "ueth", "native:ethereum-mainnet/eth",
     "app/runtime/public_intake/brel_settlement/by_ethereum_native_tx/", "ethereum-native-deposit/", 50},
}};

inline constexpr std::string_view kSettlementProofKind = "bridge_public_intake_brel_settlement";
inline constexpr std::string_view kSettlementSurfaceId = "bridge/public-intake-brel-settlement/v1";
inline constexpr std::string_view kSettlementRecordIdPrefix = "app/runtime/public_intake/brel_settlement/by_quote/";
inline constexpr std::string_view kSettlementQueryPathPrefix = "/bridge/public-intake/brel-settlement/";
inline constexpr std::string_view kAccountStateRecordPrefix = "app/runtime/sdk_account_state/by_address_bytes/";

inline constexpr std::string_view kUnsupportedSettlementTarget = "unsupported EVM settlement target";
inline constexpr std::string_view kSettlementProofKindNotExact =
    "EVM settlement receipt does not carry exactly its committed proof kind";
inline constexpr std::string_view kSettlementProofKindMismatch = "EVM settlement proof kind mismatch";
inline constexpr std::string_view kSettlementHashNotCanonical = "EVM settlement proof hash is not canonical";
inline constexpr std::string_view kSettlementReceiptMissing = "EVM settlement receipt is missing";
inline constexpr std::string_view kSettlementReceiptNotObject = "EVM settlement receipt is not an object";
inline constexpr std::string_view kSettlementHashMismatch = "EVM settlement proof hash does not match its exact receipt";
inline constexpr std::string_view kSettlementRequestUnbound =
    "EVM settlement request does not bind its source transaction";
inline constexpr std::string_view kSettlementDenomNotTarget = "EVM settlement denom does not match the target asset";
inline constexpr std::string_view kSettlementRouteMismatch = "EVM settlement route does not match the authenticated rail";
inline constexpr std::string_view kSettlementNotSdkRuntime = "EVM settlement receipt is not SDK-runtime committed";
inline constexpr std::string_view kSettlementNotReconciled =
    "EVM settlement source/output arithmetic does not reconcile";
inline constexpr std::string_view kSettlementAccountStateNotCanonical =
    "EVM settlement account-state identity is not canonical";
inline constexpr std::string_view kSettlementBlockHeightMissing = "EVM settlement block height is missing";
inline constexpr std::string_view kSettlementCommitVersionMissing = "EVM settlement commit version is missing";
inline constexpr std::string_view kSettlementBlockTimeMissing = "EVM settlement block time is missing";
inline constexpr std::string_view kSettlementQueryHeightMissing = "EVM settlement query height is missing";
inline constexpr std::string_view kSettlementNotAtQueryHeight =
    "EVM settlement receipt is not committed at the recorded query height";

// The row of a target asset (exact, case-sensitive), or "unsupported EVM settlement target".
Result<const EvmSettlementTarget*> settlement_target_for(std::string_view target_asset);

// As require_reply_string_equal, but a different text gives "EVM settlement receipt <key> mismatch".
Status<> require_settlement_string_equal(const Json& receipt, std::string_view key, std::string_view expected);

// The reply's "settlement_receipt_sha256" once every rule holds, or the first refusal's text.
Result<std::string> verify_evm_settlement(const Json& reply, const swap_journal::EvmVaultSwapRecord& record);

}  // namespace velk::bridge_delivery
