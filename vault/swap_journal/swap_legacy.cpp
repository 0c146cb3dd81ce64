/*
 * Admits records of the two older schemas by checking again what they claim. Both entry points
 * test the schema, creation time and status, then hand the payment fields to
 * verify_swap_authorization, and a failure of any check gives the same Corrupt. The v2 path then
 * rewrites the record to the current schema, while the v1 path also holds the completion against
 * the record around it.
 */
#include "vault/swap_journal/swap_legacy.hpp"

#include "vault/swap_journal/swap_authorization.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_texts.hpp"

namespace velk::swap_journal {
namespace {

constexpr std::string_view kCompletionOutcome = "delivered";

EvmVaultSwapError legacy_corrupt() { return EvmVaultSwapError::Kind::Corrupt; }

// The completion must name this record's own payment and evidence, so a well-formed one belonging
// to another swap fails. Its completion_ref is computed again from its content and compared with
// the stored one.
bool completion_holds(const LegacyEvmVaultSwapCompletion& c, const LegacyEvmVaultSwapRecord& record) {
  return c.schema == swap::kCompletionSchema && c.verification == swap::kCompletionVerification &&
         c.pay_tx == record.pay_tx && c.authorization_evidence_ref == record.authorization.evidence_ref &&
         is_canonical_hex(c.delivery_ref, 32, false, true) && c.accounting_outcome == kCompletionOutcome &&
         c.recorded_at_unix_ms != 0 && c.completion_ref == completion_ref(c);
}

}  // namespace

Result<EvmVaultSwapRecord, EvmVaultSwapError> upgrade_v2_swap_record(EvmVaultSwapRecord record) {
  if (record.schema != swap::kRecordSchemaV2 || record.created_at_unix_ms == 0) return Err{legacy_corrupt()};
  // This only tests that the status is a known one: a "delivered" record passes here and still
  // comes out as prepared.
  if (record.status != swap::kStatusPrepared && record.status != swap::kStatusDelivered &&
      record.status != swap::kStatusSourceSucceeded && record.status != swap::kStatusSourceRevertedManual) {
    return Err{legacy_corrupt()};
  }
  if (!verify_swap_authorization(record.pay_tx, record.raw_tx, record.raw_tx_sha256, record.tx, record.binding,
                                 record.authorization)) {
    return Err{legacy_corrupt()};
  }
  record.schema = swap::kRecordSchemaV3;
  record.status = swap::kStatusPrepared;
  // Cleared together with the status, since a leftover outcome or delivery would contradict
  // "prepared".
  record.source_outcome.reset();
  record.delivery.reset();
  return record;
}

Result<LegacyEvmVaultSwapRecord, EvmVaultSwapError> verify_legacy_evm_vault_swap(LegacyEvmVaultSwapRecord record) {
  if (record.schema != swap::kRecordSchemaV1 || record.created_at_unix_ms == 0) return Err{legacy_corrupt()};
  if (record.status == swap::kLegacyStatusCompleted) {
    if (!record.completion) return Err{legacy_corrupt()};
  } else if (record.status == swap::kLegacyStatusPrepared) {
    if (record.completion) return Err{legacy_corrupt()};
  } else {
    return Err{legacy_corrupt()};
  }
  if (!verify_swap_authorization(record.pay_tx, record.raw_tx, record.raw_tx_sha256, record.tx, record.binding,
                                 record.authorization)) {
    return Err{legacy_corrupt()};
  }
  // Comes after the authorization check because the completion is compared with the
  // authorization's evidence reference.
  if (record.completion && !completion_holds(*record.completion, record)) return Err{legacy_corrupt()};
  return record;
}

}  // namespace velk::swap_journal
