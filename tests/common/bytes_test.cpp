#include "base/common/bytes.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/json/json.hpp"

namespace velk {
namespace {

TEST(Hex, RoundTripsAndRefusesMalformedText) {
  const Bytes bytes{0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(to_hex(bytes), "000fa0ff");
  EXPECT_EQ(from_hex("000FA0ff"), bytes);
  EXPECT_EQ(from_hex(""), Bytes{});
  for (const char* bad : {"0", "0g", "0x00", " 00", "00 "}) {
    EXPECT_FALSE(from_hex(bad).has_value()) << bad;
  }
}

// The vectors of RFC 4648, section 10, and every byte value through the last group.
TEST(Base64, StandardAlphabetWithPadding) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(to_base64(as_bytes(plain)), encoded) << plain;
  EXPECT_EQ(to_base64(Bytes{0xfb, 0xff, 0xbf}), "+/+/");
  EXPECT_EQ(to_base64(Bytes{0x00, 0x00, 0x00, 0xff}), "AAAA/w==");
}

// Canonical base64 as Python's strict decoder and re-encoding judge it (frozen fixture).
TEST(Base64Strict, AcceptsOnlyTheTextToBase64Writes) {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/base64/base64_cases.json");
  ASSERT_TRUE(in) << "fixture missing";
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Json cases = parse_json(text).value();
  ASSERT_GT(cases.size(), 20U);
  for (const Json& c : cases) {
    const std::string input = c["text"].get<std::string>();
    SCOPED_TRACE(input);
    const auto decoded = from_base64_strict(input);
    ASSERT_EQ(decoded.has_value(), c["canonical"].get<bool>());
    if (decoded) {
      EXPECT_EQ(to_hex(*decoded), c["hex"].get<std::string>());
      EXPECT_EQ(to_base64(*decoded), input);
    }
  }
  // Every length of every byte value through the last group round-trips.
  Bytes bytes;
  for (int i = 0; i < 300; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(i * 7));
    EXPECT_EQ(from_base64_strict(to_base64(bytes)), bytes);
  }
}

}  // namespace
}  // namespace velk

namespace velk {
namespace {

// The reason of each refusal, in the order the decoder judges them.
TEST(Base64FaultTest, RefusalsNameTheirReason) {
  using Kind = Base64Fault::Kind;
  struct Case {
    const char* text;
    Kind kind;
    int byte;
    std::size_t offset;
    std::size_t count;
  };
  const Case cases[] = {
      {"AA-A", Kind::InvalidSymbol, 45, 2, 0},        // URL-safe alphabet
      {"AAA_", Kind::InvalidSymbol, 95, 3, 0},
      {"AA A", Kind::InvalidSymbol, 32, 2, 0},        // white space
      {"AAAA\nAAAA", Kind::InvalidSymbol, 10, 4, 0},  // a line break
      {"=A-=", Kind::InvalidSymbol, 45, 2, 0},        // a bad symbol is judged before padding
      {"=A==", Kind::InvalidPadding, 0, 0, 0},
      {"A===", Kind::InvalidPadding, 0, 0, 0},
      {"A", Kind::InvalidLength, 0, 0, 1},
      {"AAAAA", Kind::InvalidLength, 0, 0, 5},
      {"AAAAA==", Kind::InvalidLength, 0, 0, 5},
      {"AAA", Kind::InvalidPadding, 0, 0, 0},        // no padding
      {"AA", Kind::InvalidPadding, 0, 0, 0},
      {"AA=", Kind::InvalidPadding, 0, 0, 0},
      {"AAAA==", Kind::InvalidPadding, 0, 0, 0},     // superfluous padding
      {"AA=A", Kind::InvalidPadding, 0, 0, 0},       // padding inside
      {"AAA==", Kind::InvalidPadding, 0, 0, 0},
      {"AB==", Kind::InvalidLastSymbol, 'B', 1, 0},  // non-zero unused bits
      {"AAB=", Kind::InvalidLastSymbol, 'B', 2, 0},
      {"AAAAQR==", Kind::InvalidLastSymbol, 'R', 5, 0},
  };
  for (const Case& c : cases) {
    auto decoded = decode_base64(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error().kind, c.kind) << c.text;
    EXPECT_EQ(decoded.error().byte, c.byte) << c.text;
    EXPECT_EQ(decoded.error().offset, c.offset) << c.text;
    EXPECT_EQ(decoded.error().count, c.count) << c.text;
  }
  EXPECT_EQ(decode_base64("").value(), Bytes{});
  EXPECT_EQ(decode_base64("AQ==").value(), Bytes{1});
  EXPECT_EQ(decode_base64("AAE=").value(), (Bytes{0, 1}));
  EXPECT_EQ(decode_base64("+/+/").value(), (Bytes{0xfb, 0xff, 0xbf}));
}

}  // namespace
}  // namespace velk
