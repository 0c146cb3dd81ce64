#pragma once
// Byte buffers and lower-case hexadecimal.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace velk
