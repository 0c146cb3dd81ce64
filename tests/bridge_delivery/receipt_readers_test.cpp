/*
 * Drives the reply readers, the 128-bit arithmetic helpers, the text and hex predicates and the
 * proof hash through one table. The outcome overloads turn each kind of result into a string, so a
 * row compares a value, a refusal text or a yes/no in the same way. Rows run in order and share
 * nothing but two constant strings, so a row can be added or moved freely. A second test checks
 * that the proof hash depends on the JSON value and not on its spelling.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/bridge_delivery/receipt_readers.hpp"

namespace velk::bridge_delivery {
namespace {

// Bad text in a row is reported as a nonfatal failure that shows the text, and the row goes on
// with a null Json, so a typing error in a row does not end the table.
Json parse(std::string_view text) {
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : Json();
}

// Failures get the prefix "error: ", which keeps a refusal distinct from a string value. The full
// text is compared, so a changed wording in a reader breaks its row.
std::string outcome(const Result<std::string>& r) { return r ? *r : "error: " + r.error(); }
std::string outcome(const Status<>& r) { return r ? "ok" : "error: " + r.error(); }
// The value stays unsigned up to the decimal text, which is why 2^64-1 can be expected as
// 18446744073709551615 and not as a negative number.
std::string outcome(const Result<std::uint64_t>& r) { return r ? std::to_string(*r) : "error: " + r.error(); }
// std::to_string has no overload for a 128-bit integer, so the library's own decimal writer is
// used; the largest value has 39 digits.
std::string outcome(const Result<U128>& r) { return r ? u128_to_decimal(*r) : "error: " + r.error(); }
// Serves the predicates, which give no reason for a refusal. Their rows therefore have to differ
// from an accepted input in one respect, or a "no" would prove little.
std::string outcome(bool yes) { return yes ? "yes" : "no"; }

// One row per reader rule: what the reader makes of its input, with its text on failure.
TEST(ReceiptReaders, OneOutcomePerRule) {
  // Forty digits are the 20 bytes the hex rows ask for, so the all-zero row is refused for its
  // value and not for its length.
  const std::string zeros40(40, '0');
  // Contains a letter digit, so the upper-case row can differ from it in case alone. Dropping its
  // first digit gives 39 digits and putting a 0 before it gives 41, the two lengths next to the
  // right one.
  const std::string hex40 = "00000000000000000000000000000000000000a1";
  struct Case {
    const char* name;
    // The call is deferred until the loop below. Some rows capture the two strings above by
    // reference, so the table must not outlive this test body.
    std::function<std::string()> run;
    std::string expected;
  };
  // Shares are amount * bps / 10000, rounded down: 1999 * 10 = 19990 gives 1, and 999 * 10 = 9990
  // gives 0. The product is formed first, so 2^128-1 at 10 bps is an overflow although the final
  // share would fit, while at 1 bps the product still fits. For integers the JSON type counts, not
  // the numeric value: 1.0 and 1e3 are whole numbers and yet refused, and 0 has its own text
  // because it is an integer that is not positive.
  const Case cases[] = {
      {"string present", [] { return outcome(require_reply_string(parse(R"({"k":"v"})"), "k")); }, "v"},
      {"string absent", [] { return outcome(require_reply_string(parse(R"({"j":"v"})"), "k")); },
       "error: Bridge delivery receipt k must be a string"},
      {"string given as a number with the right value",
       [] { return outcome(require_reply_string(parse(R"({"k":12})"), "k")); },
       "error: Bridge delivery receipt k must be a string"},
      {"string null", [] { return outcome(require_reply_string(parse(R"({"k":null})"), "k")); },
       "error: Bridge delivery receipt k must be a string"},
      {"string of a non-object", [] { return outcome(require_reply_string(parse(R"(["k"])"), "k")); },
       "error: Bridge delivery receipt k must be a string"},
      {"equal", [] { return outcome(require_reply_string_equal(parse(R"({"k":"ueth"})"), "k", "ueth")); }, "ok"},
      {"equal differs in case",
       [] { return outcome(require_reply_string_equal(parse(R"({"k":"UETH"})"), "k", "ueth")); },
       "error: Bridge delivery receipt k mismatch"},
      {"equal with a trailing space",
       [] { return outcome(require_reply_string_equal(parse(R"({"k":"ueth "})"), "k", "ueth")); },
       "error: Bridge delivery receipt k mismatch"},
      {"equal given as a number", [] { return outcome(require_reply_string_equal(parse(R"({"k":7})"), "k", "7")); },
       "error: Bridge delivery receipt k must be a string"},
      {"positive 1", [] { return outcome(require_positive_integer(parse("1"), "n")); }, "1"},
      {"positive 2^64-1", [] { return outcome(require_positive_integer(parse("18446744073709551615"), "n")); },
       "18446744073709551615"},
      {"positive 2^64", [] { return outcome(require_positive_integer(parse("18446744073709551616"), "n")); },
       "error: Bridge delivery receipt n must be a positive integer"},
      {"positive 0", [] { return outcome(require_positive_integer(parse("0"), "n")); },
       "error: Bridge delivery receipt n must be positive"},
      {"positive -1", [] { return outcome(require_positive_integer(parse("-1"), "n")); },
       "error: Bridge delivery receipt n must be a positive integer"},
      {"positive 1.0", [] { return outcome(require_positive_integer(parse("1.0"), "n")); },
       "error: Bridge delivery receipt n must be a positive integer"},
      {"positive 1e3", [] { return outcome(require_positive_integer(parse("1e3"), "n")); },
       "error: Bridge delivery receipt n must be a positive integer"},
      {"positive string", [] { return outcome(require_positive_integer(parse(R"("5")"), "n")); },
       "error: Bridge delivery receipt n must be a positive integer"},
      {"positive held signed in memory", [] { return outcome(require_positive_integer(Json(std::int64_t{5}), "n")); },
       "5"},
      {"negative held signed in memory", [] { return outcome(require_positive_integer(Json(std::int64_t{-5}), "n")); },
       "error: Bridge delivery receipt n must be a positive integer"},
      {"add", [] { return outcome(add_u128(2, 3, "total")); }, "5"},
      {"add to the top", [] { return outcome(add_u128(kU128Max - 1, 1, "total")); },
       "340282366920938463463374607431768211455"},
      {"add over the top", [] { return outcome(add_u128(kU128Max, 1, "total")); },
       "error: Bridge delivery receipt total arithmetic overflow"},
      {"share 1000 at 10", [] { return outcome(bps_share(1000, 10, "fee")); }, "1"},
      {"share 999 at 10 rounds down", [] { return outcome(bps_share(999, 10, "fee")); }, "0"},
      {"share 1999 at 10", [] { return outcome(bps_share(1999, 10, "fee")); }, "1"},
      {"share 10^18 at 50", [] { return outcome(bps_share(1000000000000000000, 50, "fee")); }, "5000000000000000"},
      {"share of 2^128-1 at 0", [] { return outcome(bps_share(kU128Max, 0, "fee")); }, "0"},
      {"share of 2^128-1 at 1", [] { return outcome(bps_share(kU128Max, 1, "fee")); },
       "34028236692093846346337460743176821"},
      {"share of 2^128-1 at 10", [] { return outcome(bps_share(kU128Max, 10, "fee")); },
       "error: Bridge delivery receipt fee arithmetic overflow"},
      {"hex id", [&] { return outcome(is_lower_hex_id("0x" + hex40, 20, true)); }, "yes"},
      {"hex id without the prefix it needs", [&] { return outcome(is_lower_hex_id(hex40, 20, true)); }, "no"},
      {"hex id unprefixed", [&] { return outcome(is_lower_hex_id(hex40, 20, false)); }, "yes"},
      {"hex id all zero", [&] { return outcome(is_lower_hex_id("0x" + zeros40, 20, true)); }, "no"},
      {"hex id with an upper-case digit",
       [] { return outcome(is_lower_hex_id("0x00000000000000000000000000000000000000A1", 20, true)); }, "no"},
      {"hex id with 0X", [&] { return outcome(is_lower_hex_id("0X" + hex40, 20, true)); }, "no"},
      {"hex id of 39 digits", [&] { return outcome(is_lower_hex_id("0x" + hex40.substr(1), 20, true)); }, "no"},
      {"hex id of 41 digits", [&] { return outcome(is_lower_hex_id("0x0" + hex40, 20, true)); }, "no"},
      {"hex id with a letter past f",
       [] { return outcome(is_lower_hex_id("0x00000000000000000000000000000000000000g1", 20, true)); }, "no"},
      {"safe text", [] { return outcome(is_safe_record_text("ueth")); }, "yes"},
      {"safe text with an inner space", [] { return outcome(is_safe_record_text("a b")); }, "yes"},
      {"safe text empty", [] { return outcome(is_safe_record_text("")); }, "no"},
      {"safe text with a leading space", [] { return outcome(is_safe_record_text(" ueth")); }, "no"},
      {"safe text with a trailing tab", [] { return outcome(is_safe_record_text("ueth\t")); }, "no"},
      {"safe text with =", [] { return outcome(is_safe_record_text("a=b")); }, "no"},
      {"safe text with a line feed", [] { return outcome(is_safe_record_text("a\nb")); }, "no"},
      {"safe text with a carriage return", [] { return outcome(is_safe_record_text("a\rb")); }, "no"},
      {"safe text with a non-ASCII letter", [] { return outcome(is_safe_record_text("u\xc3\xa9th")); }, "no"},
      {"proof with a fraction", [] { return outcome(committed_proof_sha256(parse(R"({"a":1.5})"))); },
       "error: Bridge committed proof is outside canonical JSON"},
      {"proof with a non-ASCII string", [] { return outcome(committed_proof_sha256(parse(R"({"a":["\u00e9"]})"))); },
       "error: Bridge committed proof is outside canonical JSON"},
      {"proof with a non-ASCII key", [] { return outcome(committed_proof_sha256(parse(R"({"\u00e9":1})"))); },
       "error: Bridge committed proof is outside canonical JSON"},
      {"proof with an integer above 64 bits",
       [] { return outcome(committed_proof_sha256(parse(R"({"a":18446744073709551616})"))); },
       "error: Bridge committed proof is outside canonical JSON"},
      // sha256sum of the bytes {"a":1,"b":[true,null,"x"]}
      {"proof hash", [] { return outcome(committed_proof_sha256(parse(R"({"a":1,"b":[true,null,"x"]})"))); },
       "eca8cfb31ab74533e1eb2f4c74d2d55dfe3c79ac704787e54be8647ea7777eb1"},
  };
  // EXPECT and not ASSERT, so one run lists all the rows that differ, each under its name.
  for (const auto& c : cases) {
    EXPECT_EQ(c.run(), c.expected) << c.name;
  }
}

// A committed proof binds the value, not the way the bridge spelled it.
TEST(ReceiptReaders, CommittedProofHashIgnoresKeyOrderAndWhiteSpace) {
  // Keys are out of order at both levels here, b before a and y before x, so sorting just the
  // outer object would not be enough to match the second spelling.
  const auto compact = committed_proof_sha256(parse(R"({"b":{"y":2,"x":[1,"s"]},"a":"t"})"));
  // The same value with sorted keys and with spaces, tabs and line feeds, also outside the outer
  // braces. The array keeps its order [1,"s"] in both texts, since element order is part of a JSON
  // value.
  const auto spaced = committed_proof_sha256(parse(" {\n \"a\" : \"t\" ,\t\"b\" : { \"x\" : [ 1 , \"s\" ] , \"y\" : 2 } } "));
  // Both results must hold before they are dereferenced below, so a failure has to end the test
  // here.
  ASSERT_TRUE(compact && spaced);
  EXPECT_EQ(*compact, *spaced);
  // Equality of the two hashes alone would also hold for a constant. This ties the result to the
  // canonical hash of a third, separately written spelling.
  EXPECT_EQ(*compact, canonical_json_sha256_hex(parse(R"({"a":"t","b":{"x":[1,"s"],"y":2}})")));
  // A SHA-256 digest has 32 bytes, hence 64 hex digits, with no 0x prefix counted in.
  EXPECT_EQ(compact->size(), 64u);
}

}  // namespace
}  // namespace velk::bridge_delivery
