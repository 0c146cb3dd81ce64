#pragma once
// The first half of an approval in the native window: what the window shows and binds, fixed
// under the lifecycle lock and the session lock with no wait in between, together with the
// session epoch its approval carries. The window itself opens after both locks are released; the
// caller checks the approval against the epoch it reads when it takes the locks again, so a lock,
// unlock or account selection while the window is open ends the flow.
//
//   auto review = review_in_session(state, [&](const UnlockedVault& vault) { return texts_for(vault); });
//   auto approval = review::request_native_approval(host, std::move(review->texts.message),
//                                                   review->texts.subject, review->epoch);

#include <cstdint>
#include <functional>
#include <string_view>

#include "app/core/wallet_state.hpp"
#include "app/review/native_review.hpp"
#include "base/common/result.hpp"

namespace velk::app {

struct SessionReview {
  review::ApprovalTexts texts;
  std::uint64_t epoch = 0;
};

// Ends an expired session, then "vault is locked" without a session; else the texts `build`
// makes from the open session (or its refusal) and the session epoch, read under the same locks.
Result<SessionReview> review_in_session(WalletState& state,
                                        const std::function<Result<review::ApprovalTexts>(const UnlockedVault&)>& build);

// The second half, right before the flow acts on its approval: takes the lifecycle lock, ends an
// expired session, and checks the approval of `approved_text` against the current session epoch.
// The held lock (held until the flow is done), or the approval's refusal.
Result<LifecycleLock> hold_fresh_approval(const review::DialogHost& host, WalletState& state,
                                          const review::NativeApproval& approval, std::string_view approved_text);

}  // namespace velk::app
