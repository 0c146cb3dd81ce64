// One sample of every kind: written with its keys in byte order, read back equal through the
// object form and through the array form (tag first, then the fields in declaration order).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/intents/payload.hpp"
#include "tests/intents/test_util.hpp"

namespace velk::testing_intents {
namespace {

// One row of expectations for a single intent. samples() builds the rows, the first test checks
// their position and tag, and the second compares the writer's output and four ways of reading
// against the remaining members.
struct Sample {
  IntentPayload payload;
  std::string tag;
  // Compared as a vector, so order counts as well as content. The tag's own key "kind" sorts in
  // among the fields, as in amount, denom, kind, to for a send.
  std::vector<std::string> printed_keys;  // as the writer's object holds them
  std::string written;                    // canonical text of the written object
  // Values are matched by position here, with no keys to help. The texts within a row differ from
  // one another, so two fields read in the wrong order give an unequal payload.
  std::string array_form;                 // the same intent as an array
};

// Rows must stand in the order of the payload variant's alternatives, because
// EveryKindOnceInTagOrder compares row number with payload.index(). A new kind needs its row at
// the matching place, not simply at the end.
std::vector<Sample> samples() {
  using namespace intent;
  // Some rows carry an edge case besides their kind. The claim repeats "valoper1a", so duplicates
  // and order must survive; the transfer memo holds quotes that need escaping; the swap has an
  // empty min_output. In the array forms of venuejoin and venuemigrationdeposit the first leg is
  // an array and the second an object, so both leg shapes are read within one list.
  return {
      {Send{"velk1to", "uvelk", "1000"}, "send", {"amount", "denom", "kind", "to"},
       R"({"amount":"1000","denom":"uvelk","kind":"send","to":"velk1to"})", R"(["send","velk1to","uvelk","1000"])"},
      {Delegate{"velkvaloper1v", "uvelk", "25"}, "delegate", {"amount", "denom", "kind", "validator"},
       R"({"amount":"25","denom":"uvelk","kind":"delegate","validator":"velkvaloper1v"})",
       R"(["delegate","velkvaloper1v","uvelk","25"])"},
      {GovernanceVote{"42", "1"}, "governancevote", {"kind", "option", "proposal_id"},
       R"({"kind":"governancevote","option":"1","proposal_id":"42"})", R"(["governancevote","42","1"])"},
      {AxelarGovernanceVote{"7", "3"}, "axelargovernancevote", {"kind", "option", "proposal_id"},
       R"({"kind":"axelargovernancevote","option":"3","proposal_id":"7"})", R"(["axelargovernancevote","7","3"])"},
      {IcaGovernanceVote{"channel-3", "cosmos1host", "uatom", "9", "4"}, "icagovernancevote",
       {"channel_id", "denom", "host_account", "kind", "option", "proposal_id"},
       R"({"channel_id":"channel-3","denom":"uatom","host_account":"cosmos1host","kind":"icagovernancevote","option":"4","proposal_id":"9"})",
       R"(["icagovernancevote","channel-3","cosmos1host","uatom","9","4"])"},
      {Claim{{"valoper1a", "valoper1b", "valoper1a"}}, "claim", {"kind", "validators"},
       R"({"kind":"claim","validators":["valoper1a","valoper1b","valoper1a"]})",
       R"(["claim",["valoper1a","valoper1b","valoper1a"]])"},
      {ClaimYield{{"uvelk", "ibc/ABC"}}, "claimyield", {"denoms", "kind"},
       R"({"denoms":["uvelk","ibc/ABC"],"kind":"claimyield"})", R"(["claimyield",["uvelk","ibc/ABC"]])"},
      {IbcTransfer{"channel-0", "osmo1r", "uvelk", "5", "1700000000000000000", "{\"wasm\":{}}"}, "ibctransfer",
       {"amount", "denom", "kind", "packet_memo", "receiver", "source_channel", "timeout_timestamp"},
       R"({"amount":"5","denom":"uvelk","kind":"ibctransfer","packet_memo":"{\"wasm\":{}}","receiver":"osmo1r","source_channel":"channel-0","timeout_timestamp":"1700000000000000000"})",
       R"(["ibctransfer","channel-0","osmo1r","uvelk","5","1700000000000000000","{\"wasm\":{}}"])"},
      {UserSwap{"1000000", "ETH", "bridge1rcpt", ""}, "userswap",
       {"kind", "min_output", "recipient", "source_amount", "target_asset"},
       R"({"kind":"userswap","min_output":"","recipient":"bridge1rcpt","source_amount":"1000000","target_asset":"ETH"})",
       R"(["userswap","1000000","ETH","bridge1rcpt",""])"},
      {IcaWithdrawReward{"icacontroller-x", "channel-5", "cosmos1host", "cosmosvaloper1v", "uatom"},
       "icawithdrawreward", {"channel_id", "controller_port", "denom", "host_account", "kind", "validator"},
       R"({"channel_id":"channel-5","controller_port":"icacontroller-x","denom":"uatom","host_account":"cosmos1host","kind":"icawithdrawreward","validator":"cosmosvaloper1v"})",
       R"(["icawithdrawreward","icacontroller-x","channel-5","cosmos1host","cosmosvaloper1v","uatom"])"},
      {IcaSendHome{"icacontroller-x", "channel-5", "cosmos1host", "uatom", "18446744073709551615"}, "icasendhome",
       {"channel_id", "controller_port", "denom", "gross_amount", "host_account", "kind"},
       R"({"channel_id":"channel-5","controller_port":"icacontroller-x","denom":"uatom","gross_amount":"18446744073709551615","host_account":"cosmos1host","kind":"icasendhome"})",
       R"(["icasendhome","icacontroller-x","channel-5","cosmos1host","uatom","18446744073709551615"])"},
      {VenueJoin{"channel-9", "osmo1ica", "1", "uosmo", "100", "90", {{"uatom", "3"}, {"uosmo", "4"}}}, "venuejoin",
       {"channel_id", "kind", "migration_legs", "pool_id", "sender_ica", "share_out_min_amount", "token_in_amount",
        "token_in_denom"},
       R"({"channel_id":"channel-9","kind":"venuejoin","migration_legs":[{"amount":"3","denom":"uatom"},{"amount":"4","denom":"uosmo"}],"pool_id":"1","sender_ica":"osmo1ica","share_out_min_amount":"90","token_in_amount":"100","token_in_denom":"uosmo"})",
       R"(["venuejoin","channel-9","osmo1ica","1","uosmo","100","90",[["uatom","3"],{"denom":"uosmo","amount":"4"}]])"},
      {VenueMigrationWithdraw{"channel-9", "osmo1ica", "500"}, "venuemigrationwithdraw",
       {"channel_id", "kind", "sender_ica", "share_in_amount"},
       R"({"channel_id":"channel-9","kind":"venuemigrationwithdraw","sender_ica":"osmo1ica","share_in_amount":"500"})",
       R"(["venuemigrationwithdraw","channel-9","osmo1ica","500"])"},
      {VenueMigrationConvert{"channel-9", "osmo1ica", "77"}, "venuemigrationconvert",
       {"channel_id", "kind", "sender_ica", "token_in_amount"},
       R"({"channel_id":"channel-9","kind":"venuemigrationconvert","sender_ica":"osmo1ica","token_in_amount":"77"})",
       R"(["venuemigrationconvert","channel-9","osmo1ica","77"])"},
      {VenueMigrationDeposit{"channel-9", "osmo1ica", {{"uatom", "3", "10"}, {"uosmo", "4", "11"}}},
       "venuemigrationdeposit", {"channel_id", "kind", "legs", "sender_ica"},
       R"({"channel_id":"channel-9","kind":"venuemigrationdeposit","legs":[{"amount":"3","denom":"uatom","share_out_min_amount":"10"},{"amount":"4","denom":"uosmo","share_out_min_amount":"11"}],"sender_ica":"osmo1ica"})",
       R"(["venuemigrationdeposit","channel-9","osmo1ica",[["uatom","3","10"],{"share_out_min_amount":"11","amount":"4","denom":"uosmo"}]])"},
  };
}

// Ties four numberings together: row number, variant index, position in the tag table and the
// value of the kind enum. Reordering one of them without the others fails here.
TEST(IntentSamples, EveryKindOnceInTagOrder) {
  const auto all = samples();
  // Fatal on purpose of the loop below: with a row too few or too many, the index comparisons
  // would say little.
  ASSERT_EQ(all.size(), kIntentKindCount);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].payload.index(), i);
    // Looked up by the payload's own index, not by i. If two rows were swapped, the check above
    // would fail while this one still passed, which separates a misplaced row from a wrong tag.
    EXPECT_EQ(kIntentPayload.tags()[all[i].payload.index()], all[i].tag);
    // The opposite direction, from tag text to enum value, which must land on the same number.
    auto kind = intent_kind_from_tag(all[i].tag);
    ASSERT_TRUE(kind.ok());
    EXPECT_EQ(static_cast<std::size_t>(kind.value()), i);
  }
}

