/*
 * Checks the protobuf wire coder in both directions. Writer calls are compared with hex worked out
 * by hand, and raw hex goes through read_fields, whose fields or WireError are then inspected. The
 * round-trip test joins the two, feeding a writer's bytes to the reader and a nested payload to it
 * again. The rules held throughout are that each value has one accepted encoding and that a
 * writer's field numbers do not go backwards.
 */
#include "base/proto/wire.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velk::proto {
namespace {

Bytes hex(std::string_view text) { return from_hex(text).value(); }

TEST(ProtoWriter, OmitsDefaultsAndKeepsSetMessages) {
  Writer w;
  // Fields 1 to 3 hold defaults and leave no bytes, but the empty message 4 is written as key 22
  // and length 00, so a set message differs from an absent one. Field 5 gives key 5 << 3 = 28, and
  // 150 becomes 96 01.
  w.varint(1, 0).string(2, "").bytes(3, Bytes{}).message(4, Bytes{}).varint(5, 150).string(6, "hi");
  EXPECT_EQ(to_hex(w.bytes()), "2200" "289601" "32026869");
}

TEST(ProtoWriter, VarintsAndKeysTakeAsManyBytesAsNeeded) {
  // A varint holds seven bits per byte, lowest first, with the top bit set on all but the last.
  // 3492 is 27 * 128 + 36, giving a4 1b. Keys grow the same way: field 16 makes 16 << 3 = 128, the
  // first key of two bytes.
  const struct {
    std::uint32_t field;
    std::uint64_t value;
    std::string want;
  } cases[] = {
      {1, 1, "0801"},
      {1, 127, "087f"},
      {1, 128, "088001"},
      {5, 3492, "28a41b"},
      {5, 3586, "28821c"},
      {15, 1, "7801"},
      {16, 1, "800101"},
      {kMaxFieldNumber, 1, "f8ffffff0f01"},
      {1, ~std::uint64_t{0}, "08ffffffffffffffffff01"},
  };
  for (const auto& c : cases) {
    Writer w;
    w.varint(c.field, c.value);
    EXPECT_EQ(to_hex(w.bytes()), c.want) << c.field << " " << c.value;
  }
}

TEST(ProtoWriter, RepeatedElementsMayBeEmptyAndFollowEachOther) {
  Writer w;
  // Unlike string(), a repeated element is written even when empty, since dropping it would change
  // the element count. The same field number may also follow itself here.
  w.repeated_string(2, "a").repeated_string(2, "").repeated_bytes(3, Bytes{0x00});
  EXPECT_EQ(to_hex(w.bytes()), "120161" "1200" "1a0100");
}

TEST(ProtoWriter, OutOfOrderFieldsAreACodingFault) {
  Writer a;
  a.string(2, "x");
  EXPECT_THROW(a.string(1, "y"), std::logic_error);
  Writer b;
  b.varint(3, 1);
  EXPECT_THROW(b.varint(3, 2), std::logic_error);  // a singular field twice
  Writer c;
  EXPECT_THROW(c.varint(0, 1), std::logic_error);
}

TEST(ProtoReader, ReadsEveryWireType) {
  // Fixed-width values are little-endian: 04 03 02 01 reads as 0x01020304. The varint ac 02 is 44
  // + 2 * 128 = 300.
  const Bytes input = hex("08ac02" "1103000000000000ff" "1a03616263" "2d04030201");
  auto fields = read_fields(input);
  ASSERT_TRUE(fields.ok());
  ASSERT_EQ(fields->size(), 4u);
  EXPECT_EQ((*fields)[0].number, 1u);
  EXPECT_EQ((*fields)[0].value, 300u);
  EXPECT_EQ((*fields)[1].type, WireType::Fixed64);
  EXPECT_EQ((*fields)[1].value, 0xff00000000000003ULL);
  EXPECT_EQ((*fields)[2].type, WireType::Len);
  EXPECT_EQ(std::string((*fields)[2].payload.begin(), (*fields)[2].payload.end()), "abc");
  EXPECT_EQ((*fields)[3].type, WireType::Fixed32);
  EXPECT_EQ((*fields)[3].value, 0x01020304u);
  EXPECT_TRUE(read_fields(Bytes{})->empty());
}

TEST(ProtoReader, RefusesEveryNonCanonicalOrBrokenForm) {
  // The low three bits of a key are the wire type, so 0b, 0c, 0e and 0f carry types 3, 4, 6 and 7
  // for field 1. The tenth varint byte has room for bit 63 alone, which is why a final 02 is too
  // long where 01 is the maximum.
  const struct {
    const char* input;
    WireError error;
  } cases[] = {
      {"08", WireError::Truncated},                          // value missing
      {"0880", WireError::Truncated},                        // varint runs off the end
      {"0a05616263", WireError::Truncated},                  // length past the end
      {"0a8001", WireError::Truncated},                      // 128 bytes announced, none there
      {"09010203", WireError::Truncated},                    // fixed64 cut short
      {"0d0102", WireError::Truncated},                      // fixed32 cut short
      {"088000", WireError::VarintNotMinimal},               // 0 in two bytes
      {"08ff00", WireError::VarintNotMinimal},               // 127 padded
      {"888000", WireError::VarintNotMinimal},               // a padded key
      {"0a8000", WireError::VarintNotMinimal},               // a padded length
      {"08ffffffffffffffffff02", WireError::VarintTooLong},  // beyond 64 bits
      {"0880808080808080808080", WireError::VarintTooLong},  // eleven bytes
      {"0b", WireError::BadWireType},                        // start group
      {"0c", WireError::BadWireType},                        // end group
      {"0e00", WireError::BadWireType},
      {"0f00", WireError::BadWireType},
      {"0001", WireError::BadFieldNumber},                   // field 0
      {"f8ffffff1f01", WireError::BadFieldNumber},           // above 2^29 - 1
  };
  for (const auto& c : cases) {
    auto fields = read_fields(hex(c.input));
    ASSERT_FALSE(fields.ok()) << c.input;
    EXPECT_EQ(fields.error(), c.error) << c.input;
  }
}

TEST(ProtoReader, ReadsBackWhatTheWriterWrites) {
  Writer inner;
  inner.string(1, "uvelk").string(2, "1000");
  Writer outer;
  // 200 needs a two-byte length and the all-ones value a ten-byte varint, so both long forms are
  // read back. The reader leaves message 3 as a payload, hence three fields at the top.
  outer.string(1, std::string(200, 'x')).message(3, inner.bytes()).varint(7, ~std::uint64_t{0});
  auto fields = read_fields(outer.bytes());
  ASSERT_TRUE(fields.ok());
  ASSERT_EQ(fields->size(), 3u);
  EXPECT_EQ((*fields)[0].payload.size(), 200u);
  auto nested = read_fields((*fields)[1].payload);
  ASSERT_TRUE(nested.ok());
  EXPECT_EQ(nested->size(), 2u);
  EXPECT_EQ((*fields)[2].value, ~std::uint64_t{0});
}

TEST(PutLengthDelimitedField, WritesKeyLengthAndBytesEvenWhenEmpty) {
  Bytes out;
  // The first argument is the finished key byte, not a field number: 0x0A is field 1 with type 2.
  // Output is appended, so earlier fields stay in place.
  put_length_delimited_field(0x0A, Bytes{}, out);
  EXPECT_EQ(to_hex(out), "0a00");
  put_length_delimited_field(0x12, as_bytes("hi"), out);
  EXPECT_EQ(to_hex(out), "0a00" "12026869");
  const std::string long_value(300, 'x');
  Bytes long_field;
  put_length_delimited_field(0x2A, as_bytes(long_value), long_field);
  // One key byte, two length bytes (300 is ac 02) and 300 bytes of value.
  ASSERT_EQ(long_field.size(), 303U);
  EXPECT_EQ(to_hex(ByteView(long_field).first(3)), "2aac02");
}

}  // namespace
}  // namespace velk::proto
