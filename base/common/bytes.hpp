#pragma once
// Byte buffers and lower-case hexadecimal.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/result.hpp"

namespace velk {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Lower-case hexadecimal, two digits a byte.
std::string to_hex(ByteView bytes);

// Reads an even number of hexadecimal digits, either case, no prefix; nullopt on anything else.
std::optional<Bytes> from_hex(std::string_view text);

// Base64 with the standard alphabet and "=" padding (RFC 4648, section 4).
std::string to_base64(ByteView bytes);

// Strict base64 (RFC 4648, section 4): the standard alphabet only, a length that is a multiple of
// four, "=" padding only at the end and only where needed, no white space, and zero bits after
// the last byte. Every text it accepts is the one to_base64 writes for its bytes; nullopt for
// anything else. The empty text is no bytes.
std::optional<Bytes> from_base64_strict(std::string_view text);

// Why decode_base64 refused a text. `byte` and `offset` name the offending character
// (InvalidSymbol, InvalidLastSymbol); `count` is the number of symbols other than "="
// (InvalidLength).
struct Base64Fault {
  enum class Kind { InvalidSymbol, InvalidPadding, InvalidLength, InvalidLastSymbol };
  Kind kind = Kind::InvalidPadding;
  std::uint8_t byte = 0;
  std::size_t offset = 0;
  std::size_t count = 0;
};

// The strict decoder of from_base64_strict with the reason of a refusal, judged in this order:
// the first character neither in the alphabet nor "="; an "=" before the last two places; a symbol
// count that leaves 1 modulo 4; a length that is not a multiple of four or padding that does not
// fit the symbols; non-zero bits below the last whole byte.
Result<Bytes, Base64Fault> decode_base64(std::string_view text);

// decode_base64 into `out`, which has room for text.size() / 4 * 3 bytes: the number of bytes
// written. A text may be decoded a slice at a time (slices of a multiple of four characters):
// then a slice before the last must give exactly three bytes for every four characters, and a
// refused slice is judged again as a whole text by base64_fault.
Result<std::size_t, Base64Fault> decode_base64_into(std::string_view text, std::span<std::uint8_t> out);

// Why decode_base64 refuses `text`; nothing when it accepts it.
std::optional<Base64Fault> base64_fault(std::string_view text);

}  // namespace velk
