// Reading failures of intents and legs: the tag, the object form, the array form, nested legs.

#include <gtest/gtest.h>

#include <string>

#include "model/intents/payload.hpp"
#include "base/record/record.hpp"
#include "tests/intents/test_util.hpp"

namespace velk::testing_intents {
namespace {

// Checks which JSON the intent readers accept and the exact error text they give otherwise. Tables
// pair a JSON text with its expected error, an empty string meaning that it reads. The order of
// failures is fixed as well: first the shape, then the tag, then the values, and last a missing
// field or a wrong count. Later tests call the readers one level down, for single legs, lists and
// kinds without their tag, and then place an intent inside a record, to show that the same texts
// come out there.
const std::string kTags =
    "expected one of `send`, `delegate`, `governancevote`, `axelargovernancevote`, `icagovernancevote`, `claim`, "
    "`claimyield`, `ibctransfer`, `userswap`, `icawithdrawreward`, `icasendhome`, `venuejoin`, "
    "`venuemigrationwithdraw`, `venuemigrationconvert`, `venuemigrationdeposit`";

// A value that is neither object nor array fails before a tag is looked for. In an object the tag
// is the member `kind`, spelled exactly so; in an array it is the first value. It must be a
// string, and an unknown one is answered with the full list of tags.
TEST(IntentTag, ShapeAndTag) {
  // `{"amount":5,"kind":7}` shows the order: `amount` is wrong as well and stands first, yet the
  // error is about the 7. After a good tag the fields get their turn, so `["send",5]` is refused
  // for the 5.
  const Case cases[] = {
      {"null", "invalid type: null, expected internally tagged enum IntentPayload"},
      {R"("send")", R"(invalid type: string "send", expected internally tagged enum IntentPayload)"},
      {"5", "invalid type: integer `5`, expected internally tagged enum IntentPayload"},
      {"-5", "invalid type: integer `-5`, expected internally tagged enum IntentPayload"},
      {"1.5", "invalid type: floating point `1.5`, expected internally tagged enum IntentPayload"},
      {"true", "invalid type: boolean `true`, expected internally tagged enum IntentPayload"},
      // No case folding, no trimming; the received text stands unescaped between the backticks.
      {R"({"kind":"Send","to":"a","denom":"u","amount":"1"})", "unknown variant `Send`, " + kTags},
      {R"({"kind":"SEND","to":"a","denom":"u","amount":"1"})", "unknown variant `SEND`, " + kTags},
      {R"({"kind":" send","to":"a","denom":"u","amount":"1"})", "unknown variant ` send`, " + kTags},
      {R"({"kind":"send ","to":"a","denom":"u","amount":"1"})", "unknown variant `send `, " + kTags},
      {R"({"kind":""})", "unknown variant ``, " + kTags},
      {R"({"kind":"a\"b\n"})", "unknown variant `a\"b\n`, " + kTags},
      {R"({"kind":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"kind":null})", "invalid type: null, expected variant identifier"},
      {R"({"kind":["send"]})", "invalid type: sequence, expected variant identifier"},
      // The tag is judged before any field.
      {R"({})", "missing field `kind`"},
      {R"({"to":5,"denom":null,"amount":{}})", "missing field `kind`"},
      {R"({"Kind":"send","to":"a","denom":"u","amount":"1"})", "missing field `kind`"},
      {R"({"kind":"sned","amount":5})", "unknown variant `sned`, " + kTags},
      {R"({"amount":5,"kind":7})", "invalid type: integer `7`, expected variant identifier"},
      // Array form: the tag first.
      {"[]", "missing field `kind`"},
      {R"([5,"a","u","1"])", "invalid type: integer `5`, expected variant identifier"},
      {R"([null])", "invalid type: null, expected variant identifier"},
      {R"(["Send","a","u","1"])", "unknown variant `Send`, " + kTags},
      {R"(["send",5])", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(intent_outcome(c.json), c.want) << c.json;
}

TEST(IntentTag, KindFromTag) {
  auto unknown = intent_kind_from_tag("Send");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "unknown variant `Send`, " + kTags);
  // A tag that is a prefix or an extension of a real tag names no kind.
  EXPECT_FALSE(intent_kind_from_tag("venuemigration").ok());
  EXPECT_FALSE(intent_kind_from_tag("claimyields").ok());
  // The explicit length keeps the NUL in the view; built from the literal alone, the view would
  // end after `send` and match. The lookup has to compare the full length.
  EXPECT_FALSE(intent_kind_from_tag(std::string_view("send\0", 5)).ok());
  // `claim` is a tag of its own and also the beginning of `claimyield`, so the longer text must
  // not be taken for the shorter tag.
  EXPECT_EQ(intent_kind_from_tag("claimyield").value(), IntentKind::ClaimYield);
  EXPECT_EQ(intent_kind_from_tag("venuemigrationdeposit").value(), IntentKind::VenueMigrationDeposit);
}

// Present members are read first and missing fields are looked for afterwards. So a value of the
// wrong type wins over an absent field, and of several absent fields the first declared is named:
// a transfer without `receiver` and `amount` reports `receiver`.
TEST(IntentObjectForm, FieldsOfTheKinds) {
  // The texts in the fields are not judged, so proposal `0`, option `9` and an empty gross amount
  // all read. `denoms` and `packet_memo` may be left out, but a null there is a wrong type and not
  // an absence. `icagovernancevote` does not declare `controller_port`, so even `{}` passes under
  // that key.
  const Case cases[] = {
      // Undeclared members are skipped whatever they hold; keys match byte for byte.
      {R"({"kind":"send","to":"a","denom":"u","amount":"1","memo":{"x":[1,null]}})", ""},
      {R"({"kind":"send","To":"a","denom":"u","amount":"1"})", "missing field `to`"},
      // Missing fields in declaration order, after every present member was read.
      {R"({"kind":"send","amount":"1"})", "missing field `to`"},
      {R"({"kind":"send","to":"a","amount":"1"})", "missing field `denom`"},
      {R"({"kind":"send","to":"a","denom":"u"})", "missing field `amount`"},
      {R"({"kind":"send","amount":5})", "invalid type: integer `5`, expected a string"},
      // The smaller key is reported first.
      {R"({"kind":"send","to":7,"denom":"u","amount":5})", "invalid type: integer `5`, expected a string"},
      {R"({"kind":"send","to":null,"denom":"u","amount":"1"})", "invalid type: null, expected a string"},
      {R"({"kind":"delegate","validator":"v","denom":"u"})", "missing field `amount`"},
      {R"({"kind":"delegate","validator":true,"denom":"u","amount":"1"})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"kind":"governancevote","option":"1"})", "missing field `proposal_id`"},
      {R"({"kind":"governancevote","proposal_id":"0","option":"9"})", ""},
      {R"({"kind":"governancevote","proposal_id":1,"option":"1"})", "invalid type: integer `1`, expected a string"},
      {R"({"kind":"axelargovernancevote","proposal_id":"1"})", "missing field `option`"},
      {R"({"kind":"claim","validators":[]})", ""},
      {R"({"kind":"claim"})", "missing field `validators`"},
      {R"({"kind":"claim","validators":["a",5]})", "invalid type: integer `5`, expected a string"},
      {R"({"kind":"claim","validators":"a"})", R"(invalid type: string "a", expected a sequence)"},
      {R"({"kind":"claim","validators":null})", "invalid type: null, expected a sequence"},
      {R"({"kind":"claimyield"})", ""},
      {R"({"kind":"claimyield","denoms":null})", "invalid type: null, expected a sequence"},
      {R"({"kind":"claimyield","denoms":[null]})", "invalid type: null, expected a string"},
      // Transfer, interchain-account and swap kinds.
      {R"({"kind":"ibctransfer","source_channel":"c","receiver":"r","denom":"d","amount":"1","timeout_timestamp":"2"})",
       ""},
      {R"({"kind":"ibctransfer","source_channel":"c","receiver":"r","denom":"d","amount":"1","timeout_timestamp":"2","packet_memo":""})",
       ""},
      {R"({"kind":"ibctransfer","source_channel":"c","receiver":"r","denom":"d","amount":"1","timeout_timestamp":"2","packet_memo":null})",
       "invalid type: null, expected a string"},
      {R"({"kind":"ibctransfer","source_channel":"c","receiver":"r","denom":"d","amount":"1","timeout_timestamp":"2","packet_memo":{"a":1}})",
       "invalid type: map, expected a string"},
      {R"({"kind":"ibctransfer","source_channel":"c","receiver":"r","denom":"d","amount":"1","timeout_timestamp":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"kind":"ibctransfer","source_channel":"c","denom":"d","timeout_timestamp":"2"})", "missing field `receiver`"},
      {R"({"kind":"ibctransfer","source_channel":"c","denom":5,"timeout_timestamp":"2"})",
       "invalid type: integer `5`, expected a string"},
      {R"({"kind":"ibctransfer","source_channel":"c","Receiver":"r","denom":"d","amount":"1","timeout_timestamp":"2"})",
       "missing field `receiver`"},
      {R"({"kind":"icagovernancevote","controller_port":{},"channel_id":"c","host_account":"h","denom":"d","proposal_id":"1","option":"1"})",
       ""},
      {R"({"kind":"icagovernancevote","channel_id":"c","host_account":"h","denom":"d","option":"1"})",
       "missing field `proposal_id`"},
      {R"({"kind":"icawithdrawreward","controller_port":"p","channel_id":"c","host_account":"h","validator":"v"})",
       "missing field `denom`"},
      {R"({"kind":"icasendhome","controller_port":"p","channel_id":"c","host_account":"h","denom":"d"})",
       "missing field `gross_amount`"},
      {R"({"kind":"icasendhome","controller_port":"p","channel_id":"c","host_account":"h","denom":"d","gross_amount":""})",
       ""},
      {R"({"kind":"userswap","source_amount":"1","target_asset":"ETH","recipient":"r","min_output":""})", ""},
      {R"({"kind":"userswap","source_amount":"1","target_asset":"ETH","recipient":"r","min_output":"","denom":5})", ""},
      {R"({"kind":"userswap","source_amount":"1","target_asset":"ETH","recipient":"r"})", "missing field `min_output`"},
      {R"({"kind":"userswap","source_amount":"1","target_asset":"ETH","recipient":"r","min_output":0})",
       "invalid type: integer `0`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(intent_outcome(c.json), c.want) << c.json;
}

// `venuejoin` may leave out its `migration_legs`, whereas `venuemigrationdeposit` must have
// `legs`, though an empty list will do. Each kind skips the other's list as an undeclared member:
// a join with `"legs":[5]` reads without error.
TEST(IntentObjectForm, VenueKindsAndLegs) {
  // Only the members, without braces, so that a row can add a list of legs before closing the
  // object.
  const std::string join = R"("kind":"venuejoin","channel_id":"c","sender_ica":"s","pool_id":"1","token_in_denom":"d","token_in_amount":"1","share_out_min_amount":"1")";
  const std::string deposit = R"("kind":"venuemigrationdeposit","channel_id":"c","sender_ica":"s")";
  // A leg may be an object or an array, and both forms can stand in one list. The error of a bad
  // leg is passed up without its position: in the row with four legs only the third lacks
  // `share_out_min_amount`. A migration leg ignores that member in an object, but a third array
  // value is surplus and fails.
  const Case cases[] = {
      {"{" + join + "}", ""},
      {"{" + join + R"(,"migration_legs":[]})", ""},
      {"{" + join + R"(,"migration_legs":null})", "invalid type: null, expected a sequence"},
      {"{" + join + R"(,"migration_legs":{}})", "invalid type: map, expected a sequence"},
      {"{" + join + R"(,"legs":[5]})", ""},
      {"{" + join + R"(,"migration_legs":[5]})", "invalid type: integer `5`, expected struct VenueMigrationLegPayload"},
      {"{" + join + R"(,"migration_legs":[{"denom":"a","amount":"1"},{"denom":"b"}]})", "missing field `amount`"},
      {"{" + join + R"(,"migration_legs":[["a"]]})",
       "invalid length 1, expected struct VenueMigrationLegPayload with 2 elements"},
      {"{" + join + R"(,"migration_legs":[["a","1","x"]]})", "invalid length 3, expected 2 elements in sequence"},
      {"{" + join + R"(,"migration_legs":[{"denom":"a","amount":"1","share_out_min_amount":"2","note":[]}]})", ""},
      {R"({"kind":"venuejoin","channel_id":"c","sender_ica":"s","pool_id":"1","token_in_amount":"1","share_out_min_amount":"1"})",
       "missing field `token_in_denom`"},
      {R"({"kind":"venuejoin","channel_id":"c","sender_ica":"s","pool_id":7,"token_in_denom":"d","token_in_amount":"1","share_out_min_amount":"1"})",
       "invalid type: integer `7`, expected a string"},
      {R"({"kind":"venuejoin","channel_id":"c","sender_ica":"s","pool_id":"","token_in_denom":"d","token_in_amount":"1","share_out_min_amount":"1"})",
       ""},
      {"{" + deposit + "}", "missing field `legs`"},
      {"{" + deposit + R"(,"legs":[]})", ""},
      {"{" + deposit + R"(,"migration_legs":[],"legs":[]})", ""},
      {"{" + deposit + R"(,"legs":null})", "invalid type: null, expected a sequence"},
      {"{" + deposit +
           R"(,"legs":[["a","1","2"],{"denom":"b","amount":"1","share_out_min_amount":"2"},{"denom":"c","amount":"1"},{"denom":"d","amount":"1","share_out_min_amount":"2"}]})",
       "missing field `share_out_min_amount`"},
      {"{" + deposit + R"(,"legs":[true]})", "invalid type: boolean `true`, expected struct VenueExactJoinLegPayload"},
      {"{" + deposit + R"(,"legs":[{"denom":"a","amount":1,"share_out_min_amount":"2"}]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"kind":"venuemigrationwithdraw","channel_id":"c","sender_ica":"s"})", "missing field `share_in_amount`"},
      {R"({"kind":"venuemigrationconvert","channel_id":"c","token_in_amount":"1"})", "missing field `sender_ica`"},
  };
  for (const auto& c : cases) EXPECT_EQ(intent_outcome(c.json), c.want) << c.json;
}

// The length in the text counts the values after the tag. Too few names the kind and its full
// field count, too many gives only the count: `send` with two values is `invalid length 2`, with
// four `invalid length 4`. The surplus value itself is not judged, so an object or a null there
// changes nothing.
TEST(IntentArrayForm, TooFewAndTooManyValues) {
  // Optional fields stand last, so they can be left off the end. `ibctransfer` has six fields and
  // reads with five or six values; with four it fails, and the text still says 6. `claimyield`
  // reads with none and `venuejoin` with six of seven. A null in the optional place is read as a
  // value and has the wrong type.
  const Case cases[] = {
      {R"(["send","a","u"])", "invalid length 2, expected struct variant IntentPayload::Send with 3 elements"},
      {R"(["send","a","u","1",{"any":"thing"}])", "invalid length 4, expected 3 elements in sequence"},
      // A bad value within the fields is reported before the surplus.
      {R"(["send","a",5,"1","x"])", "invalid type: integer `5`, expected a string"},
      {R"(["delegate"])", "invalid length 0, expected struct variant IntentPayload::Delegate with 3 elements"},
      {R"(["governancevote","1"])",
       "invalid length 1, expected struct variant IntentPayload::GovernanceVote with 2 elements"},
      {R"(["axelargovernancevote","1","2","3"])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["claim"])", "invalid length 0, expected struct variant IntentPayload::Claim with 1 element"},
      {R"(["claim",[],[]])", "invalid length 2, expected 1 element in sequence"},
      {R"(["claimyield"])", ""},
      {R"(["claimyield",[],null])", "invalid length 2, expected 1 element in sequence"},
      {R"(["claimyield",null])", "invalid type: null, expected a sequence"},
      {R"(["ibctransfer","c","r","d","1","2"])", ""},
      {R"(["ibctransfer","c","r","d","1","2","memo"])", ""},
      {R"(["ibctransfer","c","r","d","1"])",
       "invalid length 4, expected struct variant IntentPayload::IbcTransfer with 6 elements"},
      {R"(["ibctransfer","c","r","d","1","2","m",null])", "invalid length 7, expected 6 elements in sequence"},
      {R"(["ibctransfer","c","r","d","1","2",null])", "invalid type: null, expected a string"},
      {R"(["icagovernancevote"])",
       "invalid length 0, expected struct variant IntentPayload::IcaGovernanceVote with 5 elements"},
      {R"(["icasendhome","p","c","h","d"])",
       "invalid length 4, expected struct variant IntentPayload::IcaSendHome with 5 elements"},
      {R"(["icasendhome","p","c","h","d","1","x"])", "invalid length 6, expected 5 elements in sequence"},
      {R"(["icawithdrawreward","p","c","h","v","d","x"])", "invalid length 6, expected 5 elements in sequence"},
      {R"(["userswap","1","ETH","r"])", "invalid length 3, expected struct variant IntentPayload::UserSwap with 4 elements"},
      {R"(["userswap","1","ETH","r","",""])", "invalid length 5, expected 4 elements in sequence"},
      {R"(["venuejoin","c","s","1","d","1","1"])", ""},
      {R"(["venuejoin","c","s","1","d","1"])",
       "invalid length 5, expected struct variant IntentPayload::VenueJoin with 7 elements"},
      {R"(["venuejoin","c","s","1","d","1","1",[],[]])", "invalid length 8, expected 7 elements in sequence"},
      {R"(["venuemigrationwithdraw","c","s","1","x"])", "invalid length 4, expected 3 elements in sequence"},
      {R"(["venuemigrationconvert","c","s"])",
       "invalid length 2, expected struct variant IntentPayload::VenueMigrationConvert with 3 elements"},
      {R"(["venuemigrationdeposit","c","s"])",
       "invalid length 2, expected struct variant IntentPayload::VenueMigrationDeposit with 3 elements"},
      {R"(["venuemigrationdeposit","c","s",[["a","1"]]])",
       "invalid length 2, expected struct VenueExactJoinLegPayload with 3 elements"},
      {R"(["venuemigrationdeposit","c","s",[["a","1","2","3"]]])", "invalid length 4, expected 3 elements in sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(intent_outcome(c.json), c.want) << c.json;
}

// The array form carries no keys: icawithdrawreward values in the order of icasendhome read.
TEST(IntentArrayForm, ValuesArePositional) {
  // `icasendhome` would take the last two values as denom and gross amount; `icawithdrawreward`
  // takes them as validator and denom. Both are strings, so nothing fails, and a caller that mixes
  // up the order gets a readable intent with the wrong meaning.
  auto r = deserialize_intent_payload(parse(R"(["icawithdrawreward","p","c","h","uatom","100"])"));
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& w = std::get<intent::IcaWithdrawReward>(r.value());
  EXPECT_EQ(w.validator, "uatom");
  EXPECT_EQ(w.denom, "100");
}

// Runs the same JSON through both leg readers, which differ by the field `share_out_min_amount`.
// An empty text in a column means that this reader accepts the value.
TEST(IntentLegs, DirectReaders) {
  struct Row {
    std::string json;
    std::string exact;      // read_exact_join_leg
    std::string migration;  // read_migration_leg
  };
  // Three values fit an exact-join leg and are one too many for a migration leg; two values are
  // the reverse. For `[5,"1","2","3"]` both readers report the 5 and not the length, because
  // values are checked before the surplus.
  const Row rows[] = {
      {R"({"denom":"a","amount":"1","share_out_min_amount":"2"})", "", ""},
      {R"({"denom":"a","amount":"1"})", "missing field `share_out_min_amount`", ""},
      {R"(["a","1","2"])", "", "invalid length 3, expected 2 elements in sequence"},
      {R"(["a","1"])", "invalid length 2, expected struct VenueExactJoinLegPayload with 3 elements", ""},
      {R"(["a","1","2","3"])", "invalid length 4, expected 3 elements in sequence",
       "invalid length 4, expected 2 elements in sequence"},
      {R"([5,"1","2","3"])", "invalid type: integer `5`, expected a string",
       "invalid type: integer `5`, expected a string"},
      {R"([])", "invalid length 0, expected struct VenueExactJoinLegPayload with 3 elements",
       "invalid length 0, expected struct VenueMigrationLegPayload with 2 elements"},
      {"5", "invalid type: integer `5`, expected struct VenueExactJoinLegPayload",
       "invalid type: integer `5`, expected struct VenueMigrationLegPayload"},
      {"null", "invalid type: null, expected struct VenueExactJoinLegPayload",
       "invalid type: null, expected struct VenueMigrationLegPayload"},
  };
  for (const auto& row : rows) {
    const Json value = parse(row.json);
    auto exact = read_exact_join_leg(value);
    EXPECT_EQ(exact.ok() ? "" : exact.error(), row.exact) << row.json;
    auto migration = read_migration_leg(value);
    EXPECT_EQ(migration.ok() ? "" : migration.error(), row.migration) << row.json;
  }
  // An exact-join leg read as a migration leg loses its share_out_min_amount.
  auto dropped = read_migration_leg(parse(R"({"denom":"a","amount":"1","share_out_min_amount":"2"})"));
  ASSERT_TRUE(dropped.ok());
  EXPECT_TRUE(dropped.value() == (VenueMigrationLegPayload{"a", "1"}));

  // A null is refused and does not count as an empty list, whereas `[]` reads as a list without
  // legs.
  auto none = read_exact_join_legs(parse("null"));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "invalid type: null, expected a sequence");
  auto empty = read_migration_legs(parse("[]"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().empty());
  auto texts = read_text_list(parse(R"(["b","a","b"])"));
  ASSERT_TRUE(texts.ok());
  // Order and repeats are kept: the list is neither sorted nor made unique.
  EXPECT_EQ(texts.value(), (std::vector<std::string>{"b", "a", "b"}));
}

// Each kind reads the rest of its intent, the members other than the tag or the values after it,
// and its reader answers what the intent reader answers for the whole intent.
TEST(IntentKindReaders, RestOfAnIntent) {
  // The same `send` is read twice, once whole and once by its own reader without `kind`. The
  // results must be equal, so a field treated differently on one path shows up.
  auto from_object = deserialize_intent_payload(parse(R"({"kind":"send","to":"a","denom":"u","amount":"1"})"));
  ASSERT_TRUE(from_object.ok()) << from_object.error();
  EXPECT_TRUE(std::get<intent::Send>(from_object.value()) == (intent::Send{"a", "u", "1"}));
  auto send = read_send(parse(R"({"to":"a","denom":"u","amount":"1"})"));
  ASSERT_TRUE(send.ok()) << send.error();
  EXPECT_TRUE(send.value() == std::get<intent::Send>(from_object.value()));

  auto from_array = deserialize_intent_payload(parse(R"(["ibctransfer","c","r","d","1","2"])"));
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  // The memo was left out of the array and becomes an empty string, so the result looks the same
  // as one where an empty memo was given.
  EXPECT_EQ(std::get<intent::IbcTransfer>(from_array.value()).packet_memo, "");
  auto transfer = read_ibc_transfer(parse(R"(["c","r","d","1","2"])"));
  ASSERT_TRUE(transfer.ok()) << transfer.error();
  EXPECT_TRUE(transfer.value() == std::get<intent::IbcTransfer>(from_array.value()));

  // Each row gives a refused intent twice, whole and without its tag, with one expected text for
  // both. The lengths agree because the tag is not counted: `["claim"]` and `[]` are both length
  // 0.
  struct Refused {
    const char* intent;
    const char* rest;
    // Each row wraps its reader in a lambda that returns only the error text, which gives readers
    // of different kinds one signature. The lambdas capture nothing, and that is what lets them
    // convert to a plain function pointer.
    std::string (*reader)(const Json&);  // the reader's error text, empty when it reads
    const char* text;
  };
  const Refused refused[] = {
      {R"(["claim"])", "[]", [](const Json& j) { auto r = read_claim(j); return r.ok() ? std::string() : r.error(); },
       "invalid length 0, expected struct variant IntentPayload::Claim with 1 element"},
      {R"(["venuejoin","c","s","1","d","1","1",[],0])", R"(["c","s","1","d","1","1",[],0])",
       [](const Json& j) { auto r = read_venue_join(j); return r.ok() ? std::string() : r.error(); },
       "invalid length 8, expected 7 elements in sequence"},
      {R"({"kind":"userswap","source_amount":"1"})", R"({"source_amount":"1"})",
       [](const Json& j) { auto r = read_user_swap(j); return r.ok() ? std::string() : r.error(); },
       "missing field `target_asset`"},
  };
  for (const auto& c : refused) {
    auto whole = deserialize_intent_payload(parse(c.intent));
    // Stops the test on success, because the next line asks for an error text.
    ASSERT_FALSE(whole.ok()) << c.intent;
    EXPECT_EQ(whole.error(), c.text);
    EXPECT_EQ(c.reader(parse(c.rest)), c.text) << c.rest;
  }
}

// A record that carries an intent hands the intent's failure up unchanged.
struct Carrier {
  std::string memo;
  IntentPayload intent;
  // Needed by the round trip below, which compares whole records, the intent included.
  bool operator==(const Carrier&) const = default;
};
// `memo` is a plain string and needs no reader of its own, while the intent is given
// `kIntentPayload`, which brings the reading of tag and fields with it. The same definition serves
// reading and writing.
inline constexpr auto kCarrier = record::define<Carrier>("Carrier", record::required("memo", &Carrier::memo),
                                                         record::required("intent", &Carrier::intent, kIntentPayload));

// The text does not mention the outer member: an intent without `to` gives the same error as when
// it is read alone. A null intent counts as present and is refused by the intent reader, while an
// absent one is the record's own missing field.
TEST(IntentKindReaders, NestedInARecord) {
  // A record in array form takes its values by position, memo first, and the intent inside may be
  // an array too. Surplus at the record level has its own wording, unlike surplus within an
  // intent.
  const Case cases[] = {
      {R"({"memo":"m","intent":["claimyield"]})", ""},
      {R"({"memo":"m","intent":null})", "invalid type: null, expected internally tagged enum IntentPayload"},
      {R"({"memo":"m","intent":{"kind":"send"}})", "missing field `to`"},
      {R"({"memo":"m"})", "missing field `intent`"},
      {R"(["m",["send","a","u","1"]])", ""},
      {R"(["m",["send","a","u","1"],1])", "invalid length 3, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto r = kCarrier.read(parse(c.json));
    EXPECT_EQ(r.ok() ? "" : r.error(), c.want) << c.json;
    if (r.ok()) {
      // Compares the values after writing and reading again, not the JSON texts, so a record that
      // came in as arrays may be written in another form as long as it comes back equal.
      auto back = kCarrier.read(kCarrier.write(r.value()));
      ASSERT_TRUE(back.ok());
      EXPECT_TRUE(back.value() == r.value());
    }
  }
}

}  // namespace
}  // namespace velk::testing_intents
