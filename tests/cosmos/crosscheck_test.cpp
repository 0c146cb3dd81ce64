// Our Cosmos bytes against independent encoders: the standard Cosmos SDK messages as cosmjs-types
// writes them, whole direct-mode transactions as @cosmjs/proto-signing builds and signs them, the
// chain-specific messages as protoc encodes them from a schema, and a message signature from
// @noble/curves. The expected values are frozen in tests/crosscheck/cosmos/cosmos_fixture.json.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/common/bytes.hpp"
#include "base/proto/wire.hpp"
#include "model/intents/payload.hpp"
#include "model/intents/signing.hpp"
#include "tests/support/fake_clock.hpp"
#include "vault/cosmos/messages.hpp"
#include "vault/cosmos/transaction.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/keys/keys.hpp"
#include "vault/keys/unlocked_vault.hpp"

// A namespace of its own: the folder is built as one unit, and other files here have helpers of
// the same names.
namespace velk::cosmos::crosscheck {
namespace {

using nlohmann::json;

const json& fixture() {
  static const json loaded = [] {
    std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/cosmos/cosmos_fixture.json");
    if (!in) throw std::runtime_error("cosmos fixture missing");
    std::stringstream text;
    text << in.rdbuf();
    return json::parse(text.str());
  }();
  return loaded;
}

Bytes unhex(const json& text) { return from_hex(text.get<std::string>()).value(); }

std::uint64_t number(const json& text) { return std::stoull(text.get<std::string>()); }

// The intent as the page sends it, through the wallet's own readers.
SigningIntent intent_of(const json& page_form) {
  auto payload = deserialize_intent_payload(page_form);
  if (!payload) throw std::runtime_error("intent does not read: " + payload.error());
  auto typed = parse_intent_payload(*payload);
  if (!typed) throw std::runtime_error("intent does not parse: " + typed.error());
  return *typed;
}

MessagePolicy policy() {
  return MessagePolicy{fixture()["bridge_pool_address"].get<std::string>(),
                       std::make_shared<test_clock::FakeWallClock>(number(fixture()["now_unix_nanos"]))};
}

// The fixture's imported key, which serves account 0.
UnlockedVault imported_vault() {
  return UnlockedVault(crypto::SecretBytes(unhex(fixture()["private_key"])), 0, std::nullopt);
}

// A case with "account" signs with that account of the fixture's recovery phrase, read by the
// wallet's own phrase reader; the others with the imported key.
UnlockedVault vault_of(const json& c) {
  if (!c.contains("account")) return imported_vault();
  auto seed = seed_from_phrase(fixture()["recovery_phrase"].get<std::string>());
  if (!seed) throw std::runtime_error("recovery phrase does not read");
  if (to_hex(seed->view()) != fixture()["recovery_seed"].get<std::string>())
    throw std::runtime_error("recovery phrase gives another seed");
  return UnlockedVault(std::move(*seed), c["account"].get<std::uint32_t>(), std::nullopt);
}

// Messages as comparable text: type URL and hex, one per line.
std::string describe(const std::vector<Any>& messages) {
  std::string out;
  for (const Any& m : messages) out += m.type_url + " " + to_hex(m.value) + "\n";
  return out;
}
std::string describe(const json& messages) {
  std::string out;
  for (const json& m : messages) out += m["type_url"].get<std::string>() + " " + m["value"].get<std::string>() + "\n";
  return out;
}

void expect_messages_match(const json& cases) {
  ASSERT_FALSE(cases.empty());
  const MessagePolicy rules = policy();
  for (const json& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    auto built = build_allowed_messages(intent_of(c["intent"]), c["signer"].get<std::string>(),
                                        c["chain_id"].get<std::string>(), rules);
    ASSERT_TRUE(built) << vault_error_message(built.error());
    EXPECT_EQ(describe(*built), describe(c["messages"]));
  }
}

TEST(CosmosCrosscheck, StandardMessagesMatchCosmjsTypes) { expect_messages_match(fixture()["standard_messages"]); }

TEST(CosmosCrosscheck, ChainMessagesMatchProtoc) { expect_messages_match(fixture()["chain_messages"]); }

// The fields of a TxRaw as hex: body, auth info, the signatures (an empty body, as in a
// transaction with no message and no memo, is omitted like any empty field).
struct TxParts {
  std::string body, auth_info, signatures;
};
TxParts split_tx_raw(const Bytes& tx) {
  auto fields = proto::read_fields(tx);
  if (!fields) throw std::runtime_error("not protobuf");
  TxParts parts;
  for (const proto::Field& f : *fields) {
    if (f.type != proto::WireType::Len) throw std::runtime_error("TxRaw field of the wrong type");
    std::string& into = f.number == 1 ? parts.body : f.number == 2 ? parts.auth_info : parts.signatures;
    into += to_hex(f.payload);
  }
  return parts;
}

Result<Bytes, VaultError> build_case(const json& c) {
  const json& p = c["params"];
  if (c["simulation"].get<bool>()) {
    const SimulationParams sim{p["chain_id"].get<std::string>(), p["fee_denom"].get<std::string>(),
                               number(p["account_number"]), number(p["sequence"])};
    return build_simulation_tx(vault_of(c), intent_of(c["intent"]), c["prefix"].get<std::string>(), sim, policy());
  }
  requests::SignParams params;
  params.chain_id = p["chain_id"].get<std::string>();
  params.account_number = number(p["account_number"]);
  params.sequence = number(p["sequence"]);
  params.fee_denom = p["fee_denom"].get<std::string>();
  params.fee_amount = parse_decimal_u128(p["fee_amount"].get<std::string>()).value();
  params.gas_limit = number(p["gas_limit"]);
  params.memo = p["memo"].get<std::string>();
  if (!p["fee_granter"].is_null()) params.fee_granter = p["fee_granter"].get<std::string>();
  return build_signed_cosmos_tx(vault_of(c), intent_of(c["intent"]), c["prefix"].get<std::string>(), params,
                                policy());
}

TEST(CosmosCrosscheck, SignedTransactionsMatchCosmjsProtoSigning) {
  const json& cases = fixture()["transactions"];
  ASSERT_FALSE(cases.empty());
  for (const json& c : cases) {
    SCOPED_TRACE(c["name"].get<std::string>());
    auto tx = build_case(c);
    ASSERT_TRUE(tx) << vault_error_message(tx.error());
    // Part by part first, so a difference says where it is.
    const TxParts ours = split_tx_raw(*tx);
    EXPECT_EQ(ours.body, c["body"].get<std::string>());
    EXPECT_EQ(ours.auth_info, c["auth_info"].get<std::string>());
    EXPECT_EQ(ours.signatures, c["signature"].get<std::string>());
    EXPECT_EQ(to_hex(*tx), c["tx"].get<std::string>());
  }
}

TEST(CosmosCrosscheck, MessageSignatureMatchesNobleCurves) {
  const json& expected = fixture()["message_signature"];
  auto signed_message = sign_message_secp256k1(imported_vault(), unhex(expected["message"]));
  ASSERT_TRUE(signed_message) << vault_error_message(signed_message.error());
  EXPECT_EQ(to_hex(signed_message->signature), expected["signature"].get<std::string>());
  EXPECT_EQ(to_hex(signed_message->public_key), expected["public_key"].get<std::string>());
  EXPECT_EQ(to_hex(signed_message->public_key), fixture()["public_key"].get<std::string>());
}

}  // namespace
}  // namespace velk::cosmos::crosscheck
