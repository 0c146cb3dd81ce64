/*
 * Reads integers out of JSON values and gives parse results a fixed error text. The 128-bit reader
 * goes through the number's canonical text and reports a fault together with the field name,
 * whereas the signed 64-bit reader answers with an empty optional and no reason. The remaining
 * functions take a parse result by value and pass it on.
 */
#include "base/values/json_values.hpp"

namespace velk {

Result<U128, CanonicalDecimalError> json_canonical_u128(const Json& value, std::string_view field) {
  if (!value.is_number()) return Err{CanonicalDecimalError{CanonicalDecimalFault::NotAnInteger, std::string(field)}};
  return parse_canonical_u128(canonical_json_text(value), field, false);
}

namespace {
std::optional<std::int64_t> i64_from_text(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Turns away empty text and a lone sign. Leading zeros are accepted, so "+007" reads as 7.
  if (text.empty()) return std::nullopt;
  // Accumulate the magnitude; the negative range is one larger than the positive one.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the magnitude can neither wrap nor pass the limit. At
    // 922337203685477580 a further 7 is accepted for a positive number, but 8 only after a minus
    // sign.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(~magnitude + 1);  // two's complement, INT64_MIN included
}
}  // namespace

std::optional<std::int64_t> json_to_i64(const Json* value) {
  if (value == nullptr) return std::nullopt;
  // Must come before the is_number_integer test, which is true for unsigned values as well; in the
  // other order a value above INT64_MAX would miss the range check.
  if (value->is_number_unsigned()) {
    const auto v = value->get_ref<const Json::number_unsigned_t&>();
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value->is_number_integer()) return value->get_ref<const Json::number_integer_t&>();
  if (value->is_string()) return i64_from_text(value->get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<std::int64_t> json_to_i64(const std::optional<Json>& value) {
  return json_to_i64(value ? &*value : nullptr);
}

Result<Json> operation_packet_memo_error(Result<Json> parsed) {
  return with_error_text(std::move(parsed), "operation packet memo invalid");
}

Result<Json> operation_memo_error(Result<Json> parsed) {
  return with_error_text(std::move(parsed), "operation memo invalid");
}

Result<Json> invalid_saved_request_error(Result<Json> parsed) {
  return with_error_text(std::move(parsed), "invalid saved request");
}

Result<Json> json_error_text(Result<Json> parsed) { return parsed; }

}  // namespace velk
