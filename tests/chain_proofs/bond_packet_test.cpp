// The bond packet against bytes and texts made by cosmjs-types and protobufjs (frozen fixture),
// and the refusal of every other form of it.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/chain_proofs/bond_packet.hpp"
#include "base/proto/wire.hpp"

namespace velk::chain_proofs {
namespace {

Json load_fixture() {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/bond/bond_fixture.json");
  // istreambuf_iterator copies the characters as they are, white space included. The extra
  // parentheses around the first argument keep the line from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_json(text).value();
}

// The static is filled on the first call and lives to the end of the program, so references from
// bond_for, and pointers made from them in case tables, stay valid.
const Json& fixture() {
  static const Json loaded = load_fixture();
  return loaded;
}

// Copies three members of a row, so a test can bend the locator without touching the shared
// fixture. The host travels as a separate argument.
Json locator_of(const Json& bond) {
  return Json{{"host_account", bond["host_account"]}, {"validator", bond["validator"]}, {"amount", bond["amount"]}};
}

// A returned reference has no way to say "not found", so a mistyped host throws, which gtest
// reports as a failed test.
const Json& bond_for(std::string_view host) {
  for (const Json& bond : fixture()["bonds"]) {
    if (bond["host"] == host) return bond;
  }
  throw std::runtime_error("no fixture row");
}

// Takes host and locator from the same row, which leaves the packet text as the one thing a caller
// varies. The test that bends locators calls verify_bond_packet directly.
Status<> verify(std::string_view packet, const Json& bond) {
  return verify_bond_packet(settings::built_in_settings(), as_bytes(packet), bond["host"].get<std::string>(), locator_of(bond));
}

// Changes the first match and leaves later ones. A failing ASSERT_NE leaves only this function, so
// the caller carries on with the text unchanged.
void replace_once(std::string& text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

TEST(BondHostValidator, BuiltInValuesHaveTheirFixedLengths) {
  const settings::Settings settings = settings::built_in_settings();
  const std::pair<const char*, std::size_t> rows[] = {{"celestia", 54},    {"osmosis-1", 50},     {"akashnet-2", 51},
                                                       {"cosmoshub-4", 52}, {"axelar-dojo-1", 52}, {"lava-mainnet-1", 51}};
  for (const auto& [host, length] : rows) {
    SCOPED_TRACE(host);
    const auto row = bond_host_validator(settings, host);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->validator.size(), length);
  }
  EXPECT_EQ(settings.lava_bond_provider.size(), 44U);
  EXPECT_EQ(settings.lava_bond_provider, fixture()["lava_provider"]);
  // Host names match by exact text: the upper-case form of a supported chain is as unknown as a
  // name outside the table, and both give an empty optional.
  EXPECT_FALSE(bond_host_validator(settings, "COSMOSHUB-4").has_value());
  EXPECT_FALSE(bond_host_validator(settings, "sorvat-1").has_value());
}

TEST(ExpectedBondPacketData, MatchesCosmjsTypesAndProtobufjs) {
  // Without this count, a fixture with an empty bond list would let the loop below pass having
  // checked nothing.
  ASSERT_EQ(fixture()["bonds"].size(), 6U);
  EXPECT_EQ(std::string(kBondCapitalMemo), fixture()["memo"]);
  for (const Json& bond : fixture()["bonds"]) {
    SCOPED_TRACE(bond["host"].get<std::string>());
    auto bytes = expected_bond_packet_data(settings::built_in_settings(), bond["host"].get<std::string>(),
                                           bond["host_account"].get<std::string>(),
                                           bond["validator"].get<std::string>(), bond["amount"].get<std::string>());
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(to_hex(*bytes), bond["tx_hex"].get<std::string>());
    const std::string packet = bond["packet"].get<std::string>();
    auto checked = verify(packet, bond);
    EXPECT_TRUE(checked.ok()) << checked.error();
  }
}

TEST(ExpectedBondPacketData, RefusesOtherHostsValidatorsAndAmounts) {
  const settings::Settings settings = settings::built_in_settings();
  const std::string validator = settings.bond_validators.cosmoshub;
  std::string other = validator;
  // Gives a validator of the same length that differs from the configured one whatever it ends in:
  // a final x becomes y, another ending becomes x.
  other.back() = other.back() == 'x' ? 'y' : 'x';
  struct Case {
    const char* host;
    std::string validator;
    const char* amount;
    const char* error;
  } cases[] = {
      {"cosmoshub-4", validator + "x", "5", "bond validator changed"},
      {"cosmoshub-4", validator.substr(1), "5", "bond validator changed"},
      {"cosmoshub-4", other, "5", "bond validator changed"},
      {"Cosmoshub-4", validator, "5", "unsupported bond host"},
      {"cosmoshub-4", validator, "0", "Bridge delivery receipt principal is not canonical"},
      {"cosmoshub-4", validator, "007", "Bridge delivery receipt principal is not canonical"},
      {"cosmoshub-4", validator, "+5", "Bridge delivery receipt principal is not canonical"},
      {"cosmoshub-4", validator, "340282366920938463463374607431768211456",
       "Bridge delivery receipt principal exceeds native bounds"},
  };
  // Comparing the exact message shows that a row fails for its own reason. The last amount is
  // 2^128, one more than an unsigned 128-bit integer can hold; 0, 007 and +5 are refused as not
  // canonical.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto bytes = expected_bond_packet_data(settings, c.host, "cosmos1host", c.validator, c.amount);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error(), c.error);
  }
  // The same host and validator with a plain amount succeed, so the refusals above come from the
  // value that was varied.
  auto five = expected_bond_packet_data(settings, "cosmoshub-4", "cosmos1host", validator, "5");
  ASSERT_TRUE(five.ok());
  // Six hex digits are the last three bytes: key 0x12 (field 2, length-delimited), length 1, then
  // 0x35. They end the transaction because the coin is the last field of the delegation, and the
  // delegation the last of its wrapper.
  EXPECT_EQ(to_hex(*five).substr(to_hex(*five).size() - 6), "120135");  // amount: the one byte "5"
}

TEST(VerifyBondPacket, OnlyTheCanonicalTextOfTheExpectedTransaction) {
  const Json& bond = bond_for("cosmoshub-4");
  const std::string canonical = bond["packet"].get<std::string>();
  const std::string b64 = parse_json(canonical).value()["data"].get<std::string>();
  // Runs from the comma to the end of the packet, closing brace included, so a case that appends
  // it needs no brace of its own. The memo's escaping stays as the fixture wrote it.
  const std::string memo_field = canonical.substr(canonical.find(",\"memo\":"));

  struct Case {
    const char* name;
    std::string packet;
    std::string error;
  };
  // The first two rows parse to the same values as the accepted packet, so comparing the text is
  // what refuses them. The unpadded row cuts at the first "=" and needs a fixture transaction
  // whose base64 has padding: otherwise find gives npos and substr keeps the whole string.
  std::vector<Case> cases = {
      {"data first", R"({"data":")" + b64 + R"(","type":"TYPE_EXECUTE_TX")" + memo_field, "noncanonical bond packet"},
      {"blank after a colon", R"({"type": "TYPE_EXECUTE_TX","data":")" + b64 + "\"" + memo_field, "noncanonical bond packet"},
      {"fourth key", R"({"type":"TYPE_EXECUTE_TX","extra":1,"data":")" + b64 + "\"" + memo_field,
       "bond packet must execute exactly one transaction"},
      {"other type", R"({"type":"TYPE_UNSPECIFIED","data":")" + b64 + "\"" + memo_field,
       "bond packet must execute exactly one transaction"},
      {"not JSON", "{\"type\"", "invalid bond packet JSON"},
      {"not an object", "[1,2,3]", "invalid bond packet"},
      {"data blank", R"({"type":"TYPE_EXECUTE_TX","data":" )" + b64 + "\"" + memo_field, "join data missing or malformed"},
      {"memo not a string", R"({"type":"TYPE_EXECUTE_TX","data":")" + b64 + R"(","memo":{}})", "bond packet memo missing"},
      {"third key not memo", R"({"type":"TYPE_EXECUTE_TX","data":")" + b64 + R"(","note":""})", "bond packet memo missing"},
      {"memo keys reordered",
       R"({"type":"TYPE_EXECUTE_TX","data":")" + b64 +
           R"(","memo":"{\"capital_owner\":\"wallet\",\"capital_mark\":\"bonded_user_principal\",\"economic_role\":\"user_principal\",\"sorvat_compensation\":false}"})",
       "bond packet capital owner changed"},
      {"compensated",
       R"({"type":"TYPE_EXECUTE_TX","data":")" + b64 +
           R"(","memo":"{\"capital_mark\":\"bonded_user_principal\",\"capital_owner\":\"wallet\",\"economic_role\":\"user_principal\",\"sorvat_compensation\":true}"})",
       "bond packet capital owner changed"},
      {"data not padded", R"({"type":"TYPE_EXECUTE_TX","data":")" + b64.substr(0, b64.find('=')) + "\"" + memo_field,
       "invalid receipt base64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = verify(c.packet, bond);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), c.error);
  }

  // The celestia packet's base64 holds a "/": written as "\/" it parses to the same value.
  const Json& celestia = bond_for("celestia");
  std::string escaped = celestia["packet"].get<std::string>();
  // The untouched packet passes first, so the refusal after the replacement comes from the added
  // backslash.
  ASSERT_TRUE(verify(escaped, celestia).ok());
  replace_once(escaped, "/", "\\/");
  EXPECT_EQ(verify(escaped, celestia).error(), "noncanonical bond packet");
}

