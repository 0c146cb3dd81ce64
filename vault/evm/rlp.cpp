/*
 * Encodes integers and byte strings as RLP and splits RLP back into items. A ListWriter gathers
 * encoded items in its payload, and finish() puts the list header in front once the total length
 * is known. Reading goes one level at a time and returns views into the caller's bytes, so a
 * nested list needs another read_list_items call.
 */
#include "vault/evm/rlp.hpp"

namespace velk::rlp {
namespace {

// Up to 55 the length fits in the prefix byte; above that the prefix counts the length bytes that
// follow. A 56-byte string gives 0xB7 + 1 = 0xB8, then 0x38.
void append_header(Bytes& out, std::size_t length, std::uint8_t short_base, std::uint8_t long_base) {
  if (length <= 55) {
    out.push_back(static_cast<std::uint8_t>(short_base + length));
    return;
  }
  Bytes len = uint_bytes(length);
  out.push_back(static_cast<std::uint8_t>(long_base + len.size()));
  out.insert(out.end(), len.begin(), len.end());
}

}  // namespace

Bytes uint_bytes(std::uint64_t value) {
  Bytes out;
  for (int shift = 56; shift >= 0; shift -= 8) {
    auto b = static_cast<std::uint8_t>(value >> shift);
    // Zero bytes are dropped only before the first nonzero one: 0x0400 gives 04 00.
    if (b != 0 || !out.empty()) out.push_back(b);
  }
  return out;
}

void ListWriter::append_uint(std::uint64_t value) { append_bytes(uint_bytes(value)); }

void ListWriter::append_bytes(ByteView bytes) {
  if (bytes.size() == 1 && bytes[0] < 0x80) {
    payload_.push_back(bytes[0]);
    return;
  }
  append_header(payload_, bytes.size(), 0x80, 0xB7);
  payload_.insert(payload_.end(), bytes.begin(), bytes.end());
}

void ListWriter::append_empty_list() { payload_.push_back(0xC0); }

void ListWriter::append_encoded(ByteView encoded) { payload_.insert(payload_.end(), encoded.begin(), encoded.end()); }

Bytes ListWriter::finish() const {
  Bytes out;
  out.reserve(payload_.size() + 9);
  append_header(out, payload_.size(), 0xC0, 0xF7);
  out.insert(out.end(), payload_.begin(), payload_.end());
  return out;
}

std::optional<Item> read_item(ByteView data, std::size_t& consumed) {
  if (data.empty()) return std::nullopt;
  const std::uint8_t b = data[0];
  std::size_t header = 1, length = 0;
  bool is_list = false;
  if (b < 0x80) {
    consumed = 1;
    return Item{false, data.first(1)};
  } else if (b <= 0xB7) {
    length = b - 0x80u;
  } else if (b <= 0xBF || (b >= 0xF8)) {
    is_list = b >= 0xF8;
    const std::size_t len_of_len = b - (is_list ? 0xF7u : 0xB7u);
    if (data.size() < 1 + len_of_len || len_of_len > 8) return std::nullopt;
    for (std::size_t i = 0; i < len_of_len; ++i) {
      if (length >> 56) return std::nullopt;
      length = length << 8 | data[1 + i];
    }
    header += len_of_len;
  } else {
    is_list = true;
    length = b - 0xC0u;
  }
  // The header is known to fit here, so the subtraction cannot wrap, whereas header + length could
  // for a huge claimed length.
  if (length > data.size() - header) return std::nullopt;
  consumed = header + length;
  return Item{is_list, data.subspan(header, length)};
}

std::optional<std::vector<Item>> read_list_items(ByteView list_payload) {
  std::vector<Item> items;
  while (!list_payload.empty()) {
    std::size_t used = 0;
    auto item = read_item(list_payload, used);
    if (!item) return std::nullopt;
    items.push_back(*item);
    // A successful read uses at least one byte, so the loop ends.
    list_payload = list_payload.subspan(used);
  }
  return items;
}

}  // namespace velk::rlp
