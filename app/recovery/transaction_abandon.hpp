#pragma once
// Abandoning a saved transaction: the user stops tracking an unresolved signed transaction as a
// payment blocker. Nothing is cancelled on chain; the record keeps its bytes and history, gets
// the abandonment time, and a later status query may still find its outcome.
//
// The chain is asked once more first; only a transaction still without outcome and not yet
// abandoned is shown in the typed "STOP" dialog. The mark is written only when the session and
// the stored record are exactly what the user saw.
//
// Blocks on the network and on the dialog; run it on a task, never under a lock.

#include <functional>
#include <string_view>

#include "base/common/result.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "app/recovery/summaries.hpp"
#include "app/review/native_dialog.hpp"

namespace velk::recovery {

// Shows one native dialog and answers its entered texts or its error text.
using DialogOpener = std::function<review::DialogOutcome(review::NativeDialogRequest)>;

Result<TransactionSummary> transaction_abandon(const app::Services& services, app::WalletState& state,
                                               std::string_view id, const DialogOpener& open_dialog);

// The confirmation dialog for a transaction of this chain id and hash.
review::NativeDialogRequest abandon_dialog_request(std::string_view chain_id, std::string_view hash);

// The typed "STOP" window every abandonment of the wallet shows: the title, the message, one
// field labelled "Type STOP" and the confirm button's label.
review::NativeDialogRequest typed_stop_dialog_request(std::string title, std::string message,
                                                      std::string confirm_label);
// Shows the window; success only when exactly "STOP" was typed, else `not_confirmed` (or the
// window's own error text).
Status<std::string> confirm_typed_stop(const DialogOpener& open_dialog, review::NativeDialogRequest request,
                                       std::string_view not_confirmed);

namespace text {
inline constexpr const char* kTransactionNotFound = "transaction not found for this account";
inline constexpr const char* kAbandonNotConfirmed = "Abandonment was not confirmed; the transaction remains pending";
inline constexpr const char* kAbandonSessionChanged = "wallet session changed; review again";
inline constexpr const char* kTransactionChanged = "transaction changed";
inline constexpr const char* kTransactionChangedDuringReview =
    "transaction changed during review; check its status again";
inline constexpr const char* kAbandonTitle = "VELK Wallet - abandon unresolved transaction";
inline constexpr const char* kAbandonFieldLabel = "Type STOP";
inline constexpr const char* kAbandonConfirmLabel = "Abandon transaction";
inline constexpr const char* kAbandonWord = "STOP";
}  // namespace text

}  // namespace velk::recovery
