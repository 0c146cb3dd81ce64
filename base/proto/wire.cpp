/*
 * Turns fields into protobuf bytes and back. On the writing side a field number passes the order
 * check before anything is appended, then key, length and content go out through the varint
 * helper. On the reading side a cursor advances field by field until the input ends or the first
 * error stops it. Length-delimited payloads are not copied, so the input must outlive the decoded
 * fields.
 */
#include "base/proto/wire.hpp"

#include <stdexcept>

namespace velk::proto {

void put_varint(Bytes& out, std::uint64_t value) {
  while (value >= 0x80) {
    // The cast keeps the low eight bits and 0x80 marks that more follow: 300 gives 0xAC, then 300
    // >> 7 = 2 is the final byte.
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

void put_key(Bytes& out, std::uint32_t field, WireType type) {
  if (field == 0 || field > kMaxFieldNumber) throw std::logic_error("protobuf field number out of range");
  put_varint(out, (static_cast<std::uint64_t>(field) << 3) | static_cast<std::uint64_t>(type));
}

void Writer::order(std::uint32_t field, bool repeated) {
  // Equal numbers pass only for repeated elements. As last_field_ starts at 0, a scalar field 0
  // already fails here.
  if (field < last_field_ || (field == last_field_ && !repeated)) {
    throw std::logic_error("protobuf fields written out of order");
  }
  last_field_ = field;
}

Writer& Writer::varint(std::uint32_t field, std::uint64_t value) {
  // Runs before the zero test, so an omitted field still claims its place: varint(3, 0) followed
  // by varint(2, 5) throws.
  order(field, false);
  if (value == 0) return *this;
  put_key(out_, field, WireType::Varint);
  put_varint(out_, value);
  return *this;
}

Writer& Writer::string(std::uint32_t field, std::string_view value) { return bytes(field, as_bytes(value)); }

Writer& Writer::bytes(std::uint32_t field, ByteView value) {
  order(field, false);
  if (value.empty()) return *this;
  put_key(out_, field, WireType::Len);
  put_varint(out_, value.size());
  out_.insert(out_.end(), value.begin(), value.end());
  return *this;
}

Writer& Writer::message(std::uint32_t field, ByteView encoded) { return repeated_bytes(field, encoded); }

Writer& Writer::repeated_bytes(std::uint32_t field, ByteView value) {
  order(field, true);
  put_key(out_, field, WireType::Len);
  put_varint(out_, value.size());
  out_.insert(out_.end(), value.begin(), value.end());
  return *this;
}

Writer& Writer::repeated_string(std::uint32_t field, std::string_view value) {
  return repeated_bytes(field, as_bytes(value));
}

void put_length_delimited_field(std::uint8_t key, ByteView value, Bytes& out) {
  // The key goes out raw, not as a varint, so it must stay below 0x80: 0x0A is field 1 with type
  // Len.
  out.push_back(key);
  put_varint(out, value.size());
  out.insert(out.end(), value.begin(), value.end());
}

Result<std::uint64_t, WireError> read_varint(ByteView in, std::size_t& pos) {
  std::uint64_t value = 0;
  for (int i = 0; i < 10; ++i) {
    if (pos >= in.size()) return Err{WireError::Truncated};
    const std::uint8_t byte = in[pos++];
    // Nine groups fill 63 bits, leaving the tenth byte room for bit 63 alone.
    if (i == 9 && byte > 1) return Err{WireError::VarintTooLong};
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) {
      // The last group of a multi-byte varint must carry a bit, or a shorter form existed.
      if (i > 0 && byte == 0) return Err{WireError::VarintNotMinimal};
      return value;
    }
  }
  return Err{WireError::VarintTooLong};
}

Result<std::optional<Field>, WireError> Reader::next() {
  if (at_end()) return std::optional<Field>{};
  auto key = read_varint(in_, pos_);
  if (!key) return Err{key.error()};
  const std::uint64_t number = *key >> 3;
  // Checked in 64 bits, before the narrowing below could wrap a huge number into range.
  if (number == 0 || number > kMaxFieldNumber) return Err{WireError::BadFieldNumber};
  Field field;
  field.number = static_cast<std::uint32_t>(number);
  switch (*key & 7) {
    case 0: {
      field.type = WireType::Varint;
      auto value = read_varint(in_, pos_);
      if (!value) return Err{value.error()};
      field.value = *value;
      break;
    }
    case 1:
    case 5: {
      const std::size_t width = (*key & 7) == 1 ? 8 : 4;
      field.type = width == 8 ? WireType::Fixed64 : WireType::Fixed32;
      if (in_.size() - pos_ < width) return Err{WireError::Truncated};
      // Fixed values are little-endian: bytes 01 02 00 00 give 0x0201, or 513.
      for (std::size_t i = 0; i < width; ++i) field.value |= static_cast<std::uint64_t>(in_[pos_ + i]) << (8 * i);
      pos_ += width;
      break;
    }
    case 2: {
      field.type = WireType::Len;
      auto length = read_varint(in_, pos_);
      if (!length) return Err{length.error()};
      // Comparing with the remaining size avoids adding pos_ and an input-chosen length, a sum
      // that could overflow.
      if (*length > in_.size() - pos_) return Err{WireError::Truncated};
      field.payload = in_.subspan(pos_, static_cast<std::size_t>(*length));
      pos_ += static_cast<std::size_t>(*length);
      break;
    }
    default:
      return Err{WireError::BadWireType};
  }
  return std::optional<Field>{field};
}

Result<std::vector<Field>, WireError> read_fields(ByteView message) {
  Reader reader(message);
  std::vector<Field> fields;
  while (true) {
    auto field = reader.next();
    if (!field) return Err{field.error()};
    if (!*field) return fields;
    fields.push_back(**field);
  }
}

}  // namespace velk::proto
