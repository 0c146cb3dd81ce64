#pragma once
// Protobuf wire format: a writer of canonical proto3 bytes and a strict reader.
//
// Written by hand on purpose. The wallet signs the exact bytes it writes and proves outcomes from
// bytes that chains hand back, so it needs both directions to agree on one canonical form: fields
// in ascending order, proto3 defaults omitted, minimal varints. The generated-code libraries
// available here write canonical bytes but read leniently (padded varints, unknown wire types in
// unknown fields, trailing garbage inside groups), so none of them can refuse a non-canonical
// encoding, which is what the proof readers must do.
//
//   proto::Writer coin;
//   coin.string(1, "uvelk");
//   coin.string(2, "1000");
//   proto::Writer send;
//   send.string(1, from);
//   send.message(3, coin.bytes());
//
//   auto fields = proto::read_fields(bytes);   // Result<std::vector<Field>, WireError>
//   if (!fields) return refuse();
//   for (const proto::Field& f : *fields) ...

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"

namespace velk::proto {

enum class WireType : std::uint8_t { Varint = 0, Fixed64 = 1, Len = 2, Fixed32 = 5 };

// The largest field number protobuf allows.
inline constexpr std::uint32_t kMaxFieldNumber = (1U << 29) - 1;

// Appends `value` as a base-128 varint, least significant group first.
void put_varint(Bytes& out, std::uint64_t value);
// Appends a field key: (field << 3) | wire type, as a varint. `field` is 1..kMaxFieldNumber.
void put_key(Bytes& out, std::uint32_t field, WireType type);

// Appends one length-delimited field: the one-byte key, the length as a varint and the bytes. The
// field is written also for an empty value (unlike Writer::string and Writer::bytes), as messages
// whose exact bytes a chain must reproduce are built.
void put_length_delimited_field(std::uint8_t key, ByteView value, Bytes& out);

// Builds one message. Callers write fields in ascending field number; the writer checks it
// (std::logic_error on a field written out of order: a coding fault, never input).
class Writer {
 public:
  // Scalar fields, omitted when they hold the proto3 default (0, empty).
  Writer& varint(std::uint32_t field, std::uint64_t value);
  Writer& string(std::uint32_t field, std::string_view value);
  Writer& bytes(std::uint32_t field, ByteView value);
  // An embedded message that is set: written even when its encoding is empty.
  Writer& message(std::uint32_t field, ByteView encoded);
  // One element of a repeated string/bytes field: written even when empty. Elements of one
  // field follow each other.
  Writer& repeated_bytes(std::uint32_t field, ByteView value);
  Writer& repeated_string(std::uint32_t field, std::string_view value);

  const Bytes& bytes() const { return out_; }
  Bytes take() { return std::move(out_); }

 private:
  void order(std::uint32_t field, bool repeated);
  Bytes out_;
  std::uint32_t last_field_ = 0;
};

// Why the reader refused the input.
enum class WireError : std::uint8_t {
  Truncated,         // a varint, fixed value or length runs past the end
  VarintTooLong,     // more than ten bytes, or a tenth byte above 1 (beyond 64 bits)
  VarintNotMinimal,  // a varint with a zero high group (e.g. 0x80 0x00 for 0)
  BadWireType,       // groups (3, 4) and the reserved types 6, 7
  BadFieldNumber,    // field number 0 or above kMaxFieldNumber
};

struct Field {
  std::uint32_t number = 0;
  WireType type = WireType::Varint;
  std::uint64_t value = 0;  // Varint, Fixed64, Fixed32
  ByteView payload;         // Len: the bytes, a view into the reader's input
};

// Reads fields one at a time from a message's bytes. Every malformed byte is an error, so the
// last field read ends exactly at the end of the input when next() answers none.
class Reader {
 public:
  explicit Reader(ByteView input) : in_(input) {}
  // The next field, none at the end of the input, or the error of the first malformed byte.
  Result<std::optional<Field>, WireError> next();
  bool at_end() const { return pos_ == in_.size(); }

 private:
  ByteView in_;
  std::size_t pos_ = 0;
};

// Reads one varint from `in` at `pos` (advanced past it), minimal form only.
Result<std::uint64_t, WireError> read_varint(ByteView in, std::size_t& pos);

// All fields of a message, in order; the first error otherwise.
Result<std::vector<Field>, WireError> read_fields(ByteView message);

}  // namespace velk::proto
