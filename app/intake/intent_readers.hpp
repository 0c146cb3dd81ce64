#pragma once
// Field readers for the intake's JSON intents and the records recovery checks, each with one fixed
// text built from the field's name (the key exactly as the caller passes it):
//   "{} required", "{} must be an integer", "{} must be positive", "{} must be true|false",
//   "{} must be an object", "{} mismatch".
// Keys are compared byte for byte, so a key that differs in case counts as absent. Strings are
// trimmed of Unicode white space before they are tested, compared or returned. No reader changes
// the object; a caller reads one field after another and stops at the first error.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"

namespace velk::intake {

// The member under `key`, whatever its type (null included). Absent: "{} required".
Result<const Json*> required_json_value(const Json& object, std::string_view key);

// `value` itself when it is an object, else "{} must be an object" with `name`.
Result<const Json*> require_json_object(const Json& value, std::string_view name);

// The member's string, trimmed. Absent, not a string, or empty once trimmed: "{} required".
Result<std::string> required_json_string(const Json& object, std::string_view key);

// required_json_string, then a byte-for-byte comparison with `expected`: "{} mismatch".
Status<> require_json_string_equals(const Json& object, std::string_view key, std::string_view expected);

// A JSON integer that fits a signed 64-bit integer; absent: "{} required"; any other value (a
// fraction or exponent form, a string, a boolean, null, an array, an object, an integer beyond
// the range): "{} must be an integer".
Result<std::int64_t> required_json_i64(const Json& object, std::string_view key);

// required_json_i64, then "{} must be positive" for a value that is not above 0.
Result<std::int64_t> required_json_positive_i64(const Json& object, std::string_view key);

// The JSON boolean `expected`; absent: "{} required"; anything else: "{} must be true|false".
Status<> required_json_bool(const Json& object, std::string_view key, bool expected);

// The six claim flags of an intent's boundary, each required to be false, in this order.
inline constexpr std::string_view kClaimFlags[] = {"claims_settlement_truth", "mutates_sorvat_balance",
                                                   "claims_core_worth",       "claims_bridge_custody",
                                                   "claims_yield_guarantee",  "direct_core_route"};

// required_json_bool(false) on every claim flag in order; the first failure's text.
Status<> require_false_claim_flags(const Json& boundary);

}  // namespace velk::intake
