#pragma once
// The approval step that every submission to the Sorvat intake runs before it signs: the exact
// request object is shown in the native approval window, beside the address that owns it, and
// the approval is bound to the compact text of {"transaction": request, "wallet_owner": address}.

#include <string>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "app/review/native_review.hpp"

namespace velk::intake {

// What the user approved. The later approval check must be given `payload` again.
struct IntakeApproval {
  review::NativeApproval approval;
  std::string payload;  // compact {"transaction","wallet_owner"}: the text the approval is bound to
};

// The address the window names as the request's owner: the `sorvat` address when the request
// holds any value (null too) at /intent/message/authority, else the `velk` address.
const char* intake_review_prefix(const Json& request);

// Under the lifecycle lock (after lock_if_expired) and the session lock: "vault is locked" without
// a session, the vault error's text when the owner cannot be derived, the refusals of the approval
// texts; the epoch is noted and both locks are released before the window opens. Then the
// window's own failure texts. Blocks on the window: run it on a task.
Result<IntakeApproval> approve_intake_request(const app::Services& services, app::WalletState& state,
                                              const Json& request);

}  // namespace velk::intake
