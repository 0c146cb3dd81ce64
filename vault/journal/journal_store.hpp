#pragma once
// The store both journals share: one record file per record in a directory of its own beside the
// vault file ("vault.transactions", "vault.operations"), read whole on every call, written through
// the vault's secure write and read back before a write counts as done.
//
// A journal directory holds nothing but record files, named after the record's id with ".json"
// appended, and the ".tmp" siblings an interrupted write leaves, which the next listing deletes.
// Any other entry, and any record that fails the journal's verify function, makes every listing
// fail until it is removed: one damaged or foreign file stops the journal, nothing is set aside.
//
// Every journal call that takes the session opens with open_journal_session, which holds the
// vault-wide lock until the call is done; reading, loading and storing take no lock themselves.
//
//   auto session = open_journal_session(vault, vault_path, protection);
//   if (!session) return Err{session.error()};
//   auto records = read_transaction_journal(vault_path, verify);  // the journal's verify function
//   ...
//   auto stored = store_transaction_record(vault_path, record, verify);

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/common/result.hpp"
#include "vault/journal/journal_error.hpp"
#include "vault/journal/record_memo.hpp"
#include "vault/journal/records.hpp"
#include "vault/keys/unlocked_vault.hpp"
#include "vault/store/data_protection.hpp"
#include "vault/store/recovery_store.hpp"

namespace velk::journal {

namespace fs = std::filesystem;

// The largest record file that is written or read.
inline constexpr std::uint64_t kRecordFileLimit = 1'048'576;

// A journal's check that a record is authentic (identity, signature, rules on its fields); its
// error (as a rule Corrupt) is passed on unchanged.
template <class R>
using RecordVerifier = std::function<Status<JournalError>(const R&)>;
using TransactionVerifier = RecordVerifier<TransactionRecord>;
using OperationVerifier = RecordVerifier<OperationRecord>;

// Asked by a listing before each file it reads: true makes it stop there and fail, so that a list
// whose answer no one can use any more (its session ended) lets the vault-wide lock go early.
// The failure it gives (read_stopped_error) is never an answer: whoever stops a read drops it.
using StopReading = std::function<bool()>;
JournalError read_stopped_error();

// What a journal call that takes the session holds while it runs: the vault-wide lock (released
// when this is dropped) and the session signer, the lower-case EVM address of the session's
// active account.
struct JournalSession {
  store::RecoveryStoreLock lock;
  std::string signer;
};

// Waits for the vault-wide lock without a time limit (Streaming), derives the recovery-root key
// only as a gate that refuses a legacy vault's session and one that no longer matches the sealed
// vault (Streaming; the key is wiped at once), and derives the session signer (Vault). On a
// failure the lock is released again.
Result<JournalSession, JournalError> open_journal_session(const UnlockedVault& vault, const fs::path& vault_path,
                                                         const protect::DataProtection& protection);
// The same with the vault-wide lock already taken by the caller (kept in the answer, released on a
// failure): for a caller that must not wait for the lock under its own locks.
Result<JournalSession, JournalError> open_journal_session(store::RecoveryStoreLock held, const UnlockedVault& vault,
                                                         const fs::path& vault_path,
                                                         const protect::DataProtection& protection);

// Every record of the journal directory, of every account, in the order the directory listing
// yields them; a directory that does not exist is an empty journal and is not created. Stale
// temporary files are deleted on the way (and stay deleted when a later entry fails).
Result<std::vector<TransactionRecord>, JournalError> read_transaction_journal(const fs::path& vault_path,
                                                                              const TransactionVerifier& verify);
// read_transaction_journal (read_operation_journal) with each record shared, the same answers; with a memo (which must
// only ever be given records checked by the same `verify`), a file it verified and that is unchanged
// since is not read or verified again (of a transaction record its checked bytes are parsed).
Result<std::vector<std::shared_ptr<const TransactionRecord>>, JournalError> read_transaction_journal_shared(
    const fs::path& vault_path, const TransactionVerifier& verify, RecordMemo* memo, const StopReading* stop = nullptr);
// The transaction journal as its rules read it: for every record file, its checked bytes and the
// fields every rule looks at; the same files, order and failures as read_transaction_journal, and
// through a memo no file it holds unchanged is read or parsed.
Result<std::vector<std::shared_ptr<const CheckedTransaction>>, JournalError> read_transaction_journal_checked(
    const fs::path& vault_path, const TransactionVerifier& verify, RecordMemo* memo);
Result<std::vector<OperationRecord>, JournalError> read_operation_journal(const fs::path& vault_path,
                                                                          const OperationVerifier& verify);
Result<std::vector<std::shared_ptr<const OperationRecord>>, JournalError> read_operation_journal_shared(
    const fs::path& vault_path, const OperationVerifier& verify, RecordMemo* memo, const StopReading* stop = nullptr);

// For the memo alone, with no lock: every record file of the journal that the memo does not hold
// unchanged is read and verified, and remembered (a read of the journal later looks at each file
// again before it takes a remembered record). Nothing is created, deleted, changed or answered:
// neither a missing directory nor a file's mode or access list is touched. A file that is not
// private already, cannot be read or fails a check is left for the next read of the journal, which
// makes it private and reports it.
void warm_transaction_journal(const fs::path& vault_path, const TransactionVerifier& verify, RecordMemo& memo);
void warm_operation_journal(const fs::path& vault_path, const OperationVerifier& verify, RecordMemo& memo);

// The verified record one file holds: a plain file of this user (made private), at most
// kRecordFileLimit bytes, named after the record's id.
Result<TransactionRecord, JournalError> load_transaction_record_file(const fs::path& path,
                                                                     const TransactionVerifier& verify);
Result<OperationRecord, JournalError> load_operation_record_file(const fs::path& path,
                                                                 const OperationVerifier& verify);

// Verifies the record (nothing is touched when it fails), creates the journal directory when it
// is missing, writes the record file securely and reads it back with every check of a load; the
// store has succeeded when the record read back equals the one given. A failed read-back leaves
// the new file in place.
Status<JournalError> store_transaction_record(const fs::path& vault_path, const TransactionRecord& record,
                                              const TransactionVerifier& verify);
Status<JournalError> store_operation_record(const fs::path& vault_path, const OperationRecord& record,
                                            const OperationVerifier& verify);

}  // namespace velk::journal
