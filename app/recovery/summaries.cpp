/*
 * Turns journal records into the summaries that are shown: an operation gets a phase and a saved
 * transaction a status, both derived from the stored facts at the time of the call. For an
 * operation, the linked transactions are found first through its root, then the phase is chosen
 * from the record and those links, and the funding entries are collected from the same links. The
 * writers at the end render finished summaries as JSON text. The functions work on their arguments
 * alone and neither read nor write a journal.
 */
#include "app/recovery/summaries.hpp"

#include <utility>

namespace velk::recovery {
namespace {

// Indexed by the numeric value of OperationPhase, so the words must stay in the enum's order. A
// phase inserted in the enum alone would shift the later words and let the last one read past the
// end.
constexpr std::string_view kPhaseWords[] = {"prepared",  "admission_pending",       "admitted",
                                            "included",  "deposit_outcome_unknown", "failed",
                                            "abandoned", "host_confirmed"};
// The same rule holds for TransactionStatus: position 0 is Pending, position 3 is Abandoned.
constexpr std::string_view kStatusWords[] = {"pending", "included", "failed", "abandoned"};

// The value under `key` of an object, or null.
const Json* member_of(const Json& object, std::string_view key) {
  // A non-object counts as having no members, so lookups can be chained over mistyped stored
  // values. The pointer returned refers into `object` and must not outlive it.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing or non-string verdict is not a success, so operation_phase reports such a receipt as
// Failed.
bool is_success_verdict(const Json& terminal_receipt) {
  const Json* verdict = member_of(terminal_receipt, "hostVerdict");
  return verdict && verdict->is_string() && verdict->get_ref<const std::string&>() == "success";
}

// {"code","height","block_hash"} in that order.
std::string summary_outcome_json(const journal::TransactionOutcome& outcome) {
  JsonObjectWriter out;
  out.member("code", Json(outcome.code));
  out.member_string("height", outcome.height);
  out.member("block_hash", outcome.block_hash ? Json(*outcome.block_hash) : Json(nullptr));
  return out.finish();
}

// `write` must return finished JSON text, since the pieces are joined without quoting or escaping.
// An empty list gives "[]".
template <class T, class Write>
std::string array_json(const std::vector<T>& items, Write write) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ',';
    out += write(items[i]);
  }
  out += ']';
  return out;
}

}  // namespace

std::string_view operation_phase_word(OperationPhase phase) { return kPhaseWords[static_cast<std::size_t>(phase)]; }

std::string_view transaction_status_word(TransactionStatus status) {
  return kStatusWords[static_cast<std::size_t>(status)];
}

TransactionStatus transaction_status(const journal::TransactionRecord& record) {
  // A recorded outcome outranks an abandonment, because a transaction given up earlier can still
  // execute and get its outcome later. Code 5 together with an abandonment time gives Failed, not
  // Abandoned.
  if (record.outcome) return record.outcome->code == 0 ? TransactionStatus::Included : TransactionStatus::Failed;
  if (record.abandoned_at_ms) return TransactionStatus::Abandoned;
  return TransactionStatus::Pending;
}

TransactionSummary transaction_summary(const journal::TransactionRecord& record) {
  // Filled by position, so the order here must follow the field declarations of
  // TransactionSummary.
  return TransactionSummary{record.id,      record.kind,    record.chain_id,      record.hash, transaction_status(record),
                            record.request, record.outcome, record.created_at_ms};
}

// The result points into `transactions`, so that vector must outlive it and stay unchanged while
// the pointers are in use.
std::vector<const journal::TransactionRecord*> find_transactions_for_root(
    const std::vector<journal::TransactionRecord>& transactions, std::string_view root) {
  std::vector<const journal::TransactionRecord*> linked;
  for (const journal::TransactionRecord& record : transactions) {
    // "/operation_context/intent/messageRoot", a string byte-equal to the root.
    const Json* context = member_of(record.request, "operation_context");
    const Json* intent = context ? member_of(*context, "intent") : nullptr;
    const Json* message_root = intent ? member_of(*intent, "messageRoot") : nullptr;
    if (message_root && message_root->is_string() && message_root->get_ref<const std::string&>() == root)
      linked.push_back(&record);
  }
  return linked;
}

// Unlike transaction_status, this keeps the two facts apart: a transaction abandoned and later
// included shows "abandoned" true beside an outcome with code 0.
Json transaction_funding_json(const journal::TransactionRecord& record) {
  Json outcome(nullptr);
  if (record.outcome) {
    outcome = Json::object();
    outcome["block_hash"] = record.outcome->block_hash ? Json(*record.outcome->block_hash) : Json(nullptr);
    outcome["code"] = record.outcome->code;
    outcome["height"] = record.outcome->height;
  }
  Json entry = Json::object();
  entry["abandoned"] = record.abandoned_at_ms.has_value();
  entry["hash"] = record.hash;
  entry["id"] = record.id;
  entry["outcome"] = std::move(outcome);
  return entry;
}

std::vector<Json> collect_operation_funding(const std::vector<const journal::TransactionRecord*>& linked) {
  std::vector<Json> entries;
  entries.reserve(linked.size());
  for (const journal::TransactionRecord* record : linked) entries.push_back(transaction_funding_json(*record));
  return entries;
}

