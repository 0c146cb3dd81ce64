/*
 * Turns journal entries into the rows of a JSON list. evm_vault_swap_list_json makes an item of
 * each entry, drops finished ones when asked to, and appends the rest straight to one output
 * string. A null record pointer is what marks a row as needing reconciliation, and both the filter
 * and the writer decide by it. The last two functions build JSON values through the request tables
 * instead.
 */
#include "app/vault_swap/views.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <variant>

#include "base/json/json.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_store.hpp"

namespace velk::vault_swap {
namespace {

bool is_stage_word(std::string_view status) {
  return std::find(std::begin(kListedStages), std::end(kListedStages), status) != std::end(kListedStages);
}

EvmVaultSwapListItem needs_reconcile(std::string pay_tx, std::string detail) {
  return {std::string(kNeedsReconcileStatus), nullptr, std::move(pay_tx), std::move(detail)};
}

}  // namespace

EvmVaultSwapListItem evm_vault_swap_list_item(swap_journal::EvmVaultSwapListEntry entry) {
  // The entry is this function's own copy, so its strings can be moved out without touching the
  // caller's list.
  if (auto* problem = std::get_if<swap_journal::EvmVaultSwapProblem>(&entry)) {
    return needs_reconcile(std::move(problem->pay_tx), std::move(problem->detail));
  }
  auto& record = std::get<std::shared_ptr<const swap_journal::EvmVaultSwapRecord>>(entry);
  if (!is_stage_word(record->status)) return needs_reconcile(record->pay_tx, std::string(kInvalidStatusDetail));
  EvmVaultSwapListItem item;
  // The status must be copied before the next line: `record` refers to the pointer inside the
  // entry, and that pointer is null once moved from.
  item.status = record->status;
  item.record = std::move(record);
  return item;
}

bool evm_vault_swap_item_unfinished(const EvmVaultSwapListItem& item) {
  // The null test comes first, so a needs_reconcile row counts as unfinished without its status
  // being looked up as a stage.
  return item.record == nullptr || !swap_journal::evm_vault_swap_terminal_extension(item.status).has_value();
}

void write_evm_vault_swap_list_item(const EvmVaultSwapListItem& item, std::string& out) {
  out += "{\"status\":";
  append_json_string(out, item.status);
  if (item.record) {
    const swap_journal::EvmVaultSwapRecord& record = *item.record;
    const swap_journal::EvmVaultSwapBinding& binding = record.binding;
    out += ",\"pay_tx\":";
    append_json_string(out, record.pay_tx);
    out += ",\"created_at_unix_ms\":";
    out += std::to_string(record.created_at_unix_ms);
    // Array order is output order. The entries point at the binding's strings, so nothing is
    // copied before it is escaped into `out`.
    const std::pair<std::string_view, const std::string*> members[] = {
        {"chain_id", &binding.chain_id},
        {"rail", &binding.rail},
        {"source_amount_base_units", &binding.source_amount_base_units},
        {"pay_denom", &binding.pay_denom},
        {"target_asset", &binding.target_asset},
        {"recipient", &binding.recipient},
    };
    for (const auto& [key, value] : members) {
      out += ",\"";
      out += key;
      out += "\":";
      append_json_string(out, *value);
    }
  } else {
    out += ",\"pay_tx\":";
    append_json_string(out, item.pay_tx);
    out += ",\"detail\":";
    append_json_string(out, item.detail);
  }
  out += '}';
}

std::string evm_vault_swap_list_json(const std::vector<swap_journal::EvmVaultSwapListEntry>& entries, SwapRows rows) {
  std::string out = "[";
  std::size_t written = 0;
  for (const swap_journal::EvmVaultSwapListEntry& entry : entries) {
    // The entry is copied as a pointer (or a problem's two short texts), never as a record.
    const EvmVaultSwapListItem item = evm_vault_swap_list_item(entry);
    // Skipping happens before `written` is raised, so commas count rows and not entries: if the
    // first entry is dropped, the second still opens the list without a comma.
    if (rows == SwapRows::unfinished && !evm_vault_swap_item_unfinished(item)) continue;
    if (written++ != 0) out += ',';
    // Taken after the comma, so the difference is the bare row. With ten entries and a first row
    // of 300 bytes, the reserve below asks for 3011 bytes: ten such rows, nine commas and two
    // brackets. A filtered list skips it, as the number of rows is not known in advance.
    const std::size_t before = out.size();
    write_evm_vault_swap_list_item(item, out);
    // Rows are of one size as a rule: room for the rest after the first.
    if (written == 1 && rows == SwapRows::all) out.reserve(out.size() + (out.size() - before + 1) * (entries.size() - 1) + 1);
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
