// The journal's texts, references, call data and evidence signatures against an independent
// writer (tests/crosscheck/swap), and the checks over its files: every current file passes the
// record check unless the writer marks it refused, and every older one its own check.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/json/json.hpp"
#include "tests/journal/journal_fixture.hpp"
#include "vault/crypto/labels.hpp"
#include "vault/swap_journal/swap_authorization.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_evidence.hpp"
#include "vault/swap_journal/swap_legacy.hpp"
#include "vault/swap_journal/swap_texts.hpp"

namespace velk::swap_journal {
namespace {

// Recomputes the journal's signed texts, references and signatures from parsed records and
// compares them with the values another writer stored beside each file. The fixture's account
// number selects which of the two test vaults signs, so labels and account addresses are compared
// in a test of their own: a difference there would also show up as signature mismatches. The last
// test runs the check that fits each schema: v3 directly, v2 after an upgrade, v1 through the
// older verifier. Totals at the end of the loops catch files or signed parts that went missing
// from the fixture.
Json evidence_fixture() {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/swap/swap_fixture.json");
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// at() throws on a missing key, so a fixture without the expected text fails the test instead of
// comparing against nothing.
std::string text_of(const Json& texts, const char* key) { return texts.at(key).get<std::string>(); }

class SwapEvidenceCrosscheck : public journal::fixture::SealedVault {
 protected:
  // Account 0 maps to the first vault and any other number to the second, so a third account in
  // the fixture would need a change here.
  const UnlockedVault& vault_of(const Json& file) const { return file["account"] == 0 ? *first : *second; }
};

TEST_F(SwapEvidenceCrosscheck, LabelsAndAccountsAgree) {
  const Json f = evidence_fixture();
  EXPECT_EQ(f["outcome_label"].get<std::string>(), crypto::labels::kSwapSourceOutcomeSignature);
  EXPECT_EQ(f["delivery_label"].get<std::string>(), crypto::labels::kSwapDeliverySignature);
  EXPECT_EQ(f["accounts"][0].get<std::string>(), signer_of(*first));
  EXPECT_EQ(f["accounts"][1].get<std::string>(), signer_of(*second));
}

// Each signed part is compared in two steps: first its text and reference as stored, then a fresh
// signature over a copy with the signing results removed.
TEST_F(SwapEvidenceCrosscheck, CurrentTextsReferencesAndSignatures) {
  const Json f = evidence_fixture();
  int signed_parts = 0;
  for (const Json& c : f["files"]) {
    if (c["schema"] == "v1") continue;
    SCOPED_TRACE(c["name"].get<std::string>());
    const Json& texts = c["texts"];
    const auto record = parse_evm_vault_swap_record(c["file"].get<std::string>()).value();

    EXPECT_EQ(binding_text(record.binding), text_of(texts, "binding_text"));
    EXPECT_EQ(binding_evidence_ref(record.binding), text_of(texts, "evidence_ref"));
    // substr(2) drops the 0x prefix before decoding.
    const Bytes data = from_hex(text_of(texts, "call_data").substr(2)).value();
    // Call data that already matches the binding must come back unchanged.
    EXPECT_EQ(vault_call_data(data, record.binding), data);

    if (record.source_outcome) {
      const EvmVaultSwapSourceOutcome& signed_outcome = *record.source_outcome;
      EXPECT_EQ(source_outcome_text(signed_outcome), text_of(texts, "outcome_text"));
      EXPECT_EQ(source_outcome_ref(signed_outcome), text_of(texts, "outcome_ref"));
      // Clears what signing fills in, so that the comparison below shows these fields being
      // produced again rather than carried over. Equality of the whole struct also requires the
      // same key and text to give the same signature each time.
      EvmVaultSwapSourceOutcome unsigned_outcome = signed_outcome;
      unsigned_outcome.outcome_ref.clear();
      unsigned_outcome.native_signer.clear();
      unsigned_outcome.native_signature.clear();
      const auto ours = sign_source_outcome(vault_of(c), record, unsigned_outcome);
      ASSERT_TRUE(ours.ok());
      EXPECT_EQ(*ours, signed_outcome);
      EXPECT_EQ(ours->native_signature, text_of(texts, "outcome_signature"));
      ++signed_parts;
    }
    if (record.delivery) {
      const EvmVaultSwapDeliveryEvidence& signed_delivery = *record.delivery;
      EXPECT_EQ(delivery_text(signed_delivery), text_of(texts, "delivery_text"));
      EXPECT_EQ(delivery_evidence_ref(signed_delivery), text_of(texts, "delivery_evidence_ref"));
      EvmVaultSwapDeliveryEvidence unsigned_delivery = signed_delivery;
      // A delivery has one more field to clear than an outcome: the bridge response hash must also
      // come back from signing.
      unsigned_delivery.bridge_response_sha256.clear();
      unsigned_delivery.delivery_evidence_ref.clear();
      unsigned_delivery.native_signer.clear();
      unsigned_delivery.native_signature.clear();
      const auto ours = sign_delivery_evidence(vault_of(c), record, unsigned_delivery);
      ASSERT_TRUE(ours.ok());
      // The v2 file's delivery was signed under the other label on purpose.
      if (c["schema"] == "v3") {
        EXPECT_EQ(*ours, signed_delivery);
        EXPECT_EQ(ours->native_signature, text_of(texts, "delivery_signature"));
      } else {
        // The text and reference comparisons above hold for v2 as well, so only the signature is
        // expected to differ.
        EXPECT_NE(ours->native_signature, text_of(texts, "delivery_signature"));
      }
      ++signed_parts;
    }
  }
  // Counts parts, not files: a record with both an outcome and a delivery adds two.
  EXPECT_EQ(signed_parts, 12);
}

TEST_F(SwapEvidenceCrosscheck, EveryFilePassesItsCheck) {
  const Json f = evidence_fixture();
  int checked = 0;
  for (const Json& c : f["files"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    ++checked;
    const std::string file = c["file"];
    const bool valid = c["valid"];
    if (c["schema"] == "v3") {
      const auto record = parse_evm_vault_swap_record(file).value();
      const auto result = verify_evm_vault_swap_record(record);
      // The writer's flag decides the expected answer, so a file marked invalid has to be refused.
      // The flag is consulted only for v3.
      EXPECT_EQ(result.ok(), valid);
      if (result) {
        EXPECT_EQ(*result, record);
      }
    } else if (c["schema"] == "v2") {
      // An upgraded v2 record goes back to prepared and loses its outcome and delivery, whatever
      // status the file had. What remains must pass the same check as a v3 record.
      const auto upgraded = upgrade_v2_swap_record(parse_evm_vault_swap_record(file).value());
      ASSERT_TRUE(upgraded.ok());
      EXPECT_EQ(upgraded->status, swap::kStatusPrepared);
      EXPECT_FALSE(upgraded->source_outcome || upgraded->delivery);
      EXPECT_TRUE(verify_evm_vault_swap_record(*upgraded).ok());
    } else {
      const auto record = parse_legacy_evm_vault_swap_record(file).value();
      if (record.completion) {
        EXPECT_EQ(completion_text(*record.completion), text_of(c["texts"], "completion_text"));
        EXPECT_EQ(completion_ref(*record.completion), text_of(c["texts"], "completion_ref"));
      }
      // The older check hands back the record unchanged, as the current one does.
      const auto result = verify_legacy_evm_vault_swap(record);
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(*result, record);
    }
  }
  // All schemas are counted here: 8 current files and 2 older ones.
  EXPECT_EQ(checked, 10);
}

}  // namespace
}  // namespace velk::swap_journal
