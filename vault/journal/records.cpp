/*
 * Turns operation and transaction records into JSON bytes and back, and compares them. Reading
 * walks a table that pairs each member's name and presence with the lambda that stores it; writing
 * puts the same names out in a fixed order. The signing bytes come from the same writers as the
 * file's bytes, with the signature emptied, so the two cannot drift apart. A new field therefore
 * has to enter the struct, its table, its writer and records_equal together. Parsing checks form
 * only: identities and signatures are left to the verifiers.
 */
#include "vault/journal/records.hpp"

#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>

#include "vault/journal/field_reader.hpp"
#include "base/record/kinds.hpp"
#include "base/record/texts.hpp"

namespace velk::journal {
namespace {

// The names here must match those in write_outcome, or a written outcome would not read back.
const std::array<Field<TransactionOutcome>, 3> kOutcomeFields = {{
    {"code", Presence::Required, [](FieldReader& r, TransactionOutcome& o) { return r.u32(o.code); }},
    {"height", Presence::Required, [](FieldReader& r, TransactionOutcome& o) { return r.text(o.height); }},
    {"block_hash", Presence::Optional,
     [](FieldReader& r, TransactionOutcome& o) { return r.optional_text(o.block_hash); }},
}};

bool read_outcome(FieldReader& r, std::optional<TransactionOutcome>& out) {
  // The nested object goes through the same reader, so an error inside it surfaces where
  // parse_record takes the reader's error.
  return r.optional(out, [&r](TransactionOutcome& outcome) {
    return r.read_record(outcome, "TransactionOutcome", kOutcomeFields);
  });
}

// Optional members are those write_operation puts out as null when empty; Trailing ones it leaves
// out altogether. The array's size must equal the number of entries: too small does not compile,
// too large leaves blank entries at the end.
const std::array<Field<OperationRecord>, 12> kOperationFields = {{
    {"version", Presence::Required, [](FieldReader& r, OperationRecord& o) { return r.u32(o.version); }},
    {"id", Presence::Required, [](FieldReader& r, OperationRecord& o) { return r.text(o.id); }},
    {"native_signer", Presence::Required, [](FieldReader& r, OperationRecord& o) { return r.text(o.native_signer); }},
    {"kind", Presence::Required,
     [](FieldReader& r, OperationRecord& o) { return r.kind(o.kind, requests::kOperationKindWords); }},
    {"root", Presence::Required, [](FieldReader& r, OperationRecord& o) { return r.text(o.root); }},
    {"intent", Presence::Required, [](FieldReader& r, OperationRecord& o) { return r.any(o.intent); }},
    {"admission_request", Presence::Optional,
     [](FieldReader& r, OperationRecord& o) { return r.optional_any(o.admission_request); }},
    {"admission_response", Presence::Optional,
     [](FieldReader& r, OperationRecord& o) { return r.optional_any(o.admission_response); }},
    {"abandoned_at_ms", Presence::Optional,
     [](FieldReader& r, OperationRecord& o) { return r.optional_u64(o.abandoned_at_ms); }},
    {"terminal_receipt", Presence::Trailing,
     [](FieldReader& r, OperationRecord& o) { return r.optional_any(o.terminal_receipt); }},
    {"funding_receipt", Presence::Trailing,
     [](FieldReader& r, OperationRecord& o) { return r.optional_any(o.funding_receipt); }},
    {"native_signature", Presence::Required,
     [](FieldReader& r, OperationRecord& o) { return r.text(o.native_signature); }},
}};

// Sequence, height and the like are held as text, so they are written back character for
// character; "007" would not survive a trip through a number, and the signed bytes would change.
// The Annex member is the one written after the signature.
const std::array<Field<TransactionRecord>, 13> kTransactionFields = {{
    {"version", Presence::Required, [](FieldReader& r, TransactionRecord& t) { return r.u32(t.version); }},
    {"id", Presence::Required, [](FieldReader& r, TransactionRecord& t) { return r.text(t.id); }},
    {"kind", Presence::Required, [](FieldReader& r, TransactionRecord& t) { return r.kind(t.kind, kTransactionKindWords); }},
    {"native_signer", Presence::Required,
     [](FieldReader& r, TransactionRecord& t) { return r.text(t.native_signer); }},
    {"chain_id", Presence::Required, [](FieldReader& r, TransactionRecord& t) { return r.text(t.chain_id); }},
    {"sequence", Presence::Required, [](FieldReader& r, TransactionRecord& t) { return r.text(t.sequence); }},
    {"request", Presence::Required, [](FieldReader& r, TransactionRecord& t) { return r.any(t.request); }},
    {"raw_hex", Presence::Required, [](FieldReader& r, TransactionRecord& t) { return r.text(t.raw_hex); }},
    {"hash", Presence::Required, [](FieldReader& r, TransactionRecord& t) { return r.text(t.hash); }},
    {"outcome", Presence::Optional, [](FieldReader& r, TransactionRecord& t) { return read_outcome(r, t.outcome); }},
    {"abandoned_at_ms", Presence::Optional,
     [](FieldReader& r, TransactionRecord& t) { return r.optional_u64(t.abandoned_at_ms); }},
    {"native_signature", Presence::Required,
     [](FieldReader& r, TransactionRecord& t) { return r.text(t.native_signature); }},
    {"created_at_ms", Presence::Annex,
     [](FieldReader& r, TransactionRecord& t) { return r.optional_u64(t.created_at_ms); }},
}};

// Shared by both record types. finish() is asked only once the fields were read, so the error
// returned belongs to the first step that failed, and a half-filled record never leaves this
// function.
template <class R, std::size_t N>
Result<R> parse_record(std::string_view bytes, std::string_view name, const std::array<Field<R>, N>& fields) {
  FieldReader reader(bytes);
  R out{};
  if (!reader.read_record(out, name, fields) || !reader.finish()) return err(reader.take_error());
  return out;
}

// Returns a reference to the optional's content or to one lasting null, so a large intent or
// receipt is not copied; the result must not outlive the optional passed in.
const Json& json_or_null(const std::optional<Json>& value) {
  static const Json null;
  return value ? *value : null;
}

Json u64_json(std::uint64_t value) { return Json(value); }

// The block hash is always present, as text or as null. The finished object is embedded by
// write_transaction through member_text, as JSON rather than as a quoted string.
std::string write_outcome(const TransactionOutcome& outcome) {
  JsonObjectWriter w;
  w.member("code", u64_json(outcome.code)).member_string("height", outcome.height);
  if (outcome.block_hash) {
    w.member_string("block_hash", *outcome.block_hash);
  } else {
    w.member_text("block_hash", "null");
  }
  return w.finish();
}

// The signature is a parameter and not taken from the record, which lets one function produce both
// the stored bytes and the signing payload. The order of the members is part of what is signed:
// moving one would invalidate the signatures of records already stored.
std::string write_operation(const OperationRecord& r, std::string_view signature) {
  JsonObjectWriter w;
  w.member("version", u64_json(r.version))
      .member_string("id", r.id)
      .member_string("native_signer", r.native_signer)
      .member_string("kind", requests::operation_kind_word(r.kind))
      .member_string("root", r.root)
      .member("intent", r.intent)
      .member("admission_request", json_or_null(r.admission_request))
      .member("admission_response", json_or_null(r.admission_response))
      .member("abandoned_at_ms", r.abandoned_at_ms ? u64_json(*r.abandoned_at_ms) : Json(nullptr));
  // A missing receipt leaves no key at all. With neither receipt, native_signature directly
  // follows abandoned_at_ms; writing null here instead would change the signed bytes of every
  // record without receipts.
  if (r.terminal_receipt) w.member("terminal_receipt", *r.terminal_receipt);
  if (r.funding_receipt) w.member("funding_receipt", *r.funding_receipt);
  w.member_string("native_signature", signature);
  return w.finish();
}

// The file's bytes with `signature`; the signing payload leaves the creation time out.
std::string write_transaction(const TransactionRecord& r, std::string_view signature, bool with_creation_time) {
  JsonObjectWriter w;
  w.member("version", u64_json(r.version))
      .member_string("id", r.id)
      .member_string("kind", transaction_kind_word(r.kind))
      .member_string("native_signer", r.native_signer)
      .member_string("chain_id", r.chain_id)
      .member_string("sequence", r.sequence)
      .member("request", r.request)
      .member_string("raw_hex", r.raw_hex)
      .member_string("hash", r.hash)
      .member_text("outcome", r.outcome ? write_outcome(*r.outcome) : std::string("null"))
      .member("abandoned_at_ms", r.abandoned_at_ms ? u64_json(*r.abandoned_at_ms) : Json(nullptr))
      .member_string("native_signature", signature);
  // Left out when absent, not written as null. As it follows the signature and stays out of the
  // payload, a record with a creation time and one without have the same signing bytes.
  if (with_creation_time && r.created_at_ms) w.member("created_at_ms", u64_json(*r.created_at_ms));
  return w.finish();
}

// Two empty values are equal and an empty one differs from any held one, including a held JSON
// null. Held values are compared by structure, not by their text.
bool optional_json_equal(const std::optional<Json>& a, const std::optional<Json>& b) {
  if (!a || !b) return !a && !b;
  return json_structurally_equal(*a, *b);
}

}  // namespace

// The enumerator's number is the index into the words, so the enum and the word table must keep
// the same order.
std::string_view transaction_kind_word(TransactionKind kind) {
  return kTransactionKindWords[static_cast<std::size_t>(kind)];
}

// Writes whatever signature the record holds, so the record must be signed before its bytes are
// stored.
std::string serialize_operation_record(const OperationRecord& record) {
  return write_operation(record, record.native_signature);
}

std::string serialize_transaction_record(const TransactionRecord& record) {
  return write_transaction(record, record.native_signature, true);
}

// The native_signature member stays in the payload as an empty string. The result is thus the same
// before and after signing, and a verifier can rebuild it from a stored record.
std::string operation_record_signing_bytes(const OperationRecord& record) { return write_operation(record, ""); }

std::string transaction_record_signing_bytes(const TransactionRecord& record) {
  return write_transaction(record, "", false);
}

// Accepts any version number and any signature text; a caller must still run
// verify_operation_record before relying on the result.
Result<OperationRecord> parse_operation_record(std::string_view bytes) {
  return parse_record(bytes, "OperationRecord", kOperationFields);
}

Result<TransactionRecord> parse_transaction_record(std::string_view bytes) {
  return parse_record(bytes, "TransactionRecord", kTransactionFields);
}

// Two missing block hashes count as equal; a missing one and a present one do not.
bool outcomes_equal(const TransactionOutcome& a, const TransactionOutcome& b) {
  return a.code == b.code && a.height == b.height && a.block_hash == b.block_hash;
}

// The signature is compared too, so records with the same facts but different signatures are
// unequal.
bool records_equal(const OperationRecord& a, const OperationRecord& b) {
  return a.version == b.version && a.id == b.id && a.native_signer == b.native_signer && a.kind == b.kind &&
         a.root == b.root && json_structurally_equal(a.intent, b.intent) &&
         optional_json_equal(a.admission_request, b.admission_request) &&
         optional_json_equal(a.admission_response, b.admission_response) && a.abandoned_at_ms == b.abandoned_at_ms &&
         optional_json_equal(a.terminal_receipt, b.terminal_receipt) &&
         optional_json_equal(a.funding_receipt, b.funding_receipt) && a.native_signature == b.native_signature;
}

bool records_equal(const TransactionRecord& a, const TransactionRecord& b) {
  // Presence is compared first, so b's outcome is read only when both have one. If just one has an
  // outcome the result is false; if neither has, it is true without reading either.
  const bool outcomes_match =
      a.outcome.has_value() == b.outcome.has_value() && (!a.outcome || outcomes_equal(*a.outcome, *b.outcome));
  // The creation time counts here although it is unsigned: two records with identical signing
  // bytes can still be unequal.
  return a.version == b.version && a.id == b.id && a.kind == b.kind && a.native_signer == b.native_signer &&
         a.chain_id == b.chain_id && a.sequence == b.sequence && json_structurally_equal(a.request, b.request) &&
         a.raw_hex == b.raw_hex && a.hash == b.hash && outcomes_match && a.abandoned_at_ms == b.abandoned_at_ms &&
         a.native_signature == b.native_signature && a.created_at_ms == b.created_at_ms;
}

}  // namespace velk::journal
