/*
 * Registers the commands that list, add, label, select and hide accounts and that report the
 * wallet's addresses. Handlers marked IdleCheck::none answer without opening the session; those
 * that need the secret go through with_session, where an empty optional means a locked wallet. The
 * four that change the accounts file take the lifecycle lock, run lock_if_expired with it, and
 * only then touch the file or the session. The helpers before them turn stored account records
 * into views, and views into reply text.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/command_file.hpp"
#include "app/commands/support.hpp"
#include "app/commands/vault_commands.hpp"
#include "base/common/bytes.hpp"
#include "vault/evm/evm.hpp"
#include "vault/keys/keys.hpp"
#include "vault/lifecycle/account_ops.hpp"
#include "vault/lifecycle/unlock.hpp"

namespace velk::commands {

using app::LifecycleLock;
using app::WalletState;

namespace {

// An absent text becomes JSON null, while a present but empty one stays an empty string, so the
// two can be told apart.
Json optional_text_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

// Builds the record for both accounts_list and account_add, so a member added here shows up in
// both replies. eth_address may be null, but velk_address is a string even when it is empty.
std::string account_view_json(const AccountView& view) {
  JsonObjectWriter out;
  out.member("index", Json(view.index));
  out.member_string("label", view.label);
  out.member_string("velk_address", view.velk_address);
  out.member("eth_address", optional_text_json(view.eth_address));
  out.member("active", Json(view.active));
  out.member("hidden", Json(view.hidden));
  return out.finish();
}

// Joins the stored records with the active index, in stored order. With indexes 0, 1, 2 and
// `active` 2, only the last view is marked; an `active` that matches no record marks none. Hidden
// accounts are kept and flagged, not left out.
std::vector<AccountView> account_views(const std::vector<lifecycle::AccountMeta>& accounts, std::uint32_t active) {
  std::vector<AccountView> views;
  views.reserve(accounts.size());
  for (const lifecycle::AccountMeta& meta : accounts) {
    AccountView view;
    view.index = meta.index;
    view.label = meta.label;
    view.eth_address = meta.eth_addr;
    view.active = meta.index == active;
    view.hidden = meta.hidden;
    // The address comes from the stored hex identifier, not from the secret, so listing needs no
    // open session. Hex that does not parse, or an identifier that does not encode, leaves
    // velk_address empty and the account still appears in the list.
    if (auto id = from_hex(meta.cosmos_id_hex)) {
      if (auto address = encode_bech32_account(*id, kHomePrefix)) view.velk_address = std::move(*address);
    }
    views.push_back(std::move(view));
  }
  return views;
}

std::string safe_address_json(const lifecycle::SafeAddress& safe) {
  JsonObjectWriter out;
  out.member("cosmos", optional_text_json(safe.cosmos));
  out.member("eth", optional_text_json(safe.eth));
  return out.finish();
}

namespace {

// The reply record of `account_add`, one element of the reply of `accounts_list`.
constexpr app::PageType kAccountViewReply = app::replies::named("AccountView");

// The comma goes before each element but the first, so two views give [a,b] and no views give [].
std::string account_list_json(const std::vector<AccountView>& views) {
  std::string out = "[";
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (i) out += ',';
    out += account_view_json(views[i]);
  }
  out += ']';
  return out;
}

}  // namespace

// Reads the state into `var`; a refusal ends the call with its text.
#define VELK_TAKE(var, expr)                                      \
  auto var##_result = (expr);                                     \
  if (!var##_result) return err(std::move(var##_result).error()); \
  auto var = std::move(*var##_result)

void register_account_commands(app::CommandTable& table) {
  table.add(command("vault_status", CommandKind::sync, IdleCheck::none, takes(), replies::boolean,
                    [](CommandCall& call) -> CommandResult {
                      VELK_TAKE(state, call.state());
                      return ReplyValue::boolean(lifecycle::vault_file_exists(state->vault_path()));
                    }));

  table.add(command("device_can_sign", CommandKind::sync, IdleCheck::none, takes(), replies::boolean,
                    [](CommandCall& call) -> CommandResult {
                      VELK_TAKE(state, call.state());
                      const auto& path = state->vault_path();
                      // Without a vault file the answer is false before the device identity is
                      // looked at. An uncertain machine identity also answers false, and is the
                      // case account_add refuses as view-only.
                      if (!lifecycle::vault_file_exists(path)) return ReplyValue::boolean(false);
                      return ReplyValue::boolean(
                          !lifecycle::machine_identity_uncertain(path, call.services().data_protection()));
                    }));

  table.add(command("accounts_list", CommandKind::sync, IdleCheck::before_body, takes(),
                    replies::list_of(kAccountViewReply), [](CommandCall& call) -> CommandResult {
                      VELK_TAKE(state, call.state());  // runs the expiry check
                      auto listed = lifecycle::list_accounts(state->vault_path());
                      // A failed read is answered as an empty list, the same text as for a list
                      // with no accounts.
                      if (!listed) return ReplyValue::from_text("[]");
                      return ReplyValue::from_text(account_list_json(account_views(listed->second, listed->first)));
                    }));

  // The four commands that change the accounts file take the vault-wide lock under the lifecycle lock.
  // They run as tasks, and only try that lock under the state's locks (app::without_lock_wait): while
  // a list or a journal call holds it, they wait for it on their own worker with no lock of the state
  // held, so neither a Lock nor any later command waits behind them.
  table.add(command("account_add", CommandKind::async, IdleCheck::in_body, takes(args::text("label")),
                    kAccountViewReply, [](CommandCall& call, std::string label) -> CommandResult {
                      VELK_TAKE(state, call.state());
                      WalletState& s = *state;
                      return app::without_lock_wait(s, [&]() -> CommandResult {
                        LifecycleLock held = s.lock_lifecycle();
                        // Expiry is settled under the lifecycle lock before the session is looked
                        // at, so a session past its idle limit is met below as a locked wallet and
                        // cannot serve one last add.
                        s.lock_if_expired(held);
                        // A view-only device is refused first, whether the wallet is open or not.
                        if (lifecycle::machine_identity_uncertain(s.vault_path(), call.services().data_protection())) {
                          return err(kViewOnlyAddRefusal);
                        }
                        return s.with_session([&](std::optional<UnlockedVault>& session) -> CommandResult {
                          if (!session) return err(app::kVaultLockedText);
                          // Adding needs the session's secret, unlike labelling, hiding or
                          // selecting, so this is the one file-changing handler that refuses a
                          // locked wallet itself.
                          auto added = lifecycle::add_account(s.vault_path(), session->secret.view(), label);
                          if (!added) return detail::vault_err(added);
                          // The address is derived for the new index, not the active one. When
                          // this fails the caller gets an error although the account exists, so a
                          // retry runs add_account a second time.
                          auto address = cosmos_address_for_prefix(*session, added->index, kHomePrefix);
                          if (!address) return detail::vault_err(address);  // the account stays stored
                          AccountView view;
                          view.index = added->index;
                          view.label = added->label;
                          view.velk_address = std::move(*address);
                          view.eth_address = added->eth_addr;
                          view.active = false;  // adding never selects
                          view.hidden = added->hidden;
                          return ReplyValue::from_text(account_view_json(view));
                        });
                      });
                    }));

  table.add(command("account_set_label", CommandKind::async, IdleCheck::in_body,
                    takes(args::u32("index"), args::text("label")), replies::null,
                    [](CommandCall& call, std::uint32_t index, std::string label) -> CommandResult {
                      VELK_TAKE(state, call.state());
                      return app::without_lock_wait(*state, [&]() -> CommandResult {
                        LifecycleLock held = state->lock_lifecycle();
                        state->lock_if_expired(held);
                        // Only the file is written: no secret is passed and the session is not
                        // consulted, so this handler has no locked-wallet refusal of its own.
                        auto done = lifecycle::set_account_label(state->vault_path(), index, label);
                        if (!done) return detail::vault_err(done);
                        return ReplyValue::null();
                      });
                    }));

  table.add(command("account_select", CommandKind::async, IdleCheck::in_body, takes(args::u32("index")),
                    replies::null, [](CommandCall& call, std::uint32_t index) -> CommandResult {
                      VELK_TAKE(state, call.state());
                      WalletState& s = *state;
                      return app::without_lock_wait(s, [&]() -> CommandResult {
                        LifecycleLock held = s.lock_lifecycle();
                        s.lock_if_expired(held);
                        // The file is written first, and a failure returns with the session and
                        // the epoch untouched, so a refused index does not reach the open session.
                        auto done = lifecycle::select_account(s.vault_path(), index);
                        if (!done) return detail::vault_err(done);
                        s.with_session([&](std::optional<UnlockedVault>& session) {
                          // An open session carries its own active index beside the one in the
                          // file; without this step the two would differ. With 0 active, selecting
                          // 2 stores 2 in the file and then 2 here. A locked wallet has only the
                          // file to change.
                          if (session) session->active_index = index;
                        });
                        // Every successful selection makes pending approvals and the cached token stale,
                        // also a selection of the account already selected and one on a locked wallet.
                        s.advance_session_epoch();
                        return ReplyValue::null();
                      });
                    }));

  table.add(command("account_retire", CommandKind::async, IdleCheck::in_body,
                    takes(args::u32("index"), args::boolean("hidden")), replies::null,
                    [](CommandCall& call, std::uint32_t index, bool hidden) -> CommandResult {
                      VELK_TAKE(state, call.state());
                      return app::without_lock_wait(*state, [&]() -> CommandResult {
                        LifecycleLock held = state->lock_lifecycle();
                        state->lock_if_expired(held);
                        // The flag is passed on as given, so true hides the account and false
                        // brings it back. Unlike account_select, this handler leaves the session's
                        // active index and the epoch as they are.
                        auto done = lifecycle::set_account_hidden(state->vault_path(), index, hidden);
                        if (!done) return detail::vault_err(done);
                        return ReplyValue::null();
                      });
                    }));

  table.add(command("view_address", CommandKind::sync, IdleCheck::none, takes(args::text("prefix")), replies::text,
                    [](CommandCall& call, std::string prefix) -> CommandResult {
                      VELK_TAKE(state, call.state());
                      // Works from the vault path alone and asks for no session, so it has no
                      // locked-wallet refusal; account_address below takes the address from the
                      // open session instead.
                      auto address = lifecycle::encode_active_account_address(state->vault_path(), prefix);
                      if (!address) return detail::vault_err(address);
                      return ReplyValue::text_value(*address);
                    }));

  table.add(command("account_address", CommandKind::sync, IdleCheck::before_body, takes(args::text("prefix")),
                    replies::text, [](CommandCall& call, std::string prefix) -> CommandResult {
                      VELK_TAKE(state, call.state());  // runs the expiry check
                      return state->with_session([&](std::optional<UnlockedVault>& session) -> CommandResult {
                        // The expiry check has already run, so an absent session covers both a
                        // wallet not yet opened and one closed for idling.
                        if (!session) return err(app::kVaultLockedText);
                        auto address = active_cosmos_address(*session, prefix);
                        if (!address) return detail::vault_err(address);
                        return ReplyValue::text_value(*address);
                      });
                    }));

  table.add(command("eth_address", CommandKind::sync, IdleCheck::before_body, takes(), replies::text,
                    [](CommandCall& call) -> CommandResult {
                      VELK_TAKE(state, call.state());  // runs the expiry check
                      return state->with_session([&](std::optional<UnlockedVault>& session) -> CommandResult {
                        if (!session) return err(app::kVaultLockedText);
                        auto address = account_eth_address(*session);
                        if (!address) return detail::vault_err(address);
                        return ReplyValue::text_value(*address);
                      });
                    }));

  table.add(command("streaming_requester_public_key", CommandKind::sync, IdleCheck::before_body, takes(),
                    replies::text, [](CommandCall& call) -> CommandResult {
                      VELK_TAKE(state, call.state());  // runs the expiry check
                      return state->with_session([&](std::optional<UnlockedVault>& session) -> CommandResult {
                        if (!session) return err(app::kVaultLockedText);
                        // The key is computed from the secret alone, with no account index, so
                        // selecting another account does not change it.
                        return ReplyValue::text_value(requester_public_key_hex(session->secret.view()));
                      });
                    }));

  table.add(command("get_safe_address", CommandKind::sync, IdleCheck::none, takes(), replies::named("SafeAddress"),
                    [](CommandCall& call) -> CommandResult {
                      VELK_TAKE(state, call.state());
                      auto safe = lifecycle::load_safe_address(state->vault_path());
                      // A failed load is answered with a default record rather than an error, and
                      // an address that is not set is written as null.
                      return ReplyValue::from_text(safe_address_json(safe.value_or(lifecycle::SafeAddress{})));
                    }));
}

#undef VELK_TAKE


}  // namespace velk::commands
