/*
 * Converts unsigned integers to decimal text and back using integer arithmetic alone. The writers
 * collect digits least significant first and reverse them at the end; u128_to_whole_units then
 * only places the point, through digits_to_whole_units. The readers check for overflow before each
 * multiplication, so a value never wraps.
 */
#include "base/common/decimal.hpp"

#include <algorithm>
#include <vector>

namespace velk {

std::string u128_to_decimal(U128 value) {
  std::string out;
  // The body runs once even for 0, which therefore gives "0" and not an empty text.
  do {
    out.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::reverse(out.begin(), out.end());
  return out;
}

std::string u128_to_whole_units(U128 value, unsigned decimals) {
  return digits_to_whole_units(u128_to_decimal(value), decimals);
}

std::string digits_to_whole_units(std::string_view digits, unsigned decimals) {
  if (decimals == 0) return std::string(digits);
  // The integer part is "0" when every digit falls in the fraction, which is padded on the left.
  const std::size_t places = decimals;
  const std::size_t whole = digits.size() > places ? digits.size() - places : 0;
  // "2641" with 6 places has whole = 0, so two zeros go in front and the fraction is "002641";
  // "1500000" has whole = 1 and needs none.
  std::string fraction(places - (digits.size() - whole), '0');
  fraction.append(digits.substr(whole));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string out = whole == 0 ? std::string("0") : std::string(digits.substr(0, whole));
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

std::string big_endian_to_decimal(const unsigned char* bytes, std::size_t size) {
  // Long division by ten of the byte string, one digit per pass, least significant first.
  std::vector<unsigned char> number(bytes, bytes + size);
  std::string out;
  std::size_t start = 0;
  while (start < number.size() && number[start] == 0) ++start;
  while (start < number.size()) {
    unsigned remainder = 0;
    for (std::size_t i = start; i < number.size(); ++i) {
      // The remainder is at most 9, so current is at most 2559 and its quotient at most 255, which
      // fits the byte. For the bytes 01 00 the passes yield 6, 5 and 2, reversed to "256".
      const unsigned current = (remainder << 8) | number[i];
      number[i] = static_cast<unsigned char>(current / 10);
      remainder = current % 10;
    }
    out.push_back(static_cast<char>('0' + remainder));
    while (start < number.size() && number[start] == 0) ++start;
  }
  if (out.empty()) out = "0";
  std::reverse(out.begin(), out.end());
  return out;
}

Result<U128, CanonicalDecimalError> parse_canonical_u128(std::string_view text, std::string_view field,
                                                         bool reject_zero) {
  const auto refuse = [&](CanonicalDecimalFault fault) {
    return Err{CanonicalDecimalError{fault, std::string(field)}};
  };
  const auto not_canonical = [&] { return refuse(CanonicalDecimalFault::NotCanonical); };
  if (text.empty()) return not_canonical();
  for (char c : text) {
    if (c < '0' || c > '9') return not_canonical();
  }
  if (text.size() == 1 && text[0] == '0' && reject_zero) return not_canonical();
  if (text.size() >= 2 && text[0] == '0') return not_canonical();
  U128 value = 0;
  for (char c : text) {
    const unsigned digit = static_cast<unsigned>(c - '0');
    // Equivalent to value * 10 + digit > kU128Max, but worked out without overflowing.
    if (value > (kU128Max - digit) / 10) return refuse(CanonicalDecimalFault::ExceedsBounds);
    value = value * 10 + digit;
  }
  return value;
}

Result<std::uint64_t> parse_decimal_u64(std::string_view text) {
  const auto invalid = [&] { return err("invalid number: " + std::string(text)); };
  std::string_view digits = text;
  // Only one sign is removed: "+" alone is then empty, and "++1" fails at its second sign.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return invalid();
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return invalid();
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // With value 1844674407370955161 a next digit 5 gives exactly 2^64 - 1 and passes; a 6 lowers
    // the bound by one and is refused.
    if (value > (UINT64_MAX - digit) / 10) return invalid();
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace velk
