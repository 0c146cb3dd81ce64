/*
 * Checks which signing intents build_allowed_messages turns into Cosmos messages, which it
 * refuses, and the bytes it writes. Small factories make a valid intent; the tests change a piece
 * of it and send it through build, which fixes the signer and takes a fresh policy, or through
 * refused, which also pins the error text. Results are read back with proto::read_fields or
 * compared as raw bytes. The policy carries a fake clock set to kNow, so the time-out cases do not
 * depend on the real time. The last two tests call the decimal rule and the protobuf helpers
 * directly.
 */
#include "vault/cosmos/messages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/proto/wire.hpp"
#include "tests/support/fake_clock.hpp"
#include "vault/keys/bech32.hpp"

namespace velk::cosmos::message_tests {
namespace {

using namespace velk::signing;

// Unix time in nanoseconds, the unit of an IBC timeout timestamp: 1,700,000,000 seconds after the
// epoch.
constexpr std::uint64_t kNow = 1'700'000'000'000'000'000ULL;
constexpr std::uint64_t kHour = 3'600'000'000'000ULL;

// Bech32 under any prefix and length the codec holds (the wallet's own encoder takes fewer).
std::string address(std::string_view prefix, std::size_t length = 20, std::uint8_t fill = 7) {
  return bech32::encode(prefix, Bytes(length, fill)).value();
}

const std::string kSigner = address("velk", 20, 1);
const std::string kPool = address("bridge", 20, 9);
const std::string kRecipient = address("bridge", 20, 3);

// The pool address here has to be the kPool that bridge_payment uses as receiver, or the bridge
// memos meant to pass would be refused.
MessagePolicy policy() {
  return MessagePolicy{kPool, std::make_shared<test_clock::FakeWallClock>(kNow)};
}

Result<std::vector<Any>, VaultError> build(const SigningIntent& intent, std::string_view chain = "velk") {
  return build_allowed_messages(intent, kSigner, chain, policy());
}

// A refusal must also carry the one generic text: a different text fails the test through
// EXPECT_EQ although true is still returned. An intent that builds gives false, which the caller's
// EXPECT_TRUE reports.
bool refused(const SigningIntent& intent, std::string_view chain = "velk") {
  auto built = build(intent, chain);
  if (built.ok()) return false;
  EXPECT_EQ(vault_error_message(built.error()), "could not build or sign the transaction");
  return true;
}

std::vector<VenueExactJoinLegPayload> deposit_legs() {
  std::vector<VenueExactJoinLegPayload> legs;
  // Listed in reverse byte order: the rule sorts before it compares.
  for (auto it = kVenueAssets.rbegin(); it != kVenueAssets.rend(); ++it) legs.push_back({std::string(*it), "10", "9"});
  return legs;
}

std::vector<VenueMigrationLegPayload> migration_legs() {
  std::vector<VenueMigrationLegPayload> legs;
  for (auto denom : kVenueAssets) legs.push_back({std::string(denom), "25"});
  return legs;
}

VenueJoin migration_join() {
  return VenueJoin{"channel-1", "ica", kMigrationJoinPool, std::string(kMigrationShareDenom), "100", "90",
                   migration_legs()};
}

// min_output is pasted in raw, so the caller supplies the JSON quotes: the default gives the
// string "5", which passes, while a bare 5 gives a number, which is refused. The source chain has
// to fit the route: "sorvat-1" on the default transfer from velk is refused.
std::string bridge_memo(std::string_view source_chain = "velk", std::string_view min_output = "\"5\"") {
  return R"({"type":"bridge_user_swap_payment","source_chain":")" + std::string(source_chain) +
         R"(","request_id":"r-1","target_asset":"ETH","recipient":")" + kRecipient +
         R"(","min_output":)" + std::string(min_output) + "}";
}

// An empty receiver argument stands for a plain osmo address. The time-out lies 60 seconds after
// kNow, well inside the one-hour window, so a refused transfer is refused for another reason.
IbcTransfer transfer(std::string memo = "", std::string receiver = "") {
  return IbcTransfer{"channel-12", receiver.empty() ? address("osmo") : receiver, "uvelk", 5, kNow + 60'000'000'000ULL,
                     std::move(memo)};
}

IbcTransfer bridge_payment(std::string memo) { return transfer(std::move(memo), kPool); }

// ---- every kind to its messages -------------------------------------------------------------

