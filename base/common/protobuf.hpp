#pragma once
// Protobuf wire helpers shared by the message encoders.

#include <cstdint>

#include "base/common/bytes.hpp"

namespace velk {

// Appends one length-delimited field: the key byte (field number times 8 plus 2, so fields 1 to
// 15), the length as a base-128 varint, then the bytes. An empty value is still written.
void put_length_delimited_field(std::uint8_t key, ByteView value, Bytes& out);

// Appends `value` as a base-128 varint, least significant group first.
void put_varint(std::uint64_t value, Bytes& out);

}  // namespace velk