// The writer is checked first, by key order and then by full text. After that the payload is read
// back by four routes, and each result must equal the one it started from.
TEST(IntentSamples, WrittenInByteOrderAndReadBackEqual) {
  for (const auto& s : samples()) {
    // Adds the tag to failure messages, since the assertions below don't name the sample
    // themselves.
    SCOPED_TRACE(s.tag);
    const Json written = serialize_intent_payload(s.payload);
    // Must hold before the loop over items(), which expects keyed entries.
    ASSERT_TRUE(written.is_object());
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    EXPECT_EQ(keys, s.printed_keys);
    // Goes further than the key list: it also covers values, nested legs and escaping, such as the
    // quotes inside the transfer memo.
    EXPECT_EQ(canonical_json_text(written), s.written);

    // Written form, object form from the page's text, stored-value path, array form.
    auto back = deserialize_intent_payload(written);
    // A failed ASSERT leaves the whole test, so later samples aren't run; it has to come before
    // value() is used.
    ASSERT_TRUE(back.ok()) << back.error();
    // Variant equality compares the alternative as well as the fields. A GovernanceVote read back
    // as an AxelarGovernanceVote would fail even though both hold a proposal and an option.
    EXPECT_TRUE(back.value() == s.payload);
    // Starts from the expected literal instead of the writer's output, so the reader is tested
    // independently of the writer.
    auto from_text = deserialize_intent_payload(parse(s.written));
    ASSERT_TRUE(from_text.ok()) << from_text.error();
    EXPECT_TRUE(from_text.value() == s.payload);
    // A second entry point, which must accept the same object and give the same payload.
    auto stored = deserialize_intent_payload_value(parse(s.written));
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_TRUE(stored.value() == s.payload);
    auto from_array = deserialize_intent_payload(parse(s.array_form));
    ASSERT_TRUE(from_array.ok()) << from_array.error();
    EXPECT_TRUE(from_array.value() == s.payload);
  }
}

