#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/bridge_delivery/delivery_reply.hpp"
#include "tests/bridge_delivery/delivery_replies.hpp"
#include "tests/support/fake_clock.hpp"

namespace velk::bridge_delivery::reply_test {
namespace {

using testing::delivered_reply;
using testing::sample_record;

constexpr std::uint64_t kFetchedNanos = 1'765'000'123'456'789'000ULL;

std::string verify_text(const swap_journal::EvmVaultSwapRecord& record, const Json& reply) {
  const test_clock::FakeWallClock clock(kFetchedNanos);
  auto evidence = verify_bridge_delivery(settings::built_in_settings(), clock, reply.dump(), reply, record,
                                         "/eth-vault-swap-to-pol");
  return evidence ? "ok" : evidence.error();
}

TEST(BridgeDelivery, ValidRepliesOfTheFourRailsBecomeEvidence) {
  const test_clock::FakeWallClock clock(kFetchedNanos);
  for (const char* rail : {"eth-pol", "pol-eth", "eth-cosmos", "pol-cosmos"}) {
    SCOPED_TRACE(rail);
    const auto record = sample_record(rail);
    const Json reply = delivered_reply(record);
    // The text as received, white space and all, is what the evidence keeps.
    const std::string text = "  " + reply.dump(1, '\t') + "\n";
    const bool cosmos = std::string_view(rail).ends_with("cosmos");
    const std::string path = cosmos ? "/x-cosmos" : "/x-evm";
    auto e = verify_bridge_delivery(settings::built_in_settings(), clock, text, reply, record, path);
    ASSERT_TRUE(e) << e.error();
    const auto& b = record.binding;
    EXPECT_EQ(e->schema, "wallet.evm_vault_swap.delivery.v2");
    EXPECT_EQ(e->verification, "native_https_exact_bridge_receipt_signed_v2");
    EXPECT_EQ(e->bridge_origin, "https://bridge.uvelk.io");
    EXPECT_EQ(e->endpoint_path, path);
    EXPECT_EQ(e->pay_tx, record.pay_tx);
    EXPECT_EQ(e->authorization_evidence_ref, testing::kSampleEvidenceRef);
    EXPECT_EQ(e->target_asset, b.target_asset);
    EXPECT_EQ(e->target_denom, b.target_denom);
    EXPECT_EQ(e->recipient, b.recipient);
    EXPECT_EQ(e->source_amount_base_units, b.source_amount_base_units);
    EXPECT_EQ(e->min_output_base, "4000");
    EXPECT_EQ(e->assigned_vault, b.tx_to);
    EXPECT_EQ(e->assigned_vault_account_ref, testing::kAccountRef);
    EXPECT_EQ(e->assigned_vault_intake, b.chain_id == "1" ? "0x2538874800a5e1aa50b4be9a3d776a2f9dcf2b43"
                                                          : "0xf6fec4b80cb2f767e0eff026f7cd97febdd7d654");
    EXPECT_EQ(e->assigned_vault_query_block, "0x12d687");
    EXPECT_EQ(e->delivery_denom, b.target_denom);
    EXPECT_EQ(e->output_base, "4000");
    EXPECT_EQ(e->delivery_ref, reply[cosmos ? "delivery_receipt_sha256" : "settlement_receipt_sha256"]);
    EXPECT_EQ(e->proof_kind, cosmos ? "bridge_user_swap_delivery" : "bridge_public_intake_brel_settlement");
    EXPECT_EQ(e->bridge_response_json, text);
    EXPECT_EQ(e->fetched_at_unix_ms, 1'765'000'123'456ULL);
    EXPECT_EQ(e->bridge_response_sha256, "");
    EXPECT_EQ(e->delivery_evidence_ref, "");
    EXPECT_EQ(e->native_signer, "");
    EXPECT_EQ(e->native_signature, "");
  }
}

TEST(BridgeDelivery, OriginOfTheEvidenceIsTheSetting) {
  settings::Settings settings = settings::built_in_settings();
  settings.bridge_origin = "https://bridge.example.test";
  const auto record = sample_record("eth-pol");
  const Json reply = delivered_reply(record);
  const test_clock::FakeWallClock clock(0);
  auto e = verify_bridge_delivery(settings, clock, reply.dump(), reply, record, "/eth-vault-swap-to-pol");
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->bridge_origin, "https://bridge.example.test");
  EXPECT_EQ(e->fetched_at_unix_ms, 0u);
}

using Change = std::function<void(Json& reply, swap_journal::EvmVaultSwapRecord& record)>;

Change set(std::string key, Json value) {
  return [key, value](Json& reply, swap_journal::EvmVaultSwapRecord&) { reply[key] = value; };
}
Change drop(std::string key) {
  return [key](Json& reply, swap_journal::EvmVaultSwapRecord&) { reply.erase(key); };
}
Change set_authorization(std::string key, Json value) {
  return [key, value](Json& reply, swap_journal::EvmVaultSwapRecord&) { reply["source_authorization"][key] = value; };
}
Change drop_authorization(std::string key) {
  return [key](Json& reply, swap_journal::EvmVaultSwapRecord&) { reply["source_authorization"].erase(key); };
}

struct Case {
  const char* name;
  const char* rail;
  Change change;
  std::string expected;
};

// One change per row, each breaking one rule of the common checks or of the echoed authorization.
TEST(BridgeDelivery, CommonChecksRefuseWithTheirTexts) {
  const std::string floor = "Bridge delivery output is below the authenticated floor";
  const std::string vault = "Bridge assigned-vault proof does not match the authenticated source";
  const std::string unsafe = "Bridge delivery receipt has an unsafe concrete denom";
  const Case cases[] = {
      {"not an object", "eth-pol", [](Json& r, auto&) { r = Json::array(); }, "Bridge delivery response was not an object"},
      {"status other case", "eth-pol", set("status", "Delivered"), "Bridge delivery receipt status mismatch"},
      {"schema missing", "eth-pol", drop("receipt_schema"), "Bridge delivery receipt receipt_schema must be a string"},
      {"pay_tx upper case", "eth-pol", set("pay_tx", "0x1E081B4515307761AA00BB11CC22DD33EE44FF5566778899AABBCCDDEEFF0011"),
       "Bridge delivery receipt pay_tx mismatch"},
      {"paid_wei as a number", "eth-pol", set("paid_wei", 1000000000000000000ULL),
       "Bridge delivery receipt paid_wei must be a string"},
      {"eth_owner other case", "eth-pol", set("eth_owner", "0x00000000000000000000000000000000000000A1"),
       "Bridge delivery receipt eth_owner mismatch"},
      {"recipient padded", "eth-cosmos", set("recipient", " cosmos1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5lzv7xu"),
       "Bridge delivery receipt recipient mismatch"},
      {"target_asset lower case", "pol-cosmos", set("target_asset", "osmo"),
       "Bridge delivery receipt target_asset mismatch"},
      {"target_denom other", "eth-pol", set("target_denom", "ueth"), "Bridge delivery receipt target_denom mismatch"},
      {"min_output_base with a zero", "eth-pol", set("min_output_base", "04000"),
       "Bridge delivery receipt min_output_base mismatch"},
      {"source of another rail", "eth-cosmos", set("source", "deliver_eth_to_pol"),
       "Bridge delivery receipt source mismatch"},
      {"rail outside the four", "eth-pol", [](Json&, auto& rec) { rec.binding.rail = "eth-bsc"; },
       "authenticated EVM vault swap has an unsupported rail"},
      {"broadcast as a string", "eth-pol", set("broadcast_requested", "true"),
       "Bridge delivery receipt was not an executed broadcast"},
      {"broadcast false", "pol-cosmos", set("broadcast_requested", false),
       "Bridge delivery receipt was not an executed broadcast"},
      {"broadcast missing", "eth-pol", drop("broadcast_requested"),
       "Bridge delivery receipt was not an executed broadcast"},
      {"denom empty", "eth-pol", set("delivery_denom", ""), unsafe},
      {"denom with a blank", "eth-pol", set("delivery_denom", " ueth"), unsafe},
      {"denom with =", "eth-pol", set("delivery_denom", "a=b"), unsafe},
      {"denom not ASCII", "eth-pol", set("delivery_denom", "u\xc3\xa9th"), unsafe},
      {"denom missing", "eth-pol", drop("delivery_denom"), "Bridge delivery receipt delivery_denom must be a string"},
      {"output zero", "eth-pol", set("output_base", "0"), "Bridge delivery receipt output_base is not canonical"},
      {"output leading zero", "eth-pol", set("output_base", "007"), "Bridge delivery receipt output_base is not canonical"},
      {"output signed", "eth-pol", set("output_base", "+5"), "Bridge delivery receipt output_base is not canonical"},
      {"output exponent", "eth-pol", set("output_base", "1e3"), "Bridge delivery receipt output_base is not canonical"},
      {"output above 128 bits", "eth-pol", set("output_base", "340282366920938463463374607431768211456"),
       "Bridge delivery receipt output_base exceeds native bounds"},
      {"output one below the floor", "eth-pol", set("output_base", "3999"), floor},
      {"authorization missing", "eth-pol", drop("source_authorization"),
       "Bridge delivery receipt omitted source_authorization"},
      {"authorization null", "eth-pol", set("source_authorization", nullptr),
       "Bridge source_authorization must be an object"},
      {"authorization a string", "eth-pol", set("source_authorization", "verified"),
       "Bridge source_authorization must be an object"},
      {"authorization schema other", "eth-pol", set_authorization("schema", "wallet.evm_vault_swap.authorization.v2"),
       "Bridge source authorization schema mismatch"},
      {"authorization proof kind missing", "eth-pol", drop_authorization("proof_kind"),
       "Bridge delivery receipt proof_kind must be a string"},
      {"authorization pay_tx other", "eth-pol", set_authorization("pay_tx", testing::kSampleEvidenceRef),
       "Bridge source authorization pay_tx mismatch"},
      {"authorization evidence other", "eth-pol", set_authorization("evidence_ref", testing::kSamplePayTx),
       "Bridge source authorization evidence_ref mismatch"},
      {"authorization route other", "eth-pol", set_authorization("route_id", "polygon-pol-eth-opening"),
       "Bridge source authorization route_id mismatch"},
      {"not verified", "eth-pol", set_authorization("authorization_verified", false),
       "Bridge source authorization was not verified"},
      {"verified missing", "eth-pol", drop_authorization("authorization_verified"),
       "Bridge source authorization was not verified"},
      {"verified a string", "eth-pol", set_authorization("authorization_verified", "true"),
       "Bridge source authorization was not verified"},
      {"vault missing", "eth-pol", drop_authorization("assigned_vault"),
       "Bridge delivery receipt assigned_vault must be a string"},
      {"query block a number", "eth-pol", set_authorization("assigned_vault_query_block", 1234567),
       "Bridge delivery receipt assigned_vault_query_block must be a string"},
      {"chain outside the two", "eth-pol", [](Json&, auto& rec) { rec.binding.chain_id = "10"; },
       "authenticated EVM vault swap has an unsupported chain"},
      {"vault upper case", "eth-pol", set_authorization("assigned_vault", "0x00000000000000000000000000000000000000C3"), vault},
      {"vault other", "eth-pol", set_authorization("assigned_vault", "0x00000000000000000000000000000000000000c4"), vault},
      {"vault and tx_to zero", "eth-pol",
       [](Json& r, auto& rec) {
         rec.binding.tx_to = "0x" + std::string(40, '0');
         r["source_authorization"]["assigned_vault"] = rec.binding.tx_to;
       },
       vault},
      {"account ref zero", "eth-pol", set_authorization("assigned_vault_account_ref", "0x" + std::string(64, '0')), vault},
      {"account ref without prefix", "eth-pol", set_authorization("assigned_vault_account_ref", std::string(62, '0') + "ab"),
       vault},
      {"intake of the other chain", "eth-pol",
       set_authorization("assigned_vault_intake", "0xf6fec4b80cb2f767e0eff026f7cd97febdd7d654"), vault},
      {"intake one letter off", "pol-eth",
       set_authorization("assigned_vault_intake", "0xf6fec4b80cb2f767e0eff026f7cd97febdd7d655"), vault},
      {"intake upper case", "eth-cosmos",
       set_authorization("assigned_vault_intake", "0x2538874800A5e1aa50b4be9a3d776a2f9dcf2b43"), vault},
      {"query block zero", "eth-pol", set_authorization("assigned_vault_query_block", "0x0"), vault},
      {"query block leading zero", "eth-pol", set_authorization("assigned_vault_query_block", "0x01"),
       "assigned vault query block is not a canonical EVM quantity"},
      {"query block capital X", "eth-pol", set_authorization("assigned_vault_query_block", "0X1"),
       "assigned vault query block is not a canonical EVM quantity"},
      {"query block upper hex", "eth-pol", set_authorization("assigned_vault_query_block", "0xAB"),
       "assigned vault query block is not a canonical EVM quantity"},
      {"query block above 128 bits", "eth-pol",
       set_authorization("assigned_vault_query_block", "0x1" + std::string(32, '0')),
       "assigned vault query block exceeds native bounds"},
      // The rail's own receipt is checked last.
      {"settlement flag missing", "pol-eth", drop("settlement_verified"),
       "EVM settlement receipt does not carry exactly its committed proof kind"},
      {"cosmos flag missing", "pol-cosmos", drop("delivery_verified"),
       "Cosmos delivery receipt does not carry exactly its committed proof kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = sample_record(c.rail);
    Json reply = delivered_reply(record);
    c.change(reply, record);
    EXPECT_EQ(verify_text(record, reply), c.expected);
  }
}

TEST(BridgeDelivery, OutputEqualToTheFloorPasses) {
  auto record = sample_record("eth-pol");
  Json reply = delivered_reply(record);
  EXPECT_EQ(verify_text(record, reply), "ok");  // 4000 delivered, 4000 the floor
  record.binding.min_output_base = "3999";
  reply["min_output_base"] = "3999";
  EXPECT_EQ(verify_text(record, reply), "ok");
}

TEST(SourceAuthorization, ProofCopiesTheReplyTexts) {
  const auto record = sample_record("pol-cosmos");
  const Json reply = delivered_reply(record);
  auto proof = verify_source_authorization(reply["source_authorization"], record);
  ASSERT_TRUE(proof) << proof.error();
  EXPECT_EQ(*proof, (AssignedVaultProof{"0x00000000000000000000000000000000000000c4", testing::kAccountRef,
                                        "0xf6fec4b80cb2f767e0eff026f7cd97febdd7d654", "0x12d687"}));
}

}  // namespace
}  // namespace velk::bridge_delivery::reply_test
