/*
 * Drives the `vault_secure` command through scripted native dialogs and checks what each action
 * leaves behind, and tests the pieces it is built from on their own: dialog texts, the recovery
 * phrase hint, the password rule, the removal word and the vault file digest. A command test first
 * gives the fake presenter its answers, then calls the command, then compares the reply, the
 * dialogs seen, the session, its epoch and the files on disk. State lives as long as one test, so
 * a loop over cases that needs a fresh device empties the `app` directory itself.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/commands/fixture.hpp"
#include "base/hash/hash.hpp"
#include "vault/evm/evm.hpp"
#include "vault/keys/keys.hpp"
#include "vault/lifecycle/accounts_file.hpp"

namespace velk::commands::test {
namespace {

using review::DialogOutcome;
using review::NativeDialogRequest;

// Arguments with the action alone, so `create` run through this helper gets its default word
// count.
Json secure(const char* action) { return Json{{"action", action}}; }

// The words shown in a backup message.
std::string phrase_in(const std::string& message) {
  // These three pieces repeat the dialog's wording exactly, so a change to the backup message has
  // to be made here and in `numbered_in` too.
  const std::string head =
      "Write these recovery words down privately, in order. Anyone with them can control this wallet. They "
      "cannot be shown again.\n\n";
  const std::string numbered = "\n\nThe same words, numbered:\n";
  const std::string tail = "\n\nContinue only after saving your backup.";
  const std::size_t end = message.find(numbered);
  // All three pieces must be present. An empty result gives a word count of 0 in the caller, so a
  // reworded message fails the test instead of yielding a wrongly cut phrase.
  if (!message.starts_with(head) || !message.ends_with(tail) || end == std::string::npos) return "";
  return message.substr(head.size(), end - head.size());
}

// The numbered words of a backup message, read back in order: "1." "abandon" "2." ...
std::vector<std::string> numbered_in(const std::string& message) {
  const std::string numbered = "\n\nThe same words, numbered:\n";
  const std::string tail = "\n\nContinue only after saving your backup.";
  const std::size_t start = message.find(numbered);
  if (start == std::string::npos || !message.ends_with(tail)) return {};
  const std::size_t from = start + numbered.size();
  // Takes only the text between heading and tail. Splitting at white space drops the column
  // padding and the line breaks, so every word yields two entries, its number and itself: 12 words
  // give 24 entries.
  std::istringstream in(message.substr(from, message.size() - from - tail.size()));
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Counts runs of non-blank characters, so an empty phrase gives 0 and repeated blanks add nothing.
std::size_t word_count(const std::string& phrase) {
  std::istringstream in(phrase);
  std::size_t n = 0;
  for (std::string w; in >> w;) ++n;
  return n;
}

// Adds to the `Commands` fixture the answers for the two dialogs of `create` and short ways to
// read back what was shown and which address is active.
class VaultSecure : public Commands {
 protected:
  // Answers the backup dialog with `backup` and every other one with `rows`.
  void answer_create(std::string backup, std::vector<std::string> rows) {
    // The answers are captured by value because the presenter calls this function after
    // `answer_create` has returned and its parameters are gone.
    dialogs.presenter->answer_with([backup, rows](const NativeDialogRequest& r) -> DialogOutcome {
      review::DialogTexts out;
      // One function answers both dialogs of `create`, so the title decides. A changed backup
      // title would send the password rows to the backup dialog and make the confirmation fail.
      if (r.title == "VELK Wallet - recovery backup") {
        out.emplace_back(backup);
      } else {
        for (const auto& row : rows) out.emplace_back(row);
      }
      return out;
    });
  }
  // Lists the titles since `seen` was last cleared, oldest first. A test that makes several calls
  // sees the dialogs of all of them.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& r : dialogs.presenter->seen) out.push_back(r.title);
    return out;
  }
  // The reply text is JSON, so an address comes back inside double quotes. A refused call gives an
  // empty string, which can't equal a `quoted` address.
  std::string eth_now() {
    CommandReply r = call("eth_address");
    return r.ok ? r.text : "";
  }
  // Adds the quotes without escaping anything, which is enough for a hexadecimal address.
  static std::string quoted(const std::string& s) { return '"' + s + '"'; }
};

// Compares whole texts, so a changed word, blank or line break in a dialog fails here. The backup
// case uses the phrase "a b c" to show both forms of the words in one message.
TEST(VaultSecurePieces, DialogsCarryTheirExactTexts) {
  struct Case {
    NativeDialogRequest request;
    const char* title;
    const char* message;
    // Each row is its label and whether the typed text is secret. The two confirmation words,
    // SAVED and FORGET, are the rows expected to be readable.
    std::vector<std::pair<const char*, bool>> rows;
    const char* confirm;
  };
  const char* recover_message =
      "Enter your recovery material only in this native dialog. Restoring an existing wallet must match its original "
      "account. Your existing vault remains intact if recovery fails.";
  const std::vector<Case> cases = {
      {unlock_dialog(), "VELK Wallet - unlock", "Enter this device's vault password.", {{"Vault password", true}},
       "Unlock"},
      {create_dialog(), "VELK Wallet - create wallet", "Choose a password of at least 12 characters for this device.",
       {{"New password", true}, {"Repeat new password", true}}, "Create wallet"},
      {recover_dialog(false), "VELK Wallet - recover wallet", recover_message,
       {{"Recovery phrase (12 or 24 words)", true}, {"New password (at least 12 characters)", true},
        {"Repeat new password", true}},
       "Recover wallet"},
      {recover_dialog(true), "VELK Wallet - recover wallet", recover_message,
       {{"Private key (64 hexadecimal characters)", true}, {"New password (at least 12 characters)", true},
        {"Repeat new password", true}},
       "Recover wallet"},
      {change_password_dialog(), "VELK Wallet - change password",
       "Choose a new device password of at least 12 characters.",
       {{"Current vault password", true}, {"New password", true}, {"Repeat new password", true}}, "Change password"},
      {remove_dialog(), "VELK Wallet - remove local wallet",
       "This removes the wallet from this device. Keep your offline recovery backup. Pending recovery operations "
       "must be reconciled first.",
       {{"Current vault password", true}, {"Type FORGET to confirm removal", false}}, "Remove wallet"},
      {backup_dialog("a b c"), "VELK Wallet - recovery backup",
       "Write these recovery words down privately, in order. Anyone with them can control this wallet. They cannot "
       "be shown again.\n\na b c\n\nThe same words, numbered:\n 1. a          2. b          3. c\n\nContinue only after "
       "saving your backup.",
       {{"Type SAVED after recording your recovery words", false}}, "I saved my backup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(c.request.title, c.title);
    EXPECT_EQ(c.request.message, c.message);
    // Stops the test on a different number of rows, because the loop below indexes the dialog's
    // fields by the expected count.
    ASSERT_EQ(c.request.fields.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(c.request.fields[i].label, c.rows[i].first);
      EXPECT_EQ(c.request.fields[i].secret, c.rows[i].second);
    }
    EXPECT_EQ(c.request.confirm_label, c.confirm);
  }
}

// The recovery phrase row hints at what the word list never holds; the private key row, whose
// hexadecimal digits may be capitals, and the other rows hint at nothing.
TEST(VaultSecurePieces, TheRecoveryPhraseRowHintsAtCapitalsAndAFullStop) {
  const char* capital = "A word has a capital letter: the recovery words are all in small letters.";
  const char* stop = "The phrase ends with a full stop: leave it out.";
  const char* both =
      "A word has a capital letter and the phrase ends with a full stop: the recovery words are all in small "
      "letters, with no full stop.";
  // White space after the full stop is skipped, so "able. \n" still gets the hint, while a full
  // stop inside the phrase gets none. When both slips occur, one combined text replaces the two
  // single ones.
  const std::pair<std::string_view, const char*> cases[] = {
      {"", nullptr},
      {"abandon ability able", nullptr},
      {"Abandon ability able", capital},
      {"abandon abiLity able", capital},
      {"abandon ability able.", stop},
      {"abandon ability able. \n", stop},
      {"abandon. ability able", nullptr},
      {"Abandon ability able.", both},
  };
  for (const auto& [typed, hint] : cases) {
    const char* got = recovery_phrase_hint(typed);
    // Both sides become strings so that the texts are compared and not the pointers. A null hint
    // turns into "none", which also avoids building a string from a null pointer.
    EXPECT_EQ(got == nullptr ? std::string("none") : std::string(got), hint == nullptr ? std::string("none") : hint)
        << typed;
  }
  // Compares the function's address: the phrase row must carry this very hint, not merely one that
  // behaves like it.
  EXPECT_EQ(recover_dialog(false).fields[0].hint, &recovery_phrase_hint);
  for (const NativeDialogRequest& request : {recover_dialog(true), unlock_dialog(), create_dialog()})
    for (const auto& field : request.fields) EXPECT_EQ(field.hint, nullptr) << field.label;
  // Rows 1 and 2 are the new password and its repetition, where capitals and full stops are
  // legitimate.
  for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(recover_dialog(false).fields[i].hint, nullptr);
}

// Numbers are right-aligned in two columns and a word that isn't last in its row fills ten, so "
// 7." and "10." line up. "abandon" has 7 letters and gets 3 blanks, "a" gets 9. The cases end with
// one and two words in the last row.
TEST(VaultSecurePieces, BackupNumbersTheWordsInAlignedRowsOfThree) {
  const struct {
    std::string phrase;
    std::string numbered;
  } cases[] = {
      {"abandon ability zoo absolute", " 1. abandon    2. ability    3. zoo\n 4. absolute"},
      {"a b c d e f g h i j k", " 1. a          2. b          3. c\n 4. d          5. e          6. f\n"
                                " 7. g          8. h          9. i\n10. j         11. k"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phrase);
    const std::string message = backup_dialog(c.phrase).message;
    // The searched text runs on into the closing sentence, so blanks after the last word or an
    // extra line break would also fail.
    const std::string head = "\n\n" + c.phrase + "\n\nThe same words, numbered:\n" + c.numbered + "\n\nContinue only";
    EXPECT_NE(message.find(head), std::string::npos) << message;
  }
}

// The length is counted in UTF-8 characters: 12 letters of two bytes pass, while 11 of them are
// refused although they fill 22 bytes. The repetition must match byte for byte, and blanks are
// neither trimmed nor ignored, so eleven spaces and an "x" are a valid password of 12.
TEST(VaultSecurePieces, PasswordRuleCountsCharactersAndComparesBytes) {
  struct Case {
    const char* name;
    std::string password, repeated;
    bool ok;
  } cases[] = {
      {"12 ASCII characters", "abcdefghijkl", "abcdefghijkl", true},
      {"11 ASCII characters", "abcdefghijk", "abcdefghijk", false},
      {"12 characters of two bytes each", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC"
                                          "\xC3\xA4\xC3\xB6\xC3\xBC",
       "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC", true},
      {"11 characters in 22 bytes", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6",
       "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6", false},
      {"repetition differs in the last byte", "abcdefghijkl", "abcdefghijkm", false},
      {"repetition longer", "abcdefghijkl", "abcdefghijkl ", false},
      {"repetition empty", "abcdefghijkl", "", false},
      {"white space counts and is kept", "           x", "           x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_new_password(c.password, c.repeated);
    EXPECT_EQ(checked.ok(), c.ok);
    // The error can be read only from a failed result. Too short and not repeated correctly share
    // the same text.
    if (!checked.ok()) {
      EXPECT_EQ(checked.error(), kPasswordRuleText);
    }
  }
}

// Each refused word differs from FORGET in case, in a blank, in length or by being empty, so
// trimming or case folding in the check would let one of them through.
TEST(VaultSecurePieces, OnlyTheExactWordAuthorizesRemoval) {
  EXPECT_TRUE(authorize_forget_text("FORGET").ok());
  for (const char* typed : {"forget", "FORGET ", " FORGET", "Forget", "", "FORGETT"}) {
    auto checked = authorize_forget_text(typed);
    // Must be an ASSERT, because the next line reads the error, which a successful result doesn't
    // have.
    ASSERT_FALSE(checked.ok()) << typed;
    EXPECT_EQ(checked.error(), kForgetNotTypedText);
  }
}

// vault_file_digest in a child process, as "none", the digest, or "refused: " and the text. An
// alarm ends a child whose read waits, so a read that blocks fails the case ("hung") instead of
// hanging the test. `as_uid` runs the child as that user.
std::string digest_in_child(const fs::path& vault, uid_t as_uid = 0) {
  int out[2];
  if (::pipe(out) != 0) return "(no pipe)";
  // From here both processes hold both ends of the pipe. Each closes the end it doesn't use, and
  // the child leaves by `_exit` so that it never runs on into the rest of the test program.
  const pid_t child = ::fork();
  if (child < 0) return "(no fork)";
  if (child == 0) {
    ::close(out[0]);
    ::alarm(10);
    // The group has to change first: once the process has given up user 0 it may no longer change
    // its group. If either step fails, exit code 2 comes back to the caller as "(child failed)".
    if (as_uid != 0 && (::setresgid(as_uid, as_uid, as_uid) != 0 || ::setresuid(as_uid, as_uid, as_uid) != 0))
      ::_exit(2);
    auto digest = vault_file_digest(vault);
    // The result has two layers: an error when the read was refused, otherwise an optional that is
    // empty when nothing is there. The three outcomes become three different texts, because only
    // bytes can cross the pipe.
    const std::string text = !digest ? "refused: " + digest.error() : (*digest ? **digest : std::string("none"));
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  // Reads until end of file, which comes only once every write end is closed; that is why the
  // parent closes its own copy first. Reading before waiting also means the child can't get stuck
  // on a full pipe.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // SIGALRM ends a process by default, so a digest still waiting after ten seconds shows up here
  // as death by a signal.
  if (WIFSIGNALED(status)) return "hung";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(child failed)";
  return text;
}

// The digest only notices a change: it reads whatever is at the path (through a link, whoever
// owns it), and leaves refusing an unusable file to the vault operation. It never waits and
// reads nothing but a regular file of bounded size.
TEST(VaultSecurePieces, TheVaultDigestReadsWhatIsThereWithoutWaiting) {
  test_files::TempDir tmp;
  const fs::path dir = tmp.path();
  const fs::path vault = dir / "vault.json", target = dir / "elsewhere.json";
  const std::string content = "{\"v\":2}";
  const std::string refused = std::string("refused: ") + kVaultReadFailedText;
  // Exactly the largest size accepted. One case writes it as it is and the next adds a single
  // byte, which pins both sides of the limit.
  const std::string largest(store::kSealedFileMaxSize, ' ');
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string expected;
    fs::path at = {};  // the vault path when empty
  } cases[] = {
      {"nothing there", [] {}, "none"},
      {"a vault file", [&] { write_text(vault, content); }, crypto::sha256_hex(as_bytes(content))},
      {"a link to a vault file", [&] { write_text(target, content); fs::create_symlink(target, vault); },
       crypto::sha256_hex(as_bytes(content))},
      {"a vault file of another user", [&] {
         // Giving the file away needs the test to run as root. An ASSERT inside a lambda leaves
         // only that lambda, so after a failure the case still goes on to its comparison.
         write_text(vault, content);
         ASSERT_EQ(::chown(vault.c_str(), 65534, 65534), 0);
       }, crypto::sha256_hex(as_bytes(content))},
      {"a dangling link", [&] { fs::create_symlink(dir / "missing.json", vault); }, "none"},
      {"a file of the largest size", [&] { write_text(vault, largest); }, crypto::sha256_hex(as_bytes(largest))},
      {"a file one byte larger", [&] { write_text(vault, largest + " "); }, refused},
      {"a directory", [&] { fs::create_directory(vault); }, refused},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(vault.c_str(), 0600), 0); }, refused},
      {"a link to a FIFO", [&] {
         // Opening a FIFO for reading normally waits until a writer appears, and none ever does
         // here. This is the wait that the alarm in `digest_in_child` catches.
         ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
         fs::create_symlink(target, vault);
       }, refused},
      {"a link to a device", [&] { fs::create_symlink("/dev/null", vault); }, refused},
      {"below a file", [&] { write_text(dir / "file", content); }, refused, dir / "file" / "vault.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Every case starts from an empty directory. `remove_all` on a link removes the link and not
    // what it points to, so the link to /dev/null is harmless to the device.
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path(), ec);
    c.arrange();
    // A missing file and a dangling link give "none", but a path below a regular file is refused:
    // there the lookup fails because a parent is not a directory, which is a different error from
    // finding nothing.
    EXPECT_EQ(digest_in_child(c.at.empty() ? vault : c.at), c.expected);
  }

  // A vault file this user may not read.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path(), ec);
  write_text(vault, content);
  fs::permissions(vault, fs::perms::owner_read | fs::perms::owner_write);
  // Execute permission for others lets the other user pass through this directory, so it is the
  // file's own mode that stops the read.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec);
  // Root ignores the mode bits, so the digest has to be taken as an ordinary user for the
  // permission to matter.
  EXPECT_EQ(digest_in_child(vault, 65534), refused);
}

TEST_F(VaultSecure, ALinkedVaultFileIsLeftToTheUnlockToRefuse) {
  make_phrase_vault();
  // The link leads to the same valid vault, and the right password is typed below, so the link
  // itself is the only thing left to refuse.
  fs::rename(vault, root / "app" / "elsewhere.json");
  fs::create_symlink(root / "app" / "elsewhere.json", vault);
  answer_rows({kPassword});
  EXPECT_TRUE(Refused(call("vault_secure", secure("unlock")), "vault io error"));
  // One dialog was shown, which proves that the digest followed the link without complaint and the
  // refusal came from the unlock afterwards.
  EXPECT_EQ(dialogs.presenter->seen.size(), 1u);
  EXPECT_FALSE(state->session_open());
}

TEST_F(VaultSecure, UnlockInstallsASessionAndAdvancesTheEpoch) {
  make_phrase_vault();
  // The epoch is compared with its value at this point and not with a fixed number, so the test
  // doesn't depend on what the setup did to it.
  const std::uint64_t epoch = state->session_epoch();
  answer_rows({"wrong password!"});
  EXPECT_TRUE(Refused(call("vault_secure", secure("unlock")), "wrong password"));
  EXPECT_FALSE(state->session_open());
  EXPECT_EQ(state->session_epoch(), epoch);

  answer_rows({kPassword});
  EXPECT_TRUE(Replied(call("vault_secure", secure("unlock")), "null"));
  EXPECT_TRUE(state->session_open());
  EXPECT_EQ(state->session_epoch(), epoch + 1);
  // `seen` was not cleared between the two calls, so the refused attempt and the successful one
  // each account for one title.
  EXPECT_EQ(titles(), (std::vector<std::string>{"VELK Wallet - unlock", "VELK Wallet - unlock"}));
}

// A missing `words` and an explicit null both mean 24. The backup dialog must come before the
// password dialog, and its message is the only place where the test can learn the new phrase.
TEST_F(VaultSecure, CreateShowsTheNewWordsThenSealsThemUnderTheNewPassword) {
  struct Case {
    Json args;
    std::size_t words;
  };
  const std::vector<Case> cases = {{{{"action", "create"}}, 24},
                                   {{{"action", "create"}, {"words", nullptr}}, 24},
                                   {{{"action", "create"}, {"words", 12}}, 12},
                                   {{{"action", "create"}, {"words", 24}}, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    std::error_code ec;
    fs::remove_all(root / "app", ec);
    fs::create_directories(root / "app");
    {
      // The case before left a session open, and deleting the files doesn't close it. The guard is
      // held while locking and is released at the end of the block, before the command runs.
      auto held = state->lock_lifecycle();
      state->lock_vault_session();
    }
    dialogs.presenter->seen.clear();
    answer_create("SAVED", {kNewPassword, kNewPassword});
    // Read after the locking above, so that only what `create` itself does to the epoch is
    // measured.
    const std::uint64_t epoch = state->session_epoch();
    ASSERT_TRUE(Replied(call("vault_secure", c.args), "null"));
    EXPECT_EQ(titles(), (std::vector<std::string>{"VELK Wallet - recovery backup", "VELK Wallet - create wallet"}));
    const std::string phrase = phrase_in(dialogs.presenter->seen[0].message);
    EXPECT_EQ(word_count(phrase), c.words);
    // The same words again, numbered from 1 in order.
    const std::vector<std::string> numbered = numbered_in(dialogs.presenter->seen[0].message);
    // Guards the indexing below, which reads two entries for each word.
    ASSERT_EQ(numbered.size(), 2 * c.words);
    std::istringstream words(phrase);
    std::size_t index = 0;
    // The word at index 2, for example, has its number "3." at entry 4 and itself at entry 5.
    for (std::string w; words >> w; ++index) {
      EXPECT_EQ(numbered[2 * index], std::to_string(index + 1) + ".");
      EXPECT_EQ(numbered[2 * index + 1], w);
    }
    EXPECT_EQ(state->session_epoch(), epoch + 1);
    // The vault holds exactly the words shown, sealed under the new password.
    auto seed = seed_from_phrase(phrase);
    ASSERT_TRUE(seed.ok());
    // Deriving the first address from the words on screen and comparing it with the active one
    // shows that the user was given the phrase of this very wallet.
    EXPECT_EQ(eth_now(), quoted(*eth_address_at(seed->view(), 0)));
    // Opens the file on disk directly, without the session, so it proves the sealing and not just
    // what is held in memory.
    EXPECT_TRUE(lifecycle::unlock_vault(kNewPassword, vault, device()).ok());
  }
}

TEST_F(VaultSecure, CreateRefusesBeforeAnyVaultIsWritten) {
  struct Case {
    const char* name;
    Json args;
    std::string backup;
    std::vector<std::string> rows;
    const char* refusal;
    // The number of dialogs tells how far the command got: 0 for a bad word count, 1 when the
    // backup wasn't confirmed, 2 when the passwords were refused.
    std::size_t dialogs_shown;
  };
  const std::vector<Case> cases = {
      {"18 words", {{"action", "create"}, {"words", 18}}, "SAVED", {kNewPassword, kNewPassword},
       "invalid recovery phrase", 0},
      {"no words", {{"action", "create"}, {"words", 0}}, "SAVED", {kNewPassword, kNewPassword},
       "invalid recovery phrase", 0},
      {"lower-case confirmation", secure("create"), "saved", {kNewPassword, kNewPassword},
       kBackupNotConfirmedText, 1},
      {"confirmation with a space", secure("create"), " SAVED", {kNewPassword, kNewPassword},
       kBackupNotConfirmedText, 1},
      {"empty confirmation", secure("create"), "", {kNewPassword, kNewPassword}, kBackupNotConfirmedText, 1},
      {"short password", secure("create"), "SAVED", {"short", "short"}, kPasswordRuleText, 2},
      {"repetition differs", secure("create"), "SAVED", {kNewPassword, "another long passwore"}, kPasswordRuleText, 2},
      {"one row answered", secure("create"), "SAVED", {kNewPassword}, kInputIncompleteText, 2},
      {"three rows answered", secure("create"), "SAVED", {kNewPassword, kNewPassword, kNewPassword},
       kInputIncompleteText, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.presenter->seen.clear();
    answer_create(c.backup, c.rows);
    EXPECT_TRUE(Refused(call("vault_secure", c.args), c.refusal));
    EXPECT_EQ(dialogs.presenter->seen.size(), c.dialogs_shown);
    EXPECT_FALSE(fs::exists(vault));
    EXPECT_FALSE(state->session_open());
  }
  // A backup dialog that answers with no text at all.
  dialogs.presenter->answer_with([](const NativeDialogRequest&) -> DialogOutcome { return review::DialogTexts{}; });
  // Here the dialog returns no rows at all, unlike the empty confirmation above, which is one row
  // without text. Both must count as not confirmed.
  EXPECT_TRUE(Refused(call("vault_secure", secure("create")), kBackupNotConfirmedText));
  EXPECT_FALSE(fs::exists(vault));
}

TEST_F(VaultSecure, CreateOverAnExistingVaultAsksFirstAndThenRefuses) {
  make_phrase_vault();
  const std::string before = read_text(vault);
  answer_create("SAVED", {kNewPassword, kNewPassword});
  EXPECT_TRUE(Refused(call("vault_secure", secure("create")), "a vault already exists on this device"));
  // Both dialogs appear although a vault is already there, so the existing vault is noticed only
  // when the new one would be stored.
  EXPECT_EQ(titles(), (std::vector<std::string>{"VELK Wallet - recovery backup", "VELK Wallet - create wallet"}));
  // Compares the whole file, so a rewrite with the same content under another password would be
  // noticed as well.
  EXPECT_EQ(read_text(vault), before);
}

TEST_F(VaultSecure, ImportAndKeyCreateAVaultFromTypedMaterial) {
  const Json fixture = keys_fixture();
  struct Case {
    const char* action;
    const char* material;
    std::string eth;
  };
  const std::vector<Case> cases = {
      {"import", kPhrase, fixture["accounts"][0]["eth_address"].get<std::string>()},
      {"key", kKeyHex, fixture["imported"]["eth_address"].get<std::string>()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    std::error_code ec;
    // Without this the second case would find the vault of the first one and be refused.
    fs::remove_all(root / "app", ec);
    fs::create_directories(root / "app");
    dialogs.presenter->seen.clear();
    answer_rows({c.material, kNewPassword, kNewPassword});
    ASSERT_TRUE(Replied(call("vault_secure", secure(c.action)), "null"));
    ASSERT_EQ(dialogs.presenter->seen.size(), 1u);
    EXPECT_EQ(dialogs.presenter->seen[0].title, "VELK Wallet - recover wallet");
    EXPECT_EQ(eth_now(), quoted(c.eth));
    // A second import on the same device is refused after the dialog.
    answer_rows({c.material, kNewPassword, kNewPassword});
    EXPECT_TRUE(Refused(call("vault_secure", secure(c.action)), "a vault already exists on this device"));
  }
}

TEST_F(VaultSecure, RecoveryRefusals) {
  struct Case {
    const char* name;
    const char* action;
    std::vector<std::string> rows;
    const char* refusal;
  };
  // Some cases have two faults, which fixes the order of the checks: with no vault present,
  // `restore` still reports the password rule and `restore_key` the missing row. Only complete and
  // valid input gets as far as "no vault on this device".
  const std::vector<Case> cases = {
      {"bad phrase", "import", {"legal winner thank", kNewPassword, kNewPassword}, "invalid recovery phrase"},
      {"bad key", "key", {"00", kNewPassword, kNewPassword}, "invalid recovery phrase"},
      {"11-character password", "import", {kPhrase, "abcdefghijk", "abcdefghijk"}, kPasswordRuleText},
      {"repetition differs", "restore", {kPhrase, kNewPassword, "x"}, kPasswordRuleText},
      {"two rows", "restore_key", {kKeyHex, kNewPassword}, kInputIncompleteText},
      {"no vault to restore", "restore", {kPhrase, kNewPassword, kNewPassword}, "no vault on this device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer_rows(c.rows);
    EXPECT_TRUE(Refused(call("vault_secure", secure(c.action)), c.refusal));
    // The cases run without a reset in between, which works only because each leaves no vault and
    // no session; these two checks also protect the next case.
    EXPECT_FALSE(fs::exists(vault));
    EXPECT_FALSE(state->session_open());
  }
}

TEST_F(VaultSecure, RestoreReSealsTheSameWalletUnderANewPassword) {
  struct Case {
    const char* action;
    const char* material;
    bool phrase_vault;
  } cases[] = {{"restore", kPhrase, true}, {"restore_key", kKeyHex, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    std::error_code ec;
    fs::remove_all(root / "app", ec);
    fs::create_directories(root / "app");
    // The vault has to be of the kind being restored, so that the typed material belongs to the
    // same wallet.
    if (c.phrase_vault) make_phrase_vault();
    else make_key_vault();
    const std::uint64_t epoch = state->session_epoch();
    answer_rows({c.material, kNewPassword, kNewPassword});
    ASSERT_TRUE(Replied(call("vault_secure", secure(c.action)), "null"));
    EXPECT_TRUE(state->session_open());
    EXPECT_EQ(state->session_epoch(), epoch + 1);
    EXPECT_TRUE(lifecycle::unlock_vault(kNewPassword, vault, device()).ok());
    // The old password must stop working; otherwise the restore would have left the old sealing in
    // place.
    EXPECT_FALSE(lifecycle::unlock_vault(kPassword, vault, device()).ok());
  }
  // Material of another wallet does not replace this one.
  const std::string before = read_text(vault);
  // The vault still on disk is the key vault from the last case. The refusal's text is left open;
  // what matters is that the file stays the same to the byte.
  answer_rows({kOtherPhrase, kNewPassword, kNewPassword});
  CommandReply other = call("vault_secure", secure("restore"));
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(read_text(vault), before);
}

TEST_F(VaultSecure, ChangePasswordLeavesANewSession) {
  make_phrase_vault();
  unlock();
  const std::uint64_t epoch = state->session_epoch();
  answer_rows({"not the password", kNewPassword, kNewPassword});
  EXPECT_TRUE(Refused(call("vault_secure", secure("change_password")), "wrong password"));
  // A refused change must not count as a new session, so anything bound to the current epoch stays
  // valid.
  EXPECT_EQ(state->session_epoch(), epoch);

  answer_rows({kPassword, kNewPassword, kNewPassword});
  EXPECT_TRUE(Replied(call("vault_secure", secure("change_password")), "null"));
  EXPECT_TRUE(state->session_open());
  // The session is open before and after, so the epoch is what shows that it was replaced and not
  // simply kept.
  EXPECT_EQ(state->session_epoch(), epoch + 1);
  EXPECT_TRUE(lifecycle::unlock_vault(kNewPassword, vault, device()).ok());
  EXPECT_EQ(dialogs.presenter->seen.back().title, "VELK Wallet - change password");
}

TEST_F(VaultSecure, ForgetChecksTheTypedWordFirstThenThePassword) {
  make_phrase_vault();
  unlock();
  const std::uint64_t epoch = state->session_epoch();
  // Both rows are wrong here. The reply names the word, so the word is checked before the
  // password.
  answer_rows({"wrong password!", "forget"});
  EXPECT_TRUE(Refused(call("vault_secure", secure("forget")), kForgetNotTypedText));
  answer_rows({"wrong password!", "FORGET"});
  EXPECT_TRUE(Refused(call("vault_secure", secure("forget")), "wrong password"));
  EXPECT_TRUE(state->session_open());
  EXPECT_EQ(state->session_epoch(), epoch);
  EXPECT_TRUE(fs::exists(vault));

  answer_rows({kPassword, "FORGET"});
  EXPECT_TRUE(Replied(call("vault_secure", secure("forget")), "null"));
  EXPECT_FALSE(state->session_open());
  // The epoch advances although no session follows, so it marks the end of a session as well as
  // the start of one.
  EXPECT_EQ(state->session_epoch(), epoch + 1);
  EXPECT_TRUE(Replied(call("vault_status"), "false"));
  // Removal takes the accounts file next to the vault along with it, so a later wallet doesn't
  // start from the old one's accounts.
  EXPECT_FALSE(fs::exists(lifecycle::accounts_path_of(vault)));
}

TEST_F(VaultSecure, ActionsAreMatchedExactlyAndArgumentsReadFirst) {
  for (const char* action : {"Unlock", "unlock ", "", "delete"}) {
    SCOPED_TRACE(action);
    EXPECT_TRUE(Refused(call("vault_secure", secure(action)), kUnsupportedActionText));
  }
  EXPECT_TRUE(dialogs.presenter->seen.empty());
  CommandReply missing = call("vault_secure", Json::object());
  EXPECT_TRUE(missing.text.starts_with("invalid args `action` for command `vault_secure`: ")) << missing.text;
  // A negative count already fails while the arguments are read. The 18 in the earlier test is a
  // readable number and is refused later, as an invalid recovery phrase.
  CommandReply words = call("vault_secure", {{"action", "create"}, {"words", -1}});
  EXPECT_TRUE(words.text.starts_with("invalid args `words` for command `vault_secure`: ")) << words.text;
}

TEST_F(VaultSecure, AnUnreadableVaultFileIsRefusedBeforeTheActionIsLookedAt) {
  fs::create_directories(vault);  // something is there, and it is not a file
  // An unknown action gets the read error here and not the unsupported action text, so the digest
  // of the vault file is taken before the action is compared.
  EXPECT_TRUE(Refused(call("vault_secure", secure("bogus")), kVaultReadFailedText));
  EXPECT_TRUE(Refused(call("vault_secure", secure("unlock")), kVaultReadFailedText));
  EXPECT_TRUE(dialogs.presenter->seen.empty());
}

TEST_F(VaultSecure, CancelAndDialogErrorsAreTheReply) {
  make_phrase_vault();
  dialogs.presenter->answer_with(nullptr);  // cancels
  EXPECT_TRUE(Refused(call("vault_secure", secure("unlock")), "Cancelled in native wallet dialog"));
  // `create` ends at its first dialog, so the cancellation is the reply even though a vault exists
  // that would have been refused later.
  EXPECT_TRUE(Refused(call("vault_secure", secure("create")), "Cancelled in native wallet dialog"));
  EXPECT_FALSE(state->session_open());
  // From here the main thread takes no more jobs, so the dialog can't be shown and the command has
  // to report that instead of waiting for an answer.
  dialogs.main.refuse_posts();
  EXPECT_TRUE(Refused(call("vault_secure", secure("unlock")), review::kReviewPostFailedText));
}

// Something changes while the dialog is open; the confirmed dialog is then refused.
TEST_F(VaultSecure, AChangeWhileTheDialogIsOpenIsRefused) {
  struct Case {
    const char* name;
    const char* action;
    std::vector<std::string> rows;
    bool vault_first;
    std::function<void()> change;
  };
  // Each case alters one thing that the command relies on, while the typed answers stay correct. A
  // single blank appended to the vault file is enough, and so is a vault that appears where there
  // was none.
  const std::vector<Case> cases = {
      {"wallet locked", "unlock", {kPassword}, true, [&] {
         auto held = state->lock_lifecycle();
         state->lock_vault_session();
       }},
      {"account switched", "unlock", {kPassword}, true, [&] { ASSERT_TRUE(call("account_select", {{"index", 0}}).ok); }},
      {"vault file deleted", "unlock", {kPassword}, true, [&] { fs::remove(vault); }},
      {"vault file changed", "unlock", {kPassword}, true, [&] { write_text(vault, read_text(vault) + " "); }},
      {"vault created meanwhile", "import", {kPhrase, kNewPassword, kNewPassword}, false,
       [&] { make_phrase_vault(kOtherPhrase); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(root / "app", ec);
    fs::create_directories(root / "app");
    if (c.vault_first) make_phrase_vault();
    answer_rows(c.rows);
    // Holding must come before the start, or the dialog could be answered before the change is
    // made.
    dialogs.presenter->hold();
    Pending pending = start("vault_secure", secure(c.action));
    // Waits until the dialog is really open, so the change falls after the command has looked at
    // the wallet and before it gets its answer.
    dialogs.presenter->wait_until_open();
    c.change();
    // Read after the change, which may advance the epoch by itself. The check at the end is only
    // that the refused command adds nothing to it.
    const std::uint64_t epoch = state->session_epoch();
    dialogs.presenter->release();
    EXPECT_TRUE(Refused(pending.wait(), kWalletChangedText));
    EXPECT_FALSE(state->session_open());
    EXPECT_EQ(state->session_epoch(), epoch);
  }
}

TEST_F(VaultSecure, ASecondDialogIsRefusedWhileOneIsOpen) {
  make_phrase_vault();
  answer_rows({kPassword});
  dialogs.presenter->hold();
  Pending first = start("vault_secure", secure("unlock"));
  dialogs.presenter->wait_until_open();
  // The slot for an open dialog is shared between commands: `set_safe_address` is refused just
  // like a second `vault_secure`.
  EXPECT_TRUE(Refused(call("vault_secure", secure("unlock")), review::kReviewBusyText));
  EXPECT_TRUE(Refused(call("set_safe_address", {{"req", {{"cosmos", nullptr}, {"eth", nullptr}}}}),
                      review::kReviewBusyText));
  // Commands without a dialog go on while it is open.
  EXPECT_TRUE(Replied(call("vault_status"), "true"));
  dialogs.presenter->release();
  // The refused calls must not disturb the dialog that was already open, so the first unlock still
  // succeeds.
  EXPECT_TRUE(Replied(first.wait(), "null"));
  EXPECT_TRUE(state->session_open());
}

}  // namespace
}  // namespace velk::commands::test

namespace velk::commands::test {
namespace {

// "create" shows its second dialog right after the first one answered, while the main thread
// may still be finishing the first one's job; it must never find the slot taken by itself.
TEST_F(VaultSecure, CreateShowsItsTwoDialogsBackToBackEveryTime) {
  // The overlap depends on thread timing, so many rounds are run to give it a chance to occur. The
  // short password is refused only after the second dialog, which proves that both were shown, and
  // it leaves no vault, so every round starts alike.
  for (int i = 0; i < 200; ++i) {
    answer_create("SAVED", {"short", "short"});
    ASSERT_TRUE(Refused(call("vault_secure", secure("create")), kPasswordRuleText)) << "round " << i;
  }
}

}  // namespace
}  // namespace velk::commands::test
