#pragma once
// Stopping the local recovery of a saved operation. Nothing is cancelled on chain: the operation
// record gets its abandonment time, after the linked deposits were asked once more and the user
// typed "STOP" in the native dialog. The mark is written only when the wallet session is the one
// the dialog was shown in; an operation already abandoned is answered as it is.
//
// Blocks on the network and on the dialog; run it on a task, never under a lock.

#include <string_view>

#include "base/common/result.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "app/recovery/summaries.hpp"
#include "app/recovery/transaction_abandon.hpp"
#include "app/review/native_dialog.hpp"

namespace velk::recovery_flows {

inline constexpr const char* kOperationAbandonTitle = "VELK Wallet - stop operation recovery";
inline constexpr const char* kOperationAbandonFieldLabel = "Type STOP";
inline constexpr const char* kOperationAbandonConfirmLabel = "Stop local recovery";
inline constexpr const char* kOperationAbandonNotConfirmedText = "operation abandonment was not confirmed";
inline constexpr const char* kConfirmationSessionChangedText = "wallet changed during confirmation";
// The plain sentence that opens the window, before its prescribed paragraphs.
inline constexpr const char* kOperationAbandonHead =
    "Stop following this operation on this device. Nothing is signed, sent or cancelled on any chain.";

// The confirmation dialog for the operation of this root: kOperationAbandonHead, an empty line,
// then the prescribed paragraphs.
review::NativeDialogRequest operation_abandon_dialog_request(std::string_view root);

// The body of `operation_abandon`: the operation's summary after the command, or one error text.
Result<recovery::OperationSummary> abandon_operation(const app::Services& services, app::WalletState& state,
                                                     std::string_view id, const recovery::DialogOpener& open_dialog);

}  // namespace velk::recovery_flows