TEST(AllowedMessages, EveryKindGivesItsTypeUrls) {
  // Claim gives one message per validator, so two addresses yield two equal type URLs and an empty
  // list yields no message. ClaimYield differs: it gives one message for two entries and also for
  // none.
  const struct {
    SigningIntent intent;
    std::string chain;
    std::vector<std::string> type_urls;
  } cases[] = {
      {Send{address("velk"), "uvelk", 1}, "velk", {"/cosmos.bank.v1beta1.MsgSend"}},
      {Delegate{address("velkvaloper"), "uvelk", 1}, "velk", {"/cosmos.staking.v1beta1.MsgDelegate"}},
      {GovernanceVote{7, 1}, "akashnet-2", {"/cosmos.gov.v1.MsgVote"}},
      {AxelarGovernanceVote{7, 2}, "axelar-dojo-1", {"/cosmos.gov.v1.MsgVote"}},
      {IcaGovernanceVote{"channel-0", "host", "ustake", 3, 3}, "sorvat-1",
       {"/sorvat.nativeyield.v1.MsgSendICAGovernanceVote"}},
      {Claim{{address("valoper", 20, 1), address("valoper", 20, 2)}}, "velk",
       {"/cosmos.distribution.v1beta1.MsgWithdrawDelegatorReward",
        "/cosmos.distribution.v1beta1.MsgWithdrawDelegatorReward"}},
      {Claim{{}}, "velk", {}},
      {transfer(), "any-chain", {"/ibc.applications.transfer.v1.MsgTransfer"}},
      {IcaWithdrawReward{"port", "channel-0", "host", "val", "ustake"}, "velk",
       {"/sorvat.nativeyield.v1.MsgSendICAWithdrawReward"}},
      {migration_join(), "sorvat-1", {"/sorvat.venue.v1.MsgVenueJoin"}},
      {VenueJoin{"channel-1", "ica", 12, "uosmo", "100", "90", {}}, "sorvat-1", {"/sorvat.venue.v1.MsgVenueJoin"}},
      {VenueMigrationWithdraw{"channel-1", "ica", "500"}, "sorvat-1", {"/sorvat.venue.v1.MsgVenueExit"}},
      {VenueMigrationConvert{"channel-1", "ica", "500"}, "sorvat-1", {"/sorvat.venue.v1.MsgVenueSwap"}},
      {VenueMigrationDeposit{"channel-1", "ica", deposit_legs()}, "sorvat-1", {"/sorvat.venue.v1.MsgVenueJoin"}},
      {IcaSendHome{"port", "channel-0", "host", "ustake", 9}, "velk", {"/sorvat.nativeyield.v1.MsgSendICASendHome"}},
      {UserSwap{10, "ETH", "0xabc", 1}, "velk", {"/velk.swap.v1.MsgSwapToBridge"}},
      {ClaimYield{{"uvelk", " spaced "}}, "velk", {"/velk.distributor.v1.MsgClaimRewards"}},
      {ClaimYield{{}}, "velk", {"/velk.distributor.v1.MsgClaimRewards"}},
  };
  for (const auto& c : cases) {
    auto built = build(c.intent, c.chain);
    ASSERT_TRUE(built.ok()) << "kind " << c.intent.index();
    std::vector<std::string> urls;
    for (const Any& any : *built) {
      urls.push_back(any.type_url);
      EXPECT_TRUE(proto::read_fields(any.value).ok()) << any.type_url;  // well-formed protobuf
    }
    EXPECT_EQ(urls, c.type_urls) << "kind " << c.intent.index();
  }
}

