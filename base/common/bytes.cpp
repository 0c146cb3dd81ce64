#include "base/common/bytes.hpp"

#include <algorithm>
#include <utility>

namespace velk {

std::string to_hex(ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0f];
  }
  return out;
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Bytes> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = hex_value(text[2 * i]);
    int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

std::string to_base64(ByteView bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (n > 1) group |= std::uint32_t{bytes[i + 1]} << 8;
    if (n > 2) group |= bytes[i + 2];
    out.push_back(alphabet[group >> 18 & 0x3f]);
    out.push_back(alphabet[group >> 12 & 0x3f]);
    out.push_back(n > 1 ? alphabet[group >> 6 & 0x3f] : '=');
    out.push_back(n > 2 ? alphabet[group & 0x3f] : '=');
  }
  return out;
}

namespace {

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

Result<Bytes, Base64Fault> decode_base64(std::string_view text) {
  using Kind = Base64Fault::Kind;
  std::size_t symbols = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') continue;
    if (base64_digit(c) < 0) return Err{Base64Fault{Kind::InvalidSymbol, static_cast<std::uint8_t>(c), i, 0}};
    ++symbols;
  }
  const std::size_t first_pad = text.find('=');
  if (first_pad != std::string_view::npos && first_pad + 2 < text.size()) return Err{Base64Fault{}};
  if (symbols % 4 == 1) return Err{Base64Fault{Kind::InvalidLength, 0, 0, symbols}};
  // The padding must be all that follows the symbols and bring them to a whole group.
  const std::size_t pads = text.size() - symbols;
  const bool pad_suffix = first_pad == std::string_view::npos || first_pad == symbols;
  if (text.size() % 4 != 0 || !pad_suffix || pads != (4 - symbols % 4) % 4) return Err{Base64Fault{}};

  Bytes out;
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t group = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    group = group << 6 | static_cast<std::uint32_t>(base64_digit(text[i]));
    if (i % 4 == 3) {
      out.push_back(static_cast<std::uint8_t>(group >> 16));
      out.push_back(static_cast<std::uint8_t>(group >> 8));
      out.push_back(static_cast<std::uint8_t>(group));
      group = 0;
    }
  }
  const std::size_t tail = symbols % 4;
  if (tail != 0) {
    // Two symbols carry one byte and four spare bits, three carry two bytes and two spare bits.
    const std::uint32_t spare = tail == 2 ? 0x0F : 0x03;
    if ((group & spare) != 0) {
      const std::size_t last = symbols - 1;
      return Err{Base64Fault{Kind::InvalidLastSymbol, static_cast<std::uint8_t>(text[last]), last, 0}};
    }
    if (tail == 2) {
      out.push_back(static_cast<std::uint8_t>(group >> 4));
    } else {
      out.push_back(static_cast<std::uint8_t>(group >> 10));
      out.push_back(static_cast<std::uint8_t>(group >> 2));
    }
  }
  return out;
}

std::optional<Bytes> from_base64_strict(std::string_view text) {
  auto decoded = decode_base64(text);
  if (!decoded) return std::nullopt;
  return std::move(decoded).value();
}

}  // namespace velk
