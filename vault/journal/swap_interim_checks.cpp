/*
 * Tests the form of swap records held in memory and hands them back. Current (v3) and v1 records
 * come back unchanged, while a v2 record is rewritten as a v3 one. The three entry functions share
 * the schema, creation time and binding tests and differ in the statuses and parts they accept.
 * The first failed test ends the call with Corrupt.
 */
#include "vault/journal/swap_interim_checks.hpp"

#include "vault/journal/swap_constants.hpp"

namespace velk::journal {
namespace {

Err<EvmVaultSwapError> interim_refusal() { return Err{EvmVaultSwapError(EvmVaultSwapError::Kind::Corrupt)}; }

// A status has one permitted set of parts: a delivery needs a "success" outcome beside it, and a
// reverted source can have no delivery. A status word outside these four is refused by the last
// line.
bool interim_parts_agree(const EvmVaultSwapRecord& r) {
  const auto outcome_is = [&r](std::string_view word) { return r.source_outcome && r.source_outcome->outcome == word; };
  if (r.status == swap::kStatusPrepared) return !r.source_outcome && !r.delivery;
  if (r.status == swap::kStatusSourceSucceeded) return outcome_is("success") && !r.delivery;
  if (r.status == swap::kStatusSourceRevertedManual) return outcome_is("reverted") && !r.delivery;
  if (r.status == swap::kStatusDelivered) return outcome_is("success") && r.delivery.has_value();
  return false;
}

// Tests the word alone, since the upgrade drops the parts behind it.
bool interim_stage_word(std::string_view status) {
  return status == swap::kStatusPrepared || status == swap::kStatusSourceSucceeded ||
         status == swap::kStatusSourceRevertedManual || status == swap::kStatusDelivered;
}

// The owner, payment and binding copies a record's other checks rest on.
bool interim_binding_holds(const EvmVaultSwapBinding& binding, const EvmVaultSwapAuthorization& authorization,
                           std::string_view pay_tx) {
  // The authorization keeps its own copies of the binding and payment hash, so one taken from
  // another payment fails here.
  return swap::detail::is_canonical_address(binding.owner) && authorization.binding == binding &&
         authorization.pay_tx == pay_tx && is_canonical_hex(pay_tx, 32, true, true);
}

}  // namespace

Result<EvmVaultSwapRecord, EvmVaultSwapError> verify_evm_vault_swap_record(EvmVaultSwapRecord record) {
  if (record.schema != swap::kRecordSchemaV3 || record.created_at_unix_ms == 0) return interim_refusal();
  if (!interim_binding_holds(record.binding, record.authorization, record.pay_tx)) return interim_refusal();
  if (!interim_parts_agree(record)) return interim_refusal();
  return record;
}

Result<EvmVaultSwapRecord, EvmVaultSwapError> upgrade_v2_swap_record(EvmVaultSwapRecord record) {
  if (record.schema != swap::kRecordSchemaV2 || record.created_at_unix_ms == 0) return interim_refusal();
  if (!interim_stage_word(record.status)) return interim_refusal();
  if (!interim_binding_holds(record.binding, record.authorization, record.pay_tx)) return interim_refusal();
  // The result meets verify_evm_vault_swap_record: a v2 "delivered" record comes out as v3
  // "prepared" with neither part.
  record.schema = swap::kRecordSchemaV3;
  record.status = swap::kStatusPrepared;
  record.source_outcome.reset();
  record.delivery.reset();
  return record;
}

Result<LegacyEvmVaultSwapRecord, EvmVaultSwapError> verify_legacy_evm_vault_swap(LegacyEvmVaultSwapRecord record) {
  if (record.schema != swap::kRecordSchemaV1 || record.created_at_unix_ms == 0) return interim_refusal();
  if (!interim_binding_holds(record.binding, record.authorization, record.pay_tx)) return interim_refusal();
  if (record.status == swap::kLegacyStatusPrepared) {
    if (record.completion) return interim_refusal();
    return record;
  }
  if (record.status != swap::kLegacyStatusCompleted || !record.completion) return interim_refusal();
  const LegacyEvmVaultSwapCompletion& c = *record.completion;
  // The payment hash and evidence reference tie the completion to this record; one copied from
  // another swap fails.
  if (c.schema != swap::kCompletionSchema || c.verification != swap::kCompletionVerification ||
      c.pay_tx != record.pay_tx || c.authorization_evidence_ref != record.authorization.evidence_ref ||
      !is_canonical_hex(c.delivery_ref, 32, false, true) || c.accounting_outcome != "delivered" ||
      c.recorded_at_unix_ms == 0) {
    return interim_refusal();
  }
  return record;
}

}  // namespace velk::journal
