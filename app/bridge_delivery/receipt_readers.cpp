/*
 * Turns JSON members into checked values, or into a refusal text that a caller can pass on. The
 * readers build on one another: require_reply_string finds the member and tests its type, and the
 * equality and decimal readers start from its result and hand its refusal up unchanged. The
 * arithmetic helpers test for overflow before they compute. No state is kept between calls.
 */
#include "app/bridge_delivery/receipt_readers.hpp"

#include <exception>

#include "app/bridge_delivery/receipt_texts.hpp"
#include "vault/swap_journal/swap_binding.hpp"
#include "vault/swap_journal/swap_error.hpp"

namespace velk::bridge_delivery {

std::string receipt_text(std::string_view key, std::string_view suffix) {
  std::string text(kReceiptTextPrefix);
  text.append(key);
  text.append(suffix);
  return text;
}

Result<std::string> require_reply_string(const Json& object, std::string_view key) {
  const Json* member = json_member(object, key);
  if (member == nullptr || !member->is_string()) return err(receipt_text(key, kMustBeStringSuffix));
  return member->get<std::string>();
}

Status<> require_reply_string_equal(const Json& object, std::string_view key, std::string_view expected) {
  auto text = require_reply_string(object, key);
  if (!text) return Err{std::move(text).error()};
  if (*text != expected) return err(receipt_text(key, kMismatchSuffix));
  return ok_status;
}

Result<U128> require_reply_decimal(const Json& object, std::string_view key, bool reject_zero) {
  auto text = require_reply_string(object, key);
  if (!text) return Err{std::move(text).error()};
  return receipt_decimal_text(parse_canonical_u128(*text, key, reject_zero));
}

bool is_json_true(const Json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

std::optional<std::uint64_t> json_u64(const Json& value) {
  // Read unsigned first: a value above 2^63 - 1 would not fit the signed read below.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;  // a negative integer, a fraction or an exponent, or another type
}

Result<std::uint64_t> require_positive_integer(const Json& value, std::string_view key) {
  const auto number = json_u64(value);
  if (!number) return err(receipt_text(key, kMustBePositiveIntegerSuffix));
  if (*number == 0) return err(receipt_text(key, kMustBePositiveSuffix));
  return *number;
}

Result<U128> add_u128(U128 a, U128 b, std::string_view label) {
  // Compared by subtraction because a + b could wrap before it was tested, while kU128Max - b
  // cannot go below zero.
  if (a > kU128Max - b) return err(receipt_text(label, kArithmeticOverflowSuffix));
  return a + b;
}

Result<U128> bps_share(U128 amount, U128 basis_points, std::string_view label) {
  // The zero test keeps the division defined; a zero rate then yields a zero share. Multiplying
  // before dividing keeps the precision: 19999 at 50 gives 999950 / 10000 = 99, while dividing
  // first would give 50.
  if (basis_points != 0 && amount > kU128Max / basis_points) {
    return err(receipt_text(label, kArithmeticOverflowSuffix));
  }
  return amount * basis_points / 10000;
}

bool is_safe_record_text(std::string_view text) { return swap_journal::is_safe_evidence_text(text); }

bool is_lower_hex_id(std::string_view text, std::size_t byte_count, bool prefixed) {
  return swap_journal::is_canonical_hex(text, byte_count, prefixed, true);
}

Result<std::string> committed_proof_sha256(const Json& value) {
  if (!json_is_ascii(value)) return err(std::string(kProofOutsideCanonicalJson));
  // An exception from the encoder becomes a refusal here, so callers handle failure through the
  // Result alone.
  try {
    return canonical_json_sha256_hex(value);
  } catch (const std::exception&) {
    return err(std::string(kCouldNotEncodeProof));
  }
}

}  // namespace velk::bridge_delivery
