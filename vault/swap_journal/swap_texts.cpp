/*
 * Turns the journal's records into key=value texts and hashes those texts into references. A text
 * function hands its record and that record's member table from swap_fields to evidence_text,
 * which walks the table and feeds a SwapEvidenceText; the reference functions hash the finished
 * text. The tables thus fix the bytes: reordering members or renaming a key changes the text, and
 * a reference computed from the earlier text no longer matches.
 */
#include "vault/swap_journal/swap_texts.hpp"

#include "base/hash/hash.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_fields.hpp"

namespace velk::swap_journal {

SwapEvidenceText::SwapEvidenceText(std::string_view first_line) : out_(first_line) { out_.push_back('\n'); }

// The value goes in unchanged, so key "a" with value "7" adds the four bytes "a=7" and LF.
SwapEvidenceText& SwapEvidenceText::text(std::string_view key, std::string_view value) {
  out_.append(key);
  out_.push_back('=');
  out_.append(value);
  out_.push_back('\n');
  return *this;
}

// An absent value and a present but empty one give the same line, so the text cannot tell them
// apart.
SwapEvidenceText& SwapEvidenceText::optional(std::string_view key, const std::optional<std::string>& value) {
  return text(key, value ? std::string_view(*value) : std::string_view());
}

SwapEvidenceText& SwapEvidenceText::number(std::string_view key, std::uint64_t value) {
  return text(key, std::to_string(value));
}

std::string swap_evidence_ref(std::string_view text) { return "0x" + crypto::sha256_hex(as_bytes(text)); }

namespace {

// The text of a record's members: its first line (the record's FirstLine member, or `first_line`
// where it has none), then one line per member the text carries, in the list's order.
template <class R, std::size_t N>
std::string evidence_text(const R& record, const std::array<swap_fields::Member<R>, N>& members,
                          std::string_view first_line = {}) {
  // The table is walked once for the first line alone, because the writer needs it at
  // construction; that member may therefore stand anywhere in the table.
  for (const swap_fields::Member<R>& m : members) {
    if (m.in_text == swap_fields::InText::FirstLine) first_line = record.*m.text;
  }
  SwapEvidenceText text(first_line);
  for (const swap_fields::Member<R>& m : members) {
    // This also passes over the FirstLine member, which would otherwise appear twice.
    if (m.in_text != swap_fields::InText::Line) continue;
    if (m.text != nullptr) {
      text.text(m.key, record.*m.text);
    } else if (m.number != nullptr) {
      text.number(m.key, record.*m.number);
    } else {
      // Reached when text and number are both null, so a Line member must then have optional_text
      // set.
      text.optional(m.key, record.*m.optional_text);
    }
  }
  return text.take();
}

}  // namespace

std::string binding_text(const EvmVaultSwapBinding& binding) {
  return evidence_text(binding, swap_fields::kBinding, swap::kAuthorizationSchema);
}

std::string binding_evidence_ref(const EvmVaultSwapBinding& binding) {
  return swap_evidence_ref(binding_text(binding));
}

std::string source_outcome_text(const EvmVaultSwapSourceOutcome& outcome) {
  return evidence_text(outcome, swap_fields::kSourceOutcome);
}

std::string source_outcome_ref(const EvmVaultSwapSourceOutcome& outcome) {
  return swap_evidence_ref(source_outcome_text(outcome));
}

std::string closure_text(const EvmVaultSwapClosure& closure) { return evidence_text(closure, swap_fields::kClosure); }

std::string reopening_text(const EvmVaultSwapReopening& reopening) {
  return evidence_text(reopening, swap_fields::kReopening);
}

std::string delivery_text(const EvmVaultSwapDeliveryEvidence& delivery) {
  return evidence_text(delivery, swap_fields::kDelivery);
}

std::string delivery_evidence_ref(const EvmVaultSwapDeliveryEvidence& delivery) {
  return swap_evidence_ref(delivery_text(delivery));
}

std::string completion_text(const LegacyEvmVaultSwapCompletion& completion) {
  return evidence_text(completion, swap_fields::kCompletion);
}

std::string completion_ref(const LegacyEvmVaultSwapCompletion& completion) {
  return swap_evidence_ref(completion_text(completion));
}

}  // namespace velk::swap_journal
