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

}  // namespace
}  // namespace velk