// The tag may stand anywhere in the page's text: the tree visits keys in byte order.
TEST(IntentSamples, TagPositionInTheTextDoesNotMatter) {
  const IntentPayload want = intent::Send{"a", "u", "1"};
  // The same send with its tag first, last and second.
  for (const char* text : {R"({"kind":"send","to":"a","denom":"u","amount":"1"})",
                           R"({"to":"a","denom":"u","amount":"1","kind":"send"})",
                           R"({"to":"a","kind":"send","denom":"u","amount":"1"})"}) {
    auto r = deserialize_intent_payload(parse(text));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r.value() == want) << text;
  }
}

// Defaulted fields are always written, also when empty, and read back equal.
TEST(IntentSamples, EmptyDefaultsAreWritten) {
  struct Row {
    IntentPayload payload;
    std::string written;
  };
  // Emptiness comes in two forms: empty lists, which must appear as [], and empty strings, which
  // must appear as "". The last row shows that a send with three empty texts is still written in
  // full and read back.
  const Row rows[] = {
      {intent::ClaimYield{}, R"({"denoms":[],"kind":"claimyield"})"},
      {intent::Claim{}, R"({"kind":"claim","validators":[]})"},
      {intent::IbcTransfer{"c", "r", "d", "1", "2", ""},
       R"({"amount":"1","denom":"d","kind":"ibctransfer","packet_memo":"","receiver":"r","source_channel":"c","timeout_timestamp":"2"})"},
      {intent::VenueJoin{"c", "s", "", "d", "1", "2", {}},
       R"({"channel_id":"c","kind":"venuejoin","migration_legs":[],"pool_id":"","sender_ica":"s","share_out_min_amount":"2","token_in_amount":"1","token_in_denom":"d"})"},
      {intent::VenueMigrationDeposit{"c", "s", {}},
       R"({"channel_id":"c","kind":"venuemigrationdeposit","legs":[],"sender_ica":"s"})"},
      {intent::Send{"", "", ""}, R"({"amount":"","denom":"","kind":"send","to":""})"},
  };
  for (const auto& row : rows) {
    const Json written = serialize_intent_payload(row.payload);
    EXPECT_EQ(canonical_json_text(written), row.written);
    // Reads the tree just written, so a key left out by the writer or refused by the reader when
    // empty would show up here.
    auto back = deserialize_intent_payload(written);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_TRUE(back.value() == row.payload) << row.written;
  }
}

// The braces fill a leg in declaration order while the text comes out in byte order: {"d", "1",
// "2"} has the denom first, yet "amount":"1" is printed first.
TEST(IntentSamples, LegWriters) {
  EXPECT_EQ(canonical_json_text(serialize_exact_join_leg({"d", "1", "2"})),
            R"({"amount":"1","denom":"d","share_out_min_amount":"2"})");
  EXPECT_EQ(canonical_json_text(serialize_migration_leg({"d", "1"})), R"({"amount":"1","denom":"d"})");
}

// Texts are kept exactly as received: no trimming, case change or form check.
TEST(IntentSamples, TextsKeptAsReceived) {
  auto r = deserialize_intent_payload(
      parse(R"({"kind":"send","to":" Velk1 \u0000\u00e9","denom":"","amount":"+007 "})"));
  ASSERT_TRUE(r.ok()) << r.error();
  // std::get throws if another kind was read. The reference points into r, which must outlive it.
  const auto& send = std::get<intent::Send>(r.value());
  // The length is given because a plain C string would stop at the zero byte after 7 characters.
  // The count is a space, five for "Velk1", a space, the zero byte and two for the last letter, 10
  // in total.
  EXPECT_EQ(send.to, std::string(" Velk1 \0\xc3\xa9", 10));
  EXPECT_EQ(send.denom, "");
  // Reading accepts this text although the trailing space makes it no valid number; numbers are
  // checked later, by parse_intent_payload.
  EXPECT_EQ(send.amount, "+007 ");
}

}  // namespace
}  // namespace velk::testing_intents
