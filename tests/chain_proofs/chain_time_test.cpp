// The chain time reader against GNU date's instants (frozen fixture) and the texts it refuses.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/chain_proofs/chain_time.hpp"
#include "base/json/json.hpp"

namespace velk::chain_proofs {
namespace {

// Writes a 128-bit value in decimal so that it can be compared with the fixture's texts;
// std::to_string has no overload for this width. The remainders come out lowest digit first, so
// each goes in at the front.
std::string decimal(I128 value) {
  const bool negative = value < 0;
  auto magnitude = static_cast<unsigned __int128>(negative ? -value : value);
  std::string digits;
  // The body runs before the test, so 0 gives "0" and not an empty text.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  return negative ? "-" + digits : digits;
}

TEST(ChainTime, ReadsWhatGoWritesAndRefusesTheRest) {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/chain_time/chain_time.json");
  ASSERT_TRUE(in) << "fixture missing";
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Json fixture = parse_json(text).value();
  // A floor on the list's length keeps the loop below from passing without having compared
  // anything.
  ASSERT_GE(fixture["accepted"].size(), 10U);
  for (const Json& c : fixture["accepted"]) {
    const std::string input = c["text"].get<std::string>();
    SCOPED_TRACE(input);
    const auto nanos = parse_rfc3339_nanos(input);
    ASSERT_TRUE(nanos.has_value());
    EXPECT_EQ(decimal(*nanos), c["nanos"].get<std::string>());
  }
  ASSERT_GE(fixture["refused"].size(), 10U);
  for (const Json& c : fixture["refused"]) {
    SCOPED_TRACE(c.get<std::string>());
    EXPECT_FALSE(parse_rfc3339_nanos(c.get<std::string>()).has_value());
  }
}

TEST(ChainTime, YearZeroAndTheLastSecondOfTheRange) {
  // 0000 is a leap year of the proleptic calendar.
  EXPECT_EQ(decimal(*parse_rfc3339_nanos("0000-02-29T00:00:00Z")), "-62162121600000000000");
  // Midnight at +00:01 is one minute earlier in UTC: -62167219200 s for the start of year 0, less
  // 60 s, is -62167219260 s.
  EXPECT_EQ(decimal(*parse_rfc3339_nanos("0000-01-01T00:00:00+00:01")), "-62167219260000000000");
  // Year 1 is not divisible by 4, so it has no 29 February.
  EXPECT_FALSE(parse_rfc3339_nanos("0001-02-29T00:00:00Z").has_value());
  EXPECT_FALSE(parse_rfc3339_nanos("-001-01-01T00:00:00Z").has_value());
}

}  // namespace
}  // namespace velk::chain_proofs
