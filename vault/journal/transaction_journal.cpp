/*
 * Keeps signed transactions as signed records, so that one signer, kind, chain and sequence has at
 * most one live transaction. A journaling call opens a session, which holds the lock, reads the
 * checked journal, signs the transaction, applies the rules and then signs and stores the record.
 * Recording an outcome or abandoning finds the record again, changes it and stores it under a new
 * signature. The queries at the end open no session and rely on the caller's lock. Records are
 * read through verify_transaction_record, and a memo, when given, is passed along to the reader.
 */
#include "vault/journal/transaction_journal.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "base/common/decimal.hpp"
#include "base/hash/hash.hpp"
#include "vault/cosmos/transaction.hpp"
#include "vault/crypto/keccak.hpp"
#include "vault/evm/evidence.hpp"
#include "vault/journal/journal_store.hpp"
#include "vault/swap_journal/swap_queries.hpp"

namespace velk::journal {
namespace {

using Kind = JournalError::Kind;
using TransactionRecords = std::vector<TransactionRecord>;
using CheckedRecords = std::vector<std::shared_ptr<const CheckedTransaction>>;

Err<JournalError> fail(Kind kind) { return Err{JournalError(kind)}; }

bool is_hex_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Decimal text that a u64 writes back to exactly: no sign, no leading zero, no overflow.
std::optional<std::uint64_t> canonical_u64(std::string_view text) {
  // Writing the number back and comparing is what refuses second spellings: "007" would come back
  // as "7" and so fails.
  auto value = parse_decimal_u64(text);
  if (!value || std::to_string(*value) != text) return std::nullopt;
  return *value;
}

// A record with an outcome is resolved but still live: it goes on holding its sequence while no
// longer holding up the next one. An abandoned record does neither, even if an outcome is recorded
// for it later.
bool is_unresolved(const CheckedTransaction& r) { return !r.has_outcome && !r.abandoned; }
bool is_live(const CheckedTransaction& r) { return !r.abandoned; }

// The journal as the session calls read it: through the context's memo when there is one.
Result<CheckedRecords, JournalError> read_journal_of(const JournalContext& context) {
  return read_transaction_journal_checked(context.vault_path, verify_transaction_record, context.memo);
}

bool holds_slot(const CheckedTransaction& r, std::string_view signer, TransactionKind kind, std::string_view chain_id,
                std::string_view sequence) {
  // Plain text comparison is enough because verify_transaction_record admits a single spelling of
  // a sequence, and the address is expected in its one stored form.
  return r.native_signer == signer && r.kind == kind && r.chain_id == chain_id && r.sequence == sequence;
}

// The whole record of a checked file; its bytes passed every check before, so a failure here is
// a fault of this process and refuses as a damaged journal does.
Result<TransactionRecord, JournalError> whole_record(const CheckedTransaction& r) {
  auto record = r.record();
  if (!record) return Err{JournalError(Kind::Corrupt)};
  return std::move(*record);
}

bool outcome_passes(const TransactionRecord& record) {
  // The caller must have seen that an outcome is present. The result code is not looked at: a
  // failed transaction has a valid outcome too.
  const TransactionOutcome& outcome = *record.outcome;
  const auto height = canonical_u64(outcome.height);
  if (!height || *height == 0) return false;
  // An EVM outcome must name its block, while a Cosmos one may leave it out; a hash that is given
  // has to pass the tests below for either kind.
  if (record.kind == TransactionKind::Evm && !outcome.block_hash) return false;
  if (outcome.block_hash) {
    const std::string& block = *outcome.block_hash;
    // Bare digits are expected: with a "0x" in front the text has 66 characters and fails.
    if (block.size() != 64 || !std::all_of(block.begin(), block.end(), is_hex_char)) return false;
    if (std::all_of(block.begin(), block.end(), [](char c) { return c == '0'; })) return false;
  }
  return true;
}

// Signs the record as it stands (its signature field aside) with the session's EVM key.
Status<JournalError> sign_record(const UnlockedVault& vault, TransactionRecord& record) {
  // The payload is built with an empty signature field, so a signature left from before a change
  // does not affect the new one. The schema given to the signer must be the one
  // verify_transaction_record uses, or the record fails its own check.
  const std::string payload = transaction_record_signing_bytes(record);
  auto signature = sign_evidence_digest(vault, kTransactionJournalSchema, as_bytes(payload));
  if (!signature) return Err{JournalError(signature.error())};
  record.native_signature = std::move(*signature);
  return ok_status;
}

Result<TransactionRecord, JournalError> sign_and_store(const JournalContext& context, TransactionRecord record) {
  // Signing has to be the last change to the record, since its outcome and abandonment time are
  // covered by the signature.
  if (auto signed_ok = sign_record(context.vault, record); !signed_ok) return Err{signed_ok.error()};
  if (auto stored = store_transaction_record(context.vault_path, record, verify_transaction_record); !stored) {
    return Err{stored.error()};
  }
  return record;
}

// What a journaling call has computed before the rules run.
struct NewTransaction {
  TransactionKind kind;
  std::string chain_id;
  std::string sequence;
  // Empty until the transaction is signed; the hash, the id and raw_hex are derived from it.
  Bytes bytes;
};

// The slot and reconciliation rules: another live record at this sequence, or an unresolved one
// of the same signer, kind and chain, refuses a new transaction.
Status<JournalError> slot_rules(const CheckedRecords& records, const std::string& signer, TransactionKind kind,
                                std::string_view chain_id, std::string_view sequence) {
  // The order decides which refusal the caller sees. With an unresolved record at sequence 5, a
  // new transaction at 5 gets SlotTaken and one at 6 gets ReconciliationRequired. Once that record
  // has an outcome, 6 is free and 5 is still taken.
  if (transaction_slot_taken(records, signer, kind, chain_id, sequence)) return fail(Kind::SlotTaken);
  if (unreconciled_transaction_exists(records, signer, kind, chain_id)) return fail(Kind::ReconciliationRequired);
  return ok_status;
}

// Applies the identity, slot and reconciliation rules (the swap rule is the EVM caller's): the
// stored record of the same transaction, none when the new one may be stored, or a refusal.
Result<std::optional<TransactionRecord>, JournalError> apply_journal_rules(const CheckedRecords& records,
                                                                          const std::string& signer,
                                                                          const NewTransaction& tx,
                                                                          const std::string& id,
                                                                          const std::string& raw_hex,
                                                                          const Json& request) {
  // The id covers the slot, so only a record at this very slot can have it.
  for (const auto& r : records) {
    if (!holds_slot(*r, signer, tx.kind, tx.chain_id, tx.sequence)) continue;
    auto same = whole_record(*r);
    if (!same) return Err{same.error()};
    // A different id at the same slot means different signed bytes. It is left to slot_rules,
    // which ignores it if it was abandoned and refuses if it is live.
    if (same->id != id) continue;
    // Repeating a call is harmless: the stored record comes back as it is, with an outcome or
    // abandonment mark it may have gained. The same bytes under a different request are refused,
    // as the record can answer for one request only.
    if (json_structurally_equal(same->request, request) && same->raw_hex == raw_hex) {
      return std::optional<TransactionRecord>(std::move(*same));
    }
    return fail(Kind::SlotTaken);
  }
  if (auto free = slot_rules(records, signer, tx.kind, tx.chain_id, tx.sequence); !free) return Err{free.error()};
  return std::optional<TransactionRecord>();
}

TransactionRecord new_record(const JournalContext& context, const std::string& signer, const NewTransaction& tx,
                             const Json& request) {
  TransactionRecord record;
  record.version = 1;
  record.kind = tx.kind;
  record.native_signer = signer;
  record.chain_id = tx.chain_id;
  record.sequence = tx.sequence;
  record.request = request;
  record.raw_hex = to_hex(tx.bytes);
  record.hash = transaction_hash_of(tx.kind, tx.bytes);
  // The id covers the hash, so the hash must be set first. The signature stays empty here and is
  // filled in by sign_and_store.
  record.id = transaction_record_id(tx.kind, signer, tx.chain_id, tx.sequence, record.hash);
  // Without a clock the field stays absent, which is a valid record.
  if (context.clock) record.created_at_ms = context.clock->unix_millis();
  return record;
}

// The session signer's record with this id, or NotFound.
Result<TransactionRecord, JournalError> find_own(const CheckedRecords& records, const std::string& signer,
                                                 std::string_view id) {
  for (const auto& r : records) {
    // Other signers' records are passed over before they are loaded, so asking for one of their
    // ids gives NotFound.
    if (r->native_signer != signer) continue;
    auto record = whole_record(*r);
    if (!record) return Err{record.error()};
    if (record->id == id) return std::move(*record);
  }
  return fail(Kind::NotFound);
}

// The session (holding the lock) and the session signer's record with this id.
struct Found {
  // Kept beside the record so that the lock lasts until the caller has stored its change; released
  // earlier, another writer could come between the read and the write.
  JournalSession session;
  TransactionRecord record;
};

Result<Found, JournalError> open_and_find(const JournalContext& context, std::string_view id) {
  // The session comes before the read, so the records are seen under the lock.
  auto session = open_journal_session(context.vault, context.vault_path, context.protection);
  if (!session) return Err{session.error()};
  auto records = read_journal_of(context);
  if (!records) return Err{records.error()};
  auto record = find_own(*records, session->signer, id);
  if (!record) return Err{record.error()};
  return Found{std::move(*session), std::move(*record)};
}

// Reads the journal for a query run under the caller's lock; every failure is Corrupt.
Result<CheckedRecords, StreamingRecoveryError> read_for_query(const fs::path& vault_path, RecordMemo* memo) {
  auto records = read_transaction_journal_checked(vault_path, verify_transaction_record, memo);
  if (!records) return Err{StreamingRecoveryError(StreamingRecoveryError::Kind::Corrupt)};
  return std::move(*records);
}

}  // namespace

std::string transaction_record_id(TransactionKind kind, std::string_view native_signer, std::string_view chain_id,
                                  std::string_view sequence, std::string_view hash) {
  // The id is the SHA-256 of a compact JSON array: the schema, then kind, signer, chain, sequence
  // and hash as strings. Quoting keeps the parts apart, so chain "1" with sequence "23" differs
  // from chain "12" with sequence "3". A change in order or spacing would make the stored records
  // fail verification.
  std::string text = "[";
  append_json_string(text, kTransactionJournalSchema);
  for (std::string_view part : {transaction_kind_word(kind), native_signer, chain_id, sequence, hash}) {
    text += ',';
    append_json_string(text, part);
  }
  text += ']';
  return crypto::sha256_hex(as_bytes(text));
}

std::string transaction_hash_of(TransactionKind kind, ByteView bytes) {
  // The two kinds differ in digest and spelling: Keccak-256 with "0x" and lower-case digits for
  // EVM, SHA-256 in bare upper-case digits for Cosmos. Both are compared as text, so the letter
  // case matters.
  if (kind == TransactionKind::Evm) return "0x" + to_hex(crypto::keccak256(bytes));
  std::string hex = to_hex(crypto::sha256(bytes));
  // Subtracting 32 turns an ASCII lower-case letter into its capital, as 'a' (97) into 'A' (65);
  // decimal digits pass unchanged.
  std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return c >= 'a' && c <= 'f' ? c - 32 : c; });
  return hex;
}

