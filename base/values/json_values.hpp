#pragma once
// Helpers on JSON values shared by the flows: integer readers and the JSON error-text
// conversions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/common/decimal.hpp"
#include "base/common/error_text.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"

namespace velk {

// For a value that must arrive as a JSON number: anything else (a string of digits too) is
// NotAnInteger. The number is printed as the JSON writer prints it and read by
// parse_canonical_u128 with zero allowed, so negative numbers and numbers held as floating point
// (1.0, 1e3, integers beyond 2^64 - 1) are NotCanonical.
Result<U128, CanonicalDecimalError> json_canonical_u128(const Json& value, std::string_view field);

// A JSON integer that fits a signed 64-bit value, or a JSON string holding an optional sign and
// one or more digits that fits; nothing for every other value (absent, floating point, ...).
std::optional<std::int64_t> json_to_i64(const Json* value);
std::optional<std::int64_t> json_to_i64(const std::optional<Json>& value);

// JSON parsing of an operation's packet memo: "operation packet memo invalid".
Result<Json> operation_packet_memo_error(Result<Json> parsed);
// JSON parsing of an operation memo: "operation memo invalid".
Result<Json> operation_memo_error(Result<Json> parsed);
// JSON parsing of a saved request record: "invalid saved request".
Result<Json> invalid_saved_request_error(Result<Json> parsed);
// A JSON parsing failure keeps the reader's own description (message with line and column).
Result<Json> json_error_text(Result<Json> parsed);

}  // namespace velk
