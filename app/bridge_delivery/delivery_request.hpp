#pragma once
// The request that asks the bridge to deliver a vault swap's output, once the payment is final
// and its outcome journaled. The body repeats the swap's binding and the authorization the journal
// already holds; it carries no token and no signature of its own.
//
//   auto request = build_bridge_delivery_request(settings, record);
//   // POST request->body to request->url ("<origin>/native-vault/eth-vault-swap-to-pol"),
//   // Content-Type "application/json", kDeliveryTimeout, redirects not followed.
//
// A reply is a delivered receipt when its HTTP status is 2xx and its "status" is "delivered"
// (is_delivered_receipt); any other reply is reported with bridge_delivery_error_text.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/net/url.hpp"
#include "app/settings/settings.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::bridge_delivery {

inline constexpr std::string_view kNativeVaultPathPrefix = "/native-vault";
inline constexpr std::size_t kMaxDeliveryBodyBytes = 8192;
inline constexpr std::chrono::seconds kDeliveryTimeout{210};
inline constexpr std::string_view kDeliveryContentType = "application/json";
inline constexpr std::size_t kMaxDeliveryErrorDetailChars = 320;

inline constexpr std::string_view kUnsupportedRail = "authenticated EVM vault swap has an unsupported rail";
inline constexpr std::string_view kMalformedDeliveryUrl = "malformed Bridge delivery URL";
inline constexpr std::string_view kDeliveryUrlOutsideContract =
    "Bridge delivery URL is outside the fixed native-vault contract";
inline constexpr std::string_view kCouldNotEncodeAuthorization = "could not encode native source authorization";
inline constexpr std::string_view kCouldNotEncodeDeliveryRequest = "could not encode Bridge delivery request";
inline constexpr std::string_view kDeliveryRequestTooLarge = "Bridge delivery request exceeds the fixed 8KiB contract";
inline constexpr std::string_view kNoDeliveredReceipt = "Bridge did not return a delivered receipt";
// Texts of the sending step: "Bridge delivery client: <error>", "Bridge delivery request failed: <error>".
inline constexpr std::string_view kDeliveryClientPrefix = "Bridge delivery client: ";
inline constexpr std::string_view kDeliveryRequestFailedPrefix = "Bridge delivery request failed: ";

struct BridgeDeliveryRequest {
  net::ParsedUrl url;         // origin + "/native-vault" + endpoint_path
  std::string endpoint_path;  // e.g. "/eth-vault-swap-to-pol"
  std::string body;           // compact JSON, keys in byte order, 1 to 8192 bytes
};

// The "source" word the bridge's receipt carries for a rail ("deliver_eth_to_pol" for "eth-pol"),
// or kUnsupportedRail. The rail is matched exactly (case and length).
Result<std::string_view> delivery_kind_for_rail(std::string_view rail);

// The rail's endpoint path without the prefix ("/eth-vault-swap-to-pol"), or kUnsupportedRail.
Result<std::string_view> delivery_endpoint_path(std::string_view rail);

// The request for an authenticated swap record, its URL under settings.bridge_origin. No I/O.
Result<BridgeDeliveryRequest> build_bridge_delivery_request(const settings::Settings& settings,
                                                            const swap_journal::EvmVaultSwapRecord& record);

// HTTP 200 to 299 and a "status" member that is exactly the string "delivered".
bool is_delivered_receipt(std::uint16_t status, const Json& reply);

// "Bridge delivery refused (HTTP <status>): <detail>": the detail is the first of "error",
// "message", "reason", "status" that is a JSON string, its control characters dropped, cut after
// 320 characters; kNoDeliveredReceipt when there is none or it comes out empty.
std::string bridge_delivery_error_text(std::uint16_t status, const Json& reply);

}  // namespace velk::bridge_delivery
