/*
 * Gets the user's approval of an intake request in two stages. The first runs under the wallet's
 * locks and collects the owner's address, the window's texts and the session epoch; the second
 * opens the window with no lock held. The subject text is returned with the approval because the
 * signing step needs the same text to check it.
 */
#include "app/intake_submission/approval.hpp"

#include <optional>
#include <utility>

#include "vault/errors/vault_error.hpp"
#include "vault/keys/keys.hpp"

namespace velk::intake_submission {
namespace {

// What the window shows and binds, and the epoch the approval carries.
struct PendingApproval {
  review::ApprovalTexts texts;
  std::uint64_t epoch = 0;
};

}  // namespace

const char* intake_review_prefix(const Json& request) {
  const Json* intent = json_member(request, "intent");
  const Json* message = intent ? json_member(*intent, "message") : nullptr;
  return message && json_member(*message, "authority") ? "sorvat" : "velk";
}

Result<IntakeApproval> approve_intake_request(const app::Services& services, app::WalletState& state,
                                              const Json& request) {
  // Called on the spot so that `held` is destroyed on return. Keeping the lifecycle lock while the
  // window waits for the user would block other work that needs it.
  auto pending = [&]() -> Result<PendingApproval> {
    auto held = state.lock_lifecycle();
    state.lock_if_expired(held);
    return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<PendingApproval> {
      auto vault = app::require_unlocked_vault(session);
      if (!vault) return err(std::move(vault).error());
      auto owner = active_cosmos_address(vault->get(), intake_review_prefix(request));
      if (!owner) return err(vault_error_message(owner.error()));
      auto texts = review::approval_texts(request, *owner, false);
      if (!texts) return err(std::move(texts).error());
      return PendingApproval{std::move(*texts), state.session_epoch()};
    });
  }();
  if (!pending) return err(std::move(pending).error());
  // The message is moved, but the subject is not, since it is returned as the payload below.
  auto approval = review::request_native_approval(services.dialog_host(), std::move(pending->texts.message),
                                                  pending->texts.subject, pending->epoch);
  if (!approval) return err(std::move(approval).error());
  return IntakeApproval{*approval, std::move(pending->texts.subject)};
}

}  // namespace velk::intake_submission
