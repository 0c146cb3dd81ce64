/*
 * Ties a native approval to the session it was given for: the epoch is taken along with the texts,
 * then checked again before the flow acts. Both functions take the lifecycle lock before handling
 * expiry and reading the epoch.
 */
#include "app/core/session_review.hpp"

#include <optional>
#include <utility>

namespace velk::app {

Result<SessionReview> review_in_session(WalletState& state,
                                        const std::function<Result<review::ApprovalTexts>(const UnlockedVault&)>& build) {
  return app::without_lock_wait(state, [&]() -> Result<SessionReview> {
    auto held = state.lock_lifecycle();
    state.lock_if_expired(held);
    return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<SessionReview> {
      auto vault = app::require_unlocked_vault(session);
      if (!vault) return err(std::move(vault).error());
      // build sees the vault by reference under the session lock; its texts must not point into
      // it, since they outlive that lock.
      auto texts = build(vault->get());
      if (!texts) return err(std::move(texts).error());
      return SessionReview{std::move(*texts), state.session_epoch()};
    });
  });
}

Result<LifecycleLock> hold_fresh_approval(const review::DialogHost& host, WalletState& state,
                                          const review::NativeApproval& approval, std::string_view approved_text) {
  auto held = state.lock_lifecycle();
  state.lock_if_expired(held);
  if (auto fresh = review::check_native_approval(host, approval, approved_text, state.session_epoch()); !fresh)
    return err(std::move(fresh).error());
  return held;
}

}  // namespace velk::app
