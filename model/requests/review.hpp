#pragma once
// The bridge quote as the user reviewed it on the page, carried by a signing request under
// "bridge_quote". Fifteen required camelCase keys; any other key is refused. Texts are held as
// received; the two precisions are u32 and the expiry u64, JSON integers only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "base/record/record.hpp"

namespace velk::requests {

struct Review {
  std::string route_id;
  std::string source_asset;
  std::string target_asset;
  std::string target_denom;
  std::string source_denom;
  std::string source_amount_base_units;
  std::string source_address;
  std::string recipient;
  std::string payment_address;
  std::uint32_t source_decimals = 0;
  std::uint32_t target_decimals = 0;
  std::string quote_id;
  std::string target_amount_base_units;
  std::string target_amount_tokens;
  std::uint64_t expires_at_ms = 0;
  bool operator==(const Review&) const = default;
};

inline constexpr auto kReview = record::define_strict<Review>(
    "Review", record::required("routeId", &Review::route_id), record::required("sourceAsset", &Review::source_asset),
    record::required("targetAsset", &Review::target_asset), record::required("targetDenom", &Review::target_denom),
    record::required("sourceDenom", &Review::source_denom),
    record::required("sourceAmountBaseUnits", &Review::source_amount_base_units),
    record::required("sourceAddress", &Review::source_address), record::required("recipient", &Review::recipient),
    record::required("paymentAddress", &Review::payment_address),
    record::required("sourceDecimals", &Review::source_decimals),
    record::required("targetDecimals", &Review::target_decimals), record::required("quoteId", &Review::quote_id),
    record::required("targetAmountBaseUnits", &Review::target_amount_base_units),
    record::required("targetAmountTokens", &Review::target_amount_tokens),
    record::required("expiresAtMs", &Review::expires_at_ms));

// Field number 0..14 of a key (exact match), else
// "unknown field `{key}`, expected one of `routeId`, ..., `expiresAtMs`".
Result<std::size_t> bridge_quote_field_id(std::string_view key);

// Object form (command argument and stored request read alike).
Result<Review> deserialize_bridge_quote(const Json& object);
Result<Review> deserialize_stored_bridge_quote(const Json& object);
// Array form of fifteen values.
Result<Review> visit_review_seq(const Json& array);
Result<Review> visit_stored_review_seq(const Json& array);

// Null for none, else the object with the fifteen keys (texts as strings, the three integers as
// numbers).
Json serialize_bridge_quote(const std::optional<Review>& review);

}  // namespace velk::requests
