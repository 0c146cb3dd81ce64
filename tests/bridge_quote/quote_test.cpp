// The reviewed quote's lifetime rule and its two readers.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/bridge_quote/quote.hpp"

namespace velk::bridge_quote {
namespace {

// Leaves the other fields at their defaults, so the lifetime cases vary nothing but the expiry and
// the clock.
requests::Review expiring_at(std::uint64_t ms) {
  requests::Review review;
  review.expires_at_ms = ms;
  return review;
}

// The accepted window is now < expires <= now + 3'600'000 ms. The rows sit on both edges and one
// millisecond to each side of them.
TEST(QuoteLifetime, AliveStrictlyAfterNowAndAtMostAnHourAhead) {
  constexpr std::uint64_t kNow = 1'700'000'000'000;
  // A request without a quote has no lifetime to break, so it passes, even with the clock at zero.
  EXPECT_TRUE(check_bridge_quote_lifetime(std::nullopt, kNow).ok());
  EXPECT_TRUE(check_bridge_quote_lifetime(std::nullopt, 0).ok());
  struct Case {
    std::uint64_t now, expires;
    bool alive;
  } cases[] = {
      {kNow, kNow, false},
      {kNow, kNow - 1, false},
      {kNow, kNow + 1, true},
      {kNow, kNow + 3'600'000, true},
      {kNow, kNow + 3'600'001, false},
      {0, 3'600'000, true},
      {0, 0, false},
      // Near the top of 64 bits the limit saturates instead of wrapping.
      {UINT64_MAX - 10, UINT64_MAX, true},
      {UINT64_MAX - 10, UINT64_MAX - 10, false},
      {UINT64_MAX, UINT64_MAX, false},
  };
  // In the row UINT64_MAX - 10 / UINT64_MAX, a plain 64-bit sum with 3'600'000 would wrap to
  // 3'599'989 and turn a live quote away.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.now) + " / " + std::to_string(c.expires));
    auto result = check_bridge_quote_lifetime(expiring_at(c.expires), c.now);
    EXPECT_EQ(result.ok(), c.alive);
    if (!result.ok()) {
      // One text covers both refusals, an expiry already reached and one too far ahead.
      EXPECT_EQ(result.error(), "Bridge quote expired or has an invalid lifetime; request a fresh quote");
    }
  }
}

// The expected result is the digits without the point, the fraction padded to the given decimals
// and leading zeros dropped: "1.5" at 6 becomes "1500000" and "0.000001" becomes "1". Surplus
// fraction digits are refused, not rounded, as "1.1234567" at 6 shows. Decimals are accepted up to
// 18. A well-formed zero gets its own error, so it can be told apart from malformed text.
TEST(QuoteTokens, ConvertsDecimalTextToBaseUnits) {
  struct Case {
    std::string amount;
    std::uint32_t decimals;
    std::string result;  // or the error text
    bool ok;
  } cases[] = {
      {"1.5", 6, "1500000", true},
      {"0.000001", 6, "1", true},
      {"12", 0, "12", true},
      {"1.123456", 6, "1123456", true},
      {"0.5", 1, "5", true},
      {"1.0", 6, "1000000", true},
      {"1", 18, "1000000000000000000", true},
      {"340282366920938463463374607431768211456", 18,
       "340282366920938463463374607431768211456000000000000000000", true},  // no integer bound
      {"1.5", 0, "invalid quote decimal", false},
      {"1.1234567", 6, "invalid quote decimal", false},
      {"1", 19, "invalid quote decimal", false},
      {std::string(129, '1'), 6, "invalid quote decimal", false},
      {"00.5", 6, "invalid quote decimal", false},
      {"05", 6, "invalid quote decimal", false},
      {".5", 6, "invalid quote decimal", false},
      {"1.", 6, "invalid quote decimal", false},
      {"1.2.3", 6, "invalid quote decimal", false},
      {"", 6, "invalid quote decimal", false},
      {"+1", 6, "invalid quote decimal", false},
      {"1e3", 6, "invalid quote decimal", false},
      {" 1", 6, "invalid quote decimal", false},
      {"0", 6, "quote amount must be positive", false},
      {"0.0", 6, "quote amount must be positive", false},
      {"0.000", 6, "quote amount must be positive", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount + " / " + std::to_string(c.decimals));
    auto result = quote_tokens_to_base_units(c.amount, c.decimals);
    // Has to stop the test on a mismatch, because the next line picks the value or the error by
    // c.ok and would otherwise read the side that result does not hold.
    ASSERT_EQ(result.ok(), c.ok) << (result.ok() ? *result : result.error());
    EXPECT_EQ(c.ok ? *result : result.error(), c.result);
  }
  // 128 bytes is still read.
  EXPECT_TRUE(quote_tokens_to_base_units(std::string(128, '1'), 0).ok());
}

// The fraction is cut to milliseconds, not rounded: ".123456789" gives 123, while ".5" gives 500
// and ".05" gives 50. The second row is one day plus half a second, 86'400'000 + 500. A text
// without "Z" or "+00:00" at its end gets the UTC error, even when it is empty; other faults get
// the general one. February 29 follows the century rule, so 2000 has it and 1900 does not.
TEST(QuoteExpiry, ReadsUtcTimestamps) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> ms;
    // Stays null in the rows that succeed, where it is not read.
    const char* error = nullptr;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-02T00:00:00.5+00:00", 86'400'500},
      {"1970-01-01T00:00:00.05Z", 50},
      {"1970-01-01T00:00:00.123456Z", 123},
      {"1970-01-01T00:00:00.123456789Z", 123},
      {"2023-11-14T22:23:20Z", 1'700'000'600'000},
      {"2024-02-29T12:00:00Z", 1'709'208'000'000},
      {"2000-02-29T00:00:00Z", 951'782'400'000},
      {"+970-01-01T00:00:00Z", std::nullopt, "invalid quote expiry"},
      {"2023-02-29T12:00:00Z", std::nullopt, "invalid quote expiry"},
      {"1900-02-29T00:00:00Z", std::nullopt, "invalid quote expiry"},
      {"2024-01-01T00:00:00+01:00", std::nullopt, "quote expiry must be UTC"},
      {"2024-01-01T00:00:00z", std::nullopt, "quote expiry must be UTC"},
      {"2024-01-01T00:00:00", std::nullopt, "quote expiry must be UTC"},
      {"", std::nullopt, "quote expiry must be UTC"},
      {"2024-01-01t00:00:00Z", std::nullopt, "invalid quote expiry"},
      {"2024-01-01T24:00:00Z", std::nullopt, "invalid quote expiry"},
      {"2024-01-01T00:60:00Z", std::nullopt, "invalid quote expiry"},
      {"2024-01-01T00:00:60Z", std::nullopt, "invalid quote expiry"},
      {"2024-13-01T00:00:00Z", std::nullopt, "invalid quote expiry"},
      {"2024-04-31T00:00:00Z", std::nullopt, "invalid quote expiry"},
      {"2024-01-01T00:00:00.Z", std::nullopt, "invalid quote expiry"},
      {"2024-01-01T00:00:00.1234567890Z", std::nullopt, "invalid quote expiry"},
      {"2024-01-01T00:00:00,5Z", std::nullopt, "invalid quote expiry"},
      {"1969-12-31T23:59:59Z", std::nullopt, "invalid quote expiry"},
      {"2024-1-01T00:00:00Z", std::nullopt, "invalid quote expiry"},
      {"2024-01-01T0-:00:00Z", std::nullopt, "invalid quote expiry"},
      {"2024-01-01T00:00:00.\xC3\xA9Z", std::nullopt, "invalid quote expiry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = parse_quote_expiry(c.text);
    // Tests whether a value is present, not whether it is nonzero, so the epoch row with 0 still
    // counts as a success.
    if (c.ms) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(*result, *c.ms);
    } else {
      ASSERT_FALSE(result.ok()) << *result;
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace velk::bridge_quote