// The hand-encoded layouts, byte for byte where the rule is about bytes.
TEST(AllowedMessages, HandEncodedDetails) {
  auto vote = build(GovernanceVote{1, 4}, "akashnet-2");
  ASSERT_TRUE(vote.ok());
  // 0x08 is field 1 as a varint, the proposal 1; 0x12 is field 2 with a length, the voter; 0x18 is
  // field 3 as a varint, the option 4. The signer has 43 characters (4 of prefix, the separator,
  // 32 for the 20 bytes, 6 of checksum), so its length fits in one byte.
  Bytes want{0x08, 0x01, 0x12, static_cast<std::uint8_t>(kSigner.size())};
  want.insert(want.end(), kSigner.begin(), kSigner.end());
  want.insert(want.end(), {0x18, 0x04});
  EXPECT_EQ((*vote)[0].value, want);

  auto exit = build(VenueMigrationWithdraw{"c", "i", "5"}, "sorvat-1");
  ASSERT_TRUE(exit.ok());
  // 0x28 is the key of field 5 as a varint. 3492 is 27 * 128 + 36; the low seven bits go first
  // with the continuation bit, 36 + 128 = 0xa4, then 27 = 0x1b.
  EXPECT_NE(to_hex((*exit)[0].value).find("28a41b"), std::string::npos);  // 3492 in two bytes

  auto deposit = build(VenueMigrationDeposit{"c", "i", deposit_legs()}, "sorvat-1");
  ASSERT_TRUE(deposit.ok());
  auto fields = proto::read_fields((*deposit)[0].value);
  ASSERT_TRUE(fields.ok());
  std::vector<std::uint32_t> numbers;
  for (const auto& f : *fields) numbers.push_back(f.number);
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 9, 9, 9, 9, 9, 9, 9, 9}));  // no 6 to 8
  EXPECT_EQ((*fields)[4].value, 3586u);
  // Index 5 is the first field 9. Its denomination equals the first leg handed in, which shows
  // that the sorting done for the check does not reorder the legs in the message.
  auto first_leg = proto::read_fields((*fields)[5].payload);
  ASSERT_TRUE(first_leg.ok());
  EXPECT_EQ(std::string((*first_leg)[0].payload.begin(), (*first_leg)[0].payload.end()), deposit_legs()[0].denom);

  auto yield = build(ClaimYield{{}});
  ASSERT_TRUE(yield.ok());
  Bytes only_signer{0x0a, static_cast<std::uint8_t>(kSigner.size())};
  only_signer.insert(only_signer.end(), kSigner.begin(), kSigner.end());
  EXPECT_EQ((*yield)[0].value, only_signer);

  // Each migration leg of a join carries "1" as its least share amount.
  auto join = build(migration_join(), "sorvat-1");
  ASSERT_TRUE(join.ok());
  auto join_fields = proto::read_fields((*join)[0].value);
  ASSERT_TRUE(join_fields.ok());
  // The last field written is the last leg. Its payload ends in 1a 01 31: field 3 with a length,
  // one byte, the character "1". Six hex digits are those three bytes.
  const auto& leg = join_fields->back();
  EXPECT_EQ(leg.number, 9u);
  EXPECT_EQ(to_hex(leg.payload).substr(to_hex(leg.payload).size() - 6), "1a0131");
}

// Field 6 is the timeout height in the IBC MsgTransfer, so its absence leaves the timestamp in
// field 7 as the one time-out. A bridge payment is used because its memo makes field 8 appear.
TEST(AllowedMessages, IbcTransferWritesNoTimeoutHeight) {
  auto built = build(bridge_payment(bridge_memo()));
  ASSERT_TRUE(built.ok());
  auto fields = proto::read_fields((*built)[0].value);
  ASSERT_TRUE(fields.ok());
  std::vector<std::uint32_t> numbers;
  for (const auto& f : *fields) numbers.push_back(f.number);
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 7, 8}));
}

// ---- refusals -------------------------------------------------------------------------------

