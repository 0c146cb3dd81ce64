/*
 * Turns a lookup in a JSON object into either a value or an error text that names the field. The
 * stricter readers build on the looser ones: the positive integer reader calls the 64-bit one,
 * which calls the presence reader, so a missing field gives the same text at each level. Returned
 * pointers lead into the caller's JSON value and last only as long as it does, whereas strings are
 * copies.
 */
#include "app/intake/intent_readers.hpp"

#include <limits>

#include "base/common/text.hpp"

namespace velk::intake {
namespace {

std::string field_text(std::string_view key, std::string_view rule) {
  std::string text(key);
  text += rule;
  return text;
}

}  // namespace

Result<const Json*> required_json_value(const Json& object, std::string_view key) {
  const Json* member = json_member(object, key);
  if (member == nullptr) return err(field_text(key, " required"));
  return member;
}

Result<const Json*> require_json_object(const Json& value, std::string_view name) {
  if (!value.is_object()) return err(field_text(name, " must be an object"));
  return &value;
}

Result<std::string> required_json_string(const Json& object, std::string_view key) {
  const Json* member = json_member(object, key);
  // A wrong type counts as missing here, so the number 5 gives "{} required"; the integer and
  // boolean readers have a separate text for that case.
  if (member == nullptr || !member->is_string()) return err(field_text(key, " required"));
  const std::string_view trimmed = trim_unicode_white_space(member->get_ref<const std::string&>());
  if (trimmed.empty()) return err(field_text(key, " required"));
  // Copied because the trimmed view still points into the member's own string.
  return std::string(trimmed);
}

Status<> require_json_string_equals(const Json& object, std::string_view key, std::string_view expected) {
  auto value = required_json_string(object, key);
  if (!value) return err(std::move(value).error());
  // Only the member is trimmed, not `expected`, so an expected text with white space around it
  // could not match.
  if (*value != expected) return err(field_text(key, " mismatch"));
  return ok_status;
}

Result<std::int64_t> required_json_i64(const Json& object, std::string_view key) {
  auto member = required_json_value(object, key);
  if (!member) return err(std::move(member).error());
  const Json& value = **member;
  // Asked first because is_number_integer is also true for unsigned values, and reading a large
  // one as signed would wrap. 9223372036854775807 is returned; 9223372036854775808 fails the range
  // test and falls through to the error below.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(n);
  } else if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  return err(field_text(key, " must be an integer"));
}

Result<std::int64_t> required_json_positive_i64(const Json& object, std::string_view key) {
  auto value = required_json_i64(object, key);
  if (!value) return value;
  if (*value <= 0) return err(field_text(key, " must be positive"));
  return value;
}

Status<> required_json_bool(const Json& object, std::string_view key, bool expected) {
  auto member = required_json_value(object, key);
  if (!member) return err(std::move(member).error());
  const Json& value = **member;
  // The type is tested first because get<bool> throws on a value that is not a boolean.
  if (value.is_boolean() && value.get<bool>() == expected) return ok_status;
  return err(field_text(key, expected ? " must be true" : " must be false"));
}

Status<> require_false_claim_flags(const Json& boundary) {
  for (std::string_view flag : kClaimFlags) {
    if (auto checked = required_json_bool(boundary, flag, false); !checked) return checked;
  }
  return ok_status;
}

}  // namespace velk::intake