Status<JournalError> verify_transaction_record(const TransactionRecord& record) {
  const std::string& raw = record.raw_hex;
  // Length and digits are tested first, so the decoding below has proper input; if it still
  // yielded nothing, the empty bytes would be refused two steps later.
  if (raw.size() % 2 != 0 || !std::all_of(raw.begin(), raw.end(), is_hex_char)) return fail(Kind::Corrupt);
  const Bytes bytes = from_hex(raw).value_or(Bytes{});
  if (record.version != 1) return fail(Kind::Corrupt);
  if (bytes.empty() || bytes.size() > kMaxSignedTransactionBytes) return fail(Kind::Corrupt);
  if (record.chain_id.empty() || record.chain_id.size() > kMaxChainIdBytes) return fail(Kind::Corrupt);
  // One spelling per number matters because slots are compared as text: "7" and "07" would
  // otherwise pass for two slots.
  if (!canonical_u64(record.sequence)) return fail(Kind::Corrupt);
  // This ties the id to the hash the record states, and the next test ties that hash to the bytes.
  // Only the two together bind the id to the signed transaction.
  if (record.id !=
      transaction_record_id(record.kind, record.native_signer, record.chain_id, record.sequence, record.hash)) {
    return fail(Kind::Corrupt);
  }
  if (record.hash != transaction_hash_of(record.kind, bytes)) return fail(Kind::Corrupt);
  // Both letter cases decode to the same bytes, but only the lower-case text is accepted, so equal
  // transactions have equal raw_hex.
  if (raw != to_hex(bytes)) return fail(Kind::Corrupt);
  if (record.abandoned_at_ms && *record.abandoned_at_ms == 0) return fail(Kind::Corrupt);
  if (record.outcome && !outcome_passes(record)) return fail(Kind::Corrupt);
  const std::string payload = transaction_record_signing_bytes(record);
  // The signature is checked against the signer the record names, whoever that is. Whether it is
  // the session's own signer is for the callers to ask.
  if (!verify_evidence_signature(kTransactionJournalSchema, as_bytes(payload), record.native_signature,
                                 record.native_signer)) {
    return fail(Kind::Corrupt);
  }
  return ok_status;
}

