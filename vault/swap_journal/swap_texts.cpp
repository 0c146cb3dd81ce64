#include "vault/swap_journal/swap_texts.hpp"

#include "base/hash/hash.hpp"
#include "vault/swap_journal/swap_constants.hpp"

namespace velk::journal {

SwapEvidenceText::SwapEvidenceText(std::string_view first_line) : out_(first_line) { out_.push_back('\n'); }

SwapEvidenceText& SwapEvidenceText::text(std::string_view key, std::string_view value) {
  out_.append(key);
  out_.push_back('=');
  out_.append(value);
  out_.push_back('\n');
  return *this;
}

SwapEvidenceText& SwapEvidenceText::optional(std::string_view key, const std::optional<std::string>& value) {
  return text(key, value ? std::string_view(*value) : std::string_view());
}

SwapEvidenceText& SwapEvidenceText::number(std::string_view key, std::uint64_t value) {
  return text(key, std::to_string(value));
}

std::string swap_evidence_ref(std::string_view text) { return "0x" + crypto::sha256_hex(as_bytes(text)); }

std::string binding_text(const EvmVaultSwapBinding& b) {
  return SwapEvidenceText(swap::kAuthorizationSchema)
      .text("chain_id", b.chain_id)
      .text("nonce", b.nonce)
      .text("owner", b.owner)
      .text("source_amount_base_units", b.source_amount_base_units)
      .text("rail", b.rail)
      .text("route_id", b.route_id)
      .text("target_asset", b.target_asset)
      .text("target_denom", b.target_denom)
      .text("recipient", b.recipient)
      .text("min_output_base", b.min_output_base)
      .text("pool", b.pool)
      .text("tx_to", b.tx_to)
      .text("account_id", b.account_id)
      .text("pay_denom", b.pay_denom)
      .take();
}

std::string binding_evidence_ref(const EvmVaultSwapBinding& binding) {
  return swap_evidence_ref(binding_text(binding));
}

std::string source_outcome_text(const EvmVaultSwapSourceOutcome& o) {
  return SwapEvidenceText(o.schema)
      .text("verification", o.verification)
      .text("chain_id", o.chain_id)
      .text("pay_tx", o.pay_tx)
      .text("outcome", o.outcome)
      .text("finalized_block_number", o.finalized_block_number)
      .text("finalized_block_hash", o.finalized_block_hash)
      .text("finality_method", o.finality_method)
      .text("finalized_head_number", o.finalized_head_number)
      .number("finality_confirmations", o.finality_confirmations)
      .number("observed_at_unix_ms", o.observed_at_unix_ms)
      .text("native_signer", o.native_signer)
      .take();
}

std::string source_outcome_ref(const EvmVaultSwapSourceOutcome& outcome) {
  return swap_evidence_ref(source_outcome_text(outcome));
}

std::string closure_text(const EvmVaultSwapClosure& c) {
  return SwapEvidenceText(c.schema)
      .text("verification", c.verification)
      .text("chain_id", c.chain_id)
      .text("pay_tx", c.pay_tx)
      .text("nonce", c.nonce)
      .text("observed_transaction_count", c.observed_transaction_count)
      .number("endpoints_asked", c.endpoints_asked)
      .number("observed_at_unix_ms", c.observed_at_unix_ms)
      .text("native_signer", c.native_signer)
      .take();
}

std::string delivery_text(const EvmVaultSwapDeliveryEvidence& e) {
  return SwapEvidenceText(e.schema)
      .text("verification", e.verification)
      .text("bridge_origin", e.bridge_origin)
      .text("endpoint_path", e.endpoint_path)
      .text("pay_tx", e.pay_tx)
      .text("authorization_evidence_ref", e.authorization_evidence_ref)
      .text("target_asset", e.target_asset)
      .text("target_denom", e.target_denom)
      .text("recipient", e.recipient)
      .text("source_amount_base_units", e.source_amount_base_units)
      .text("min_output_base", e.min_output_base)
      .text("assigned_vault", e.assigned_vault)
      .optional("assigned_vault_account_ref", e.assigned_vault_account_ref)
      .optional("assigned_vault_intake", e.assigned_vault_intake)
      .optional("assigned_vault_query_block", e.assigned_vault_query_block)
      .text("delivery_denom", e.delivery_denom)
      .text("output_base", e.output_base)
      .text("delivery_ref", e.delivery_ref)
      .text("proof_kind", e.proof_kind)
      .text("bridge_response_sha256", e.bridge_response_sha256)
      .number("fetched_at_unix_ms", e.fetched_at_unix_ms)
      .text("native_signer", e.native_signer)
      .take();
}

std::string delivery_evidence_ref(const EvmVaultSwapDeliveryEvidence& delivery) {
  return swap_evidence_ref(delivery_text(delivery));
}

std::string completion_text(const LegacyEvmVaultSwapCompletion& c) {
  return SwapEvidenceText(c.schema)
      .text("verification", c.verification)
      .text("pay_tx", c.pay_tx)
      .text("authorization_evidence_ref", c.authorization_evidence_ref)
      .text("delivery_ref", c.delivery_ref)
      .text("accounting_outcome", c.accounting_outcome)
      .number("recorded_at_unix_ms", c.recorded_at_unix_ms)
      .take();
}

std::string completion_ref(const LegacyEvmVaultSwapCompletion& completion) {
  return swap_evidence_ref(completion_text(completion));
}

}  // namespace velk::journal
