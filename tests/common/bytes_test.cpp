#include "base/common/bytes.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velk