bool transaction_slot_taken(const CheckedRecords& records, std::string_view signer, TransactionKind kind,
                            std::string_view chain_id, std::string_view sequence) {
  // A record whose transaction failed on chain still takes its slot; only an abandoned one gives
  // it up.
  return std::any_of(records.begin(), records.end(),
                     [&](const auto& r) { return is_live(*r) && holds_slot(*r, signer, kind, chain_id, sequence); });
}

bool unreconciled_transaction_exists(const CheckedRecords& records, std::string_view signer, TransactionKind kind,
                                     std::string_view chain_id) {
  return std::any_of(records.begin(), records.end(), [&](const auto& r) {
    // The sequence plays no part, so one open transaction holds up the signer's whole chain,
    // though not other chains or the other kind.
    return is_unresolved(*r) && r->native_signer == signer && r->kind == kind && r->chain_id == chain_id;
  });
}

Result<TransactionRecord, JournalError> journal_cosmos_transaction(const JournalContext& context,
                                                                   const SigningIntent& intent,
                                                                   std::string_view prefix,
                                                                   const requests::SignParams& params,
                                                                   const Json& request,
                                                                   const cosmos::MessagePolicy& policy) {
  auto session = open_journal_session(context.vault, context.vault_path, context.protection);
  if (!session) return Err{session.error()};
  NewTransaction tx{TransactionKind::Cosmos, params.chain_id, std::to_string(params.sequence), {}};
  auto records = read_journal_of(context);
  if (!records) return Err{records.error()};
  // Signed before the rules run; a refusal drops the bytes unsent.
  auto bytes = cosmos::build_signed_cosmos_tx(context.vault, intent, prefix, params, policy);
  if (!bytes) return Err{JournalError(bytes.error())};
  tx.bytes = std::move(*bytes);
  // The record needs the signed bytes for its hash and id, and the identity rule compares that id;
  // this is why the rules cannot run before signing.
  TransactionRecord record = new_record(context, session->signer, tx, request);
  auto existing = apply_journal_rules(*records, session->signer, tx, record.id, record.raw_hex, request);
  if (!existing) return Err{existing.error()};
  // The outer value is the Result and the inner one the optional. A stored record is returned
  // without being signed or written again.
  if (*existing) return std::move(**existing);
  return sign_and_store(context, std::move(record));
}

