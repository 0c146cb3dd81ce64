#pragma once
// Reconciling a saved transaction from the page: the chain is asked again for its outcome, and on
// request an unresolved transaction's journaled bytes are broadcast again, exactly as they were
// signed, after a fresh native approval. Nothing new is ever signed and the saved record is never
// rewritten here; only the status query records an outcome it finds (and an operation's deposit
// guard whatever it records).
//
// A Cosmos resend passes the bridge quote binding and the operation preflight before the window,
// and after the approval the saved record must be exactly the one shown, the preflight fresh, the
// operation's guard satisfied and a bridge quote still alive. The state's locks are held only
// while the window is prepared and while the approval is checked, never across the window or the
// network.
//
// Blocks on the network and on the approval window: run it on a task, never under a lock.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "app/recovery/summaries.hpp"
#include "app/review/native_review.hpp"
#include "vault/journal/records.hpp"

namespace velk::recovery_flows {

// An operation deposit must be approved within this long after its preflight.
inline constexpr std::uint64_t kResendPreflightLifetimeMs = 60'000;

// The summary of the saved transaction `id` after the work, or one error text.
Result<recovery::TransactionSummary> reconcile_transaction(const app::Services& services, app::WalletState& state,
                                                 std::string_view id, bool resend);

// The address prefix that names the account in a saved Cosmos request's window: its "prefix"
// string, else "sorvat" when it holds "/intent/message/authority", else "velk".
std::string reconcile_owner_prefix(const Json& request);

// The window of a resend of `shown` owned by `owner`: the review lines of its request, and the
// object {"transaction": its summary, "wallet_owner": owner}, compact as the approved text and
// indented in the message. Refuses a directional control anywhere in what is shown.
Result<review::ApprovalTexts> reconcile_review_texts(const journal::TransactionRecord& shown, std::string_view owner);

namespace text {
inline constexpr const char* kReconcileNotFound = "transaction was not found for this account";
inline constexpr const char* kAbandonedNotResent =
    "This transaction was abandoned and will not be resent. Its chain outcome remains unknown.";
inline constexpr const char* kResendPreflightExpired = "operation preflight expired";
inline constexpr const char* kInvalidSavedTransaction = "invalid saved transaction";
inline constexpr const char* kReturnedHashLabel = "returned hash";
inline constexpr const char* kDifferentReturnedHash = "RPC returned a different transaction hash";
}  // namespace text

}  // namespace velk::recovery_flows
