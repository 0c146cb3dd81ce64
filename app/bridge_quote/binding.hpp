#pragma once
// The binding of a payment into the bridge pool to the quote the user reviewed.
//
// Before such a payment is signed, `require_bridge_quote_binding` looks the quote up again at the
// bridge service (GET {bridge origin}/api/bridge/intake/quote/{quoteId}, 20 s, no redirects, the
// reply read through the 48 KiB service cap) and `review_bridge_quote` compares the service's
// answer, the reviewed quote and the signing request field by field: chain, endpoints, pool,
// amount, denomination, paying account, output, expiry, and a memo that names the quote alone.
// The bridge origin and the pool address are settings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "model/requests/sign_request.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "app/settings/settings.hpp"

namespace velk::bridge_quote {

using velk::settings::kBridgeChainId;  // the settings name the maker's chain ids
inline constexpr std::string_view kBridgePrefix = "bridge";
inline constexpr std::string_view kQuoteLookupPath = "/api/bridge/intake/quote/";
inline constexpr std::chrono::seconds kQuoteLookupTimeout{20};
inline constexpr std::size_t kMaxQuoteIdBytes = 128;

inline constexpr const char* kQuoteRequiredText = "Bridge payment requires its reviewed quote binding";
inline constexpr const char* kInvalidQuoteIdentityText = "invalid quote identity";
inline constexpr const char* kQuoteLookupFailedPrefix = "native quote lookup failed: ";
inline constexpr const char* kQuoteLookupReturnedPrefix = "native quote lookup returned ";
inline constexpr const char* kWalletChangedDuringLookupText = "wallet changed during quote lookup";
inline constexpr const char* kQuotedPaymentNotSendText = "quoted payment must be a bank send";
inline constexpr const char* kQuoteChangedPaymentText = "Bridge quote changed the native payment or source owner";
inline constexpr const char* kQuotePrecisionText = "quote asset precision differs from the local registry";
inline constexpr const char* kInvalidZephyrRecipientText = "invalid reviewed Zephyr recipient";
inline constexpr const char* kOutputNotOwnText = "Bridge output must return to this vault's own account";
inline constexpr const char* kMissingPaymentInstructionText = "missing quote payment instruction";
inline constexpr const char* kQuoteNotPayableText = "quote is not payable";
inline constexpr const char* kQuoteAmountChangedText = "quote amount, output or expiry changed";
inline constexpr const char* kInvalidQuoteMemoText = "invalid quote memo";
inline constexpr const char* kMemoNotQuoteIdentityText = "payment memo is not the exact quoted identity";

// One row of the wallet's own registry of the assets the bridge quotes.
struct AssetPrecision {
  std::uint32_t decimals = 0;
  std::string_view denom;
};

// The row of a symbol, compared after ASCII upper-casing; none for a symbol not listed.
std::optional<AssetPrecision> asset_precision(std::string_view symbol);

// True when the first four bytes, ASCII lower-cased, are "zeph".
bool is_zephyr_family(std::string_view symbol);

// The string under `key` when it is a canonical text (a JSON string, not empty, equal to itself
// without surrounding Unicode White_Space), else "Bridge quote omitted canonical {key}".
Result<std::string> canonical_quote_text(const Json& value, std::string_view key);
// As canonical_quote_text, then "Bridge quote changed {key}" when the text is not `expected`.
Status<> require_quote_text(const Json& value, std::string_view key, std::string_view expected);

// The comparison of the service's reply with the reviewed quote and the request (which must
// carry a quote). `own_address` is the paying account's address under the prefix "bridge".
Status<> review_bridge_quote(const requests::SignRequest& request, std::string_view own_address, const Json& reply,
                             std::uint64_t now_ms, const settings::Settings& settings);

// Whether the request needs a quote, the quote identifier, the paying account (under the state's
// locks), the lookup and the review. Ok for a request that is no bridge payment and carries no
// quote (no lock taken, nothing sent). Blocks on the network: run it on a task.
Status<> require_bridge_quote_binding(const app::Services& services, app::WalletState& state,
                                      const requests::SignRequest& request);

}  // namespace velk::bridge_quote
