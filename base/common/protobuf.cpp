/*
 * Appends protobuf wire data to the caller's buffer, leaving its earlier contents in place.
 */
#include "base/common/protobuf.hpp"

namespace velk {

void put_varint(std::uint64_t value, Bytes& out) {
  while (value >= 0x80) {
    // The cast keeps the low eight bits: 300 is written as AC 02.
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

void put_length_delimited_field(std::uint8_t key, ByteView value, Bytes& out) {
  out.push_back(key);
  put_varint(value.size(), out);
  out.insert(out.end(), value.begin(), value.end());
}

}  // namespace velk
