/*
 * Converts bytes to and from hex and base64, refusing malformed text instead of repairing it.
 * Base64 decoding has two parts: decode_base64_into makes one quick pass that only learns whether
 * something was wrong, and base64_fault then scans the text again to say what. The two must accept
 * the same texts. decode_base64 adds the buffer, and from_base64_strict drops the reason for a
 * refusal.
 */
#include "base/common/bytes.hpp"

#include <algorithm>
#include <cassert>
#include <array>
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

// Upper and lower case digits are both taken. Empty text gives empty bytes, not nullopt, and a
// "0x" prefix is refused because "x" has no digit value.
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
  // Rounds up to whole groups: four bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    // Up to three bytes fill a 24-bit group from the top, and missing ones stay zero. The single
    // byte 0x4D gives the digits 19 and 16, so the text is "TQ==".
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

// The value of each alphabet symbol; 0xFF for every other byte, "=" included.
constexpr std::array<std::uint8_t, 256> kBase64Digits = [] {
  std::array<std::uint8_t, 256> digits{};
  // 0xFF has bits above the six a digit uses, which lets the decoder detect a bad byte after
  // or-ing many digits together.
  digits.fill(0xFF);
  constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t i = 0; i < 64; ++i) digits[static_cast<unsigned char>(alphabet[i])] = i;
  return digits;
}();

std::uint32_t base64_digit(char c) { return kBase64Digits[static_cast<unsigned char>(c)]; }

}  // namespace

// The order of the tests decides which fault is named: a foreign byte anywhere is reported before
// any problem of padding or length.
std::optional<Base64Fault> base64_fault(std::string_view text) {
  using Kind = Base64Fault::Kind;
  std::size_t symbols = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') continue;
    if (base64_digit(c) > 63) return Base64Fault{Kind::InvalidSymbol, static_cast<std::uint8_t>(c), i, 0};
    ++symbols;
  }
  const std::size_t first_pad = text.find('=');
  if (first_pad != std::string_view::npos && first_pad + 2 < text.size()) return Base64Fault{};
  // A lone symbol in the last group carries six bits, too few for a byte, so no padding could
  // complete it.
  if (symbols % 4 == 1) return Base64Fault{Kind::InvalidLength, 0, 0, symbols};
  // The padding must be all that follows the symbols and bring them to a whole group.
  const std::size_t pads = text.size() - symbols;
  // The first "=" sits at index `symbols` only if no symbol follows it. "AB=C" has the right
  // length and pad count and is caught by this test alone.
  const bool pad_suffix = first_pad == std::string_view::npos || first_pad == symbols;
  // The outer remainder turns 4 into 0 for text that already ends on a whole group; two symbols
  // need two pads and three need one.
  if (text.size() % 4 != 0 || !pad_suffix || pads != (4 - symbols % 4) % 4) return Base64Fault{};
  // Two symbols carry one byte and four spare bits, three carry two bytes and two spare bits.
  const std::size_t tail = symbols % 4;
  if (tail != 0) {
    const std::size_t last = symbols - 1;
    // Spare bits must be zero so that each byte string has one spelling: "TR==" would decode to
    // the same byte as "TQ==", but R is 17 and its low four bits are not zero.
    const std::uint32_t spare = tail == 2 ? 0x0F : 0x03;
    if ((base64_digit(text[last]) & spare) != 0)
      return Base64Fault{Kind::InvalidLastSymbol, static_cast<std::uint8_t>(text[last]), last, 0};
  }
  return std::nullopt;
}

Result<std::size_t, Base64Fault> decode_base64_into(std::string_view text, std::span<std::uint8_t> out) {
  // One pass over whole groups through the table; any refusal is judged again by base64_fault,
  // which names the reason. Only the last group may hold padding.
  const std::size_t size = text.size();
  if (size == 0) return std::size_t{0};
  if (size % 4 != 0) return Err{base64_fault(text).value_or(Base64Fault{})};
  // Room is needed for the last group in full, since three bytes are written even when padding
  // makes fewer count: "TQ==" needs three and returns 1.
  assert(out.size() >= size / 4 * 3);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  // The last group is left out because it may be padded. The size is at least 4 here, so the
  // subtraction cannot wrap.
  const std::size_t groups = size / 4 - 1;
  std::uint8_t* to = out.data();
  std::uint32_t seen = 0;  // every digit or-ed in: above 63 when a byte was no symbol
  for (std::size_t g = 0; g < groups; ++g, in += 4, to += 3) {
    const std::uint32_t a = kBase64Digits[in[0]], b = kBase64Digits[in[1]], c = kBase64Digits[in[2]],
                        d = kBase64Digits[in[3]];
    // Valid digits or-ed together stay at or below 63, while a single 0xFF pushes the result above
    // it, so one test after the loop replaces one per symbol. By then `out` may hold bytes from a
    // text that is refused.
    seen |= a | b | c | d;
    const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
    to[0] = static_cast<std::uint8_t>(group >> 16);
    to[1] = static_cast<std::uint8_t>(group >> 8);
    to[2] = static_cast<std::uint8_t>(group);
  }
  const std::uint32_t a = kBase64Digits[in[0]], b = kBase64Digits[in[1]];
  std::uint32_t c = 0, d = 0;
  std::size_t last_bytes = 3;
  if (in[3] != '=') {
    // For "AB=C" this looks up "=" itself, which gives 0xFF, so padding in the middle of the group
    // is refused.
    c = kBase64Digits[in[2]];
    d = kBase64Digits[in[3]];
  } else if (in[2] != '=') {
    c = kBase64Digits[in[2]];
    last_bytes = 2;
    seen |= (c & 0x03) << 6;  // spare bits set: refused
  } else {
    last_bytes = 1;
    // The shift lifts the spare bits above 63, where the shared test finds them: for "TR==", 17 &
    // 0x0F is 1, which becomes 64.
    seen |= (b & 0x0F) << 6;
  }
  seen |= a | b | c | d;
  if (seen > 63) return Err{base64_fault(text).value_or(Base64Fault{})};
  const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
  to[0] = static_cast<std::uint8_t>(group >> 16);
  to[1] = static_cast<std::uint8_t>(group >> 8);
  to[2] = static_cast<std::uint8_t>(group);
  return groups * 3 + last_bytes;
}

Result<Bytes, Base64Fault> decode_base64(std::string_view text) {
  // Text shorter than four characters gives an empty buffer, which is enough: it is either empty
  // or refused for its length before anything is written.
  Bytes out(text.size() / 4 * 3);
  auto written = decode_base64_into(text, out);
  if (!written) return Err{written.error()};
  // Cuts off the filler bytes that a padded last group left at the end.
  out.resize(*written);
  return out;
}

std::optional<Bytes> from_base64_strict(std::string_view text) {
  auto decoded = decode_base64(text);
  if (!decoded) return std::nullopt;
  return std::move(decoded).value();
}

}  // namespace velk
