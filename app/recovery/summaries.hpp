#pragma once
// What the page sees of the journals: one summary per operation and per saved transaction, with
// a phase or status word worked out from the stored facts each time a summary is built and never
// stored.
//
// An operation is funded by the saved transactions whose request names its root at
// "/operation_context/intent/messageRoot" (exact bytes), and by a legacy funding receipt when it
// has one; its summary lists both as "funding" entries. Building a summary cannot fail: a
// missing or mistyped stored value gives null or the default.
//
//   auto loaded = load_operation_recovery(services, state);
//   for (auto& op : loaded->operations)
//     out.push_back(build_operation_summary(std::move(op), loaded->transactions));

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.hpp"
#include "vault/journal/records.hpp"

namespace velk::recovery {

enum class OperationPhase : std::uint8_t {
  Prepared,
  AdmissionPending,
  Admitted,
  Included,
  DepositOutcomeUnknown,
  Failed,
  Abandoned,
  HostConfirmed,
};

enum class TransactionStatus : std::uint8_t { Pending, Included, Failed, Abandoned };

std::string_view operation_phase_word(OperationPhase phase);
std::string_view transaction_status_word(TransactionStatus status);

struct OperationSummary {
  std::string id;
  std::string root;
  journal::OperationKind kind = journal::OperationKind::Bond;
  Json intent;
  OperationPhase phase = OperationPhase::Prepared;
  std::optional<std::string> receipt_root;  // the admission response's "receipt_root" string
  std::optional<Json> terminal_receipt;
  std::vector<Json> funding;  // one entry per linked transaction, then the legacy entry
};

struct TransactionSummary {
  std::string id;
  journal::TransactionKind kind = journal::TransactionKind::Cosmos;
  std::string chain_id;
  std::string hash;
  TransactionStatus status = TransactionStatus::Pending;
  Json request;
  std::optional<journal::TransactionOutcome> outcome;
  std::optional<std::uint64_t> created_at_ms;  // when the record was first written; older ones have none
};

// Outcome first ("included" for code 0, else "failed"), then the abandonment, else "pending".
TransactionStatus transaction_status(const journal::TransactionRecord& record);
TransactionSummary transaction_summary(const journal::TransactionRecord& record);

// The saved transactions linked to `root`, in list order.
std::vector<const journal::TransactionRecord*> find_transactions_for_root(
    const std::vector<journal::TransactionRecord>& transactions, std::string_view root);
// {"abandoned","hash","id","outcome"} of one linked transaction.
Json transaction_funding_json(const journal::TransactionRecord& record);
std::vector<Json> collect_operation_funding(const std::vector<const journal::TransactionRecord*>& linked);
// {"abandoned":false,"hash","id":"legacy:HASH","outcome":{"code":0,"height"}} of a funding receipt.
Json legacy_funding_json(const Json& funding_receipt);

OperationPhase operation_phase(const journal::OperationRecord& record,
                               const std::vector<const journal::TransactionRecord*>& linked);
// Takes the record apart: id, root, intent and terminal receipt move into the summary.
OperationSummary build_operation_summary(journal::OperationRecord record,
                                         const std::vector<journal::TransactionRecord>& transactions);

// The first record whose id is byte-equal to `id`.
std::optional<journal::TransactionRecord> find_saved_transaction(std::vector<journal::TransactionRecord> transactions,
                                                                 std::string_view id);

// Compact JSON texts with the summaries' own member order; values inside keep byte order.
std::string operation_summary_json(const OperationSummary& summary);
std::string transaction_summary_json(const TransactionSummary& summary);
std::string operation_summaries_json(const std::vector<OperationSummary>& summaries);
std::string transaction_summaries_json(const std::vector<TransactionSummary>& summaries);

}  // namespace velk::recovery
