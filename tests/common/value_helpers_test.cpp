/*
 * Pins the small helpers that turn outside text, JSON and bytes into checked values and back:
 * decimal amounts, 64-bit integers, URL prefixes, text filters, fixed error texts and clock
 * stamps. The tests are mostly tables of input and exact output, so a changed error text fails as
 * surely as a changed number. Rows sit at the edges of a type or a format, such as 2^128 - 1
 * beside 2^128, because that is where a wrapped or rounded value would show.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/common/decimal.hpp"
#include "base/common/error_text.hpp"
#include "base/common/text.hpp"
#include "base/common/time.hpp"
#include "base/values/json_values.hpp"
#include "app/bridge_delivery/receipt_texts.hpp"

namespace velk {
namespace {

// 2^128 - 1, the largest U128; it has 39 digits, which the rows with 39 and 40 decimals rely on.
const char* kMax128 = "340282366920938463463374607431768211455";

// A refusal as the receipt readers word it.
std::string show(Result<U128, CanonicalDecimalError> r) {
  // Folds number and refusal into one string, so that a table needs a single expected column. The
  // Result is taken by value and moved on, since the wording step consumes it.
  auto worded = bridge_delivery::receipt_decimal_text(std::move(r));
  return worded.ok() ? u128_to_decimal(worded.value()) : worded.error();
}

// A canonical amount is written with ASCII digits alone and has one spelling, so signs, blanks and
// leading zeros are refused while "0" itself passes unless reject_zero is set. Malformed text and
// too large a number have different refusals: 2^128 is well formed and gets the bounds text.
TEST(CanonicalU128, Table) {
  const std::string nc = "Bridge delivery receipt amount is not canonical";
  const std::string big = "Bridge delivery receipt amount exceeds native bounds";
  const struct {
    std::string text;
    bool reject_zero;
    std::string want;
  } cases[] = {
      {"0", false, "0"},
      {"0", true, nc},
      {"7", true, "7"},
      {"1000", false, "1000"},
      {"00", false, nc},
      {"01", false, nc},
      {"+1", false, nc},
      {"-1", false, nc},
      {"1.0", false, nc},
      {"", false, nc},
      {" 1", false, nc},
      {"1 ", false, nc},
      {"1e3", false, nc},
      {"\xd9\xa1", false, nc},  // a non-ASCII digit
      {kMax128, false, kMax128},
      {"340282366920938463463374607431768211456", false, big},
      {std::string(60, '9'), false, big},
      {std::string(60, '9') + "x", false, nc},  // every byte is checked before the value
  };
  for (const auto& c : cases) EXPECT_EQ(show(parse_canonical_u128(c.text, "amount", c.reject_zero)), c.want) << c.text;
}

TEST(CanonicalU128, PrintsDigits) {
  EXPECT_EQ(u128_to_decimal(0), "0");
  EXPECT_EQ(u128_to_decimal(kU128Max), kMax128);
  // 2^64 has a zero lower half, so a printer that looked at the low 64 bits alone would give 0
  // here.
  EXPECT_EQ(u128_to_decimal(U128{1} << 64), "18446744073709551616");
}

// The value is the amount in its smallest unit and decimals says how many digits stand after the
// point. 1500000 with 6 is 1.500000, and the trailing zeros go, leaving 1.5; 2641 with 6 is padded
// on the left to 0.002641. A whole result loses the point too, so 1000000 gives "1". With 40
// decimals the 39 digits of the maximum need one zero after the point.
TEST(CanonicalU128, WholeUnits) {
  const struct {
    U128 value;
    unsigned decimals;
    const char* want;
  } cases[] = {
      {1500000, 6, "1.5"},
      {2641, 6, "0.002641"},
      {1, 6, "0.000001"},
      {0, 6, "0"},
      {1000000, 6, "1"},
      {50000000, 6, "50"},
      {123456789, 6, "123.456789"},
      {5, 0, "5"},
      {0, 0, "0"},
      {500000000000000000, 18, "0.5"},
      {69300000000000, 18, "0.0000693"},
      {1, 18, "0.000000000000000001"},
      {kU128Max, 18, "340282366920938463463.374607431768211455"},
      {kU128Max, 39, "0.340282366920938463463374607431768211455"},
      {kU128Max, 40, "0.0340282366920938463463374607431768211455"},
  };
  for (const auto& c : cases) EXPECT_EQ(u128_to_whole_units(c.value, c.decimals), c.want) << c.want;
}

// A call-data word read to its full 256 bits: 2^128 must not wrap to zero.
TEST(CanonicalU128, BigEndianWordsInDecimal) {
  // The 2^128 row is 31 zeros, a 1 and 32 zeros: 64 hex digits or 32 bytes, with the 1 just above
  // the low 16 bytes. No bytes at all read as 0.
  const struct {
    std::string hex;
    const char* want;
  } cases[] = {
      {std::string(64, '0'), "0"},
      {"", "0"},
      {std::string(62, '0') + "0a", "10"},
      {std::string(31, '0') + "1" + std::string(32, '0'), "340282366920938463463374607431768211456"},
      {std::string(64, 'f'), "115792089237316195423570985008687907853269984665640564039457584007913129639935"},
  };
  for (const auto& c : cases) {
    const auto bytes = from_hex(c.hex);
    ASSERT_TRUE(bytes.has_value()) << c.hex;
    EXPECT_EQ(big_endian_to_decimal(bytes->data(), bytes->size()), c.want) << c.hex;
  }
  // Works on the digits as text, so it takes amounts beyond U128, here 2^128, which
  // u128_to_whole_units could not be given.
  EXPECT_EQ(digits_to_whole_units("340282366920938463463374607431768211456", 18), "340282366920938463463.374607431768211456");
  EXPECT_EQ(digits_to_whole_units("5", 3), "0.005");
}

TEST(JsonCanonicalU128, Table) {
  const std::string field = "authenticated min_output_base";
  const std::string nc = "Bridge delivery receipt " + field + " is not canonical";
  const std::string not_int = "Bridge delivery receipt " + field + " must be an integer";
  const struct {
    const char* json;
    std::string want;
  } cases[] = {
      {"0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", nc},  // held as floating point
      {"5.0", nc},
      {"1e3", nc},
      {"-5", nc},
      {R"("5")", not_int},
      {"null", not_int},
      {"true", not_int},
      {"[1]", not_int},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json(c.json);
    ASSERT_TRUE(parsed.ok()) << c.json;
    EXPECT_EQ(show(json_canonical_u128(parsed.value(), field)), c.want) << c.json;
  }
}

// Looser than the canonical reader: one leading plus and leading zeros are accepted, so "+7" and
// "007" both give 7. A refusal quotes the input exactly as it came, blanks included, which is why
// " 1" shows two spaces after the colon.
TEST(DecimalU64, Table) {
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"+7", "7"},
      {"7", "7"},
      {"007", "7"},
      {"+0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "invalid number: 18446744073709551616"},
      {"99999999999999999999999", "invalid number: 99999999999999999999999"},
      {"", "invalid number: "},
      {"+", "invalid number: +"},
      {"-", "invalid number: -"},
      {"-1", "invalid number: -1"},
      {"++1", "invalid number: ++1"},
      {" 1", "invalid number:  1"},
      {"1 ", "invalid number: 1 "},
      {"0x10", "invalid number: 0x10"},
      {"1.0", "invalid number: 1.0"},
  };
  for (const auto& c : cases) {
    auto r = parse_decimal_u64(c.text);
    EXPECT_EQ(r.ok() ? std::to_string(r.value()) : r.error(), c.want) << c.text;
  }
}

// Integers are accepted as JSON numbers or as decimal strings, and both forms must fit the signed
// range. INT64_MIN has a magnitude one above INT64_MAX, so reading the digits as a positive i64
// and then negating them would lose -9223372036854775808.
TEST(JsonToI64, Table) {
  const struct {
    const char* json;  // nullptr: absent
    std::optional<std::int64_t> want;
  } cases[] = {
      {nullptr, std::nullopt},
      {"5", 5},
      {"-5", -5},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", INT64_MIN},
      {R"("-9223372036854775808")", INT64_MIN},
      {R"("-9223372036854775809")", std::nullopt},
      {R"("9223372036854775807")", INT64_MAX},
      {R"("9223372036854775808")", std::nullopt},
      {R"("+12")", 12},
      {R"("-0")", 0},
      {R"("")", std::nullopt},
      {R"("-")", std::nullopt},
      {R"("+")", std::nullopt},
      {R"("1.0")", std::nullopt},
      {R"(" 1")", std::nullopt},
      {"1.0", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.json == nullptr) {
      // The cast gives the null a pointer type, so this line checks the pointer form and the next
      // one the optional form; both treat an absent value as no number.
      EXPECT_EQ(json_to_i64(static_cast<const Json*>(nullptr)), c.want);
      EXPECT_EQ(json_to_i64(std::optional<Json>()), c.want);
      continue;
    }
    auto parsed = parse_json(c.json);
    ASSERT_TRUE(parsed.ok()) << c.json;
    EXPECT_EQ(json_to_i64(&parsed.value()), c.want) << c.json;
  }
}

TEST(ApprovedPrefix, Table) {
  const std::vector<std::string> prefixes = {"https://api.example.org", "https://rpc.example.org/v1"};
  const struct {
    const char* url;
    bool want;
  } cases[] = {
      {"https://api.example.org", true},
      {"https://api.example.org/", true},
      {"https://api.example.org/cosmos/tx", true},
      {"https://api.example.org?x=1", true},
      {"https://api.example.org.evil.net", false},
      {"https://api.example.orgx", false},
      {"https://api.example.org:443/", false},
      {"https://API.example.org/", false},
      {"https://rpc.example.org/v1/status", true},
      {"https://rpc.example.org/v10", false},
      {"https://rpc.example.org/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches_approved_prefix(prefixes, c.url), c.want) << c.url;
  // An empty list approves nothing; it does not mean that there is no restriction.
  EXPECT_FALSE(matches_approved_prefix(std::vector<std::string>{}, "https://api.example.org"));
}

// Non-ASCII characters are dropped whole, with no byte of them left behind. The literal before "c"
// is split because c is a hex digit and would otherwise be read as part of the \xa9 escape.
TEST(TextFilters, AsciiAlphanumericOnly) {
  const struct {
    std::string text;
    std::size_t limit;
    std::string want;
  } cases[] = {
      {std::string(200, 'a'), 128, std::string(128, 'a')},
      {"!@#$%^&*()_+-=[]{};:,./<>?", 128, ""},
      {"a-b_c 1.2", 128, "abc12"},
      {"ab\xc3\xa9" "c", 128, "abc"},
      {"abcdef", 3, "abc"},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_alphanumeric_only(c.text, c.limit), c.want) << c.text;
}

TEST(TextFilters, StripControlChars) {
  std::string long_text;
  // Of 400 rounds, the 40 with i divisible by 10 add three control characters and the other 360
  // add one é. Controls must not use up the limit: 320 é come out, which a cut made before the
  // filtering could not give.
  for (int i = 0; i < 400; ++i) long_text += (i % 10 == 0) ? "\n\xc2\x85\t" : "\xc3\xa9";  // é, with controls
  const struct {
    std::string text;
    std::size_t limit;
    std::string want;
  } cases[] = {
      {"a\nb\tc\rd", 320, "abcd"},
      {"x\xc2\x85y", 320, "xy"},               // U+0085
      {"x\xc2\x9fy\xc2\xa0z", 320, "xy\xc2\xa0z"},  // U+009F dropped, U+00A0 kept
      {std::string("a\0b", 3) + "\x7f" "c", 320, "abc"},
      {"\xe2\x80\xae" "abc", 320, "\xe2\x80\xae" "abc"},  // not a control character
      {"abc", 2, "ab"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9"},  // counts characters, not bytes
      {"a\xffz", 320, "az"},
      {long_text, 320, [] {
         std::string s;
         for (int i = 0; i < 320; ++i) s += "\xc3\xa9";
         return s;
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_control_chars(c.text, c.limit), c.want);
}

// Each converter passes a success through untouched and puts its own fixed text in place of the
// parser's message, so the details of malformed input do not reach the caller.
TEST(ErrorTexts, ConversionsKeepSuccessAndReplaceFailures) {
  EXPECT_EQ(invalid_calldata_error(from_hex("zz")).error(), "invalid calldata hex");
  EXPECT_EQ(invalid_calldata_error(from_hex("a9")).value(), Bytes{0xa9});

  const struct {
    Result<Json> (*convert)(Result<Json>);
    const char* text;
  } cases[] = {
      {&operation_packet_memo_error, "operation packet memo invalid"},
      {&operation_memo_error, "operation memo invalid"},
      {&invalid_saved_request_error, "invalid saved request"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.convert(parse_json("{")).error(), c.text);
    EXPECT_EQ(c.convert(parse_json(R"({"a":1})")).value(), Json::parse(R"({"a":1})"));
  }
  // json_error_text is the exception: it keeps the parser's own message, so the expected text is
  // taken from a second parse of the same input.
  auto bad = parse_json("{");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(json_error_text(parse_json("{")).error(), bad.error());
}

// Two readings of the system clock bracket the stamps. Seconds are rounded down on both sides, so
// the check also holds across a second's edge: with before at 1999 ms and after at 2001 ms, 1 and
// 2 are both accepted. A clock set back during the test would break the bounds.
TEST(Time, StampsAgreeWithTheSystemClock) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::uint64_t ms = unix_time_ms();
  const std::uint64_t secs = unix_time_secs();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_GE(ms, static_cast<std::uint64_t>(before));
  EXPECT_LE(ms, static_cast<std::uint64_t>(after));
  EXPECT_GE(secs, static_cast<std::uint64_t>(before / 1000));
  EXPECT_LE(secs, static_cast<std::uint64_t>(after / 1000));
}

}  // namespace
}  // namespace velk