Result<TransactionRecord, JournalError> journal_evm_transaction(const JournalContext& context, const EvmTx& evm,
                                                                const Json& request) {
  NewTransaction tx{TransactionKind::Evm, std::to_string(evm.chain_id), {}, {}};
  auto session = open_journal_session(context.vault, context.vault_path, context.protection);
  if (!session) return Err{session.error()};
  tx.sequence = std::to_string(evm.nonce);
  auto records = read_journal_of(context);
  if (!records) return Err{records.error()};
  auto signed_tx = sign_eip1559_tx(context.vault, evm);
  if (!signed_tx) return Err{JournalError(signed_tx.error())};
  const std::string_view raw = signed_tx->raw;
  auto bytes = raw.starts_with("0x") ? from_hex(raw.substr(2)) : std::nullopt;
  // Raw text without "0x" or with bad digits is reported as a signing failure, since it came from
  // the signer and not from the journal.
  if (!bytes) return Err{JournalError(VaultError(VaultError::Kind::Signing))};
  tx.bytes = std::move(*bytes);
  TransactionRecord record = new_record(context, session->signer, tx, request);
  auto existing = apply_journal_rules(*records, session->signer, tx, record.id, record.raw_hex, request);
  if (!existing) return Err{existing.error()};
  if (*existing) return std::move(**existing);
  // Asked only after the journal's own rules, so repeating a journaled transaction gets its record
  // back without the swaps being consulted. A swap at this nonce refuses with a text that
  // describes the holder.
  auto swap = swap_journal::evm_vault_swap_holding_nonce(context.vault, context.vault_path, tx.chain_id, tx.sequence,
                                                         context.memo);
  if (!swap) return Err{JournalError(swap.error())};
  if (*swap) return Err{JournalError::slot_taken(swap_journal::evm_vault_swap_holder_text(**swap))};
  return sign_and_store(context, std::move(record));
}

