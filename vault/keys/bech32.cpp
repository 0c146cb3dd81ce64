/*
 * Turns bytes into checksummed lower-case text and back, in two layers. encode regroups 8-bit data
 * into 5-bit values and hands them to encode5, which appends the checksum; decode takes the same
 * path backwards, so text whose checksum holds can still be refused for its padding. Both
 * directions run polymod over the expanded prefix followed by the data, which ties the prefix to
 * the checksum. No state is kept between calls, and a refusal is nullopt without a reason.
 */
#include "vault/keys/bech32.hpp"

namespace velk::bech32 {
namespace {

constexpr char kCharset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

int charset_rev(char c) {
  for (int i = 0; i < 32; ++i)
    if (kCharset[i] == c) return i;
  return -1;
}

// Keeps a 30-bit remainder: each step shifts the top five bits out, takes one 5-bit value in and
// folds gen[i] back for every bit i that left. Starting at 1 rather than 0 makes leading zeros
// count.
std::uint32_t polymod(const std::vector<std::uint8_t>& values) {
  static constexpr std::uint32_t gen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  std::uint32_t chk = 1;
  for (std::uint8_t v : values) {
    std::uint32_t top = chk >> 25;
    chk = (chk & 0x1ffffff) << 5 ^ v;
    for (int i = 0; i < 5; ++i)
      if ((top >> i) & 1) chk ^= gen[i];
  }
  return chk;
}

// High bits of every character, a zero, then the low five bits: "bc" becomes 3, 3, 0, 2, 3.
std::vector<std::uint8_t> hrp_expand(std::string_view hrp) {
  std::vector<std::uint8_t> out;
  out.reserve(hrp.size() * 2 + 1);
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(c) >> 5);
  out.push_back(0);
  for (char c : hrp) out.push_back(static_cast<std::uint8_t>(c) & 31);
  return out;
}

bool hrp_ok(std::string_view hrp) {
  if (hrp.empty() || hrp.size() > 83) return false;
  for (char c : hrp) {
    auto u = static_cast<unsigned char>(c);
    if (u < 33 || u > 126 || (c >= 'A' && c <= 'Z')) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> encode5(std::string_view hrp, const std::vector<std::uint8_t>& data5) {
  if (!hrp_ok(hrp)) return std::nullopt;
  for (auto v : data5)
    if (v > 31) return std::nullopt;
  auto values = hrp_expand(hrp);
  values.insert(values.end(), data5.begin(), data5.end());
  // Six zeros hold the checksum's place; the xor with 1 then makes the finished string leave
  // remainder 1, which decode5 tests for.
  values.insert(values.end(), 6, 0);
  std::uint32_t mod = polymod(values) ^ 1;
  std::string out(hrp);
  out.push_back('1');
  for (auto v : data5) out.push_back(kCharset[v]);
  for (int i = 0; i < 6; ++i) out.push_back(kCharset[(mod >> (5 * (5 - i))) & 31]);
  return out;
}

std::optional<Decoded> decode5(std::string_view text) {
  bool lower = false, upper = false;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 33 || u > 126) return std::nullopt;
    if (c >= 'a' && c <= 'z') lower = true;
    if (c >= 'A' && c <= 'Z') upper = true;
  }
  if (lower && upper) return std::nullopt;
  // The last '1' separates, since a prefix may contain '1' but the data alphabet does not. sep + 7
  // demands six characters after it, so cutting off the checksum below cannot underflow.
  std::size_t sep = text.rfind('1');
  if (sep == std::string_view::npos || sep == 0 || sep > 83 || sep + 7 > text.size()) return std::nullopt;
  Decoded out;
  out.hrp.reserve(sep);
  for (std::size_t i = 0; i < sep; ++i) {
    char c = text[i];
    out.hrp.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  std::vector<std::uint8_t> data;
  for (std::size_t i = sep + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    int v = charset_rev(c);
    if (v < 0) return std::nullopt;
    data.push_back(static_cast<std::uint8_t>(v));
  }
  auto values = hrp_expand(out.hrp);
  values.insert(values.end(), data.begin(), data.end());
  if (polymod(values) != 1) return std::nullopt;
  data.resize(data.size() - 6);
  out.data = std::move(data);
  return out;
}

// Example, 8 to 5 bits: 0xff emits 31 and leaves three one bits, padded to 28. Back again, 31 and
// 28 emit 0xff and leave two zero bits, which pass.
std::optional<std::vector<std::uint8_t>> convert_bits(ByteView in, int from_bits, int to_bits, bool pad) {
  std::uint32_t acc = 0;
  int bits = 0;
  const std::uint32_t maxv = (1u << to_bits) - 1;
  std::vector<std::uint8_t> out;
  out.reserve(in.size() * static_cast<std::size_t>(from_bits) / static_cast<std::size_t>(to_bits) + 1);
  for (std::uint8_t v : in) {
    if (v >> from_bits) return std::nullopt;
    acc = (acc << from_bits) | v;
    bits += from_bits;
    while (bits >= to_bits) {
      bits -= to_bits;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & maxv));
    }
    acc &= (1u << bits) - 1;  // keep only the bits not yet emitted
  }
  if (pad) {
    if (bits > 0) out.push_back(static_cast<std::uint8_t>((acc << (to_bits - bits)) & maxv));
  } else if (bits >= from_bits || ((acc << (to_bits - bits)) & maxv) != 0) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> encode(std::string_view hrp, ByteView data) {
  auto data5 = convert_bits(data, 8, 5, true);
  if (!data5) return std::nullopt;
  return encode5(hrp, *data5);
}

std::optional<Decoded> decode(std::string_view text) {
  auto d = decode5(text);
  if (!d) return std::nullopt;
  auto data8 = convert_bits(d->data, 5, 8, false);
  if (!data8) return std::nullopt;
  d->data = std::move(*data8);
  return d;
}

}  // namespace velk::bech32
