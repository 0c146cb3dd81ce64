#pragma once
// Taking up a bond or LP operation whose deposit was made elsewhere and is already on chain: the
// deposit is found on the funding chain (by its hash, or among the depositor's newest 100
// transactions), proven with the legacy funding verifier, shown to the user in the native
// approval window, and only then the operation is journaled with the proof as its funding
// receipt. Nothing is signed, sent or paid.
//
// Blocks on the network and on the dialog; run it on a task, never under a lock. The locks are
// taken only to derive the addresses (before the network) and to write (after the approval).

#include <string>
#include <string_view>
#include <vector>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "model/requests/operation_context.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "app/recovery/summaries.hpp"
#include "app/settings/settings.hpp"
#include "vault/journal/records.hpp"

namespace velk::recovery_flows {

inline constexpr const char* kJoinImportText = "legacy join import is not a funding deposit";
inline constexpr const char* kFundingReaderText = "funding chain reader is unavailable or on the wrong chain";
inline constexpr const char* kFundingSearchUnavailableText =
    "funding search unavailable; provide the deposit transaction hash";
inline constexpr const char* kNoUniqueFundingText =
    "no unique exact funding receipt found; provide the original deposit transaction hash. Nothing was sent";
inline constexpr const char* kFullHashText = "enter the full 64-character deposit transaction hash";
inline constexpr const char* kHashElsewhereText = "this funding hash belongs to another saved transaction";

// How many of the depositor's newest transactions the search reads (one page).
inline constexpr int kFundingSearchPage = 100;

// The body of `operation_import`: the operation's summary after its funding receipt was recorded.
// `hash_text` is the deposit's hash (64 hexadecimal digits, either case, white space around it
// ignored) or empty to search for it.
Result<recovery::OperationSummary> import_operation(const app::Services& services, app::WalletState& state,
                                                    const requests::Context& context, std::string_view hash_text);

// The one item of a "/tx_search" answer ("result"/"txs", in order) that verifies as the deposit;
// items without a string "hash" and items that do not verify are passed over.
// "funding search unavailable; provide the deposit transaction hash" without that array;
// "no unique exact funding receipt found; ..." when none or more than one verify.
Result<Json> unique_funding_receipt(const settings::Settings& settings, const Json& search_reply, const requests::Context& context,
                                    std::string_view depositor, const Json& root_memo);

// True when a saved transaction has the receipt's "hash" but is not this operation's deposit (its
// request names no operation, or another root at "/operation_context/intent/messageRoot").
bool funding_hash_belongs_elsewhere(const std::vector<journal::TransactionRecord>& transactions, const Json& receipt,
                                    const requests::Context& context);

// What the approval binds: compact [{"kind":..,"intent":..},receipt], the intent and the receipt
// with their keys in byte order.
std::string import_approval_details(const requests::Context& context, const Json& receipt);

// The sentences that open the confirmation window of a bond's or an LP deposit's import, before
// the prescribed lines: what is taken up (the intent's amount, host and venue in words), the
// deposit found for it (its amount, sender, chain, hash and height, from the verified receipt),
// and that nothing is signed, sent or paid.
std::string import_review_head(const requests::Context& context, const Json& receipt);

// The text of the confirmation window: import_review_head, an empty line, then the prescribed
// lines. "operation root missing" without a "messageRoot" string.
Result<std::string> import_review_message(const requests::Context& context, const Json& receipt);

}  // namespace velk::recovery_flows
