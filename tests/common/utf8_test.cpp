/*
 * Runs is_valid_utf8 over the edges of well-formed UTF-8: the empty string and F4 8F BF BF, which
 * is U+10FFFF, pass, while overlong forms, a surrogate, a truncated character and a lone
 * continuation byte fail.
 */
#include "base/common/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velk {
namespace {

TEST(Utf8, StrictValidation) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xc3\xa9", true},
      {"\xf4\x8f\xbf\xbf", true},
      {"\xc0\xaf", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xc3", false},              // truncated
      {"\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid);
}

}  // namespace
}  // namespace velk
