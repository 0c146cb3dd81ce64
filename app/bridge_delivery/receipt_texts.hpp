#pragma once
// Texts of the bridge delivery receipt readers. Every reader that takes an amount or a counter
// from a service reply or a receipt reports a refused decimal in these words, whatever record it
// is reading, with the field name it passed to the decimal reader.
//
//   auto out = receipt_decimal_text(parse_canonical_u128(text, "output_base", true));
//   // "Bridge delivery receipt output_base is not canonical"

#include <string>
#include <utility>

#include "base/common/decimal.hpp"
#include "base/common/error_text.hpp"
#include "base/common/result.hpp"

namespace velk::bridge_delivery {

// "Bridge delivery receipt <field> is not canonical" / "... exceeds native bounds" /
// "... must be an integer".
std::string receipt_decimal_message(const CanonicalDecimalError& error);

// A refused decimal becomes its message; a value passes through.
inline Result<U128> receipt_decimal_text(Result<U128, CanonicalDecimalError> result) {
  return with_error_message(std::move(result), &receipt_decimal_message);
}

}  // namespace velk::bridge_delivery
