#pragma once
// The commands through which the page manages the vault and its accounts:
//   accounts and addresses: `vault_status`, `device_can_sign`, `accounts_list`, `account_add`,
//     `account_set_label`, `account_select`, `account_retire`, `view_address`,
//     `account_address`, `eth_address`, `streaming_requester_public_key`, `get_safe_address`;
//   secrets typed in native dialogs: `vault_secure` (create, import, unlock, forget, key,
//     restore, restore_key, change_password) and `set_safe_address`.
//
// Lock order in every body: the lifecycle lock of WalletState, then the session lock, then the
// vault-wide lock (taken inside the vault operations). No lock is held while a dialog is open:
// the dialog commands read the session epoch (and the vault file's digest) before the dialog
// and compare them under the lifecycle lock afterwards.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/dispatcher.hpp"
#include "base/common/result.hpp"
#include "app/review/native_dialog.hpp"
#include "vault/lifecycle/accounts_file.hpp"

namespace velk::commands {

// The bodies take the data protection and the dialog host from the call's services.

// The account and address commands (synchronous).
void register_account_commands(app::CommandTable& table);
// `vault_secure` and `set_safe_address` (asynchronous: they wait on native dialogs).
void register_secret_entry_commands(app::CommandTable& table);

// ---------------------------------------------------------------------------------------------
// Texts.

inline constexpr const char* kViewOnlyAddRefusal =
    "adding an account needs a signing-capable device \xE2\x80\x94 machine identity is uncertain (view-only).";
inline constexpr const char* kVaultReadFailedText = "could not read current vault safely";
inline constexpr const char* kUnsupportedActionText = "unsupported native custody action";
inline constexpr const char* kBackupNotConfirmedText = "Recovery backup was not confirmed";
inline constexpr const char* kInputIncompleteText = "native custody input is incomplete";
inline constexpr const char* kPasswordRuleText = "new passwords must match and contain at least 12 characters";
inline constexpr const char* kWalletChangedText = "wallet changed while native recovery was open; try again";
inline constexpr const char* kMissingPhraseText = "missing native phrase";
inline constexpr const char* kForgetNotTypedText = "type FORGET exactly to authorize vault deletion";
inline constexpr const char* kReviewWalletChangedText = "wallet changed during native review";
inline constexpr const char* kPasswordUnavailableText = "native password input unavailable";

inline constexpr std::size_t kMinPasswordChars = 12;
inline constexpr std::uint64_t kDefaultPhraseWords = 24;

// ---------------------------------------------------------------------------------------------
// Pieces of the bodies, open for tests.

// One account as the page sees it, written {"index","label","velk_address","eth_address",
// "active","hidden"} in this order.
struct AccountView {
  std::uint32_t index = 0;
  std::string label;
  std::string velk_address;
  std::optional<std::string> eth_address;
  bool active = false;
  bool hidden = false;
};
std::string account_view_json(const AccountView& view);

// One view per stored account, in the stored order; an id that does not decode or encode gives
// the address "".
std::vector<AccountView> account_views(const std::vector<lifecycle::AccountMeta>& accounts, std::uint32_t active);

// {"cosmos","eth"} in this order, each a string or null.
std::string safe_address_json(const lifecycle::SafeAddress& safe);

// SHA-256 (lower-case hex) of the whole vault file, read through a link and whoever owns it;
// none when nothing is at the path (a dangling link included). Anything but a regular file of
// at most store::kSealedFileMaxSize bytes, or a failed read, is kVaultReadFailedText. Never
// waits on a FIFO or a device in the vault's place.
Result<std::optional<std::string>> vault_file_digest(const std::filesystem::path& vault_path);

// Exactly "FORGET", or the refusal.
Status<> authorize_forget_text(std::string_view typed);

// Characters (Unicode scalar values) of a UTF-8 text; a byte that starts no character counts as one.
std::size_t utf8_char_count(std::string_view text);

// The new-password rule: `password` has at least 12 characters and `repeated` equals it byte
// for byte.
Status<> check_new_password(std::string_view password, std::string_view repeated);

// The dialogs of vault_secure.
review::NativeDialogRequest unlock_dialog();
review::NativeDialogRequest backup_dialog(std::string_view phrase);
review::NativeDialogRequest create_dialog();
// Its recovery phrase row hints at what the word list never holds: a capital letter (the words
// are all small letters) or a full stop after the last word.
review::NativeDialogRequest recover_dialog(bool private_key);
// That hint for the phrase typed so far; nullptr when there is nothing to say.
const char* recovery_phrase_hint(std::string_view typed);
review::NativeDialogRequest change_password_dialog();
review::NativeDialogRequest remove_dialog();
// The dialog of set_safe_address for the destinations as the page sent them.
review::NativeDialogRequest safe_address_dialog(const std::optional<std::string>& cosmos,
                                                const std::optional<std::string>& eth);

}  // namespace velk::commands