TEST(AllowedMessages, PolicyRefusals) {
  // Bech32 allows an address wholly in upper case, so this one is refused for its case and not for
  // a broken checksum.
  std::string upper_receiver = address("osmo");
  std::transform(upper_receiver.begin(), upper_receiver.end(), upper_receiver.begin(), ::toupper);
  auto legs7 = deposit_legs();
  legs7.pop_back();
  auto legs_dup = deposit_legs();
  // Copying a denomination onto a neighbour keeps the count at eight, so the refusal comes from
  // the repeated name rather than from a missing leg.
  legs_dup[1].denom = legs_dup[0].denom;
  auto legs_zero = deposit_legs();
  legs_zero[2].amount = "010";
  auto join7 = migration_join();
  join7.migration_legs.pop_back();
  auto join_dup = migration_join();
  join_dup.migration_legs[0].denom = join_dup.migration_legs[1].denom;
  auto join_pool = migration_join();
  join_pool.pool_id = 3585;
  auto join_leg_amount = migration_join();
  join_leg_amount.migration_legs[3].amount = "0";

  // Entries that leave out the chain run on "velk" through the default member value. In the case
  // with min_output twice, "0" comes first and "5" second: a reader that keeps the last member
  // would see a valid payment, one that keeps the first would not.
  const struct {
    const char* what;
    SigningIntent intent;
    std::string chain = "velk";
  } cases[] = {
      {"vote option 0", GovernanceVote{1, 0}, "akashnet-2"},
      {"vote option 5", GovernanceVote{1, 5}, "akashnet-2"},
      {"vote proposal 0", AxelarGovernanceVote{0, 1}, "axelar-dojo-1"},
      {"ica vote empty denom", IcaGovernanceVote{"c", "h", "", 1, 1}, "sorvat-1"},
      {"ica vote option 5", IcaGovernanceVote{"c", "h", "d", 1, 5}, "sorvat-1"},
      {"send denom with '-'", Send{address("velk"), "u-velk", 1}},
      {"send denom with '.'", Send{address("velk"), "u.velk", 1}},
      {"send to a bad checksum", Send{address("velk").substr(0, 40) + "q", "uvelk", 1}},
      {"send to upper-case prefix", Send{upper_receiver, "uvelk", 1}},
      {"send to padded address", Send{" " + address("velk"), "uvelk", 1}},
      {"send to 256 data bytes", Send{address("velk", 256), "uvelk", 1}},
      {"delegate to non-bech32", Delegate{"validator", "uvelk", 1}},
      {"claim with one bad validator", Claim{{address("valoper"), "not-bech32"}}},
      {"ibc amount 0", IbcTransfer{"channel-1", address("osmo"), "uvelk", 0, kNow + 1, ""}},
      {"ibc empty denom", IbcTransfer{"channel-1", address("osmo"), "", 1, kNow + 1, ""}},
      {"ibc upper-case receiver", transfer("", upper_receiver)},
      {"ibc receiver not bech32", transfer("", "osmo1xyz")},
      {"ibc plain memo", transfer("hello")},
      {"bridge memo on a transfer to another receiver", transfer(bridge_memo())},
      {"bridge memo min_output 0", bridge_payment(bridge_memo("velk", "\"0\""))},
      {"bridge memo min_output a number", bridge_payment(bridge_memo("velk", "5"))},
      {"bridge memo min_output not decimal", bridge_payment(bridge_memo("velk", "\"5x\""))},
      {"bridge memo off route", bridge_payment(bridge_memo("sorvat-1"))},
      {"bridge memo wrong type", bridge_payment(R"({"type":"other"})")},
      {"bridge memo not an object", bridge_payment(R"(["bridge_user_swap_payment"])")},
      {"bridge memo with trailing text", bridge_payment(bridge_memo() + " x")},
      {"bridge memo blank request id",
       bridge_payment(std::string(bridge_memo()).replace(bridge_memo().find("r-1"), 3, " \t "))},
      {"bridge memo short recipient",
       bridge_payment(std::string(bridge_memo()).replace(bridge_memo().find(kRecipient), kRecipient.size(), "bridge"))},
      {"bridge memo recipient on another chain",
       bridge_payment(std::string(bridge_memo()).replace(bridge_memo().find(kRecipient), 6, "osmo12"))},
      // A repeated key, at the top or deeper: readers that keep the first and the last member
      // would see two different payments.
      {"bridge memo recipient twice",
       bridge_payment(bridge_memo().substr(0, bridge_memo().size() - 1) + R"(,"recipient":"bridge1other"})")},
      {"bridge memo min_output twice", bridge_payment(R"({"min_output":"0",)" + bridge_memo().substr(1))},
      {"bridge memo repeated key inside another value",
       bridge_payment(bridge_memo().substr(0, bridge_memo().size() - 1) + R"(,"extra":{"a":1,"a":2}})")},
      {"withdraw leading zero", VenueMigrationWithdraw{"c", "i", "05"}, "sorvat-1"},
      {"convert plus sign", VenueMigrationConvert{"c", "i", "+5"}, "sorvat-1"},
      {"convert empty channel", VenueMigrationConvert{"", "i", "5"}, "sorvat-1"},
      {"deposit seven legs", VenueMigrationDeposit{"c", "i", legs7}, "sorvat-1"},
      {"deposit duplicated denom", VenueMigrationDeposit{"c", "i", legs_dup}, "sorvat-1"},
      {"deposit leading-zero amount", VenueMigrationDeposit{"c", "i", legs_zero}, "sorvat-1"},
      {"join seven legs", join7, "sorvat-1"},
      {"join duplicated denom", join_dup, "sorvat-1"},
      {"join pool 3585", join_pool, "sorvat-1"},
      {"join leg amount 0", join_leg_amount, "sorvat-1"},
      {"join without legs from the migration pool",
       VenueJoin{"c", "i", 12, std::string(kMigrationShareDenom), "1", "1", {}}, "sorvat-1"},
      {"join pool 0", VenueJoin{"c", "i", 0, "uosmo", "1", "1", {}}, "sorvat-1"},
      {"join share minimum 0", VenueJoin{"c", "i", 12, "uosmo", "1", "0", {}}, "sorvat-1"},
      {"send home amount 0", IcaSendHome{"p", "c", "h", "d", 0}},
      {"ica withdraw empty validator", IcaWithdrawReward{"p", "c", "h", "", "d"}},
      {"swap min output 0", UserSwap{1, "ETH", "0xabc", 0}},
      {"swap source 0", UserSwap{0, "ETH", "0xabc", 1}},
      {"swap empty recipient", UserSwap{1, "ETH", "", 1}},
      {"claim yield blank entry", ClaimYield{{"uvelk", "   "}}},
  };
  for (const auto& c : cases) EXPECT_TRUE(refused(c.intent, c.chain)) << c.what;
}

