// The table decoder against the plain one-symbol-at-a-time strict decoder it replaced: the same
// bytes for every text one accepts, the same refusal (kind, byte, offset, count) for every text
// one refuses. Inputs are also folded onto the base64 alphabet and "=", so that most of them come
// near a valid text and the padding and trailing-bit rules are reached.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/common/bytes.hpp"

namespace {

using velk::Base64Fault;
using velk::Bytes;
using velk::Result;

void check(bool condition) {
  if (!condition) std::abort();
}

int reference_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The decoder as it was before the table: judged symbol by symbol, in the documented order.
Result<Bytes, Base64Fault> reference_decode(std::string_view text) {
  using Kind = Base64Fault::Kind;
  std::size_t symbols = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') continue;
    if (reference_digit(c) < 0) return velk::Err{Base64Fault{Kind::InvalidSymbol, static_cast<std::uint8_t>(c), i, 0}};
    ++symbols;
  }
  const std::size_t first_pad = text.find('=');
  if (first_pad != std::string_view::npos && first_pad + 2 < text.size()) return velk::Err{Base64Fault{}};
  if (symbols % 4 == 1) return velk::Err{Base64Fault{Kind::InvalidLength, 0, 0, symbols}};
  const std::size_t pads = text.size() - symbols;
  const bool pad_suffix = first_pad == std::string_view::npos || first_pad == symbols;
  if (text.size() % 4 != 0 || !pad_suffix || pads != (4 - symbols % 4) % 4) return velk::Err{Base64Fault{}};

  Bytes out;
  std::uint32_t group = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    group = group << 6 | static_cast<std::uint32_t>(reference_digit(text[i]));
    if (i % 4 == 3) {
      out.push_back(static_cast<std::uint8_t>(group >> 16));
      out.push_back(static_cast<std::uint8_t>(group >> 8));
      out.push_back(static_cast<std::uint8_t>(group));
      group = 0;
    }
  }
  const std::size_t tail = symbols % 4;
  if (tail != 0) {
    const std::uint32_t spare = tail == 2 ? 0x0F : 0x03;
    if ((group & spare) != 0) {
      const std::size_t last = symbols - 1;
      return velk::Err{Base64Fault{Kind::InvalidLastSymbol, static_cast<std::uint8_t>(text[last]), last, 0}};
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

// The text decoded in two slices, cut after `cut` groups, as the provider store decodes a large
// body: the bytes of both when the first gives three bytes a group and both are accepted.
std::optional<Bytes> decode_in_slices(std::string_view text, std::size_t cut) {
  const std::size_t at = std::min(cut * 4, text.size() / 4 * 4);
  Bytes out(text.size() / 4 * 3 + 3);
  auto first = velk::decode_base64_into(text.substr(0, at), out);
  if (!first || (at < text.size() && *first != at / 4 * 3)) return std::nullopt;
  auto second = velk::decode_base64_into(text.substr(at), std::span(out).subspan(*first));
  if (!second) return std::nullopt;
  out.resize(*first + *second);
  return out;
}

void compare(std::string_view text) {
  auto ours = velk::decode_base64(text);
  auto theirs = reference_decode(text);
  const auto sliced = decode_in_slices(text, text.size() % 7);
  check(sliced.has_value() == ours.ok());
  if (sliced) check(*sliced == *ours);
  check(ours.ok() == theirs.ok());
  if (ours.ok()) {
    check(*ours == *theirs);
    check(velk::to_base64(*ours) == text);
    check(velk::from_base64_strict(text) == *ours);
    return;
  }
  check(ours.error().kind == theirs.error().kind);
  check(ours.error().byte == theirs.error().byte);
  check(ours.error().offset == theirs.error().offset);
  check(ours.error().count == theirs.error().count);
  check(!velk::from_base64_strict(text).has_value());
  auto fault = velk::base64_fault(text);
  check(fault.has_value() && fault->kind == ours.error().kind && fault->offset == ours.error().offset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  compare(raw);
  // Mostly alphabet symbols, with "=" and a stray byte now and then.
  static constexpr char kFolded[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/==-\n";
  std::string folded(raw);
  for (char& c : folded) c = kFolded[static_cast<unsigned char>(c) % (sizeof kFolded - 1)];
  compare(folded);
  // The encoding of the raw bytes, and the same with its last symbol moved by one.
  std::string encoded = velk::to_base64(velk::as_bytes(raw));
  compare(encoded);
  if (!encoded.empty()) {
    const std::size_t symbols = encoded.find_first_of('=') == std::string::npos ? encoded.size() : encoded.find('=');
    if (symbols > 0) {
      char& last = encoded[symbols - 1];
      last = last == '/' ? 'A' : last == 'z' ? '0' : last == '9' ? '+' : last == '+' ? '/' : last == 'Z' ? 'a' : static_cast<char>(last + 1);
      compare(encoded);
    }
  }
  return 0;
}