Json legacy_funding_json(const Json& funding_receipt) {
  const Json* hash = member_of(funding_receipt, "hash");
  const Json* height = member_of(funding_receipt, "height");
  Json outcome = Json::object();
  outcome["code"] = 0;
  outcome["height"] = height ? *height : Json(nullptr);
  Json entry = Json::object();
  entry["abandoned"] = false;
  entry["hash"] = hash ? *hash : Json(nullptr);
  // A hash "AB12" gives the id "legacy:AB12". A missing or non-string hash gives just "legacy:",
  // although a non-string value is still copied to "hash" above.
  entry["id"] = "legacy:" + (hash && hash->is_string() ? hash->get<std::string>() : std::string());
  entry["outcome"] = std::move(outcome);
  return entry;
}

// The first test that holds decides, so the order of the tests is the precedence. A terminal
// receipt settles the phase even for an operation that was also abandoned.
OperationPhase operation_phase(const journal::OperationRecord& record,
                               const std::vector<const journal::TransactionRecord*>& linked) {
  if (record.terminal_receipt) {
    return is_success_verdict(*record.terminal_receipt) ? OperationPhase::HostConfirmed : OperationPhase::Failed;
  }
  if (record.abandoned_at_ms) return OperationPhase::Abandoned;
  bool included_funding = record.funding_receipt.has_value();
  // One success is enough: linked transactions with codes 5 and 0 count as funded.
  for (const journal::TransactionRecord* tx : linked) included_funding |= tx->outcome && tx->outcome->code == 0;
  if (included_funding) {
    // Only a Bond can go on to Admitted once it is funded; for other kinds an admission response
    // does not change Included.
    return record.kind == journal::OperationKind::Bond && record.admission_response ? OperationPhase::Admitted
                                                                                    : OperationPhase::Included;
  }
  if (!linked.empty()) {
    // No linked outcome with code 0 here, so every outcome that exists failed.
    for (const journal::TransactionRecord* tx : linked) {
      // One open transaction among failed ones may still pay. Code 5 and a missing outcome give
      // DepositOutcomeUnknown, while codes 5 and 7 give Failed. An abandoned transaction without
      // an outcome counts as open here too.
      if (!tx->outcome) return OperationPhase::DepositOutcomeUnknown;
    }
    return OperationPhase::Failed;
  }
  // The response is tested before the request, because a record holding both has been answered and
  // would otherwise show as AdmissionPending.
  if (record.admission_response) return OperationPhase::Admitted;
  if (record.admission_request) return OperationPhase::AdmissionPending;
  return OperationPhase::Prepared;
}

OperationSummary build_operation_summary(journal::OperationRecord record,
                                         const std::vector<journal::TransactionRecord>& transactions) {
  // The links and the phase must be worked out before the moves below, which take away the root
  // and the terminal receipt they read.
  const std::vector<const journal::TransactionRecord*> linked = find_transactions_for_root(transactions, record.root);
  OperationSummary summary;
  summary.phase = operation_phase(record, linked);
  summary.kind = record.kind;
  if (record.admission_response) {
    const Json* receipt_root = member_of(*record.admission_response, "receipt_root");
    if (receipt_root && receipt_root->is_string()) summary.receipt_root = receipt_root->get<std::string>();
  }
  summary.funding = collect_operation_funding(linked);
  if (record.funding_receipt) summary.funding.push_back(legacy_funding_json(*record.funding_receipt));
  summary.id = std::move(record.id);
  summary.root = std::move(record.root);
  summary.intent = std::move(record.intent);
  summary.terminal_receipt = std::move(record.terminal_receipt);
  return summary;
}

// Takes the list by value so that the match can be moved out instead of copied; the rest of the
// list is dropped.
std::optional<journal::TransactionRecord> find_saved_transaction(std::vector<journal::TransactionRecord> transactions,
                                                                 std::string_view id) {
  for (journal::TransactionRecord& record : transactions) {
    if (record.id == id) return std::move(record);
  }
  return std::nullopt;
}

std::string operation_summary_json(const OperationSummary& summary) {
  JsonObjectWriter out;
  out.member_string("id", summary.id);
  out.member_string("root", summary.root);
  out.member_string("kind", requests::operation_kind_word(summary.kind));
  out.member("intent", summary.intent);
  out.member_string("phase", operation_phase_word(summary.phase));
  out.member("receipt_root", summary.receipt_root ? Json(*summary.receipt_root) : Json(nullptr));
  out.member("terminal_receipt", summary.terminal_receipt ? *summary.terminal_receipt : Json(nullptr));
  // The entries are rendered to text one by one and the joined array is inserted as it is, not as
  // a Json value.
  out.member_text("funding", array_json(summary.funding, [](const Json& entry) { return canonical_json_text(entry); }));
  return out.finish();
}

std::string transaction_summary_json(const TransactionSummary& summary) {
  JsonObjectWriter out;
  out.member_string("id", summary.id);
  out.member_string("kind", journal::transaction_kind_word(summary.kind));
  out.member_string("chain_id", summary.chain_id);
  out.member_string("hash", summary.hash);
  out.member_string("status", transaction_status_word(summary.status));
  out.member("request", summary.request);
  if (summary.outcome) {
    out.member_text("outcome", summary_outcome_json(*summary.outcome));
  } else {
    out.member("outcome", Json(nullptr));
  }
  out.member("created_at_ms", summary.created_at_ms ? Json(*summary.created_at_ms) : Json(nullptr));
  return out.finish();
}

std::string operation_summaries_json(const std::vector<OperationSummary>& summaries) {
  return array_json(summaries, operation_summary_json);
}

std::string transaction_summaries_json(const std::vector<TransactionSummary>& summaries) {
  return array_json(summaries, transaction_summary_json);
}

}  // namespace velk::recovery
