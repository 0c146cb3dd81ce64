#pragma once
// The bridge quote that the user reviewed on the page: its lifetime rule and the two readers that
// its checks rest on (a token amount written as decimal text, and the bridge service's expiry
// timestamp). Pure functions; the record itself is requests::Review.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/common/result.hpp"
#include "model/requests/review.hpp"

namespace velk::bridge_quote {

// A reviewed quote lives at most this long ahead of now.
inline constexpr std::uint64_t kMaxQuoteLifetimeMs = 3'600'000;
inline constexpr std::size_t kMaxQuoteAmountBytes = 128;
inline constexpr std::uint32_t kMaxQuoteDecimals = 18;

inline constexpr const char* kQuoteLifetimeText =
    "Bridge quote expired or has an invalid lifetime; request a fresh quote";
inline constexpr const char* kInvalidQuoteDecimalText = "invalid quote decimal";
inline constexpr const char* kQuoteAmountNotPositiveText = "quote amount must be positive";
inline constexpr const char* kQuoteExpiryNotUtcText = "quote expiry must be UTC";
inline constexpr const char* kInvalidQuoteExpiryText = "invalid quote expiry";

// Passes without a quote, and when now_ms < expiresAtMs <= now_ms + 3,600,000 (the sum saturating
// at the top of 64 bits).
Status<> check_bridge_quote_lifetime(const std::optional<requests::Review>& quote, std::uint64_t now_ms);

// "1.5" with 6 decimals gives "1500000": the digits without leading zeros, never bounded by an
// integer type. At most 128 bytes and 18 decimals; the integer part is "0" or has no leading zero,
// the fraction (after one ".") holds 1 to `decimals` digits. Zero is refused as not positive.
Result<std::string> quote_tokens_to_base_units(std::string_view amount, std::uint32_t decimals);

// "YYYY-MM-DDTHH:MM:SS[.f{1,9}]" followed by "Z" or "+00:00", from 1970 on: milliseconds since
// 1970-01-01 UTC (fraction digits after the third are cut).
Result<std::uint64_t> parse_quote_expiry(std::string_view text);

}  // namespace velk::bridge_quote
