/*
 * Checks the readers that pull typed members out of a JSON intent, the lookup of bond host
 * defaults by chain id, and the trimming of Unicode white space. In the reader tests a JSON text
 * goes through parse, one reader is called on the result, and outcome turns the returned Result
 * into a single string, so a table row can pin either the value or the exact error text. The host
 * test compares the lookup with the settings it was given, and the white space test compares the
 * predicate with a frozen list read from disk. The tests share no mutable state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <type_traits>

#include "app/intake/bond_hosts.hpp"
#include "app/intake/intent_readers.hpp"
#include "base/common/text.hpp"

namespace velk::intake {
namespace {

// A text that does not parse is recorded as a non-fatal failure and becomes a null Json, so the
// caller carries on with a value instead of dereferencing an empty result.
Json parse(std::string_view text) {
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : Json();
}

// Flattens a Result for comparison with a table's text. The "error: " prefix keeps a failure apart
// from a string that was read successfully. The branches are chosen at compile time because other
// value types need not convert to a string; those yield just "ok".
template <class T>
std::string outcome(const Result<T>& r) {
  if (!r) return "error: " + r.error();
  if constexpr (std::is_same_v<T, std::string>) return *r;
  else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(*r);
  else return "ok";
}

// What each reader makes of the member "f" of an object, with its text on failure.
TEST(IntentReaders, OneTextPerRule) {
  // Each column after the object is the outcome expected from one reader on that same object, so a
  // row shows how the readers differ on one input.
  struct Case {
    const char* object;
    const char* string;    // required_json_string
    const char* i64;       // required_json_i64
    const char* positive;  // required_json_positive_i64
    const char* is_false;  // required_json_bool(false)
  };
  // The integer rows sit on the edges of 64 bits: 9223372036854775807 is read, one more is
  // refused, and the lowest value is read but is not positive. 24.0 and 2.4e1 are refused although
  // they equal 24, and -0 is refused although 0 is read. A null counts as absent for the string
  // reader only. Escapes inside the raw literals are decoded by the JSON parser, those in the
  // expected texts by the compiler.
  const Case cases[] = {
      {R"({})", "error: f required", "error: f required", "error: f required", "error: f required"},
      {R"({"F":"x"})", "error: f required", "error: f required", "error: f required", "error: f required"},
      {R"({"f":null})", "error: f required", "error: f must be an integer", "error: f must be an integer",
       "error: f must be false"},
      {R"({"f":"  "})", "error: f required", "error: f must be an integer", "error: f must be an integer",
       "error: f must be false"},
      {R"({"f":" abc "})", "abc", "error: f must be an integer", "error: f must be an integer",
       "error: f must be false"},
      {R"({"f":"\u00a0\u0085\u3000abc\u3000"})", "abc", "error: f must be an integer",
       "error: f must be an integer", "error: f must be false"},
      {R"({"f":"\u200babc\u180e\ufeff"})", "\u200babc\u180e\ufeff", "error: f must be an integer",
       "error: f must be an integer", "error: f must be false"},
      {R"({"f":24})", "error: f required", "24", "24", "error: f must be false"},
      {R"({"f":9223372036854775807})", "error: f required", "9223372036854775807", "9223372036854775807",
       "error: f must be false"},
      {R"({"f":-9223372036854775808})", "error: f required", "-9223372036854775808", "error: f must be positive",
       "error: f must be false"},
      {R"({"f":9223372036854775808})", "error: f required", "error: f must be an integer",
       "error: f must be an integer", "error: f must be false"},
      {R"({"f":24.0})", "error: f required", "error: f must be an integer", "error: f must be an integer",
       "error: f must be false"},
      {R"({"f":2.4e1})", "error: f required", "error: f must be an integer", "error: f must be an integer",
       "error: f must be false"},
      {R"({"f":"24"})", "24", "error: f must be an integer", "error: f must be an integer",
       "error: f must be false"},
      {R"({"f":-0})", "error: f required", "error: f must be an integer", "error: f must be an integer",
       "error: f must be false"},
      {R"({"f":0})", "error: f required", "0", "error: f must be positive", "error: f must be false"},
      {R"({"f":-5})", "error: f required", "-5", "error: f must be positive", "error: f must be false"},
      {R"({"f":false})", "error: f required", "error: f must be an integer", "error: f must be an integer", "ok"},
      {R"({"f":true})", "error: f required", "error: f must be an integer", "error: f must be an integer",
       "error: f must be false"},
      {R"({"f":"false"})", "false", "error: f must be an integer", "error: f must be an integer",
       "error: f must be false"},
      {R"({"f":[1]})", "error: f required", "error: f must be an integer", "error: f must be an integer",
       "error: f must be false"},
      {R"({"f":{}})", "error: f required", "error: f must be an integer", "error: f must be an integer",
       "error: f must be false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    const Json object = parse(c.object);
    EXPECT_EQ(outcome(required_json_string(object, "f")), c.string);
    EXPECT_EQ(outcome(required_json_i64(object, "f")), c.i64);
    EXPECT_EQ(outcome(required_json_positive_i64(object, "f")), c.positive);
    // The last argument is the value the member must have, not a fallback for a missing one.
    EXPECT_EQ(outcome(required_json_bool(object, "f", false)), c.is_false);
  }
  // The expected boolean names itself in the text.
  EXPECT_EQ(outcome(required_json_bool(parse(R"({"f":false})"), "f", true)), "error: f must be true");
  EXPECT_EQ(outcome(required_json_bool(parse(R"({"f":true})"), "f", true)), "ok");
}

TEST(IntentReaders, ValuesObjectsAndComparisons) {
  const Json object = parse(R"({"n":null,"o":{"a":1},"s":" abc ","createdAt":"x"})");
  auto null_member = required_json_value(object, "n");
  // A null member counts as present here, unlike for the string reader. The fatal check comes
  // first because the next line dereferences the Result and then the handle to the member inside
  // it.
  ASSERT_TRUE(null_member);
  EXPECT_TRUE((*null_member)->is_null());
  EXPECT_EQ(outcome(required_json_value(object, "missing")), "error: missing required");
  EXPECT_EQ(outcome(required_json_value(object, "createdat")), "error: createdat required");

  EXPECT_TRUE(require_json_object(object["o"], "boundary"));
  // The text "{}" in quotes is a JSON string, so it is refused like the other non-objects.
  // "boundary" only labels the error.
  for (const char* value : {"null", "[]", "1", "\"{}\"", "true"})
    EXPECT_EQ(outcome(require_json_object(parse(value), "boundary")), "error: boundary must be an object") << value;

  // The member is trimmed before the comparison but the expected text is not: " abc " matches
  // "abc" and fails against " abc ". Case counts, and a null member is reported as required before
  // any comparison.
  EXPECT_EQ(outcome(require_json_string_equals(object, "s", "abc")), "ok");
  EXPECT_EQ(outcome(require_json_string_equals(object, "s", " abc ")), "error: s mismatch");
  EXPECT_EQ(outcome(require_json_string_equals(object, "s", "ABC")), "error: s mismatch");
  EXPECT_EQ(outcome(require_json_string_equals(object, "n", "abc")), "error: n required");
  EXPECT_EQ(outcome(required_json_string(object, "createdAt")), "x");

  // Not an object at all: every key is absent.
  EXPECT_EQ(outcome(required_json_string(parse("[1]"), "s")), "error: s required");
}

TEST(IntentReaders, ClaimFlagsInOrder) {
  const char* all_false = R"({"claims_settlement_truth":false,"mutates_sorvat_balance":false,"claims_core_worth":false,)"
                          R"("claims_bridge_custody":false,"claims_yield_guarantee":false,"direct_core_route":false})";
  // The flags are checked in a fixed order and the first one that fails gives the text. In the
  // third row the later flags are missing too, yet only the true mutates_sorvat_balance is
  // reported. Only a JSON false passes: "false" in quotes and 0 are both refused.
  const std::pair<std::string, const char*> cases[] = {
      {"{}", "error: claims_settlement_truth required"},
      {all_false, "ok"},
      {R"({"claims_settlement_truth":false,"mutates_sorvat_balance":true})", "error: mutates_sorvat_balance must be false"},
      {R"({"claims_settlement_truth":false,"mutates_sorvat_balance":false})", "error: claims_core_worth required"},
      {R"({"claims_settlement_truth":"false"})", "error: claims_settlement_truth must be false"},
      {R"({"claims_settlement_truth":false,"mutates_sorvat_balance":false,"claims_core_worth":false,)"
       R"("claims_bridge_custody":false,"claims_yield_guarantee":false,"direct_core_route":0})",
       "error: direct_core_route must be false"},
  };
  for (const auto& [object, expected] : cases) EXPECT_EQ(outcome(require_false_claim_flags(parse(object))), expected) << object;
}

TEST(BondHosts, SixRowsFromTheSettings) {
  const settings::Settings settings = settings::built_in_settings();
  // The validator is a pointer into the settings object, which therefore has to outlive the rows.
  struct Row {
    const char* chain_id;
    const char* denom;
    const std::string* validator;
    std::string_view prefix;
    std::size_t length;
    BondDelegation delegation;
  };
  // The length covers the whole validator text, prefix included. For celestia, 54 less the 16
  // characters of the prefix leaves 38, and the other rows leave 38 as well.
  const Row rows[] = {
      {"celestia", "utia", &settings.bond_validators.celestia, "celestiavaloper1", 54, BondDelegation::Staking},
      {"osmosis-1", "uosmo", &settings.bond_validators.osmosis, "osmovaloper1", 50, BondDelegation::Staking},
      {"akashnet-2", "uakt", &settings.bond_validators.akash, "akashvaloper1", 51, BondDelegation::Staking},
      {"cosmoshub-4", "uatom", &settings.bond_validators.cosmoshub, "cosmosvaloper1", 52, BondDelegation::Staking},
      {"axelar-dojo-1", "uaxl", &settings.bond_validators.axelar, "axelarvaloper1", 52, BondDelegation::Staking},
      {"lava-mainnet-1", "ulava", &settings.bond_validators.lava, "lava@valoper1", 51,
       BondDelegation::LavaDualStaking},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.chain_id);
    // Length and prefix are checked on the setting itself, because the lookup below is compared
    // with that same setting and would agree with it even if the text were mistyped.
    EXPECT_EQ(row.validator->size(), row.length);
    EXPECT_EQ(row.validator->substr(0, row.prefix.size()), row.prefix);
    auto host = bond_host_defaults(settings, row.chain_id);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->chain_id, row.chain_id);
    EXPECT_EQ(host->staking_denom, row.denom);
    EXPECT_EQ(host->validator, *row.validator);
    EXPECT_EQ(host->delegation, row.delegation);
  }
  // The chain id must match exactly: other case, a missing suffix or a space at either end finds
  // no host.
  for (const char* other : {"COSMOSHUB-4", "cosmoshub", " cosmoshub-4", "cosmoshub-4 ", "sorvat-1", ""})
    EXPECT_FALSE(bond_host_defaults(settings, other)) << other;
  // The validator comes from the settings handed in.
  settings::Settings changed = settings;
  // Only the copy is altered, so the new text can reach the result only through the argument.
  changed.bond_validators.cosmoshub = "cosmosvaloper1other";
  EXPECT_EQ(bond_host_defaults(changed, "cosmoshub-4")->validator, "cosmosvaloper1other");
}

// The trimmed set is Unicode's White_Space property exactly (frozen from PropList.txt in
// tests/crosscheck/unicode/white_space.json by make_white_space_fixture.py).
TEST(WhiteSpace, IsUnicodesWhiteSpaceProperty) {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/unicode/white_space.json");
  // With these defaults nlohmann's parse throws on a missing or malformed file, which fails the
  // test instead of leaving an empty list to compare with.
  const auto fixture = nlohmann::json::parse(in);
  std::set<char32_t> listed;
  for (const auto& cp : fixture["white_space"]) listed.insert(cp.get<char32_t>());
  // The set drops duplicates, so this count also catches a list that repeats a code point.
  ASSERT_EQ(listed.size(), 25u);
  // Walks every code point and compares both ways, so an extra character fails as surely as a
  // missing one. The fatal check stops at the first difference instead of printing a long run, and
  // the cast prints the code point as a hex number.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) ASSERT_EQ(is_unicode_white_space(c), listed.count(c) == 1) << std::hex << static_cast<std::uint32_t>(c);
  // Trimming removes whole characters only, and never a byte that starts no character.
  EXPECT_EQ(trim_unicode_white_space("\u2029 a \u00a0"), "a");
  // \xc2 and \xa0 together encode U+00A0. Alone, neither is white space: the lone \xc2 survives at
  // the end, and the lone \xa0 stops trimming at the start, so the space after it stays.
  EXPECT_EQ(trim_unicode_white_space(" \xc2"), "\xc2");
  EXPECT_EQ(trim_unicode_white_space("\xa0 a"), "\xa0 a");
  EXPECT_EQ(trim_unicode_white_space(" \u3000 "), "");
}

}  // namespace
}  // namespace velk::intake
