// Conversion of intents into typed signing intents: the number rules, the blank rule of the least
// swap output, the first bad field of each kind, and the signing variant order.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "model/intents/signing.hpp"
#include "tests/intents/test_util.hpp"

namespace velk::testing_intents {
namespace {

// Builds a 128-bit value from two halves, as C++ has no integer literal that wide. The cast must
// come before the shift, because shifting a 64-bit value by 64 is undefined. Example: u128(1, 0)
// is 18446744073709551616, one more than UINT64_MAX.
constexpr U128 u128(std::uint64_t high, std::uint64_t low) { return (static_cast<U128>(high) << 64) | low; }

// Runs each text through both parsers, so the table shows where the two widths agree and where
// they part.
TEST(NumberRules, BothWidths) {
  // The two expected numbers are compared only where their ok flag is true; in the other rows they
  // are not looked at.
  struct Row {
    std::string text;
    bool u64_ok;
    std::uint64_t u64;
    bool u128_ok;
    U128 amount;
  };
  // Holds 42 zeros, despite its name. With "1" appended the text is longer than the 39 digits of
  // the largest U128 yet still reads as 1, so length alone must not count as overflow.
  const std::string ones(42, '0');
  // The limits are tested on both sides: 18446744073709551615 fits both widths and the next number
  // only the wider one; kU128Max fits and the next number fits neither. One leading plus and
  // leading zeros are accepted, while a minus sign is refused even for "-0".
  const Row rows[] = {
      {"0", true, 0, true, 0},
      {"+0", true, 0, true, 0},
      {"+5", true, 5, true, 5},
      {"007", true, 7, true, 7},
      {ones + "1", true, 1, true, 1},  // 43 characters
      {"18446744073709551615", true, UINT64_MAX, true, UINT64_MAX},
      {"18446744073709551616", false, 0, true, u128(1, 0)},
      {"340282366920938463463374607431768211455", false, 0, true, kU128Max},
      {"340282366920938463463374607431768211456", false, 0, false, 0},
      {"999999999999999999999999999999999999999", false, 0, false, 0},
      {"", false, 0, false, 0},
      {"+", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {"-0", false, 0, false, 0},
      {"++1", false, 0, false, 0},
      {"1.0", false, 0, false, 0},
      {"1e3", false, 0, false, 0},
      {"1_000", false, 0, false, 0},
      {" 1", false, 0, false, 0},
      {"1 ", false, 0, false, 0},
      {"\xd9\xa1", false, 0, false, 0},  // ARABIC-INDIC DIGIT ONE
      {"0x10", false, 0, false, 0},
  };
  for (const auto& row : rows) {
    auto a = parse_decimal_u64(row.text);
    // Fatal, so the branch below can rely on the parser and the row agreeing about success.
    ASSERT_EQ(a.ok(), row.u64_ok) << row.text;
    if (a.ok()) {
      EXPECT_EQ(a.value(), row.u64) << row.text;
    } else {
      // The message repeats the text exactly as given, blanks and sign included.
      EXPECT_EQ(a.error(), "invalid number: " + row.text);
    }
    auto b = parse_decimal_u128(row.text);
    ASSERT_EQ(b.ok(), row.u128_ok) << row.text;
    if (b.ok()) {
      EXPECT_TRUE(b.value() == row.amount) << row.text;
    } else {
      // The prefix is "invalid amount: " here and "invalid number: " for 64 bits, so a message
      // tells which parser refused the text. The conversion cases below depend on that difference.
      EXPECT_EQ(b.error(), "invalid amount: " + row.text);
    }
  }
}

// Text made up of White_Space alone, or empty, reads as 0. Blanks are not trimmed from around
// digits, so " 7" is an error while "   " is not.
TEST(NumberRules, BlankMinOutput) {
  struct Row {
    std::string text;
    std::string want;  // "" = reads as `value`
    U128 value;
  };
  // The rows cover ASCII blanks, a run of multi-byte blanks, plain numbers up to kU128Max, and
  // texts that look blank but are refused. In "invalid amount:  7" the first space belongs to the
  // prefix and the second to the input.
  const Row rows[] = {
      {"", "", 0},
      {"   ", "", 0},
      {"\t", "", 0},
      {"\n\v\f\r", "", 0},
      {"\xc2\x85\xc2\xa0\xe1\x9a\x80\xe2\x80\x80\xe2\x80\x8a\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\x9f\xe3\x80\x80",
       "", 0},
      {"7", "", 7},
      {"+007", "", 7},
      {"340282366920938463463374607431768211455", "", kU128Max},
      {" 7", "invalid amount:  7", 0},
      {"7\t", "invalid amount: 7\t", 0},
      // Not White_Space: ZERO WIDTH SPACE, BYTE ORDER MARK, MONGOLIAN VOWEL SEPARATOR.
      {"\xe2\x80\x8b", "invalid amount: \xe2\x80\x8b", 0},
      {"\xef\xbb\xbf", "invalid amount: \xef\xbb\xbf", 0},
      {"\xe1\xa0\x8e", "invalid amount: \xe1\xa0\x8e", 0},
      {"-", "invalid amount: -", 0},
  };
  for (const auto& row : rows) {
    auto r = parse_min_output(row.text);
    // One comparison covers both outcomes: success is mapped to "", and since an error message is
    // not empty the two can't be confused.
    EXPECT_EQ(r.ok() ? "" : r.error(), row.want) << row.text;
    if (r.ok()) {
      EXPECT_TRUE(r.value() == row.value) << row.text;
    }
  }
}

// Each kind as an intent text, and what its conversion gives: "" for success, else the text.
TEST(Conversion, FirstBadFieldOfEachKind) {
  // Where a case has two bad fields, the expected text shows which is converted first: proposal
  // "x" with option "y" reports x, and a swap with "s" and "m" reports its source amount. The
  // second venuejoin succeeds with amounts "x" and "y", because only its pool_id is parsed and the
  // others stay text. Zero amounts, proposal 0 and option 9 convert as well.
  const Case cases[] = {
      {R"({"kind":"send","to":"a","denom":"u","amount":"0"})", ""},
      {R"({"kind":"send","to":"a","denom":"u","amount":""})", "invalid amount: "},
      {R"({"kind":"send","to":"a","denom":"u","amount":"12x"})", "invalid amount: 12x"},
      {R"({"kind":"send","to":"a","denom":"u","amount":" 1"})", "invalid amount:  1"},
      {R"({"kind":"send","to":"a","denom":"u","amount":"18446744073709551616"})", ""},
      {R"({"kind":"delegate","validator":"v","denom":"u","amount":"-1"})", "invalid amount: -1"},
      {R"({"kind":"governancevote","proposal_id":"","option":"1"})", "invalid number: "},
      {R"({"kind":"governancevote","proposal_id":"x","option":"y"})", "invalid number: x"},
      {R"({"kind":"governancevote","proposal_id":"1","option":"y"})", "invalid number: y"},
      {R"({"kind":"governancevote","proposal_id":"0","option":"9"})", ""},
      {R"({"kind":"axelargovernancevote","proposal_id":"1.5","option":"y"})", "invalid number: 1.5"},
      {R"({"kind":"icagovernancevote","channel_id":"c","host_account":"h","denom":"d","proposal_id":"1","option":"+"})",
       "invalid number: +"},
      {R"({"kind":"claim","validators":[]})", ""},
      {R"({"kind":"claimyield"})", ""},
      {R"({"kind":"ibctransfer","source_channel":"c","receiver":"r","denom":"d","amount":"a","timeout_timestamp":"t"})",
       "invalid amount: a"},
      {R"({"kind":"ibctransfer","source_channel":"c","receiver":"r","denom":"d","amount":"1","timeout_timestamp":"18446744073709551616"})",
       "invalid number: 18446744073709551616"},
      {R"({"kind":"ibctransfer","source_channel":"c","receiver":"r","denom":"d","amount":"1","timeout_timestamp":"1"})", ""},
      {R"({"kind":"userswap","source_amount":"s","target_asset":"ETH","recipient":"r","min_output":"m"})",
       "invalid amount: s"},
      {R"({"kind":"userswap","source_amount":"1","target_asset":"ETH","recipient":"r","min_output":"m"})",
       "invalid amount: m"},
      {R"({"kind":"userswap","source_amount":"","target_asset":"ETH","recipient":"r","min_output":""})",
       "invalid amount: "},
      {R"({"kind":"userswap","source_amount":"1","target_asset":"ETH","recipient":"r","min_output":" \t "})", ""},
      {R"({"kind":"icawithdrawreward","controller_port":"","channel_id":"","host_account":"","validator":"x","denom":"y"})",
       ""},
      {R"({"kind":"icasendhome","controller_port":"p","channel_id":"c","host_account":"h","denom":"d","gross_amount":""})",
       "invalid number: "},
      // The one amount held in 64 bits: digits that are a valid send amount fail here.
      {R"({"kind":"icasendhome","controller_port":"p","channel_id":"c","host_account":"h","denom":"d","gross_amount":"18446744073709551616"})",
       "invalid number: 18446744073709551616"},
      {R"({"kind":"icasendhome","controller_port":"p","channel_id":"c","host_account":"h","denom":"d","gross_amount":"18446744073709551615"})",
       ""},
      {R"({"kind":"venuejoin","channel_id":"c","sender_ica":"s","pool_id":"","token_in_denom":"d","token_in_amount":"x","share_out_min_amount":"y"})",
       "invalid number: "},
      {R"({"kind":"venuejoin","channel_id":"c","sender_ica":"s","pool_id":"7","token_in_denom":"d","token_in_amount":"x","share_out_min_amount":"y"})",
       ""},
      {R"({"kind":"venuemigrationwithdraw","channel_id":"c","sender_ica":"s","share_in_amount":"not a number"})", ""},
      {R"({"kind":"venuemigrationconvert","channel_id":"c","sender_ica":"s","token_in_amount":"-"})", ""},
      {R"({"kind":"venuemigrationdeposit","channel_id":"c","sender_ica":"s","legs":[]})", ""},
  };
  for (const auto& c : cases) {
    auto payload = deserialize_intent_payload(parse(c.json));
    // Reading has to succeed even for the cases with bad numbers. Those must surface in the
    // conversion, not in the reader.
    ASSERT_TRUE(payload.ok()) << c.json << ": " << payload.error();
    // A copy taken before the conversion, for the comparison at the end of the loop.
    const IntentPayload before = payload.value();
    auto typed = parse_intent_payload(payload.value());
    // Checks the prefix too, and so the width used for the field: the same digits pass as a send
    // amount but give "invalid number: " as a gross_amount.
    EXPECT_EQ(typed.ok() ? "" : typed.error(), c.want) << c.json;
    EXPECT_TRUE(payload.value() == before) << c.json;  // the input is left as it was
  }
}

// The signing order differs from the tag order; each kind lands on its own alternative.
TEST(Conversion, SigningVariantOrder) {
  // The index is written out as a number, so moving an alternative in the signing variant fails
  // here.
  struct Row {
    std::string json;
    std::size_t signing_index;
  };
  // Claimyield stands at 6 in samples() but at 14 here, and userswap moves from 8 to 13. Some
  // arrays also stop early: claimyield without denoms, ibctransfer without a memo and venuejoin
  // without legs still read, since those trailing fields have defaults.
  const Row rows[] = {
      {R"(["send","a","u","1"])", 0},
      {R"(["delegate","v","u","1"])", 1},
      {R"(["governancevote","1","1"])", 2},
      {R"(["axelargovernancevote","1","1"])", 3},
      {R"(["icagovernancevote","c","h","d","1","1"])", 4},
      {R"(["claim",[]])", 5},
      {R"(["ibctransfer","c","r","d","1","2"])", 6},
      {R"(["icawithdrawreward","p","c","h","v","d"])", 7},
      {R"(["venuejoin","c","s","1","d","1","1"])", 8},
      {R"(["venuemigrationwithdraw","c","s","1"])", 9},
      {R"(["venuemigrationconvert","c","s","1"])", 10},
      {R"(["venuemigrationdeposit","c","s",[]])", 11},
      {R"(["icasendhome","p","c","h","d","1"])", 12},
      {R"(["userswap","1","ETH","r",""])", 13},
      {R"(["claimyield"])", 14},
  };
  for (const auto& row : rows) {
    auto payload = deserialize_intent_payload(parse(row.json));
    ASSERT_TRUE(payload.ok()) << row.json << ": " << payload.error();
    auto typed = parse_intent_payload(payload.value());
    ASSERT_TRUE(typed.ok()) << row.json << ": " << typed.error();
    // Looks at the alternative alone; the field values are compared in the next test.
    EXPECT_EQ(typed.value().index(), row.signing_index) << row.json;
  }
}

// Compares whole typed values, so a field copied to the wrong place or parsed at the wrong width
// is caught, as well as a wrong kind.
TEST(Conversion, FieldsCopiedAndParsed) {
  using namespace signing;
  struct Row {
    std::string json;
    // Built from the signing types, whose names repeat those of the untyped intents. The using
    // directive above makes Send and the rest mean the signing versions.
    SigningIntent want;
  };
  // Parsed fields lose their spelling: "007" becomes 7, "0012" becomes 12 and an empty min_output
  // becomes 0. Copied fields keep it: the venuejoin amounts " 1" and "2.5" and the leg amount "x"
  // stay text. Repeated validators and identical legs are kept, in order. The transfer amount
  // u128(1, 0) needs more than 64 bits, while its timeout is held in 64.
  const Row rows[] = {
      {R"(["send","velk1 to","uvelk","+0000340282366920938463463374607431768211455"])",
       Send{"velk1 to", "uvelk", kU128Max}},
      {R"(["delegate","v","u","007"])", Delegate{"v", "u", 7}},
      {R"(["governancevote","18446744073709551615","+4"])", GovernanceVote{UINT64_MAX, 4}},
      {R"(["axelargovernancevote","2","3"])", AxelarGovernanceVote{2, 3}},
      {R"(["icagovernancevote","c","h","d","5","1"])", IcaGovernanceVote{"c", "h", "d", 5, 1}},
      {R"(["claim",["b","a","b"]])", Claim{{"b", "a", "b"}}},
      {R"(["claimyield",["x"]])", ClaimYield{{"x"}}},
      {R"(["ibctransfer","c","r","d","18446744073709551616","1700000000000000000"," memo "])",
       IbcTransfer{"c", "r", "d", u128(1, 0), 1700000000000000000ULL, " memo "}},
      {R"(["userswap","5","ETH","r",""])", UserSwap{5, "ETH", "r", 0}},
      {R"(["userswap","5","ETH","r","9"])", UserSwap{5, "ETH", "r", 9}},
      {R"(["icawithdrawreward","p","c","h","v","d"])", IcaWithdrawReward{"p", "c", "h", "v", "d"}},
      {R"(["icasendhome","p","c","h","d","+08"])", IcaSendHome{"p", "c", "h", "d", 8}},
      {R"(["venuejoin","c","s","0012","d"," 1","2.5",[["a","x"]]])",
       VenueJoin{"c", "s", 12, "d", " 1", "2.5", {{"a", "x"}}}},
      {R"(["venuejoin","c","s","1","d","1","1"])", VenueJoin{"c", "s", 1, "d", "1", "1", {}}},
      {R"(["venuemigrationwithdraw","c","s","w"])", VenueMigrationWithdraw{"c", "s", "w"}},
      {R"(["venuemigrationconvert","c","s","v"])", VenueMigrationConvert{"c", "s", "v"}},
      {R"(["venuemigrationdeposit","c","s",[["a","1","2"],["a","1","2"]]])",
       VenueMigrationDeposit{"c", "s", {{"a", "1", "2"}, {"a", "1", "2"}}}},
  };
  for (const auto& row : rows) {
    auto payload = deserialize_intent_payload(parse(row.json));
    // Separates a row the reader refuses from one the conversion refuses, which is asserted two
    // lines below.
    ASSERT_TRUE(payload.ok()) << row.json << ": " << payload.error();
    auto typed = parse_intent_payload(payload.value());
    ASSERT_TRUE(typed.ok()) << row.json << ": " << typed.error();
    // True only if both the alternative and its fields match. The row's JSON is printed on failure
    // to identify it.
    EXPECT_TRUE(typed.value() == row.want) << row.json;
  }
}

}  // namespace
}  // namespace velk::testing_intents