TEST(VerifyBondPacket, TheTransactionMustBeTheLocatorsDelegation) {
  const Json& lava = bond_for("lava-mainnet-1");
  const Json& hub = bond_for("cosmoshub-4");
  // Wraps arbitrary transaction bytes in the accepted text form, so that the comparison of the
  // transaction decides. chain_json_text turns the memo into a quoted, escaped JSON string.
  auto packet_for = [](const Bytes& tx) {
    return R"({"type":"TYPE_EXECUTE_TX","data":")" + to_base64(tx) + R"(","memo":)" + chain_json_text(Json(std::string(kBondCapitalMemo))) + "}";
  };
  const Bytes lava_tx = from_hex(lava["tx_hex"].get<std::string>()).value();
  EXPECT_TRUE(verify(packet_for(lava_tx), lava).ok());

  // Lava delegated with the staking message: the staking bytes of the same fields.
  Bytes staking_on_lava;
  {
    // Built from the inside out, because a length prefix needs the finished inner bytes. The keys
    // are field number times 8 plus wire type 2: 0x0A is field 1, 0x12 field 2, 0x1A field 3.
    Bytes coin, delegate, any;
    proto::put_length_delimited_field(0x0A, as_bytes("ulava"), coin);
    proto::put_length_delimited_field(0x12, as_bytes(lava["amount"].get<std::string>()), coin);
    proto::put_length_delimited_field(0x0A, as_bytes(lava["host_account"].get<std::string>()), delegate);
    proto::put_length_delimited_field(0x12, as_bytes(lava["validator"].get<std::string>()), delegate);
    proto::put_length_delimited_field(0x1A, coin, delegate);
    proto::put_length_delimited_field(0x0A, as_bytes("/cosmos.staking.v1beta1.MsgDelegate"), any);
    proto::put_length_delimited_field(0x12, delegate, any);
    proto::put_length_delimited_field(0x0A, any, staking_on_lava);
  }
  const Bytes hub_tx = from_hex(hub["tx_hex"].get<std::string>()).value();
  // Joining two protobuf messages merges them, and a repeated field gains the entries of both, so
  // this is a well-formed transaction with the delegation twice.
  Bytes two_messages = hub_tx;
  two_messages.insert(two_messages.end(), hub_tx.begin(), hub_tx.end());
  Bytes extra_field = hub_tx;
  // Key 0x12 and length 0 add an empty field 2: still well-formed protobuf, yet the bytes differ
  // from the expected ones.
  extra_field.push_back(0x12);
  extra_field.push_back(0x00);

  // From here the packet stays right and copies of the locator are bent. A missing validator gets
  // an error of its own, not the general mismatch.
  Json other_amount = locator_of(hub);
  other_amount["amount"] = "1000001";
  Json other_account = locator_of(hub);
  other_account["host_account"] = "cosmos1someoneelse";
  Json no_validator = locator_of(hub);
  no_validator.erase("validator");

  struct Case {
    const char* name;
    std::string packet;
    const Json* bond;
    Json locator;
    std::string error;
  } cases[] = {
      {"lava with the staking message", packet_for(staking_on_lava), &lava, locator_of(lava),
       "bond packet amount, owner, validator or provider differs"},
      {"two messages", packet_for(two_messages), &hub, locator_of(hub),
       "bond packet amount, owner, validator or provider differs"},
      {"one more field", packet_for(extra_field), &hub, locator_of(hub),
       "bond packet amount, owner, validator or provider differs"},
      {"other amount", packet_for(hub_tx), &hub, other_amount, "bond packet amount, owner, validator or provider differs"},
      {"other account", packet_for(hub_tx), &hub, other_account,
       "bond packet amount, owner, validator or provider differs"},
      {"locator without validator", packet_for(hub_tx), &hub, no_validator, "join validator missing or malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = verify_bond_packet(settings::built_in_settings(), as_bytes(c.packet), (*c.bond)["host"].get<std::string>(),
                                      c.locator);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), c.error);
  }
}

TEST(BondAttribute, NamesTheMissingAttribute) {
  const ReceiptAttributes attributes = {{"packet_sequence", "3"}};
  EXPECT_EQ(*bond_attribute(attributes, "packet_sequence"), "3");
  // The error carries the key that was asked for, so a failed proof shows which attribute was
  // absent.
  EXPECT_EQ(bond_attribute(attributes, "packet_ack").error(), "bond proof packet_ack missing");
}

}  // namespace
}  // namespace velk::chain_proofs
