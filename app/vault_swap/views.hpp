#pragma once
// What the page sees of the EVM vault-swap journal: one row of the `evm_vault_swap_list` answer
// per listed swap, its "status" first:
//   {"status":<one of kListedStages>,
//    "pay_tx":"0x...","created_at_unix_ms":n,"chain_id":"1","rail":"eth-cosmos",
//    "source_amount_base_units":"...","pay_denom":"ueth","target_asset":"ATOM","recipient":"..."}
//   {"status":"needs_reconcile","pay_tx":"0x...","detail":"why no record is shown"}
// A row says what a person reads in a list (when, how much, which way, to whom); the whole record
// (its evidence, several kilobytes) is what prepare and reconcile answer for the one swap they
// handle. A list of a long history is then a small fraction of the records' bytes, written straight
// from the records the memo holds, and the window carries it without stalling.
// A "needs_reconcile" row never carries a record's members, and every other row always does.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.hpp"
#include "model/requests/swap_requests.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_queries.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::vault_swap {

inline constexpr std::string_view kNeedsReconcileStatus = "needs_reconcile";
inline constexpr std::string_view kInvalidStatusDetail = "authenticated EVM vault-swap record has an invalid status";

// The record statuses a list item shows with its record; any other gives "needs_reconcile". The
// page's list of them is written from this table (scripts/gen-commands).
inline constexpr std::string_view kListedStages[] = {
    swap_journal::swap::kStatusPrepared,   swap_journal::swap::kStatusSourceSucceeded,
    swap_journal::swap::kStatusSourceRevertedManual, swap_journal::swap::kStatusDelivered,
    swap_journal::swap::kStatusClosedNeverMined, swap_journal::swap::kStatusLeftReceiptGone,
};

struct EvmVaultSwapListItem {
  std::string status;
  // The stage words only; shared with the list (and the memo), never copied.
  std::shared_ptr<const swap_journal::EvmVaultSwapRecord> record;
  std::string pay_tx;  // "needs_reconcile" only
  std::string detail;  // "needs_reconcile" only
};

// A problem keeps its hash and reason; a record is shown under its stage word, compared byte for
// byte, and any other word gives "needs_reconcile" with the record's pay_tx and
// kInvalidStatusDetail.
EvmVaultSwapListItem evm_vault_swap_list_item(swap_journal::EvmVaultSwapListEntry entry);

// Whether something is left to do with the swap: every row but "delivered",
// "source_reverted_manual" and "closed_never_mined" (a "needs_reconcile" row included).
bool evm_vault_swap_item_unfinished(const EvmVaultSwapListItem& item);

// Appends the item's compact JSON object to `out`.
void write_evm_vault_swap_list_item(const EvmVaultSwapListItem& item, std::string& out);

// Which rows the `evm_vault_swap_list` answer holds: every swap, or the unfinished ones only
// (what Recovery shows and counts).
enum class SwapRows { all, unfinished };

// The `evm_vault_swap_list` answer: "[" + the rows in order, separated by "," + "]".
std::string evm_vault_swap_list_json(const std::vector<swap_journal::EvmVaultSwapListEntry>& entries,
                                     SwapRows rows = SwapRows::all);

// The records as JSON values, for JSON that other code builds around them. Object members come
// out in byte order of their keys, not in the order the writers above use; every member is a
// string or an object. A request's tx carries all nine keys, "rpc" null when none.
Json evm_vault_swap_review_to_value(const requests::EvmVaultSwapReview& review);
using swap_journal::evm_vault_swap_binding_to_value;        // vault/swap_journal/swap_records.hpp
using swap_journal::evm_vault_swap_authorization_to_value;  // vault/swap_journal/swap_records.hpp
Json evm_vault_swap_prepare_request_to_value(const requests::EvmVaultSwapPrepareRequest& request);

}  // namespace velk::vault_swap
