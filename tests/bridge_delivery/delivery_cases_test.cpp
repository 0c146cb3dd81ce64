// The delivery reply checks against the cases made independently of the wallet's code: every
// delivered reply yields exactly its evidence, and every reply broken in one rule gives that rule's
// text. The evidence is then signed and put through the journal's own check of stored evidence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "app/bridge_delivery/cosmos_delivery.hpp"
#include "app/bridge_delivery/delivery_reply.hpp"
#include "app/settings/settings.hpp"
#include "base/common/bytes.hpp"
#include "tests/bridge_delivery/delivery_cases.hpp"
#include "tests/support/fake_clock.hpp"
#include "vault/crypto/secret.hpp"
#include "vault/evm/evm.hpp"
#include "vault/swap_journal/swap_binding.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_evidence.hpp"
#include "vault/swap_journal/swap_texts.hpp"

namespace velk::bridge_delivery {
namespace {

using cases::delivery_cases;
using cases::reply_of;
using swap_journal::EvmVaultSwapDeliveryEvidence;
using swap_journal::EvmVaultSwapRecord;

// Some nanoseconds past the file's millisecond, which the evidence must drop.
constexpr std::uint64_t kSubMillisecondNanos = 987654;

struct Delivery : ::testing::Test {
  settings::Settings settings = settings::built_in_settings();
  test_clock::FakeWallClock clock{delivery_cases().file.at("fetched_at_unix_ms").get<std::uint64_t>() * 1'000'000 +
                                  kSubMillisecondNanos};

  std::string endpoint_path(const EvmVaultSwapRecord& record) const {
    const swap_journal::SwapRail* rail = swap_journal::find_swap_rail(record.binding.rail);
    return rail ? std::string(rail->delivery_path) : std::string();
  }

