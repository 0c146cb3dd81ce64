// The two older record versions: what is checked, what is dropped unchecked, and what they
// become.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/swap_journal/swap_builder.hpp"
#include "vault/swap_journal/swap_legacy.hpp"

namespace velk::swap_journal {
namespace {

using swap_test::build_swap;
using swap_test::SwapHooks;

// Derives old-version records from the current builder's record for the `first` vault, so that a
// test can start from a sound record and spoil one thing in it.
class SwapOlderVersions : public journal::fixture::SealedVault {
 protected:
  // Status and evidence are chosen separately, so a record can be built whose status and evidence
  // disagree, such as "source_reverted_manual" with no outcome.
  EvmVaultSwapRecord v2_record(const char* status, bool outcome, bool delivery) {
    return build_swap(*first, SwapHooks{.inputs = [=](swap_test::SwapInputs& in) {
                                          in.status = status;
                                          in.with_outcome = outcome;
                                          in.with_delivery = delivery;
                                        },
                                        .record = [](EvmVaultSwapRecord& r) { r.schema = swap::kRecordSchemaV2; }});
  }

  LegacyEvmVaultSwapRecord v1_record(bool completed) {
    // The current record is only a source of values here: version 1 takes over its payment,
    // binding and authorization, and gets its own schema and status below.
    const EvmVaultSwapRecord r = build_swap(*first, SwapHooks{.inputs = [](swap_test::SwapInputs& in) {
      in.status = swap::kStatusPrepared;
      in.with_outcome = false;
      in.with_delivery = false;
    }});
    LegacyEvmVaultSwapRecord legacy{std::string(swap::kRecordSchemaV1),
                                    std::string(completed ? swap::kLegacyStatusCompleted : swap::kLegacyStatusPrepared),
                                    r.created_at_unix_ms, r.pay_tx, r.raw_tx, r.raw_tx_sha256, r.tx, r.binding,
                                    r.authorization, std::nullopt};
    if (completed) {
      LegacyEvmVaultSwapCompletion c{std::string(swap::kCompletionSchema),
                                     std::string(swap::kCompletionVerification),
                                     r.pay_tx,
                                     r.authorization.evidence_ref,
                                     std::string(64, 'c'),
                                     "delivered",
                                     1765000300000,
                                     ""};
      // Derived from the completion itself, so it comes after the other fields are filled in; a
      // field changed later needs the reference derived again.
      c.completion_ref = completion_ref(c);
      legacy.completion = c;
    }
    return legacy;
  }
};

// The accepted rows carry broken or absent evidence, which the upgrade drops without checking. The
// refused rows break what is kept or required: the status, the creation time, the authorization
// reference or the schema.
TEST_F(SwapOlderVersions, Version2BecomesPrepared) {
  struct V2Row {
    const char* name;
    EvmVaultSwapRecord record;
    bool accepted;
  };
  EvmVaultSwapRecord bad_signature = v2_record("delivered", true, true);
  // The outcome's signature stands in the delivery's place, so it does not verify there; the row
  // is still accepted because the delivery is dropped.
  bad_signature.delivery->native_signature = bad_signature.source_outcome->native_signature;
  EvmVaultSwapRecord malformed_outcome = v2_record("source_succeeded", true, false);
  malformed_outcome.source_outcome->finalized_block_number = "not a number";
  EvmVaultSwapRecord zero_time = v2_record("prepared", false, false);
  zero_time.created_at_unix_ms = 0;
  EvmVaultSwapRecord wrong_ref = v2_record("prepared", false, false);
  wrong_ref.authorization.evidence_ref = wrong_ref.pay_tx;
  EvmVaultSwapRecord current = v2_record("prepared", false, false);
  // A record already at the current schema is refused, not passed through: the upgrade takes
  // version 2 only.
  current.schema = swap::kRecordSchemaV3;
  std::vector<V2Row> rows;
  rows.push_back({"prepared", v2_record("prepared", false, false), true});
  rows.push_back({"delivered with a delivery signature that does not verify", bad_signature, true});
  rows.push_back({"source_succeeded with a malformed outcome", malformed_outcome, true});
  rows.push_back({"source_reverted_manual without its outcome", v2_record("source_reverted_manual", false, false), true});
  rows.push_back({"completed", v2_record("completed", false, false), false});
  rows.push_back({"created at 0", zero_time, false});
  rows.push_back({"evidence_ref of another binding", wrong_ref, false});
  rows.push_back({"schema v3", current, false});
  for (V2Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Copied before the move below, after which the row's record can't be relied on.
    const EvmVaultSwapRecord before = row.record;
    const auto upgraded = upgrade_v2_swap_record(std::move(row.record));
    ASSERT_EQ(upgraded.ok(), row.accepted);
    if (!upgraded) {
      EXPECT_EQ(upgraded.error().kind(), EvmVaultSwapError::Kind::Corrupt);
      continue;
    }
    // Starts from the input and changes just schema, status, outcome and delivery, so the
    // comparison also fails if the upgrade touches another field.
    EvmVaultSwapRecord expected = before;
    expected.schema = swap::kRecordSchemaV3;
    expected.status = swap::kStatusPrepared;
    expected.source_outcome.reset();
    expected.delivery.reset();
    EXPECT_EQ(*upgraded, expected);
    // An upgraded record must also stand up to the check for current records, not just look like
    // one.
    EXPECT_TRUE(verify_evm_vault_swap_record(*upgraded).ok());
  }
}

TEST_F(SwapOlderVersions, Version1Table) {
  using C = LegacyEvmVaultSwapCompletion;
  struct V1Row {
    const char* name;
    // Picks the record the row starts from, not the expected answer. "prepared with a completion"
    // starts from a completed record and sets only the status back, so that the completion stays.
    bool completed;
    std::function<void(LegacyEvmVaultSwapRecord&)> change;
    bool accepted;
  };
  // Changes a completion field and re-derives its reference, so that only the field's rule fails.
  const auto completion_field = [](std::function<void(C&)> f) {
    // `f` is captured by value because the returned function outlives this call. It dereferences
    // the completion, so rows using it must start from a completed record.
    return [f](LegacyEvmVaultSwapRecord& r) {
      f(*r.completion);
      r.completion->completion_ref = completion_ref(*r.completion);
    };
  };
  const std::vector<V1Row> rows = {
      {"prepared", false, [](LegacyEvmVaultSwapRecord&) {}, true},
      {"completed", true, [](LegacyEvmVaultSwapRecord&) {}, true},
      {"completed without completion", true, [](LegacyEvmVaultSwapRecord& r) { r.completion.reset(); }, false},
      {"prepared with a completion", true, [](LegacyEvmVaultSwapRecord& r) { r.status = "prepared"; }, false},
      {"delivered", false, [](LegacyEvmVaultSwapRecord& r) { r.status = "delivered"; }, false},
      {"schema v2", false, [](LegacyEvmVaultSwapRecord& r) { r.schema = swap::kRecordSchemaV2; }, false},
      {"created at 0", false, [](LegacyEvmVaultSwapRecord& r) { r.created_at_unix_ms = 0; }, false},
      {"raw_tx_sha256 over the text", false,
       [](LegacyEvmVaultSwapRecord& r) { r.raw_tx_sha256 = "0x" + crypto::sha256_hex(as_bytes(r.raw_tx)); }, false},
      {"completion schema", true, completion_field([](C& c) { c.schema = "wallet.evm_vault_swap.completion.v2"; }), false},
      {"verification verified", true, completion_field([](C& c) { c.verification = "caller_asserted_verified"; }), false},
      {"completion pay_tx", true, completion_field([](C& c) { c.pay_tx = c.authorization_evidence_ref; }), false},
      {"completion authorization ref", true,
       completion_field([](C& c) { c.authorization_evidence_ref = c.pay_tx; }), false},
      {"delivery_ref with 0x", true, completion_field([](C& c) { c.delivery_ref = "0x" + c.delivery_ref; }), false},
      {"delivery_ref of 64 zeros", true, completion_field([](C& c) { c.delivery_ref = std::string(64, '0'); }), false},
      {"accounting settled", true, completion_field([](C& c) { c.accounting_outcome = "settled"; }), false},
      {"recorded at 0", true, completion_field([](C& c) { c.recorded_at_unix_ms = 0; }), false},
      {"completion_ref without the last LF", true,
       [](LegacyEvmVaultSwapRecord& r) {
         // The shortened text gives a well-formed reference over one byte less. Its refusal shows
         // that the final LF belongs to the text the reference is taken over.
         std::string text = completion_text(*r.completion);
         text.pop_back();
         r.completion->completion_ref = swap_evidence_ref(text);
       },
       false},
  };
  for (const V1Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Built anew for each row, so no change carries over to the next one.
    LegacyEvmVaultSwapRecord record = v1_record(row.completed);
    row.change(record);
    // Taken after the change and before the move. An accepted version 1 record must come back
    // exactly as handed in: this step checks and does not upgrade.
    const LegacyEvmVaultSwapRecord before = record;
    const auto result = verify_legacy_evm_vault_swap(std::move(record));
    ASSERT_EQ(result.ok(), row.accepted);
    if (result) {
      EXPECT_EQ(*result, before);
    } else {
      EXPECT_EQ(result.error().kind(), EvmVaultSwapError::Kind::Corrupt);
    }
  }
}

// The accepted form is a small "0x" followed by small hex digits with no leading zero. Zero itself
// is refused, so "0x0" fails like "0x01", and "0x1F" fails for its capital alone.
TEST(SwapCanonicalQuantity, Table) {
  for (const auto& [text, canonical] : std::vector<std::pair<const char*, bool>>{
           {"0x1", true}, {"0x121eac0", true}, {"0x0", false}, {"0x01", false}, {"0x", false},
           {"0X1", false}, {"0x1F", false}, {"1", false}, {"0xg", false}, {"", false}}) {
    EXPECT_EQ(is_canonical_quantity(text), canonical) << text;
  }
}

}  // namespace
}  // namespace velk::swap_journal
