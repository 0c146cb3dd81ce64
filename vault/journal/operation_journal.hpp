#pragma once
// The operation journal: one signed record for each multi-step staking operation (a bond, an LP
// deposit, an LP join) of an account, keyed by the account's EVM address and the message root of
// the operation's intent. A record gathers, each at most once, the admission request and
// response, the verified funding receipt, the terminal receipt and the abandonment time; the
// recovery commands derive an operation's phase from these facts.
//
// The calls that change a record after its creation take the record the caller read earlier in
// the same command ("expected") and refuse when the stored one changed in between.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "vault/errors/streaming_error.hpp"
#include "vault/journal/journal_error.hpp"
#include "vault/journal/records.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace velk::journal {

// The first element of the id's array and the label of the records' evidence signatures.
inline constexpr std::string_view kOperationJournalSchema = "velk.wallet.operation-journal.v1";
inline constexpr std::string_view kFundingReceiptSchema = "velk.wallet.legacyFundingReceipt.v1";
inline constexpr std::string_view kBondReceiptSchema = "velk.wallet.bondReceiptEvidence.v1";
inline constexpr std::string_view kLpReceiptSchema = "velk.wallet.lpFundingReceiptEvidence.v1";
inline constexpr std::string_view kJoinReceiptSchema = "velk.wallet.osmosisJoinReceiptEvidence.v1";

// SHA-256 (lower-case hex) of ["velk.wallet.operation-journal.v1",native_signer,root].
std::string operation_record_id(std::string_view native_signer, std::string_view root);

// The record's form, identity, intent, receipts, admission and evidence signature, in that
// order; every refusal is Corrupt.
Status<JournalError> verify_operation_record(const OperationRecord& record);

// The terminal receipt's transaction hash: "controllerTxHash" when the receipt has that key,
// else "hostTxHash"; null when the chosen key is missing.
const Json* terminal_tx_hash(const Json& receipt);

// The active account's record for the intent's "messageRoot", made and stored when there is none.
Result<OperationRecord, JournalError> create_operation_record(const JournalContext& context, OperationKind kind,
                                                              const Json& intent);
// Stores the admission request and, once, the response.
Result<OperationRecord, JournalError> record_operation_admission(const JournalContext& context, std::string_view root,
                                                                 const Json& request,
                                                                 const std::optional<Json>& response);
Result<OperationRecord, JournalError> record_operation_funding(const JournalContext& context,
                                                               const OperationRecord& expected, const Json& receipt);
Result<OperationRecord, JournalError> record_operation_terminal_receipt(const JournalContext& context,
                                                                        const OperationRecord& expected,
                                                                        const Json& receipt);
Result<OperationRecord, JournalError> abandon_operation_record(const JournalContext& context,
                                                               const OperationRecord& expected,
                                                               std::uint64_t abandoned_at_ms);
// The active account's records, in listing order.
Result<std::vector<OperationRecord>, JournalError> list_operation_records(const JournalContext& context);
// The same for a caller that opened the session itself (open_journal_session) and holds it; with
// `stop`, asked before each file, the read ends early (StopReading).
Result<std::vector<OperationRecord>, JournalError> list_operation_records(const JournalSession& session,
                                                                          const fs::path& vault_path, RecordMemo* memo,
                                                                          const StopReading* stop = nullptr);

// For callers that hold the vault-wide lock: whether records of any account are still open
// (neither abandoned nor with a terminal receipt), as their number (0: none), so that a refusal
// can say how many. Any failure to read is "streaming recovery record is corrupt". With the
// process's memo, a record file it verified and that is unchanged since is not read again.
Result<std::size_t, StreamingRecoveryError> has_outstanding_operations(const fs::path& vault_path,
                                                                       RecordMemo* memo = nullptr);

}  // namespace velk::journal