namespace {

// The rules of check_transaction_rules over the journal as read.
Status<JournalError> judge_transaction_rules(const JournalContext& context, const CheckedRecords& records,
                                             const std::string& signer, TransactionKind kind,
                                             std::string_view chain_id, std::string_view sequence,
                                             const Json& request) {
  // A record of this very request at this slot may be the same transaction, which the journaling
  // call hands back instead of refusing; only the signed bytes can tell, so the decision waits
  // for them.
  for (const auto& r : records) {
    if (!holds_slot(*r, signer, kind, chain_id, sequence)) continue;
    auto record = whole_record(*r);
    if (!record) return Err{record.error()};
    // Passing here skips the slot, reconciliation and swap rules alike, so it is no promise that
    // journaling will succeed: if the signed bytes turn out different, apply_journal_rules still
    // refuses a live slot.
    if (json_structurally_equal(record->request, request)) return ok_status;
  }
  if (auto free = slot_rules(records, signer, kind, chain_id, sequence); !free) return free;
  // Vault swaps spend EVM nonces, so a Cosmos sequence cannot collide with one.
  if (kind == TransactionKind::Evm) {
    auto swap = swap_journal::evm_vault_swap_holding_nonce(context.vault, context.vault_path, chain_id, sequence,
                                                           context.memo);
    if (!swap) return Err{JournalError(swap.error())};
    if (*swap) return Err{JournalError::slot_taken(swap_journal::evm_vault_swap_holder_text(**swap))};
  }
  return ok_status;
}

}  // namespace

namespace {

// The session and the journal read once; with `unless_pending`, true without judging the rules
// when a record of the signer, kind and chain is unresolved.
Result<bool, JournalError> read_and_judge(const JournalContext& context, TransactionKind kind,
                                          std::string_view chain_id, std::string_view sequence, const Json& request,
                                          bool unless_pending) {
  // The session ends with this call, so the answer describes the journal at this moment only. The
  // journaling calls read it again and apply the rules anew.
  auto session = open_journal_session(context.vault, context.vault_path, context.protection);
  if (!session) return Err{session.error()};
  auto records = read_journal_of(context);
  if (!records) return Err{records.error()};
  // A pending record is reported ahead of a taken slot: with sequence 5 unresolved, asking about 5
  // or 6 gives true, where the plain check would refuse unless it found this same request. False
  // means that the rules were judged and passed.
  if (unless_pending && unreconciled_transaction_exists(*records, session->signer, kind, chain_id)) return true;
  auto free = judge_transaction_rules(context, *records, session->signer, kind, chain_id, sequence, request);
  if (!free) return Err{std::move(free).error()};
  return false;
}

}  // namespace

Status<JournalError> check_transaction_rules(const JournalContext& context, TransactionKind kind,
                                             std::string_view chain_id, std::string_view sequence,
                                             const Json& request) {
  auto judged = read_and_judge(context, kind, chain_id, sequence, request, /*unless_pending=*/false);
  // The value can only be false here, as true needs unless_pending, so it is dropped.
  if (!judged) return Err{std::move(judged).error()};
  return ok_status;
}

Result<bool, JournalError> check_transaction_rules_unless_pending(const JournalContext& context, TransactionKind kind,
                                                                  std::string_view chain_id, std::string_view sequence,
                                                                  const Json& request) {
  return read_and_judge(context, kind, chain_id, sequence, request, /*unless_pending=*/true);
}

Result<TransactionRecord, JournalError> record_transaction_outcome(const JournalContext& context, std::string_view id,
                                                                   std::string_view hash,
                                                                   const TransactionOutcome& outcome) {
  auto found = open_and_find(context, id);
  if (!found) return Err{found.error()};
  TransactionRecord* record = &found->record;
  // The id alone is not enough: the caller must also name the transaction hash, and a mismatch
  // changes nothing.
  if (record->hash != hash) return fail(Kind::OutcomeConflict);
  if (record->outcome) {
    // Reporting the same outcome twice succeeds without a write; a second, different outcome is
    // refused, so the first one stays.
    if (outcomes_equal(*record->outcome, outcome)) return std::move(*record);
    return fail(Kind::OutcomeConflict);
  }
  record->outcome = outcome;  // an abandoned record keeps its mark
  // The outcome's height and block hash are not examined here; their rules are in
  // verify_transaction_record, which sign_and_store hands to the store.
  return sign_and_store(context, std::move(*record));
}