TEST(AllowedMessages, AcceptedEdges) {
  // These mark where the rules stop. A bank send takes a zero amount and an empty denomination,
  // while an IBC transfer with either is refused above. Address data may have 255 bytes but not
  // 256, and a key may occur in two separate objects but not twice in one.
  const struct {
    const char* what;
    SigningIntent intent;
    std::string chain = "velk";
  } cases[] = {
      {"send of zero with an empty denom", Send{address("velk"), "", 0}},
      {"send under any lower-case prefix", Send{address("cosmos9"), "ibc/ABC", 1}},
      {"send of 255 data bytes", Send{address("velk", 255), "uvelk", 1}},
      {"ibc receiver with the lava@ prefix", transfer("", address("lava@"))},
      {"bridge memo with a leading plus", bridge_payment(bridge_memo("velk", "\"+5\""))},
      {"bridge memo padded by white space", bridge_payment("  " + bridge_memo() + "\n")},
      {"bridge memo with the same key in two objects",
       bridge_payment(bridge_memo().substr(0, bridge_memo().size() - 1) + R"(,"a":{"k":1},"b":{"k":1}})")},
      {"bridge memo on the sorvat route",
       IbcTransfer{"channel-4", kPool, "usorvat", 5, kNow + 1, bridge_memo("sorvat-1")}, "sorvat-1"},
      {"bridge memo of exactly 256 bytes", bridge_payment(bridge_memo() + std::string(256 - bridge_memo().size(), ' '))},
      {"join with legs in any order", migration_join(), "sorvat-1"},
  };
  for (const auto& c : cases) EXPECT_TRUE(build(c.intent, c.chain).ok()) << c.what;
  // Padding with trailing spaces leaves the JSON value the same, so the length alone separates
  // this memo from the 256-byte one that passes.
  EXPECT_TRUE(refused(bridge_payment(bridge_memo() + std::string(257 - bridge_memo().size(), ' '))))
      << "257-byte memo";
}

// A time-out has to lie after the clock's time and at most one hour ahead: kNow itself is refused,
// kNow + kHour passes, and one nanosecond more is refused.
TEST(AllowedMessages, IbcTimeoutWindow) {
  const struct {
    std::uint64_t timeout;
    bool passes;
  } cases[] = {
      {kNow - 1, false},
      {kNow, false},
      {kNow + 1, true},
      {kNow + kHour, true},
      {kNow + kHour + 1, false},
      {~std::uint64_t{0}, false},
  };
  for (const auto& c : cases) {
    IbcTransfer t = transfer();
    t.timeout_timestamp = c.timeout;
    EXPECT_EQ(build(t).ok(), c.passes) << c.timeout - kNow;
  }
  // A clock before 1970 reads as 0: a time-out within the first hour then passes.
  MessagePolicy early{kPool, std::make_shared<test_clock::FakeWallClock>(0)};
  IbcTransfer t = transfer();
  t.timeout_timestamp = 1;
  EXPECT_TRUE(build_allowed_messages(t, kSigner, "velk", early).ok());
}

