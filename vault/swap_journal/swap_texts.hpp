#pragma once
// The key=value texts that bind the vault-swap journal's records, and their references.
//
// Form: the first line alone, then one "key=value" line per field; every line, the last
// included, ends in one LF; values exactly as stored (no quoting, escaping or trimming); numbers
// in plain decimal; an absent optional field as "key=" with nothing after it. The bytes hashed
// and signed are the text's bytes. A reference is "0x" and the lower-case hexadecimal SHA-256
// of a text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vault/swap_journal/swap_records.hpp"

namespace velk::swap_journal {

// The one writer of the form, for all four texts.
class SwapEvidenceText {
 public:
  explicit SwapEvidenceText(std::string_view first_line);
  SwapEvidenceText& text(std::string_view key, std::string_view value);
  SwapEvidenceText& optional(std::string_view key, const std::optional<std::string>& value);
  SwapEvidenceText& number(std::string_view key, std::uint64_t value);
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

std::string swap_evidence_ref(std::string_view text);

// 15 lines: the authorization schema, then the binding's 14 fields.
std::string binding_text(const EvmVaultSwapBinding& binding);
std::string binding_evidence_ref(const EvmVaultSwapBinding& binding);

// 12 lines: the schema, then every field up to native_signer but the reference and signature.
std::string source_outcome_text(const EvmVaultSwapSourceOutcome& outcome);
std::string source_outcome_ref(const EvmVaultSwapSourceOutcome& outcome);

// 22 lines: the schema, then every field up to native_signer but the bridge's reply, the
// reference and the signature.
std::string delivery_text(const EvmVaultSwapDeliveryEvidence& delivery);
std::string delivery_evidence_ref(const EvmVaultSwapDeliveryEvidence& delivery);

// 10 lines: the schema, then every field up to native_signer but the reference.
std::string closure_text(const EvmVaultSwapClosure& closure);
// The same lines of a reopening.
std::string reopening_text(const EvmVaultSwapReopening& reopening);

// 7 lines: every field of an older record's completion but its own reference.
std::string completion_text(const LegacyEvmVaultSwapCompletion& completion);
std::string completion_ref(const LegacyEvmVaultSwapCompletion& completion);

}  // namespace velk::swap_journal
