#include "app/vault_swap/views.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

#include "base/json/json.hpp"
#include "vault/swap_journal/swap_constants.hpp"

namespace velk::vault_swap {
namespace {

bool is_stage_word(std::string_view status) {
  return std::find(std::begin(kListedStages), std::end(kListedStages), status) != std::end(kListedStages);
}

EvmVaultSwapListItem needs_reconcile(std::string pay_tx, std::string detail) {
  return {std::string(kNeedsReconcileStatus), std::nullopt, std::move(pay_tx), std::move(detail)};
}

}  // namespace

EvmVaultSwapListItem evm_vault_swap_list_item(swap_journal::EvmVaultSwapListEntry entry) {
  if (auto* problem = std::get_if<swap_journal::EvmVaultSwapProblem>(&entry)) {
    return needs_reconcile(std::move(problem->pay_tx), std::move(problem->detail));
  }
  auto& record = std::get<swap_journal::EvmVaultSwapRecord>(entry);
  if (!is_stage_word(record.status)) return needs_reconcile(std::move(record.pay_tx), std::string(kInvalidStatusDetail));
  // The record is taken: its members move into the view rather than being copied.
  EvmVaultSwapListItem item;
  item.status = record.status;
  item.record = swap_journal::EvmVaultSwapRecordView{std::move(record.status),
                                                record.created_at_unix_ms,
                                                std::move(record.pay_tx),
                                                std::move(record.raw_tx_sha256),
                                                std::move(record.tx),
                                                std::move(record.binding),
                                                std::move(record.authorization),
                                                std::move(record.source_outcome),
                                                std::move(record.delivery),
                                                std::move(record.closure),
                                                std::move(record.reopening),
                                                std::move(record.earlier)};
  return item;
}

void write_evm_vault_swap_list_item(const EvmVaultSwapListItem& item, std::string& out) {
  out += "{\"status\":";
  append_json_string(out, item.status);
  if (item.record) {
    out += ",\"record\":";
    swap_journal::serialize_evm_vault_swap_view(*item.record, out);
  } else {
    out += ",\"pay_tx\":";
    append_json_string(out, item.pay_tx);
    out += ",\"detail\":";
    append_json_string(out, item.detail);
  }
  out += '}';
}

std::string evm_vault_swap_list_json(std::vector<swap_journal::EvmVaultSwapListEntry> entries) {
  std::string out = "[";
  std::string item;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ',';
    item.clear();
    write_evm_vault_swap_list_item(evm_vault_swap_list_item(std::move(entries[i])), item);
    if (i == 0) out.reserve(entries.size() * (item.size() + 1) + 2);  // items are of one size as a rule
    out += item;
  }
  out += ']';
  return out;
}

Json evm_vault_swap_review_to_value(const requests::EvmVaultSwapReview& review) {
  return requests::kEvmVaultSwapReview.write(review);
}

Json evm_vault_swap_prepare_request_to_value(const requests::EvmVaultSwapPrepareRequest& request) {
  return requests::kEvmVaultSwapPrepareRequest.write(request);
}

}  // namespace velk::vault_swap
