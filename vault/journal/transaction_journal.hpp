#pragma once
// The transaction journal: one signed record for every Cosmos or EVM transaction the wallet
// signs, stored before the signed bytes leave the call that made them.
//
// The record's id covers the account, kind, chain id, sequence and hash, and the hash covers the
// exact signed bytes, so each signed transaction has one file and signing it again finds that
// file. While a record has neither an outcome nor an abandonment mark, no other transaction of
// its account, kind and chain is signed into the journal; a sequence or nonce held by a live
// record goes to no other transaction. On EVM chains the swap journal is asked as well
// (swap_queries.hpp): a vault swap's nonce stays its own, and while a swap of the account is live
// on a chain no transaction of that account on that chain is journaled.
//
//   auto record = journal_cosmos_transaction(vault, vault_path, protection, intent, prefix, params,
//                                            request_json, policy);
//   if (!record) return journal_error_message(record.error());
//   broadcast(from_hex(record->raw_hex));

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/common/clock.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "model/intents/signing.hpp"
#include "model/requests/sign_request.hpp"
#include "vault/cosmos/messages.hpp"
#include "vault/errors/streaming_error.hpp"
#include "vault/evm/evm.hpp"
#include "vault/journal/journal_error.hpp"
#include "vault/journal/journal_store.hpp"
#include "vault/journal/record_memo.hpp"
#include "vault/journal/records.hpp"
#include "vault/keys/unlocked_vault.hpp"
#include "vault/store/data_protection.hpp"

namespace velk::journal {

namespace fs = std::filesystem;

// The first element of the id's array and the label of the records' evidence signatures.
inline constexpr std::string_view kTransactionJournalSchema = "velk.wallet.transaction-journal.v1";
inline constexpr std::size_t kMaxSignedTransactionBytes = 262'144;
inline constexpr std::size_t kMaxChainIdBytes = 128;

// SHA-256 (lower-case hex) of ["velk.wallet.transaction-journal.v1",kind,signer,chain_id,sequence,hash].
std::string transaction_record_id(TransactionKind kind, std::string_view native_signer, std::string_view chain_id,
                                  std::string_view sequence, std::string_view hash);

// Cosmos: SHA-256 of the bytes in upper-case hex. EVM: "0x" and Keccak-256 in lower-case hex.
std::string transaction_hash_of(TransactionKind kind, ByteView bytes);

// The record's form, identity, hash, outcome rules and evidence signature, in that order; every
// refusal is Corrupt.
Status<JournalError> verify_transaction_record(const TransactionRecord& record);

// A live record (not abandoned) of this signer, kind and chain holds this sequence.
bool transaction_slot_taken(const std::vector<std::shared_ptr<const CheckedTransaction>>& records,
                            std::string_view signer, TransactionKind kind, std::string_view chain_id,
                            std::string_view sequence);
// An unresolved record (no outcome, not abandoned) of this signer, kind and chain exists.
bool unreconciled_transaction_exists(const std::vector<std::shared_ptr<const CheckedTransaction>>& records,
                                     std::string_view signer, TransactionKind kind, std::string_view chain_id);

// What every call that takes the session needs: the open vault, its file and the device's
// data protection (the recovery-root gate); and the process's memo of verified records, when
// the caller has one (none: every record file is read and verified on every call); and the
// clock a new transaction record's creation time is read from (none: the record keeps no time).
struct JournalContext {
  const UnlockedVault& vault;
  const fs::path& vault_path;
  const protect::DataProtection& protection;
  RecordMemo* memo = nullptr;
  const WallClock* clock = nullptr;
};

// Signs the intent (under the vault-wide lock) and stores its record; the stored record of the
// same transaction when it exists already (which may carry an outcome or an abandonment mark).
Result<TransactionRecord, JournalError> journal_cosmos_transaction(const JournalContext& context,
                                                                   const SigningIntent& intent,
                                                                   std::string_view prefix,
                                                                   const requests::SignParams& params,
                                                                   const Json& request,
                                                                   const cosmos::MessagePolicy& policy);
Result<TransactionRecord, JournalError> journal_evm_transaction(const JournalContext& context, const EvmTx& tx,
                                                                const Json& request);

// The identity, slot, reconciliation and (EVM) swap rules of the two calls above, for a new
// transaction of the session signer at this chain id and sequence (nonce), before anything is
// signed: the refusal those calls would give, or nothing. It writes no record. A record of an
// equal request at the same slot passes, since only the signed bytes tell whether it is the same
// transaction; the journaling call decides then. Callers run it before the approval window and
// still run the journaling call afterwards.
Status<JournalError> check_transaction_rules(const JournalContext& context, TransactionKind kind,
                                             std::string_view chain_id, std::string_view sequence,
                                             const Json& request);

// The same for a payment that first has its account's pending transactions of this kind and chain
// asked of the chain: true, with no rule judged, when a record of the session signer, kind and
// chain has neither an outcome nor an abandonment mark (the caller settles it, then runs
// check_transaction_rules); else the rules' answer, false when they pass. One read of the journal
// serves both questions.
Result<bool, JournalError> check_transaction_rules_unless_pending(const JournalContext& context, TransactionKind kind,
                                                                  std::string_view chain_id, std::string_view sequence,
                                                                  const Json& request);

// Sets the outcome once; an equal outcome again changes nothing, another one conflicts.
Result<TransactionRecord, JournalError> record_transaction_outcome(const JournalContext& context, std::string_view id,
                                                                   std::string_view hash,
                                                                   const TransactionOutcome& outcome);
// Marks an unresolved record abandoned (the first time stays).
Result<TransactionRecord, JournalError> abandon_transaction_record(const JournalContext& context, std::string_view id,
                                                                   std::string_view hash,
                                                                   std::uint64_t abandoned_at_ms);
// The session signer's records, in listing order.
Result<std::vector<TransactionRecord>, JournalError> list_transaction_records(const JournalContext& context);
// The same for a caller that opened the session itself (open_journal_session) and holds it; with
// `stop`, asked before each file, the read ends early (StopReading).
Result<std::vector<TransactionRecord>, JournalError> list_transaction_records(const JournalSession& session,
                                                                              const fs::path& vault_path,
                                                                              RecordMemo* memo,
                                                                              const StopReading* stop = nullptr);

// Queries for callers that already hold the vault-wide lock. Any failure to read the journal is
// "streaming recovery record is corrupt". With the process's memo, a record file it verified and
// that is unchanged since is not read again. The first tells whether records of any signer have
// neither an outcome nor an abandonment, as their number (0: none).
Result<std::size_t, StreamingRecoveryError> has_unresolved_transactions(const fs::path& vault_path,
                                                                        RecordMemo* memo = nullptr);
// The owner's live EVM transaction on the chain that stands in a vault swap's way: one still
// without outcome (it blocks every nonce), else one journaled at this nonce. An abandoned one
// never does: whether its nonce was used is the chain's to say.
struct EvmSwapBlocker {
  std::string hash;
  bool unresolved = false;
  std::string nonce;  // the blocking transaction's own nonce, as its record holds it
};
Result<std::optional<EvmSwapBlocker>, StreamingRecoveryError> evm_transaction_blocks_swap(const fs::path& vault_path,
                                                                                         std::string_view owner,
                                                                                         std::string_view chain_id,
                                                                                         std::string_view nonce,
                                                                                         RecordMemo* memo = nullptr);

}  // namespace velk::journal