  Result<EvmVaultSwapDeliveryEvidence> verify(const std::string& text, const EvmVaultSwapRecord& record) const {
    return verify_bridge_delivery(settings, clock, text, reply_of(text), record, endpoint_path(record));
  }
};

// The owner of every record in the file: the account of the private key 1.
UnlockedVault owner_vault() {
  Bytes key(32, 0);
  key[31] = 1;
  return UnlockedVault(crypto::SecretBytes(key), 0, std::nullopt);
}

// The file's fixed values are the wallet's, and its records are ones the journal keeps: valid
// bindings, each authorization naming the payment and the reference of its binding text.
TEST_F(Delivery, FileAgreesWithTheWalletsFixedValuesAndRecords) {
  const Json& file = delivery_cases().file;
  EXPECT_EQ(file.at("bridge_origin").get<std::string>(), settings.bridge_origin);
  EXPECT_EQ(file.at("bridge_origin").get<std::string>(), swap_journal::swap::kBridgeOrigin);
  EXPECT_EQ(file.at("intake_addresses").at("1").get<std::string>(), swap_journal::swap::kChain1IntakeAddress);
  EXPECT_EQ(file.at("intake_addresses").at("137").get<std::string>(), swap_journal::swap::kChain137IntakeAddress);
  EXPECT_EQ(file.at("pool_address").get<std::string>(), swap_journal::swap::kPoolAddress);
  std::string owner = account_eth_address(owner_vault()).value();
  std::transform(owner.begin(), owner.end(), owner.begin(), [](unsigned char c) { return std::tolower(c); });
  ASSERT_EQ(delivery_cases().records.size(), 6u);
  for (const auto& [name, record] : delivery_cases().records) {
    EXPECT_TRUE(swap_journal::validate_evm_vault_swap_binding(record.binding).ok()) << name;
    EXPECT_EQ(record.authorization.binding, record.binding) << name;
    EXPECT_EQ(record.authorization.pay_tx, record.pay_tx) << name;
    EXPECT_EQ(record.authorization.schema, swap_journal::swap::kAuthorizationSchema) << name;
    EXPECT_EQ(record.authorization.proof_kind, swap_journal::swap::kAuthorizationProofKind) << name;
    EXPECT_EQ(record.authorization.evidence_ref, swap_journal::binding_evidence_ref(record.binding)) << name;
    EXPECT_EQ(record.binding.owner, owner) << name;
  }
}

#define EXPECT_FIELD(field) EXPECT_EQ(got.field, want.field) << c.name << ": " #field

// One leg, several legs with a substituted and an "ibc/" denom, the legacy short request id on
// "eth-cosmos", the 10 and 50 bps settlement rows, indented replies whose white space is kept.
TEST_F(Delivery, ValidRepliesYieldTheirEvidenceFieldByField) {
  const UnlockedVault vault = owner_vault();
  ASSERT_GE(delivery_cases().valid.size(), 15u);
  for (const auto& c : delivery_cases().valid) {
    const EvmVaultSwapRecord& record = delivery_cases().record(c.record);
    auto evidence = verify(c.reply_text, record);
    ASSERT_TRUE(evidence) << c.name << ": " << evidence.error();
    const EvmVaultSwapDeliveryEvidence& got = *evidence;
    const EvmVaultSwapDeliveryEvidence& want = c.evidence;
    EXPECT_FIELD(schema);
    EXPECT_FIELD(verification);
    EXPECT_FIELD(bridge_origin);
    EXPECT_FIELD(endpoint_path);
    EXPECT_FIELD(pay_tx);
    EXPECT_FIELD(authorization_evidence_ref);
    EXPECT_FIELD(target_asset);
    EXPECT_FIELD(target_denom);
    EXPECT_FIELD(recipient);
    EXPECT_FIELD(source_amount_base_units);
    EXPECT_FIELD(min_output_base);
    EXPECT_FIELD(assigned_vault);
    EXPECT_FIELD(assigned_vault_account_ref);
    EXPECT_FIELD(assigned_vault_intake);
    EXPECT_FIELD(assigned_vault_query_block);
    EXPECT_FIELD(delivery_denom);
    EXPECT_FIELD(output_base);
    EXPECT_FIELD(delivery_ref);
    EXPECT_FIELD(proof_kind);
    EXPECT_FIELD(bridge_response_json);
    EXPECT_FIELD(bridge_response_sha256);
    EXPECT_FIELD(fetched_at_unix_ms);
    EXPECT_FIELD(delivery_evidence_ref);
    EXPECT_FIELD(native_signer);
    EXPECT_FIELD(native_signature);
    EXPECT_EQ(got, want) << c.name;

    // The journal signs it and its own check of stored evidence agrees with the bridge check.
    auto signed_evidence = swap_journal::sign_delivery_evidence(vault, record, got);
    ASSERT_TRUE(signed_evidence.ok()) << c.name;
    EXPECT_TRUE(swap_journal::verify_delivery_evidence(*signed_evidence, record).ok()) << c.name;
  }
}

#undef EXPECT_FIELD

// Every reply broken in one rule, on the rails it applies to: the envelope and the source
// authorization, the settlement receipt and the Cosmos receipts; the first refusal's exact text.
TEST_F(Delivery, ChangedRepliesGiveTheirText) {
  ASSERT_GE(delivery_cases().refused.size(), 300u);
  for (const auto& c : delivery_cases().refused) {
    auto evidence = verify(c.reply_text, delivery_cases().record(c.record));
    EXPECT_EQ(evidence ? std::string("ok") : evidence.error(), c.error) << c.name;
  }
}

// The Cosmos rows alone through the receipt check that refuses them.
TEST_F(Delivery, CosmosRowsRefuseInTheReceiptCheck) {
  int seen = 0;
  for (const auto& c : delivery_cases().refused) {
    if (c.check != "cosmos") continue;
    ++seen;
    const Json reply = reply_of(c.reply_text);
    const Json* denom = json_member(reply, "delivery_denom");
    ASSERT_TRUE(denom && denom->is_string()) << c.name;
    auto ref = verify_cosmos_delivery(reply, delivery_cases().record(c.record), denom->get<std::string>());
    EXPECT_EQ(ref ? std::string("ok") : ref.error(), c.error) << c.name;
  }
  EXPECT_GE(seen, 100);
}

TEST(CosmosRecordIdentity, WorkedIdentitiesOfTheFile) {
  for (const Json& row : delivery_cases().file.at("record_identities")) {
    EXPECT_EQ(cosmos_delivery_record_id(row.at("delivery_id").get<std::string>(),
                                        row.at("request_id").get<std::string>(),
                                        row.at("recipient").get<std::string>(), row.at("gross").get<std::uint64_t>(),
                                        row.at("denom").get<std::string>()),
              row.at("record_id").get<std::string>());
  }
}

}  // namespace
}  // namespace velk::bridge_delivery
