#pragma once
// Strict decimal readers for amounts and counters, and the unsigned 128-bit amount type.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/common/result.hpp"

namespace velk {

__extension__ typedef unsigned __int128 U128;

inline constexpr U128 kU128Max = ~U128{0};

// Decimal digits of the value, no sign, no leading zero ("0" for zero).
std::string u128_to_decimal(U128 value);

// The value in whole units of a coin with `decimals` decimal places, exactly: the integer part,
// then "." and the fraction without its trailing zeros when there is one. 1500000 with 6 gives
// "1.5", 2641 with 6 gives "0.002641", 5 with 0 gives "5". Integers only, no rounding.
std::string u128_to_whole_units(U128 value, unsigned decimals);

// The same for an amount given as its decimal digits (no sign, no leading zero), of any width.
std::string digits_to_whole_units(std::string_view digits, unsigned decimals);

// Decimal digits of an unsigned big-endian integer of any length (a 256-bit word of call data),
// no leading zero ("0" for zero or no bytes).
std::string big_endian_to_decimal(const unsigned char* bytes, std::size_t size);

// Why a canonical decimal was refused. This layer has no text for it: a reader that needs one
// words it in its own table.
enum class CanonicalDecimalFault : std::uint8_t {
  NotCanonical,   // empty, a byte other than 0-9, a leading zero, or "0" where zero is refused
  ExceedsBounds,  // the digits are above 2^128 - 1
  NotAnInteger,   // a JSON value that is not a number (json_canonical_u128)
};

struct CanonicalDecimalError {
  CanonicalDecimalFault fault;
  std::string field;  // the caller's name for the value, as given; only its text uses it
  bool operator==(const CanonicalDecimalError&) const = default;
};

// Canonical decimal: ASCII digits only, no sign, no leading zero ("0" alone is the one text that
// starts with 0; refused too when reject_zero is set). Every byte is checked before the value, so
// sixty nines exceed the bounds while sixty nines and a letter are not canonical.
Result<U128, CanonicalDecimalError> parse_canonical_u128(std::string_view text, std::string_view field,
                                                         bool reject_zero);

// One optional leading "+", then one or more ASCII digits (leading zeros accepted), at most
// 2^64 - 1. Error: "invalid number: " followed by the whole text as received.
Result<std::uint64_t> parse_decimal_u64(std::string_view text);

}  // namespace velk
