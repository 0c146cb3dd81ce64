#pragma once
// The approval step that every submission to the Sorvat intake runs before it signs: the exact
// request object is shown in the native approval window, beside the address that owns it, and
// the approval is bound to the compact text of {"transaction": request, "wallet_owner": address}.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/core/session_review.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "app/intake_submission/wallet_signature.hpp"
#include "app/review/native_review.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/keys/keys.hpp"
#include "vault/keys/unlocked_vault.hpp"

namespace velk::intake_submission {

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

// What a submission signs once the user has approved: under the lifecycle lock (after
// lock_if_expired) the approval is checked against the current epoch, then under the session
// lock `sign` gets the open vault and its current account's `sorvat` address; its result (a
// Result<T>) is the answer. Before it: the approval check's text, "vault is locked", or the vault
// error's text when the address cannot be derived. Both locks are released on return.
template <class F>
auto with_approved_signer(const app::Services& services, app::WalletState& state, const IntakeApproval& approved,
                          F&& sign) -> std::invoke_result_t<F, const UnlockedVault&, const std::string&> {
  return app::without_lock_wait(state, [&]() -> std::invoke_result_t<F, const UnlockedVault&, const std::string&> {
    auto held = app::hold_fresh_approval(services.dialog_host(), state, approved.approval, approved.payload);
    if (!held) return err(std::move(held).error());
    return state.with_session(
        [&](std::optional<UnlockedVault>& session) -> std::invoke_result_t<F, const UnlockedVault&, const std::string&> {
          auto vault = app::require_unlocked_vault(session);
          if (!vault) return err(std::move(vault).error());
          auto sorvat = vault_error_text(active_cosmos_address(vault->get(), kSorvatPrefix));
          if (!sorvat) return err(std::move(sorvat).error());
          return sign(vault->get(), *sorvat);
        });
  });
}

}  // namespace velk::intake_submission
