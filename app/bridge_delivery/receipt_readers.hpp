#pragma once
// Field readers and checked arithmetic for the bridge's delivery replies and receipts. Every reply
// is trusted in nothing: a member is read by its key, and a reader that refuses it names that key.
// They keep nothing and touch no file or network.
//
//   auto ref = require_reply_string(reply, "delivery_ref");
//   // absent or not a JSON string: "Bridge delivery receipt delivery_ref must be a string"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/common/decimal.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"

namespace velk::bridge_delivery {

inline constexpr std::string_view kReceiptTextPrefix = "Bridge delivery receipt ";
inline constexpr std::string_view kMustBeStringSuffix = " must be a string";
inline constexpr std::string_view kMismatchSuffix = " mismatch";
inline constexpr std::string_view kMustBePositiveIntegerSuffix = " must be a positive integer";
inline constexpr std::string_view kMustBePositiveSuffix = " must be positive";
inline constexpr std::string_view kArithmeticOverflowSuffix = " arithmetic overflow";
inline constexpr std::string_view kProofOutsideCanonicalJson = "Bridge committed proof is outside canonical JSON";
inline constexpr std::string_view kCouldNotEncodeProof = "could not encode Bridge committed proof";

// A refusal with one of the fixed texts.
inline Status<> refuse(std::string_view text) { return err(std::string(text)); }

// "Bridge delivery receipt <key><suffix>".
std::string receipt_text(std::string_view key, std::string_view suffix);

// The text of the member `key`; absent or not a JSON string gives "... <key> must be a string".
Result<std::string> require_reply_string(const Json& object, std::string_view key);

// As require_reply_string, and the text must equal `expected` byte for byte, else "... <key> mismatch".
Status<> require_reply_string_equal(const Json& object, std::string_view key, std::string_view expected);

// The member `key` read with require_reply_string and parsed as a canonical decimal under the key
// ("... <key> is not canonical", "... <key> exceeds native bounds"); zero refused when asked.
Result<U128> require_reply_decimal(const Json& object, std::string_view key, bool reject_zero);

// The member is present and the JSON value true (not the string "true").
bool is_json_true(const Json* value);

// A JSON integer from 1 to 2^64 - 1. Negative, a fraction, an exponent or another type gives
// "... <key> must be a positive integer"; zero gives "... <key> must be positive". The caller
// reports an absent member itself.
Result<std::uint64_t> require_positive_integer(const Json& value, std::string_view key);

// a + b, or "... <label> arithmetic overflow".
Result<U128> add_u128(U128 a, U128 b, std::string_view label);

// amount * basis_points / 10000 rounded down; the product must fit in 128 bits, else
// "... <label> arithmetic overflow".
Result<U128> bps_share(U128 amount, U128 basis_points, std::string_view label);

// Not empty, no white space at either end, ASCII only, no CR, LF or "=" (the journal's rule).
bool is_safe_record_text(std::string_view text);

// `byte_count` bytes of lower-case hex, after "0x" when `prefixed`, not all zero (the journal's rule).
bool is_lower_hex_id(std::string_view text, std::size_t byte_count, bool prefixed);

// The value of a JSON integer from 0 to 2^64 - 1 (held unsigned, or signed and not negative as a
// tree built in memory), or nothing for any other value.
std::optional<std::uint64_t> json_u64(const Json& value);

// The SHA-256 hex of the value's canonical JSON text; a value holding a non-ASCII string or key, or
// a number that is not a 64-bit integer, gives "Bridge committed proof is outside canonical JSON".
Result<std::string> committed_proof_sha256(const Json& value);

}  // namespace velk::bridge_delivery
