/*
 * Runs the commands whose secrets are typed into native dialogs and never pass through the page. A
 * call notes the session epoch, and for vault_secure also a digest of the vault file, then opens
 * its dialogs without holding the lifecycle lock. Once the user has answered, it takes that lock,
 * refuses if the wallet changed in the meantime, and only then performs the vault operation. The
 * dialog builders fix the order of the rows, and the password checks and vault operations read
 * those rows by index, so the three must be changed together.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/files/posix_file.hpp"
#include "app/commands/command_file.hpp"
#include "app/commands/support.hpp"
#include "app/commands/vault_commands.hpp"
#include "base/hash/hash.hpp"
#include "model/requests/small_requests.hpp"
#include "vault/crypto/secret.hpp"
#include "vault/keys/keys.hpp"
#include "vault/lifecycle/account_ops.hpp"
#include "vault/lifecycle/unlock.hpp"
#include "vault/lifecycle/vault_lifecycle.hpp"
#include "vault/store/sealed_vault.hpp"
#include "model/requests/decoders.hpp"

namespace velk::commands {

using app::LifecycleLock;
using app::WalletState;
using review::DialogTexts;
using review::NativeDialogField;
using review::NativeDialogRequest;

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Small pieces.

namespace detail {

// Waits until the main thread has got through the work queued before this call, by posting an
// empty job and blocking until that job is gone. Calling it on the thread that runs the posted
// jobs would block for good, because the job could not be reached.
void Resolved::settle_main_thread() const {
  const review::DialogHost* host = &dialog_host;
  // A host without a post function offers no queue to wait for, so there is nothing to do.
  if (!host->post) return;
  struct Signal {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  // Set when the posted job has run, or when a main loop that has ended drops it unrun.
  struct Notifier {
    // The signal is shared between the waiting caller and the job, so it outlives whichever of
    // them finishes first.
    std::shared_ptr<Signal> signal;
    ~Notifier() {
      if (!signal) return;
      std::lock_guard guard(signal->mu);
      signal->done = true;
      signal->cv.notify_all();
    }
  };
  auto signal = std::make_shared<Signal>();
  auto notifier = std::make_shared<Notifier>();
  notifier->signal = signal;
  // The job's body is empty on purpose: the notifier it captures does the work when the job is
  // destroyed.
  const bool posted = host->post([notifier]() {});
  // The local reference must go before the wait. If it stayed, the notifier would never be
  // destroyed while this function waits, and the wait would not end.
  notifier.reset();
  if (!posted) return;
  std::unique_lock lock(signal->mu);
  // The flag is tested under the mutex, so a job that finished before the wait began is noticed
  // and not missed.
  signal->cv.wait(lock, [&] { return signal->done; });
}

}  // namespace detail

// Gives a hex digest, an empty optional when no file is there, or an error. Two empty results
// compare equal, so a vault that was absent and still is counts as unchanged, while one that
// appeared or vanished counts as changed.
Result<std::optional<std::string>> vault_file_digest(const fs::path& vault_path) {
  // Only a change is looked for here: whatever is at the path is read as it is (a link is
  // followed, any owner will do), and the vault operation refuses what it cannot use with its
  // own text. This runs under the lifecycle lock, so the open must not wait (a FIFO or a device
  // in the vault's place) and only a regular file of bounded size is read.
  if (posix::has_embedded_nul(vault_path)) return err(kVaultReadFailedText);
  posix::UniqueFd fd(::open(vault_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    // errno is read straight after the failed open, before another call can overwrite it. Every
    // other reason, such as missing permission, is an error, so it cannot pass for an absent
    // vault.
    if (errno == ENOENT) return std::optional<std::string>();  // nothing there, or a dangling link
    return err(kVaultReadFailedText);
  }
  auto bytes = posix::read_capped(fd.get(), store::kSealedFileMaxSize);
  if (!bytes) return err(kVaultReadFailedText);
  return std::optional<std::string>(crypto::sha256_hex(*bytes));
}

// The match is exact: "forget" in small letters or "FORGET" with a trailing space is refused.
Status<> authorize_forget_text(std::string_view typed) {
  if (typed != "FORGET") return err(kForgetNotTypedText);
  return ok_status;
}

// Counts code points, not bytes or visible glyphs. The two bytes C3 A9 of an accented e count
// once, since A9 & C0 gives 80 and is skipped. A plain e followed by a combining accent counts
// twice.
std::size_t utf8_char_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char byte : text) {
    if ((byte & 0xC0) != 0x80) ++count;  // every byte but a continuation byte starts a character
  }
  return count;
}

// Length is judged first, then equality, and both failures give the same text. The comparison is
// constant-time, so its duration does not show how much of the two entries agrees.
Status<> check_new_password(std::string_view password, std::string_view repeated) {
  if (utf8_char_count(password) < kMinPasswordChars) return err(kPasswordRuleText);
  if (!crypto::constant_time_equal(as_bytes(password), as_bytes(repeated))) return err(kPasswordRuleText);
  return ok_status;
}

// ---------------------------------------------------------------------------------------------
// Dialogs.

namespace {

inline constexpr const char* kRecoverMessage =
    "Enter your recovery material only in this native dialog. Restoring an existing wallet must match its "
    "original account. Your existing vault remains intact if recovery fails.";

// The second value of each field is true for the rows that take a password, key or phrase and
// false for the confirmation words SAVED and FORGET.
NativeDialogRequest dialog(std::string title, std::string message,
                           std::initializer_list<NativeDialogField> fields, std::string confirm) {
  NativeDialogRequest request;
  request.title = std::move(title);
  request.message = std::move(message);
  request.fields.assign(fields.begin(), fields.end());
  request.confirm_label = std::move(confirm);
  return request;
}

}  // namespace

NativeDialogRequest unlock_dialog() {
  return dialog("VELK Wallet - unlock", "Enter this device's vault password.", {{"Vault password", true}}, "Unlock");
}

// The words of a phrase numbered in rows of three, " 1. abandon    2. ability    3. able", each
// number and word padded to one width so that the columns line up in the dialog's monospace text.
// `put` hears every piece in order; it counts them or appends them, so that both agree on the size.
template <typename Put>
void numbered_words(std::string_view phrase, Put&& put) {
  constexpr std::size_t kColumns = 3;
  constexpr std::size_t kWordWidth = 8;  // the longest word of the English list
  static constexpr std::string_view kSpaces = "        ";
  std::size_t index = 0;
  while (!phrase.empty()) {
    // When no space is left, find gives npos: substr then returns the whole rest as the word, and
    // the next line empties the phrase, which ends the loop.
    const std::size_t end = phrase.find(' ');
    const std::string_view word = phrase.substr(0, end);
    phrase = end == std::string_view::npos ? std::string_view() : phrase.substr(end + 1);
    // Doubled or leading spaces yield empty words; skipping them before the count goes up keeps
    // the numbering free of gaps.
    if (word.empty()) continue;
    ++index;
    // The separator is put before a word, not after it, so the text never ends in one. Word 4
    // gives (4 - 1) % 3 == 0 and starts a new row; words 2 and 3 get two spaces.
    if (index > 1) put((index - 1) % kColumns == 0 ? std::string_view("\n") : std::string_view("  "));
    // The number takes two places: word 7 gives " 7. " and word 12 gives "12. ". This layout holds
    // up to 99 words.
    const char tens = index < 10 ? ' ' : static_cast<char>('0' + index / 10);
    const char number[4] = {tens, static_cast<char>('0' + index % 10), '.', ' '};
    put(std::string_view(number, sizeof number));
    put(word);
    const bool last_in_row = index % kColumns == 0 || phrase.find_first_not_of(' ') == std::string_view::npos;
    // "able" has four letters and gets four spaces to reach the width of eight. The last word of a
    // row gets none, so no line ends in blanks.
    if (!last_in_row && word.size() < kWordWidth) put(kSpaces.substr(0, kWordWidth - word.size()));
  }
}

NativeDialogRequest backup_dialog(std::string_view phrase) {
  static constexpr std::string_view kHead =
      "Write these recovery words down privately, in order. Anyone with them can control this wallet. They "
      "cannot be shown again.\n\n";
  static constexpr std::string_view kNumbered = "\n\nThe same words, numbered:\n";
  static constexpr std::string_view kTail = "\n\nContinue only after saving your backup.";
  // Sized once, so that no reallocation leaves an unwiped copy of the words behind; the dialog
  // wipes the message when it is done with it.
  std::size_t numbered_size = 0;
  // This first pass only adds up lengths. It must go over the same phrase with the same function
  // as the second pass, or the reserved size would be wrong.
  numbered_words(phrase, [&](std::string_view piece) { numbered_size += piece.size(); });
  std::string message;
  message.reserve(kHead.size() + phrase.size() + kNumbered.size() + numbered_size + kTail.size());
  message.append(kHead).append(phrase).append(kNumbered);
  numbered_words(phrase, [&](std::string_view piece) { message.append(piece); });
  message.append(kTail);
  // The message is left empty here and set below, so the text with the words never passes through
  // the helper.
  NativeDialogRequest request = dialog("VELK Wallet - recovery backup", std::string(),
                                       {{"Type SAVED after recording your recovery words", false}},
                                       "I saved my backup");
  request.message = std::move(message);  // moved, so no unwiped copy of the words is left behind
  return request;
}

// The 12 in this and the other dialog texts is written out by hand, while the check uses
// kMinPasswordChars; change them together.
NativeDialogRequest create_dialog() {
  return dialog("VELK Wallet - create wallet", "Choose a password of at least 12 characters for this device.",
                {{"New password", true}, {"Repeat new password", true}}, "Create wallet");
}

// Returns a fixed literal or null, so the hint never holds a piece of what was typed and nobody
// has to free it. Only the letters A to Z count as capitals.
const char* recovery_phrase_hint(std::string_view typed) {
  const bool capital = std::any_of(typed.begin(), typed.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  // Trailing blanks and line ends are passed over first, so "able. " is still seen to end in a
  // full stop. Empty or blank input gives npos and so no hint about one.
  const std::size_t last = typed.find_last_not_of(" \t\r\n");
  const bool stop = last != std::string_view::npos && typed[last] == '.';
  if (capital && stop) {
    return "A word has a capital letter and the phrase ends with a full stop: the recovery words are all in small "
           "letters, with no full stop.";
  }
  if (capital) return "A word has a capital letter: the recovery words are all in small letters.";
  if (stop) return "The phrase ends with a full stop: leave it out.";
  return nullptr;
}

// Row 0 is the recovery material, rows 1 and 2 the new password and its repetition. The spelling
// hint is attached to the phrase only, since capitals are no mistake in a hexadecimal key.
NativeDialogRequest recover_dialog(bool private_key) {
  return dialog("VELK Wallet - recover wallet", kRecoverMessage,
                {{private_key ? "Private key (64 hexadecimal characters)" : "Recovery phrase (12 or 24 words)", true,
                  private_key ? nullptr : &recovery_phrase_hint},
                 {"New password (at least 12 characters)", true},
                 {"Repeat new password", true}},
                "Recover wallet");
}

NativeDialogRequest change_password_dialog() {
  return dialog("VELK Wallet - change password", "Choose a new device password of at least 12 characters.",
                {{"Current vault password", true}, {"New password", true}, {"Repeat new password", true}},
                "Change password");
}

// Row 0 is the password that authorizes the removal and row 1 the typed word; run_vault_action
// reads them in this order.
NativeDialogRequest remove_dialog() {
  return dialog("VELK Wallet - remove local wallet",
                "This removes the wallet from this device. Keep your offline recovery backup. Pending recovery "
                "operations must be reconciled first.",
                {{"Current vault password", true}, {"Type FORGET to confirm removal", false}}, "Remove wallet");
}

// Both keys are always written, and an address that was not given shows as null. The user thus
// sees that a destination is missing and does not have to notice a line that is not there.
NativeDialogRequest safe_address_dialog(const std::optional<std::string>& cosmos,
                                        const std::optional<std::string>& eth) {
  JsonObjectWriter review_object;
  if (cosmos) review_object.member_string("cosmos", *cosmos);
  else review_object.member("cosmos", Json(nullptr));
  if (eth) review_object.member_string("eth", *eth);
  else review_object.member("eth", Json(nullptr));
  std::string message = "Verify these emergency recovery destinations belong to you.\n\n";
  message += review_object.finish();
  return dialog("VELK Wallet - safe destination", std::move(message), {{"Current vault password", true}},
                "Save safe destination");
}

// ---------------------------------------------------------------------------------------------
// vault_secure.

namespace {

enum class Action { create, import, unlock, forget, key, restore, restore_key, change_password };

// Names are compared exactly, and an unknown one gives nothing, which the caller turns into the
// unsupported-action error before any dialog opens.
std::optional<Action> parse_action(std::string_view text) {
  static constexpr std::pair<std::string_view, Action> kActions[] = {
      {"create", Action::create},   {"import", Action::import},           {"unlock", Action::unlock},
      {"forget", Action::forget},   {"key", Action::key},                 {"restore", Action::restore},
      {"restore_key", Action::restore_key}, {"change_password", Action::change_password},
  };
  for (const auto& [name, action] : kActions) {
    if (name == text) return action;
  }
  return std::nullopt;
}

// Import and restore ask for the same rows, as do key and restore_key; what differs is the vault
// operation run afterwards. The return after the switch is there for a value outside the enum.
NativeDialogRequest last_dialog(Action action) {
  switch (action) {
    case Action::unlock: return unlock_dialog();
    case Action::create: return create_dialog();
    case Action::import:
    case Action::restore: return recover_dialog(false);
    case Action::key:
    case Action::restore_key: return recover_dialog(true);
    case Action::change_password: return change_password_dialog();
    case Action::forget: return remove_dialog();
  }
  return unlock_dialog();
}

// The vault operation of an action after every check has passed. The caller holds `lifecycle`.
Result<std::string> run_vault_action(Action action, const DialogTexts& rows, const crypto::SecretString* phrase,
                                     WalletState& state, const LifecycleLock& held,
                                     const store::VaultDevice& device) {
  const fs::path& path = state.vault_path();
  auto row = [&](std::size_t i) { return rows[i].view(); };
  // Puts an opened vault into the session under the lock the caller holds. A failed opening
  // returns before that point and leaves the current session as it was. The empty string only
  // means success.
  auto install = [&](Result<UnlockedVault, VaultError> opened) -> Result<std::string> {
    if (!opened) return detail::vault_err(opened);
    state.install_session(std::move(*opened), held);
    return std::string();
  };
  // For operations that write a vault without opening it: the file just written is unlocked with
  // the new password, so the session comes from what is really stored.
  auto then_unlock = [&](Status<VaultError> made, std::string_view password) -> Result<std::string> {
    if (!made) return detail::vault_err(made);
    return install(lifecycle::unlock_vault(password, path, device));
  };

  switch (action) {
    case Action::unlock:
      return install(lifecycle::unlock_vault(row(0), path, device));
    case Action::create:
      // Create is the one action whose phrase comes from this program and not from a row, which is
      // why its password is row 0 and not row 1.
      if (phrase == nullptr) return err(kMissingPhraseText);
      return then_unlock(lifecycle::create_vault_from_phrase(phrase->view(), row(0), path, device), row(0));
    case Action::import:
      return then_unlock(lifecycle::create_vault_from_phrase(row(0), row(1), path, device), row(1));
    case Action::key:
      return then_unlock(lifecycle::create_vault_from_private_key(row(0), row(1), path, device), row(1));
    case Action::restore:
      // The restore operations return an unlocked vault themselves, so the session is installed
      // directly and no second unlock is needed.
      return install(lifecycle::restore_vault_from_phrase(row(0), row(1), path, device));
    case Action::restore_key:
      return install(lifecycle::restore_vault_from_private_key(row(0), row(1), path, device));
    case Action::change_password:
      return then_unlock(lifecycle::change_vault_password(row(0), row(1), path, device), row(1));
    case Action::forget: {
      // The typed word is checked before the password is used, so a wrong word stops the removal
      // before anything is authorized.
      auto typed = authorize_forget_text(row(1));
      if (!typed) return err(std::move(typed).error());
      auto authorization = lifecycle::authorize_vault_removal(row(0), path, device);
      if (!authorization) return detail::vault_err(authorization);
      // The erase runs first and the session ends right after it, whether the erase succeeded or
      // not. The lifecycle lock held throughout keeps every unlock, lock and expiry check out of
      // the gap. The section this runs in (without_lock_wait) keeps the vault-wide lock until it
      // ends, so the session is cleared under it; that is safe because no flow waits for the
      // vault-wide lock while it holds the session lock (they only try it there).
      auto removed = lifecycle::remove_local_vault(std::move(*authorization));
      state.lock_vault_session();
      if (!removed) return detail::vault_err(removed);
      return std::string();
    }
  }
  return err(kUnsupportedActionText);
}

// Rows 1 and 2 for "create", rows 2 and 3 for the actions that take a new password with other
// material; nothing for "unlock" and "forget".
Status<> check_password_rows(Action action, const DialogTexts& rows) {
  switch (action) {
    case Action::create: return check_new_password(rows[0].view(), rows[1].view());
    case Action::import:
    case Action::key:
    case Action::restore:
    case Action::restore_key:
    case Action::change_password: return check_new_password(rows[1].view(), rows[2].view());
    case Action::unlock:
    case Action::forget: return ok_status;
  }
  return ok_status;
}

CommandResult vault_secure(std::string_view action_text, std::optional<std::uint64_t> words, WalletState& state,
                           const detail::Resolved& opts) {
  // The epoch and the digest are taken before the first dialog; read any later, they would miss a
  // change made while the user was typing.
  const std::uint64_t epoch0 = state.session_epoch();
  auto digest0 = vault_file_digest(state.vault_path());
  if (!digest0) return err(std::move(digest0).error());

  const std::optional<Action> action = parse_action(action_text);
  if (!action) return err(kUnsupportedActionText);

  std::optional<crypto::SecretString> phrase;  // "create" only; wiped when dropped
  if (*action == Action::create) {
    // The word count from the page matters for create only and is ignored by the other actions;
    // without one the default applies.
    auto generated = generate_recovery_phrase(words.value_or(kDefaultPhraseWords));
    if (!generated) return detail::vault_err(generated);
    phrase = std::move(*generated);
    // The backup is confirmed before a password is asked for and before anything is written.
    // Cancelling here drops the phrase, and no vault has been made from it.
    auto confirmed = opts.open_dialog(backup_dialog(phrase->view()));
    if (!confirmed) return err(std::move(confirmed).error());
    if (confirmed->empty() || (*confirmed)[0].view() != "SAVED") return err(kBackupNotConfirmedText);
  }

  NativeDialogRequest request = last_dialog(*action);
  // The count is kept before the request is moved away, because the fields are gone from this
  // variable afterwards.
  const std::size_t row_count = request.fields.size();
  auto entered = opts.open_dialog(std::move(request));
  if (!entered) return err(std::move(entered).error());
  const DialogTexts& rows = *entered;
  if (rows.size() != row_count) return err(kInputIncompleteText);
  if (auto rule = check_password_rows(*action, rows); !rule) return err(std::move(rule).error());

  return app::without_lock_wait(state, [&]() -> CommandResult {
    // The lock is taken only now, since holding it while dialogs are open would block every other
    // lock, unlock and expiry check for as long as the user takes. It then stays held through both
    // comparisons and the operation.
    LifecycleLock held = state.lock_lifecycle();
    if (state.session_epoch() != epoch0) return err(kWalletChangedText);
    auto digest = vault_file_digest(state.vault_path());
    if (!digest) return err(std::move(digest).error());
    // This catches a change of the file that left the epoch alone. If no vault existed at the
    // start and one exists now, the empty value differs from the digest, and a create stops here.
    if (*digest != *digest0) return err(kWalletChangedText);

    // The phrase is passed as a pointer that is null for every action but create.
    auto done = run_vault_action(*action, rows, phrase ? &*phrase : nullptr, state, held, opts.device());
    if (!done) return err(std::move(done).error());
    return ReplyValue::null();
  });
}

// ---------------------------------------------------------------------------------------------
// set_safe_address.

CommandResult set_safe_address(const requests::SetSafeRequest& req, WalletState& state, const detail::Resolved& opts) {
  const std::uint64_t epoch = state.session_epoch();
  auto entered = opts.open_dialog(safe_address_dialog(req.cosmos, req.eth));
  if (!entered) return err(std::move(entered).error());

  return app::without_lock_wait(state, [&]() -> CommandResult {
    LifecycleLock held = state.lock_lifecycle();
    if (state.session_epoch() != epoch) return err(kReviewWalletChangedText);
    // The single password row is read by index just below, so an answer without rows has to be
    // refused first.
    if (entered->empty()) return err(kPasswordUnavailableText);
    auto stored =
        lifecycle::store_safe_address(state.vault_path(), (*entered)[0].view(), req.cosmos, req.eth, opts.device());
    if (!stored) return detail::vault_err(stored);
    return ReplyValue::null();
  });
}

}  // namespace

void register_secret_entry_commands(app::CommandTable& table) {
  // The page supplies only an action name and a word count, and gets null back on success.
  // Passwords, keys and phrases appear in neither direction.
  table.add(command("vault_secure", CommandKind::async, IdleCheck::none,
                    takes(args::text("action"), args::optional_count("words")), replies::null,
                    [](CommandCall& call, std::string action, std::optional<std::uint64_t> words) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      return vault_secure(action, words, **state, detail::Resolved(call.services()));
                    }));

  // The addresses may come from the page because the dialog shows them for approval; the password
  // that goes with them is still typed natively.
  table.add(command("set_safe_address", CommandKind::async, IdleCheck::none,
                    takes(args::decoded("req", requests::kSetSafeRequest, requests::decode_set_safe_request_arg)),
                    replies::null,
                    [](CommandCall& call, requests::SetSafeRequest req) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      return set_safe_address(req, **state, detail::Resolved(call.services()));
                    }));
}

}  // namespace velk::commands