// A deposit transfer of an operation carries the operation's root memo as its packet memo; the
// rules admit it only when the request names that operation (the policy holds its root memo).
TEST(AllowedMessages, OperationRootMemoOnlyForItsOwnOperation) {
  const Json root = {{"type", "sorvat_native_yield_bond"},
                     {"message_root", std::string(64, 'a')},
                     {"ica_port", "icacontroller-sorvat1x"},
                     {"ingress_chain", "sorvat-1"}};
  MessagePolicy funding = policy();
  funding.operation_root_memo = root;
  // Sends to kRecipient, which is not the pool, so the bridge payment rule cannot admit the memo
  // and a pass comes from the root memo.
  auto with_root = [&](const std::string& memo) {
    return build_allowed_messages(transfer(memo, kRecipient), kSigner, "velk", funding);
  };
  EXPECT_TRUE(with_root(root.dump()).ok());
  EXPECT_TRUE(with_root(R"( { "ingress_chain":"sorvat-1", "ica_port":"icacontroller-sorvat1x", "message_root":")" +
                        std::string(64, 'a') + R"(", "type":"sorvat_native_yield_bond" } )")
                  .ok())
      << "member order and white space";
  // The bridge payment rule still holds beside it.
  EXPECT_TRUE(build_allowed_messages(bridge_payment(bridge_memo()), kSigner, "velk", funding).ok());

  Json extra = root;
  // An added member leaves the four expected ones intact, so this checks that the whole object is
  // compared and not just the members of the root.
  extra["venue_id"] = "venue-1";
  Json other_root = root;
  other_root["message_root"] = std::string(64, 'b');
  // Readers that keep the first and the last member would see two different memos.
  const std::string repeated = R"({"type":"other",)" + root.dump().substr(1);
  // In the repeated-key case "type" appears first as "other" and then with the right value. A
  // parser that keeps the last member would see exactly the root memo, so the repetition itself
  // has to be caught.
  const struct {
    const char* what;
    std::string memo;
  } cases[] = {
      {"an extra member", extra.dump()},
      {"another operation's root", other_root.dump()},
      {"a repeated key", repeated},
      {"not JSON", "{" + root.dump()},
      {"a plain text", "hello"},
  };
  // refused() would not do here, because it builds with policy(), which holds no root memo. The
  // error text is therefore not compared.
  for (const auto& c : cases) EXPECT_FALSE(with_root(c.memo).ok()) << c.what;
  // Without the operation the root memo is any other memo.
  EXPECT_TRUE(refused(transfer(root.dump(), kRecipient)));
}

// The accepted form is digits with no leading zero, sign, space or point, and a value above zero.
// The 28-digit entry is beyond 64 bits, so a check that parsed into a std::uint64_t could not
// accept it.
TEST(CanonicalDecimals, Rules) {
  const struct {
    const char* text;
    bool canonical;
  } cases[] = {{"1", true}, {"10", true}, {"9007199254740993000000000000", true}, {"0", false},
               {"01", false}, {"", false}, {"+1", false}, {"1 ", false}, {"1.0", false}, {"-1", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_canonical_positive_decimal(c.text), c.canonical) << c.text;
    // The text goes first into the amount and then into the second decimal, since one bad value in
    // either must flag the list.
    EXPECT_EQ(has_noncanonical_decimal(std::vector<VenueExactJoinLegPayload>{{"d", c.text, "1"}}), !c.canonical);
    EXPECT_EQ(has_noncanonical_decimal(std::vector<VenueExactJoinLegPayload>{{"d", "1", c.text}}), !c.canonical);
  }
  EXPECT_FALSE(has_noncanonical_decimal(std::vector<VenueExactJoinLegPayload>{}));
}

// A key is the field number times 8 plus the wire type. Field 15 with a length gives 122 = 0x7a,
// and 15 is the highest number whose key fits in one byte, since 16 * 8 is already 128.
TEST(ProtoHelpers, SingleByteKeysOmitDefaults) {
  Bytes out;
  put_proto_string(out, 1, "");
  put_proto_varint(out, 2, 0);
  EXPECT_TRUE(out.empty());
  put_proto_string(out, 15, "a");
  put_proto_varint(out, 5, 3586);
  // 3586 is 28 * 128 + 2, written low part first: 2 + 128 = 0x82, then 28 = 0x1c, after the key 5
  // * 8 = 0x28.
  EXPECT_EQ(to_hex(out), "7a0161" "28821c");
}

}  // namespace
}  // namespace velk::cosmos::message_tests