Result<TransactionRecord, JournalError> abandon_transaction_record(const JournalContext& context, std::string_view id,
                                                                   std::string_view hash,
                                                                   std::uint64_t abandoned_at_ms) {
  auto found = open_and_find(context, id);
  if (!found) return Err{found.error()};
  TransactionRecord* record = &found->record;
  // A resolved transaction cannot be abandoned, though an abandoned one can still receive an
  // outcome. Zero is refused because verify_transaction_record rejects it as a time.
  if (record->hash != hash || abandoned_at_ms == 0 || record->outcome) return fail(Kind::OutcomeConflict);
  // Abandoning at 1000 and again at 2000 returns the record with 1000 and writes nothing.
  if (record->abandoned_at_ms) return std::move(*record);  // the first time stays
  record->abandoned_at_ms = abandoned_at_ms;
  return sign_and_store(context, std::move(*record));
}

Result<std::vector<TransactionRecord>, JournalError> list_transaction_records(const JournalContext& context) {
  auto session = open_journal_session(context.vault, context.vault_path, context.protection);
  if (!session) return Err{session.error()};
  // The other overload does the reading, so a caller that already has a session can use it without
  // opening a second one.
  return list_transaction_records(*session, context.vault_path, context.memo);
}

Result<std::vector<TransactionRecord>, JournalError> list_transaction_records(const JournalSession& session,
                                                                              const fs::path& vault_path,
                                                                              RecordMemo* memo,
                                                                              const StopReading* stop) {
  auto records = read_transaction_journal_shared(vault_path, verify_transaction_record, memo, stop);
  if (!records) return Err{records.error()};
  TransactionRecords own;
  own.reserve(records->size());
  for (auto& r : *records) {
    // Copied and not moved, because the memo may share this record with later reads.
    if (r->native_signer == session.signer) own.push_back(*r);
    r.reset();  // the copy is the only one left unless the memo keeps the record
  }
  return own;
}

Result<std::size_t, StreamingRecoveryError> has_unresolved_transactions(const fs::path& vault_path, RecordMemo* memo) {
  auto records = read_for_query(vault_path, memo);
  if (!records) return Err{records.error()};
  // Counts the records of every signer in the journal, unlike the listing above, which keeps to
  // the session's own.
  return static_cast<std::size_t>(
      std::count_if(records->begin(), records->end(), [](const auto& r) { return is_unresolved(*r); }));
}

Result<std::optional<EvmSwapBlocker>, StreamingRecoveryError> evm_transaction_blocks_swap(const fs::path& vault_path,
                                                                                         std::string_view owner,
                                                                                         std::string_view chain_id,
                                                                                         std::string_view nonce,
                                                                                         RecordMemo* memo) {
  auto records = read_for_query(vault_path, memo);
  if (!records) return Err{records.error()};
  // The hash of a record that blocks, from its whole record.
  auto blocker = [](const CheckedTransaction& r, bool unresolved) -> Result<std::optional<EvmSwapBlocker>, StreamingRecoveryError> {
    // The checked form is enough for choosing a blocker; the whole record is loaded only for the
    // one chosen, to get its hash.
    auto record = r.record();
    if (!record) return Err{StreamingRecoveryError(StreamingRecoveryError::Kind::Corrupt)};
    return std::optional<EvmSwapBlocker>(EvmSwapBlocker{std::move(record->hash), unresolved, r.sequence});
  };
  const CheckedTransaction* at_nonce = nullptr;
  for (const auto& element : *records) {
    const CheckedTransaction& r = *element;
    // The owner is compared as text, so it must be spelled as the records spell their signer.
    // Abandoned records do not block.
    if (r.kind != TransactionKind::Evm || r.native_signer != owner || r.chain_id != chain_id || !is_live(r)) continue;
    // An unresolved record blocks at whatever nonce it stands, so the search can end here.
    if (is_unresolved(r)) return blocker(r, true);
    // A resolved record at this nonce is only remembered, because an unresolved one further on
    // takes precedence. With nonce 7 resolved and 8 unresolved, a question about 7 names the
    // record at 8 and marks it unresolved.
    if (r.sequence == nonce && at_nonce == nullptr) at_nonce = &r;
  }
  if (at_nonce != nullptr) return blocker(*at_nonce, false);
  return std::optional<EvmSwapBlocker>();
}

}  // namespace velk::journal
