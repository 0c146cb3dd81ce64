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

}  // namespace velk
