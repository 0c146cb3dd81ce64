/*
 * Reads JSON values into C++ scalars without coercion. A wrong JSON type gives the invalid-type
 * text, while a right type with an unacceptable value gives the invalid-value text. The unsigned
 * kinds share one reader and differ in limit and word.
 */
#include "base/record/kinds.hpp"

namespace velk::record {

Result<std::string> TextKind::read(const Json& value) const {
  if (!value.is_string()) return err(invalid_type(value, "a string"));
  return value.get_ref<const std::string&>();
}

Result<bool> BooleanKind::read(const Json& value) const {
  if (!value.is_boolean()) return err(invalid_type(value, "a boolean"));
  return value.get_ref<const Json::boolean_t&>();
}

Result<std::uint64_t> read_unsigned_integer(const Json& value, std::uint64_t max, std::string_view word) {
  // Must precede the is_number_integer test, which is also true for unsigned numbers.
  if (value.is_number_unsigned()) {
    const std::uint64_t v = value.get_ref<const Json::number_unsigned_t&>();
    if (v > max) return err(invalid_value(value, word));
    return v;
  }
  if (value.is_number_integer()) {  // held signed: a negative value, or a tree built in memory
    const std::int64_t v = value.get_ref<const Json::number_integer_t&>();
    // The sign is tested first because -1 cast to unsigned becomes 2^64 - 1, which a u64 limit
    // would accept.
    if (v < 0 || static_cast<std::uint64_t>(v) > max) return err(invalid_value(value, word));
    return static_cast<std::uint64_t>(v);
  }
  return err(invalid_type(value, word));
}

Result<std::int64_t> Int64Kind::read(const Json& value) const {
  if (value.is_number_unsigned()) {
    const std::uint64_t v = value.get_ref<const Json::number_unsigned_t&>();
    // Without this bound, 2^63 would turn negative in the cast.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return err(invalid_value(value, "i64"));
    }
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get_ref<const Json::number_integer_t&>();
  return err(invalid_type(value, "i64"));
}

Result<U128> parse_u128_field_text(const std::string& text) {
  auto r = parse_canonical_u128(text, "", false);
  // The parser's own error is dropped for the uniform field text.
  if (!r) return err(invalid_value(Json(text), "a canonical decimal u128"));
  return r.value();
}

std::string print_u128_field_text(const U128& value) { return u128_to_decimal(value); }

}  // namespace velk::record
