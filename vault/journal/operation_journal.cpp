/*
 * Keeps one signed record per session signer and root, and moves it from creation through
 * admission and funding to a terminal receipt or abandonment. Each change runs the same way: take
 * the vault-wide lock through the session, read the whole verified journal, compare the caller's
 * view with the stored record, alter a copy, then sign and store it. The lock spans that whole
 * sequence, so the clash checks still hold when the file is written. Repeating a step with
 * identical data mostly returns the stored record, while differing data is refused. The same
 * verification guards reads and writes, so a receipt that breaks the rules is refused before
 * anything reaches disk.
 */
#include "vault/journal/operation_journal.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "base/common/decimal.hpp"
#include "base/hash/hash.hpp"
#include "vault/evm/evidence.hpp"
#include "vault/journal/journal_store.hpp"
#include "vault/keys/keys.hpp"

namespace velk::journal {
namespace {

using Kind = JournalError::Kind;
using OperationRecords = std::vector<std::shared_ptr<const OperationRecord>>;

// Marks the error as concerning an operation, so refusals raised here carry that context; errors
// from the store, session or signing calls are passed on without it.
Err<JournalError> refuse(Kind kind) { return Err{JournalError(kind).about_operation()}; }

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The value under a key of an object; null for a missing key or a value that is not an object.
const Json* member(const Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// False for a missing key as well as for a value of another type, so callers can pass the result
// of member straight in.
bool is_text(const Json* value, std::string_view want) { return value && value->is_string() && *value == want; }

// Compares the values under a key the way the journal does: a missing key reads as null.
bool equal_or_both_missing(const Json* a, const Json* b) {
  static const Json null_value;
  return json_structurally_equal(a ? *a : null_value, b ? *b : null_value);
}

// Either ending closes a record. Admission and funding do not, so a funded record without a
// terminal receipt still counts as outstanding.
bool is_closed(const OperationRecord& r) { return r.abandoned_at_ms || r.terminal_receipt; }

// Ties each kind to its own receipt schema, so that a receipt issued for one kind cannot complete
// a record of another.
std::string_view terminal_schema_of(OperationKind kind) {
  switch (kind) {
    case OperationKind::Bond:
      return kBondReceiptSchema;
    case OperationKind::Lp:
      return kLpReceiptSchema;
    case OperationKind::LpJoin:
      return kJoinReceiptSchema;
  }
  return {};
}

// Accepts a receipt only if its hash follows from its own raw bytes and it names this record's
// root. An LpJoin record passes with no funding receipt at all, so storing one for that kind ends
// in Corrupt.
bool funding_receipt_passes(const OperationRecord& record, const Json& receipt) {
  const Json* raw_hex = member(receipt, "rawHex");
  if (!raw_hex || !raw_hex->is_string()) return false;
  const auto bytes = from_hex(raw_hex->get_ref<const std::string&>());
  if (!bytes) return false;
  const Json* hash = member(receipt, "hash");
  if (!hash || !hash->is_string()) return false;
  if (record.kind == OperationKind::LpJoin) return false;
  if (!is_text(member(receipt, "schema"), kFundingReceiptSchema)) return false;
  if (!is_text(member(receipt, "operationRoot"), record.root)) return false;
  const Json* code = member(receipt, "code");
  // The integer test comes first because the JSON library compares 0.0 equal to 0; only an integer
  // zero gets through.
  if (!code || !code->is_number_integer() || *code != 0) return false;
  if (bytes->empty()) return false;
  std::string want = to_hex(crypto::sha256(*bytes));
  // The receipt's hash has to be upper-case hex: 'a' (97) minus 32 gives 'A' (65), and digits stay
  // as they are. A correct digest written in lower case is refused.
  std::transform(want.begin(), want.end(), want.begin(), [](char c) { return c >= 'a' && c <= 'f' ? c - 32 : c; });
  if (*hash != want) return false;
  const Json* height = member(receipt, "height");
  if (!height || !height->is_string()) return false;
  const auto value = parse_decimal_u64(height->get_ref<const std::string&>());
  // Height is a decimal string that must fit 64 bits: "12" passes, "0" and text that does not
  // parse fail.
  return value && *value != 0;
}

// Both verdicts are acceptable outcomes, so a receipt reporting "error" closes the record just as
// "success" does. The transaction hash is not looked at here; record_operation_terminal_receipt
// checks it before storing.
bool terminal_receipt_passes(const OperationRecord& record, const Json& receipt) {
  if (!is_text(member(receipt, "schema"), terminal_schema_of(record.kind))) return false;
  if (!is_text(member(receipt, "operationRoot"), record.root)) return false;
  const Json* verdict = member(receipt, "hostVerdict");
  return is_text(verdict, "success") || is_text(verdict, "error");
}

// Must run after the last change to a record, since verification rebuilds the signing bytes from
// the fields and any later edit would invalidate the signature.
Status<JournalError> sign_record(const UnlockedVault& vault, OperationRecord& record) {
  const std::string payload = operation_record_signing_bytes(record);
  auto signature = sign_evidence_digest(vault, kOperationJournalSchema, as_bytes(payload));
  if (!signature) return Err{JournalError(signature.error())};
  record.native_signature = std::move(*signature);
  return ok_status;
}

// The common end of every change. Signing comes first because the store verifies the record,
// signature included, before it touches the file; that check is also what rejects a malformed
// receipt or root passed in by a caller. The record is returned only once it has been read back
// equal.
Result<OperationRecord, JournalError> sign_and_store(const JournalContext& context, OperationRecord record) {
  if (auto signed_ok = sign_record(context.vault, record); !signed_ok) return Err{signed_ok.error()};
  if (auto stored = store_operation_record(context.vault_path, record, verify_operation_record); !stored) {
    return Err{stored.error()};
  }
  return record;
}

// The journal as the session calls read it: through the context's memo when there is one.
Result<OperationRecords, JournalError> read_operations_of(const JournalContext& context) {
  return read_operation_journal_shared(context.vault_path, verify_operation_record, context.memo);
}

// The session, and the whole journal read under its lock.
struct Opened {
  JournalSession session;
  OperationRecords records;
};

// The lock moves into the result along with the records, so it stays held for as long as the
// caller keeps the Opened value. Letting that go before storing would allow another writer in
// between the check and the write. If the read fails, the lock is released on return.
Result<Opened, JournalError> open_and_read(const JournalContext& context) {
  auto session = open_journal_session(context.vault, context.vault_path, context.protection);
  if (!session) return Err{session.error()};
  auto records = read_operations_of(context);
  if (!records) return Err{records.error()};
  return Opened{std::move(*session), std::move(*records)};
}

// The session signer's record with this id, or NotFound.
Result<OperationRecord, JournalError> find_own_by_id(const OperationRecords& records, const std::string& signer,
                                                     std::string_view id) {
  // The signer is compared too, because the journal holds records of every account. The answer is
  // a copy: the listed records are const and may be shared with the memo, so changes must not be
  // made in place.
  const auto it = std::find_if(records.begin(), records.end(),
                               [&](const auto& r) { return r->id == id && r->native_signer == signer; });
  if (it == records.end()) return refuse(Kind::NotFound);
  return **it;
}

// Another record (another id, any account) holding a receipt that `clashes`.
template <class Clash>
bool held_elsewhere(const OperationRecords& records, std::string_view id, Clash clashes) {
  // The record's own id is skipped so that it cannot clash with itself. Signers are deliberately
  // not compared: one receipt may not serve two records even across accounts.
  return std::any_of(records.begin(), records.end(), [&](const auto& r) { return r->id != id && clashes(*r); });
}

// Folds only A to Z, independent of locale, so "AB12" equals "ab12".
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

// Hashes a compact JSON array of schema, signer and root. The quoting keeps the boundaries between
// the parts unambiguous, and the same signer and root always give the same id, hence the same file
// name. Changing the form of this text would make every existing record fail verification.
std::string operation_record_id(std::string_view native_signer, std::string_view root) {
  std::string text = "[";
  append_json_string(text, kOperationJournalSchema);
  text += ',';
  append_json_string(text, native_signer);
  text += ',';
  append_json_string(text, root);
  text += ']';
  return crypto::sha256_hex(as_bytes(text));
}

// Presence decides, not usability: a controllerTxHash that is null or malformed is still the one
// returned, with no fallback to hostTxHash. Callers therefore have to check the type and form
// themselves.
const Json* terminal_tx_hash(const Json& receipt) {
  if (receipt.is_object() && receipt.contains("controllerTxHash")) return member(receipt, "controllerTxHash");
  return member(receipt, "hostTxHash");
}

// Applied to every record read and to every record about to be written, so a rule added here also
// makes existing files that break it fail the whole listing. Every failure is reported as Corrupt.
// The signature is checked last, over bytes rebuilt from the fields.
Status<JournalError> verify_operation_record(const OperationRecord& record) {
  if (record.version != 1 || record.root.size() != 64) return refuse(Kind::Corrupt);
  if (!std::all_of(record.root.begin(), record.root.end(), is_lower_hex)) return refuse(Kind::Corrupt);
  if (record.id != operation_record_id(record.native_signer, record.root)) return refuse(Kind::Corrupt);
  // The root must also be the intent's own messageRoot, which binds the id, the file name and the
  // intent together.
  const Json* message_root = member(record.intent, "messageRoot");
  if (!message_root || !message_root->is_string() || *message_root != record.root) return refuse(Kind::Corrupt);
  // A present time of zero is refused; a record that was not abandoned has no time at all.
  if (record.abandoned_at_ms && *record.abandoned_at_ms == 0) return refuse(Kind::Corrupt);
  if (record.admission_response && !record.admission_request) return refuse(Kind::Corrupt);
  if (record.funding_receipt && !funding_receipt_passes(record, *record.funding_receipt)) return refuse(Kind::Corrupt);
  if (record.terminal_receipt && !terminal_receipt_passes(record, *record.terminal_receipt)) {
    return refuse(Kind::Corrupt);
  }
  // The admission request repeats the intent, and the two must agree structurally, so a request
  // for another intent cannot be attached.
  if (record.admission_request) {
    const Json* intent = member(*record.admission_request, "intent");
    if (!intent || !json_structurally_equal(*intent, record.intent)) return refuse(Kind::Corrupt);
  }
  const std::string payload = operation_record_signing_bytes(record);
  if (!verify_evidence_signature(kOperationJournalSchema, as_bytes(payload), record.native_signature,
                                 record.native_signer)) {
    return refuse(Kind::Corrupt);
  }
  return ok_status;
}

// Safe to repeat: an open record with the same root, kind and intent is returned unchanged,
// without a new signature or write. A different kind or intent under that root gives SlotTaken,
// and a matching but closed record gives OutcomeConflict, so a finished root cannot be started
// again. Another account's record for the same root does not stand in the way.
Result<OperationRecord, JournalError> create_operation_record(const JournalContext& context, OperationKind kind,
                                                              const Json& intent) {
  auto session = open_journal_session(context.vault, context.vault_path, context.protection);
  if (!session) return Err{session.error()};
  const Json* message_root = member(intent, "messageRoot");
  if (!message_root || !message_root->is_string()) return refuse(Kind::Corrupt);  // the journal is not read
  const std::string root = message_root->get<std::string>();
  auto records = read_operations_of(context);
  if (!records) return Err{records.error()};
  const auto it = std::find_if(records->begin(), records->end(), [&](const auto& r) {
    return r->native_signer == session->signer && r->root == root;
  });
  if (it == records->end()) {
    OperationRecord record;
    record.version = 1;
    record.id = operation_record_id(session->signer, root);
    record.native_signer = session->signer;
    record.kind = kind;
    record.root = root;
    record.intent = intent;
    // The root's form has not been checked up to here; a root of 63 characters, say, is refused as
    // Corrupt by the store's verification.
    return sign_and_store(context, std::move(record));
  }
  const OperationRecord& stored = **it;
  if (stored.kind != kind || !json_structurally_equal(stored.intent, intent)) return refuse(Kind::SlotTaken);
  if (is_closed(stored)) return refuse(Kind::OutcomeConflict);
  return stored;
}

// Finds the record by root and signer instead of an expected copy. The request may be stored first
// without a response, and a later call with the same request adds it.
Result<OperationRecord, JournalError> record_operation_admission(const JournalContext& context, std::string_view root,
                                                                 const Json& request,
                                                                 const std::optional<Json>& response) {
  auto opened = open_and_read(context);
  if (!opened) return Err{opened.error()};
  const auto& records = opened->records;
  const auto it = std::find_if(records.begin(), records.end(), [&](const auto& r) {
    return r->root == root && r->native_signer == opened->session.signer;
  });
  if (it == records.end()) return refuse(Kind::NotFound);
  OperationRecord record = **it;
  if (record.abandoned_at_ms) return refuse(Kind::SlotTaken);
  const Json* intent = member(request, "intent");
  if (!intent || !json_structurally_equal(*intent, record.intent)) return refuse(Kind::SlotTaken);
  if (record.admission_request && !json_structurally_equal(*record.admission_request, request)) {
    return refuse(Kind::SlotTaken);
  }
  // Until a response is stored, each call signs and writes again. Afterwards the pair is fixed: no
  // response or an equal one returns the record, a different one is an OutcomeConflict.
  if (!record.admission_response) {
    record.admission_request = request;
    record.admission_response = response;
    return sign_and_store(context, std::move(record));
  }
  if (!response || json_structurally_equal(*response, *record.admission_response)) return record;
  return refuse(Kind::OutcomeConflict);
}

// The caller's copy must equal the stored record, so a change made since it was read gives
// SlotTaken instead of being overwritten. A retry after success must therefore pass the record
// that was returned, not the one from before the receipt was added.
Result<OperationRecord, JournalError> record_operation_funding(const JournalContext& context,
                                                               const OperationRecord& expected, const Json& receipt) {
  auto opened = open_and_read(context);
  if (!opened) return Err{opened.error()};
  auto record = find_own_by_id(opened->records, opened->session.signer, expected.id);
  if (!record) return Err{record.error()};
  if (!records_equal(*record, expected) || record->abandoned_at_ms || record->terminal_receipt) {
    return refuse(Kind::SlotTaken);
  }
  if (record->funding_receipt) {
    if (json_structurally_equal(*record->funding_receipt, receipt)) return std::move(*record);
    return refuse(Kind::OutcomeConflict);
  }
  const Json* hash = member(receipt, "hash");
  // A hash already used by any other record's funding receipt is refused. The receipt itself is
  // not validated until sign_and_store, so a missing hash gets past this point and fails there as
  // Corrupt.
  const bool in_use = held_elsewhere(opened->records, record->id, [&](const OperationRecord& r) {
    return r.funding_receipt && equal_or_both_missing(member(*r.funding_receipt, "hash"), hash);
  });
  if (in_use) return refuse(Kind::SlotTaken);
  record->funding_receipt = receipt;
  return sign_and_store(context, std::move(*record));
}

// Accepts a record that was abandoned earlier, because the operation may still have come to an
// end; such a record then carries both marks. A funding receipt is not required.
Result<OperationRecord, JournalError> record_operation_terminal_receipt(const JournalContext& context,
                                                                        const OperationRecord& expected,
                                                                        const Json& receipt) {
  auto opened = open_and_read(context);
  if (!opened) return Err{opened.error()};
  auto record = find_own_by_id(opened->records, opened->session.signer, expected.id);
  if (!record) return Err{record.error()};
  if (!records_equal(*record, expected)) return refuse(Kind::SlotTaken);  // an abandoned record is accepted
  if (record->terminal_receipt) {
    if (json_structurally_equal(*record->terminal_receipt, receipt)) return std::move(*record);
    return refuse(Kind::OutcomeConflict);
  }
  const Json* hash = terminal_tx_hash(receipt);
  // Checked here because verification does not look at the transaction hash, and the clash search
  // below needs a string to compare.
  if (!hash || !hash->is_string() || !is_hex64(hash->get_ref<const std::string&>())) return refuse(Kind::Corrupt);
  const std::string& text = hash->get_ref<const std::string&>();
  // This second read happens under the lock still held by `opened`, so the search runs over a
  // listing taken just before the write.
  auto again = read_operations_of(context);
  if (!again) return Err{again.error()};
  // Hashes are compared without regard to case, so the same transaction written as "AB…" and "ab…"
  // counts as one and cannot complete two records.
  const bool in_use = held_elsewhere(*again, record->id, [&](const OperationRecord& r) {
    if (!r.terminal_receipt) return false;
    const Json* other = terminal_tx_hash(*r.terminal_receipt);
    return other && other->is_string() && ascii_iequal(other->get_ref<const std::string&>(), text);
  });
  if (in_use) return refuse(Kind::SlotTaken);
  record->terminal_receipt = receipt;
  return sign_and_store(context, std::move(*record));
}

// A zero time is refused up front as SlotTaken, as verification would not accept it. If the stored
// time is 1000 and a call brings 2000 with a matching copy, the record comes back with 1000 and
// nothing is written.
Result<OperationRecord, JournalError> abandon_operation_record(const JournalContext& context,
                                                               const OperationRecord& expected,
                                                               std::uint64_t abandoned_at_ms) {
  auto opened = open_and_read(context);
  if (!opened) return Err{opened.error()};
  auto record = find_own_by_id(opened->records, opened->session.signer, expected.id);
  if (!record) return Err{record.error()};
  if (abandoned_at_ms == 0 || !records_equal(*record, expected)) return refuse(Kind::SlotTaken);
  if (record->abandoned_at_ms) return std::move(*record);  // the first time stays
  record->abandoned_at_ms = abandoned_at_ms;
  return sign_and_store(context, std::move(*record));
}

// The session lives until the return, so the lock covers the whole listing.
Result<std::vector<OperationRecord>, JournalError> list_operation_records(const JournalContext& context) {
  auto session = open_journal_session(context.vault, context.vault_path, context.protection);
  if (!session) return Err{session.error()};
  return list_operation_records(*session, context.vault_path, context.memo);
}

// Takes no lock of its own; the session passed in is the proof that the caller holds it. A stop
// request makes the read fail, and that error is passed on instead of a partial list.
Result<std::vector<OperationRecord>, JournalError> list_operation_records(const JournalSession& session,
                                                                          const fs::path& vault_path, RecordMemo* memo,
                                                                          const StopReading* stop) {
  auto records = read_operation_journal_shared(vault_path, verify_operation_record, memo, stop);
  if (!records) return Err{records.error()};
  std::vector<OperationRecord> own;
  // Sized for the records of all accounts, which is an upper bound for the signer's own.
  own.reserve(records->size());
  for (auto& r : *records) {
    if (r->native_signer == session.signer) own.push_back(*r);
    r.reset();  // the copy is the only one left unless the memo keeps the record
  }
  return own;
}

// Counts open records of every account, with no session or signer involved. Of three records, one
// abandoned and one with a terminal receipt, the answer is 1. Any read failure becomes Corrupt, so
// a journal that cannot be read is not mistaken for one with nothing outstanding.
Result<std::size_t, StreamingRecoveryError> has_outstanding_operations(const fs::path& vault_path, RecordMemo* memo) {
  auto records = read_operation_journal_shared(vault_path, verify_operation_record, memo);
  if (!records) return Err{StreamingRecoveryError(StreamingRecoveryError::Kind::Corrupt)};
  return static_cast<std::size_t>(
      std::count_if(records->begin(), records->end(), [](const auto& r) { return !is_closed(*r); }));
}

}  // namespace velk::journal
