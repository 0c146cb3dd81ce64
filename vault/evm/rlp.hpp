#pragma once
// Recursive Length Prefix encoding (the Ethereum yellow paper's RLP) and a bounds-checked reader.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/common/bytes.hpp"

namespace velk::rlp {

// Builds the payload of one list; finish() adds the list header.
class ListWriter {
 public:
  // Minimal big-endian bytes; zero is the empty string (0x80).
  void append_uint(std::uint64_t value);
  // A byte string (a single byte below 0x80 stands for itself).
  void append_bytes(ByteView bytes);
  // The empty list 0xC0.
  void append_empty_list();
  // An already encoded item, as is.
  void append_encoded(ByteView encoded);
  Bytes finish() const;

 private:
  Bytes payload_;
};

// Minimal big-endian bytes of a value (empty for zero).
Bytes uint_bytes(std::uint64_t value);

struct Item {
  bool is_list = false;
  ByteView payload;  // the string's bytes or the list's encoded items
};

// Reads one item at the start of `data`; `consumed` is the header plus payload length. The
// reader only checks bounds; canonical form is the caller's business.
std::optional<Item> read_item(ByteView data, std::size_t& consumed);

// The items of a list payload; nullopt when they do not exactly fill it.
std::optional<std::vector<Item>> read_list_items(ByteView list_payload);

}  // namespace velk::rlp
