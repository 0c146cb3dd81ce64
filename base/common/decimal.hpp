#pragma once
// Strict decimal readers for amounts and counters, and the unsigned 128-bit amount type.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/common/result.hpp"

namespace velk {

__extension__ typedef unsigned __int128 U128;

inline constexpr U128 kU128Max = ~U128{0};

// Decimal digits of the value, no sign, no leading zero ("0" for zero).
std::string u128_to_decimal(U128 value);

// Canonical decimal: ASCII digits only, no sign, no leading zero ("0" alone is the one text that
// starts with 0; refused too when reject_zero is set). Errors, with `field` as given:
//   "Bridge delivery receipt <field> is not canonical"
//   "Bridge delivery receipt <field> exceeds native bounds"   (above 2^128 - 1)
Result<U128> parse_canonical_u128(std::string_view text, std::string_view field, bool reject_zero);

// One optional leading "+", then one or more ASCII digits (leading zeros accepted), at most
// 2^64 - 1. Error: "invalid number: " followed by the whole text as received.
Result<std::uint64_t> parse_decimal_u64(std::string_view text);

}  // namespace velk
