#include "vault/lifecycle/replacement.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/lifecycle/crash.hpp"
#include "tests/lifecycle/support.hpp"
#include "vault/lifecycle/account_ops.hpp"
#include "vault/lifecycle/unlock.hpp"
#include "vault/store/private_files.hpp"

namespace velk::lifecycle {
namespace {

using test::read_text;
using test::write_text;

const std::string kHashA(64, 'a');
const std::string kHashB(64, 'B');

ReplacementJournal preparing() {
  ReplacementJournal j;
  j.phase = ReplacementPhase::Preparing;
  j.old_vault_sha256 = kHashA;
  j.old_key_sha256 = kHashB;
  return j;
}

ReplacementJournal prepared() {
  ReplacementJournal j = preparing();
  j.phase = ReplacementPhase::Prepared;
  j.new_vault_sha256 = kHashA;
  j.new_accounts_sha256 = kHashA;
  j.new_key_sha256 = kHashB;
  return j;
}

TEST(ReplacementPaths, NamesEveryStagingFileFromTheVaultPath) {
  auto p = replacement_paths("/d/vault.json");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->staged_vault, "/d/vault.replace-new");
  EXPECT_EQ(p->old_vault, "/d/vault.replace-old");
  EXPECT_EQ(p->commit_vault, "/d/vault.replace-commit");
  EXPECT_EQ(p->staged_key, "/d/vault.replace-new-key");
  EXPECT_EQ(p->old_key, "/d/vault.replace-old-key");
  EXPECT_EQ(p->commit_key, "/d/vault.replace-commit-key");
  EXPECT_EQ(p->staged_accounts_base, "/d/.vault.replace-new.json");
  EXPECT_EQ(p->staged_accounts, "/d/.vault.replace-new.accounts.json");
  EXPECT_EQ(p->old_accounts, "/d/.vault.replace-old.accounts.json");
  EXPECT_EQ(p->commit_accounts, "/d/.vault.replace-commit.accounts.json");
  EXPECT_EQ(p->journal, "/d/vault.replace-journal");
  EXPECT_EQ(p->journal_tmp, "/d/vault.replace-journal.tmp");
  EXPECT_EQ(p->key_tmp, "/d/vault.key.tmp");

  auto not_utf8 = replacement_paths("/d/\xff\xfe.json");
  ASSERT_TRUE(not_utf8);
  EXPECT_EQ(not_utf8->staged_accounts, "/d/.velk-vault.replace-new.accounts.json");
  auto no_extension = replacement_paths("/d/wallet");
  ASSERT_TRUE(no_extension);
  EXPECT_EQ(no_extension->staged_vault, "/d/wallet.replace-new");

  auto no_parent = replacement_paths("vault.json");
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error(), VaultFileError::Io);
}

TEST(ReplacementJournalText, WritesCompactlyInRecordOrder) {
  EXPECT_EQ(replacement_journal_json_text(preparing()),
            "{\"version\":1,\"phase\":\"preparing\",\"old_vault_sha256\":\"" + kHashA +
                "\",\"old_accounts_sha256\":null,\"old_key_sha256\":\"" + kHashB +
                "\",\"new_vault_sha256\":null,\"new_accounts_sha256\":null,\"new_key_sha256\":null}");
  auto back = parse_replacement_journal(as_bytes(replacement_journal_json_text(prepared())));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, prepared());
}

TEST(ReplacementJournalText, ReadingAndValidationRules) {
  const std::string base = replacement_journal_json_text(prepared());
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = base;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string pre = replacement_journal_json_text(preparing());
  std::string exactly_4096 = pre + std::string(4096 - pre.size(), ' ');
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  } cases[] = {
      {"prepared", base, true},
      {"preparing", pre, true},
      {"4096 bytes with white space", exactly_4096, true},
      {"4097 bytes", exactly_4096 + " ", false},
      {"optional keys left out", "{\"phase\":\"preparing\",\"old_vault_sha256\":\"" + kHashA + "\",\"version\":1}", true},
      {"upper-case hash digits", with(kHashA, std::string(64, 'F')), true},
      {"version 2", with("\"version\":1", "\"version\":2"), false},
      {"version 256", with("\"version\":1", "\"version\":256"), false},
      {"phase in other case", with("\"prepared\"", "\"Prepared\""), false},
      {"unknown phase", with("\"prepared\"", "\"done\""), false},
      {"unknown key", with("{", "{\"extra\":null,"), false},
      {"key twice", with("{", "{\"version\":1,"), false},
      {"version missing", with("\"version\":1,", ""), false},
      {"old vault hash null", with("\"old_vault_sha256\":\"" + kHashA + "\"", "\"old_vault_sha256\":null"), false},
      {"hash of 63 digits", with("\"old_key_sha256\":\"" + kHashB, "\"old_key_sha256\":\"" + kHashB.substr(1)), false},
      {"hash with a non-digit", with("\"old_key_sha256\":\"" + kHashB, "\"old_key_sha256\":\"g" + kHashB.substr(1)), false},
      {"prepared with a new hash missing", with("\"new_key_sha256\":\"" + kHashB + "\"", "\"new_key_sha256\":null"), false},
      {"preparing with a new hash", with("\"prepared\"", "\"preparing\""), false},
      {"hash not text", with("\"old_key_sha256\":\"" + kHashB + "\"", "\"old_key_sha256\":1"), false},
      {"not an object", "[]", false},
  };
  for (const Case& c : cases) {
    auto parsed = parse_replacement_journal(as_bytes(c.text));
    EXPECT_EQ(parsed.ok(), c.valid) << c.name;
    if (!parsed.ok()) {
      EXPECT_EQ(parsed.error(), VaultFileError::Corrupt) << c.name;
    }
  }
}

// The state of the device binding that a restore starts from. With the binding intact the new
// seal reuses the live device key (a byte copy); otherwise the restore makes a new device key,
// so installing the key file (and putting the old one back) does real work.
enum class Binding {
  Intact,            // the live device key is usable here and is carried over
  SealedElsewhere,   // the vault records another machine: still opens here, but gets a new key
  KeyFileMissing,    // no device key file: the old vault no longer opens
  MachineChanged,    // the machine identity changed since the seal: the old vault no longer opens
};

const char* binding_name(Binding b) {
  switch (b) {
    case Binding::Intact: return "binding intact";
    case Binding::SealedElsewhere: return "sealed on another machine";
    case Binding::KeyFileMissing: return "device key file missing";
    case Binding::MachineChanged: return "machine identity changed";
  }
  return "";
}

class Replacement : public test::VaultDir {
 protected:
  void SetUp() override {
    make_phrase_vault();
    ASSERT_TRUE(add_account(vault, seed.view(), "Savings").ok());
    ASSERT_TRUE(set_account_hidden(vault, 1, true).ok());
    ASSERT_TRUE(store_safe_address(vault, test::kPassword, std::nullopt, "0x" + std::string(40, '7'), device).ok());
    snapshot_old_set();
  }

  // Upper-case ids in the accounts file, which a restore rewrites in lower case, so that the
  // accounts file really changes; the device binding as `binding` says; then the set to expect
  // back after a roll back.
  void snapshot_old_set() {
    auto file = read_accounts_file(vault);
    ASSERT_TRUE(file);
    for (AccountMeta& a : file->accounts) {
      for (char& ch : a.cosmos_id_hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    ASSERT_TRUE(write_accounts_record(vault, *file));
    lose_binding();
    old_files = files();
  }
  // Starts the next cases from the old set with this binding.
  void use_binding(Binding b) {
    binding = b;
    snapshot_old_set();
  }
  void lose_binding() {
    switch (binding) {
      case Binding::Intact:
        break;
      case Binding::SealedElsewhere: {
        auto sealed = store::parse_sealed(as_bytes(read_text(vault)));
        ASSERT_TRUE(sealed);
        sealed->machine = std::string(64, 'd');
        write_text(vault, store::sealed_json_text(*sealed));
        break;
      }
      case Binding::KeyFileMissing:
        fs::remove(key);
        break;
      case Binding::MachineChanged:
        write_text(root / "env" / "machine-id", "replacement-machine-" + std::to_string(++machines) + "\n");
        break;
    }
    ASSERT_EQ(machine_identity_uncertain(vault, protection), binding != Binding::Intact);
  }
  // Whether the old vault opens here with the old password.
  bool old_set_opens() const { return binding == Binding::Intact || binding == Binding::SealedElsewhere; }

  Result<UnlockedVault, VaultError> restore() {
    return restore_vault_from_phrase(test::kPhrase, test::kNewPassword, vault, device);
  }
  // Stops a restore at the point; the files stay as the crash left them.
  void restore_crashing_at(const std::string& point, int nth = 1) {
    test::CrashAt crash(point, nth);
    EXPECT_THROW((void)restore(), test::Crash) << point << " #" << nth;
  }
  bool opens_with(const char* password) { return store::unseal_vault_default_key(password, vault, device).ok(); }
  void expect_old_set() {
    EXPECT_EQ(files(), old_files);
    EXPECT_EQ(opens_with(test::kPassword), old_set_opens());
  }
  // Checks the set that recovery left; after a new set, changes the password back so that the
  // next case starts from the old set again.
  void expect_set_and_reset(bool new_set) {
    if (!new_set) {
      expect_old_set();
      return;
    }
    expect_new_set();
    ASSERT_TRUE(change_vault_password(test::kNewPassword, test::kPassword, vault, device).ok());
    snapshot_old_set();
  }
  // The new seal under the new password, with the accounts carried over; nothing else left.
  void expect_new_set() {
    EXPECT_TRUE(opens_with(test::kNewPassword));
    EXPECT_FALSE(opens_with(test::kPassword));
    std::set<std::string> names;
    for (const auto& [name, content] : files()) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"vault.json", "vault.key", "vault.accounts.json"}));
    // A binding that was lost gets a new device key; an intact one keeps its key.
    if (binding == Binding::Intact) {
      EXPECT_EQ(read_text(key), old_files.at("vault.key"));
    } else if (old_files.contains("vault.key")) {
      EXPECT_NE(read_text(key), old_files.at("vault.key"));
    }
    auto file = read_accounts_file(vault);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->accounts.size(), 2u);
    EXPECT_EQ(file->accounts[1].label, "Savings");
    EXPECT_TRUE(file->accounts[1].hidden);
    ASSERT_TRUE(file->safe);
    EXPECT_EQ(file->safe->eth, "0x" + std::string(40, '7'));
    EXPECT_FALSE(machine_identity_uncertain(vault, protection));
  }

  crypto::SecretBytes seed = test::seed_of(test::kPhrase);
  std::map<std::string, std::string> old_files;
  Binding binding = Binding::Intact;
  int machines = 0;
};

TEST_F(Replacement, ACrashAfterAnyStepLeavesExactlyTheOldOrTheNewSet) {
  struct Case {
    const char* point;
    int nth;
    bool new_set;
  } cases[] = {
      {"commit:1", 1, false},         {"commit:2", 1, false},         {"commit:3", 1, false},
      {"commit:4", 1, false},         {"commit:5", 1, false},         {"commit:6", 1, false},
      {"commit:7", 1, false},         {"commit:8", 1, false},         {"commit:9", 1, false},
      {"commit:10", 1, false},        {"install:copied", 1, false},   {"commit:11-vault", 1, true},
      {"commit:11-key", 1, true},     {"install:copied", 2, true},
      {"commit:11-accounts", 1, true}, {"commit:12", 1, true},        {"commit:13", 1, true},
      {"finish:staging-removed", 1, true},
  };
  // With a lost binding the second copy is the new device key's install, not the accounts'.
  for (Binding b : {Binding::Intact, Binding::SealedElsewhere, Binding::KeyFileMissing, Binding::MachineChanged}) {
    SCOPED_TRACE(binding_name(b));
    use_binding(b);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.point) + " #" + std::to_string(c.nth));
      restore_crashing_at(c.point, c.nth);
      if (fs::exists(journal)) {
        // Until recovery runs, nothing may change the vault.
        EXPECT_EQ(test::error_text(unlock_vault(test::kPassword, vault, device)),
                  "vault lifecycle recovery is pending; restart the wallet before changing it");
        EXPECT_EQ(test::error_text(select_account(vault, 0)),
                  "vault lifecycle recovery is pending; restart the wallet before changing it");
      }
      auto recovered = recover_vault_lifecycle(vault);
      ASSERT_TRUE(recovered.ok()) << test::error_text(recovered);
      EXPECT_FALSE(fs::exists(journal));
      expect_set_and_reset(c.new_set);
    }
  }
}

// Between the vault's install and the key's, the live vault is new and the live key is still
// the old one: the new vault does not open until recovery installs the new key.
TEST_F(Replacement, ANewDeviceKeyIsInstalledByTheRollForward) {
  for (Binding b : {Binding::SealedElsewhere, Binding::KeyFileMissing, Binding::MachineChanged}) {
    SCOPED_TRACE(binding_name(b));
    use_binding(b);
    restore_crashing_at("commit:11-vault");
    auto p = *replacement_paths(vault);
    const std::string staged_key = read_text(p.staged_key);
    if (old_files.contains("vault.key")) {
      EXPECT_EQ(read_text(key), old_files.at("vault.key"));
      EXPECT_NE(staged_key, old_files.at("vault.key"));
    } else {
      EXPECT_FALSE(fs::exists(key));
    }
    EXPECT_FALSE(opens_with(test::kNewPassword));
    ASSERT_TRUE(recover_vault_lifecycle(vault).ok());
    EXPECT_EQ(read_text(key), staged_key);
    expect_set_and_reset(true);
  }
}

TEST_F(Replacement, ACrashDuringRecoveryIsFinishedByTheNextRecovery) {
  restore_crashing_at("commit:11-vault");
  {
    test::CrashAt crash("install:copied");  // the accounts file's install during the roll forward
    EXPECT_THROW((void)recover_vault_lifecycle(vault), test::Crash);
  }
  EXPECT_TRUE(fs::exists(journal));
  {
    test::CrashAt crash("finish:staging-removed");
    EXPECT_THROW((void)recover_vault_lifecycle(vault), test::Crash);
  }
  EXPECT_TRUE(fs::exists(journal));  // the journal goes last
  ASSERT_TRUE(recover_vault_lifecycle(vault).ok());
  expect_new_set();
}

TEST_F(Replacement, DecidesTheDirectionFromTheVaultFile) {
  auto p = *replacement_paths(vault);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool new_set;
  } cases[] = {
      {"vault equals the staged vault", [&] { fs::copy_file(p.staged_vault, vault, fs::copy_options::overwrite_existing); }, true},
      {"vault equals the old vault", [] {}, false},
      {"vault missing, old copies intact", [&] { fs::remove(vault); }, false},
      {"vault missing and old vault missing", [&] { fs::remove(vault); fs::remove(p.old_vault); }, true},
      {"vault of a third content", [&] { write_text(vault, "{}"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restore_crashing_at("commit:10");
    c.arrange();
    auto outcome = recover_vault_replacement(vault, RecoveryDirection::Decide);
    ASSERT_TRUE(outcome.ok()) << test::error_text(outcome);
    EXPECT_EQ(*outcome, c.new_set ? RecoveryOutcome::RolledForward : RecoveryOutcome::RolledBack);
    EXPECT_FALSE(fs::exists(journal));
    expect_set_and_reset(c.new_set);
  }
}

TEST_F(Replacement, RollingBackRemovesLiveFilesThatDidNotExistBefore) {
  fs::remove(accounts);
  fs::remove(key);
  old_files = files();
  restore_crashing_at("commit:10");
  auto j = parse_replacement_journal(as_bytes(read_text(journal)));
  ASSERT_TRUE(j);
  EXPECT_FALSE(j->old_key_sha256);
  EXPECT_FALSE(j->old_accounts_sha256);
  // Put the new key and accounts in place, as an install that got that far would have.
  auto p = *replacement_paths(vault);
  fs::copy_file(p.staged_key, key);
  fs::copy_file(p.staged_accounts, accounts);
  auto outcome = recover_vault_replacement(vault, RecoveryDirection::RollBack);
  ASSERT_TRUE(outcome.ok()) << test::error_text(outcome);
  EXPECT_EQ(files(), old_files);
  EXPECT_FALSE(fs::exists(key));
  EXPECT_FALSE(fs::exists(accounts));
}

TEST_F(Replacement, AFailedRollKeepsTheJournalAndEveryCopy) {
  restore_crashing_at("commit:10");
  auto p = *replacement_paths(vault);
  fs::remove(vault);
  fs::remove(p.old_vault);
  fs::remove(p.staged_vault);  // neither side can be completed
  const auto before = files();
  auto outcome = recover_vault_replacement(vault, RecoveryDirection::Decide);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(test::error_text(outcome), "vault io error");
  EXPECT_EQ(files(), before);
  EXPECT_EQ(test::error_text(unlock_vault(test::kPassword, vault, device)),
            "vault lifecycle recovery is pending; restart the wallet before changing it");
}

TEST_F(Replacement, AnUnusableJournalStopsRecoveryWithoutChangingAnyFile) {
  const char* const kRecordCorrupt = "streaming recovery record is corrupt";
  const std::string pre = replacement_journal_json_text(preparing());
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* error;
  } cases[] = {
      {"4097 bytes", [&] { write_text(journal, pre + std::string(4097 - pre.size(), ' ')); }, "vault file is corrupt"},
      {"unknown key", [&] { write_text(journal, "{\"x\":1," + pre.substr(1)); }, "vault file is corrupt"},
      // Something other than this user's plain file in the journal's place is a corrupt
      // recovery record, whatever it holds.
      {"directory", [&] { fs::create_directory(journal); }, kRecordCorrupt},
      {"symbolic link", [&] { write_text(root / "j", pre); fs::create_symlink(root / "j", journal); }, kRecordCorrupt},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }, kRecordCorrupt},
      {"another user's file", [&] { write_text(journal, pre); ASSERT_EQ(::chown(journal.c_str(), 65534, 65534), 0); },
       kRecordCorrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const auto before = files();
    EXPECT_EQ(test::error_text(recover_vault_lifecycle(vault)), c.error);
    EXPECT_EQ(files(), before);
    std::error_code ec;
    fs::remove_all(journal, ec);
  }
  // A 4096-byte journal is read (and, its old vault hash matching nothing, fails on the roll).
  write_text(journal, pre + std::string(4096 - pre.size(), ' '));
  EXPECT_EQ(test::error_text(recover_vault_lifecycle(vault)), "vault io error");
}

TEST_F(Replacement, StartUpRefusesWhileRecordsAreOutstandingAndClearsStaleFilesOtherwise) {
  restore_crashing_at("commit:11-vault");
  fs::create_directories(root / "app" / "vault.streaming-recovery");
  write_text(root / "app" / "vault.streaming-recovery" / "s.bin", "record");
  const auto before = files();
  EXPECT_EQ(test::error_text(recover_vault_lifecycle(vault)),
            "streaming recovery is still outstanding; this vault cannot be removed or replaced yet. Unfinished: 1 "
            "streaming recovery record.");
  EXPECT_EQ(files(), before);
  fs::remove(root / "app" / "vault.streaming-recovery" / "s.bin");
  ASSERT_TRUE(recover_vault_lifecycle(vault).ok());
  expect_new_set();

  // Staging files without a journal: a replacement that stopped before its first journal write.
  auto p = *replacement_paths(vault);
  const auto good = files();
  for (const fs::path& f : {p.staged_vault, p.old_key, p.key_tmp, store::tmp_sibling(p.old_accounts), p.journal_tmp})
    write_text(f, "left over");
  ASSERT_TRUE(recover_vault_lifecycle(vault).ok());
  EXPECT_EQ(files(), good);
}

TEST_F(Replacement, StartUpWithoutAnyVaultHasNothingToDo) {
  const fs::path fresh = root / "fresh" / "vault.json";
  ASSERT_TRUE(recover_vault_lifecycle(fresh).ok());
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_TRUE(lifecycle_recovery_pending(fresh).ok());
}

TEST_F(Replacement, InstallVerifiedFileIsIdempotentAndChecksTheSource) {
  const fs::path src = root / "app" / "src", dst = root / "app" / "dst", commit = root / "app" / "commit";
  write_text(src, "new content");
  const std::string h = *store::file_sha256_hex(src);
  write_text(commit, "a stale commit copy");
  ASSERT_TRUE(install_verified_file(src, dst, commit, h).ok());
  EXPECT_EQ(read_text(dst), "new content");
  EXPECT_FALSE(fs::exists(commit));
  fs::remove(src);
  EXPECT_TRUE(install_verified_file(src, dst, commit, h).ok());  // already in place
  write_text(dst, "old");
  EXPECT_EQ(test::error_text(install_verified_file(src, dst, commit, h)), "vault io error");  // source gone
  write_text(src, "other content");
  EXPECT_EQ(test::error_text(install_verified_file(src, dst, commit, h)), "vault io error");  // wrong source
  EXPECT_EQ(read_text(dst), "old");
}

TEST_F(Replacement, WriteReplacementJournalRefusesAnInvalidRecord) {
  ReplacementJournal bad = preparing();
  bad.new_key_sha256 = kHashA;
  EXPECT_EQ(test::error_text(write_replacement_journal(journal, bad)), "vault file is corrupt");
  EXPECT_FALSE(fs::exists(journal));
  ASSERT_TRUE(write_replacement_journal(journal, prepared()).ok());
  EXPECT_EQ(read_text(journal), replacement_journal_json_text(prepared()));
}

// What a crash in the roll back of a failed commit needs: the installed set fails its check
// (its accounts file cannot be read back), the commit is rolled back in the same call, and the
// crash comes at the nth arrival at `point` within that roll back.
struct FailedCommitPlan {
  static inline std::string point;
  static inline int nth = 1;
  static inline int seen = 0;
  static inline bool failed = false;
  static inline void (*stop)() = nullptr;  // what the crash is: a throw, or a stop for the kill

  static void arm(std::string at, int n, void (*how)()) {
    point = std::move(at);
    nth = n;
    seen = 0;
    failed = false;
    stop = how;
    testing::set_step_hook(&hook);
  }
  static void disarm() {
    testing::set_step_hook(nullptr);
    testing::set_accounts_read_failure(false);
  }
  static void hook(std::string_view at) {
    if (at == "commit:11-accounts") {
      testing::set_accounts_read_failure(true);
      failed = true;
      return;
    }
    if (failed && at == point && ++seen == nth) stop();
  }
};

void throw_crash() { throw test::Crash{}; }

// Runs `work` in a child process that `arm` makes stop at some point, and kills it there with
// SIGKILL once it has arrived. False when the child never arrived.
bool kill_child_when_stopped(const std::function<void(void (*)())>& arm, const std::function<void()>& work) {
  int ready[2];
  if (::pipe(ready) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(ready[0]);
    static int signal_fd;
    signal_fd = ready[1];
    arm([] {
      char c = 1;
      (void)!::write(signal_fd, &c, 1);
      for (;;) ::pause();  // killed here
    });
    work();
    ::_exit(3);  // not reached when the kill comes
  }
  ::close(ready[1]);
  char c = 0;
  const bool arrived = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  if (arrived) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return arrived && WIFSIGNALED(status);
}

// recover_vault_lifecycle in another process; true when it succeeded there.
bool recovered_by_another_process(const fs::path& vault) {
  const pid_t recovering = ::fork();
  if (recovering < 0) return false;
  if (recovering == 0) ::_exit(recover_vault_lifecycle(vault).ok() ? 0 : 1);
  int status = 0;
  ::waitpid(recovering, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A real process killed in the middle of a replacement, recovered by another process.
TEST_F(Replacement, AProcessKilledDuringTheInstallIsRecoveredByTheNextProcess) {
  for (const char* point : {"commit:6", "install:copied", "commit:11-key"}) {
    SCOPED_TRACE(point);
    static std::string stop_at;
    stop_at = point;
    ASSERT_TRUE(kill_child_when_stopped(
        [](void (*stop)()) {
          static void (*stop_here)();
          stop_here = stop;
          testing::set_step_hook([](std::string_view p) {
            if (p == stop_at) stop_here();
          });
        },
        [&] { (void)restore(); }));
    ASSERT_TRUE(recovered_by_another_process(vault));
    EXPECT_FALSE(fs::exists(journal));
    if (std::string(point) == "commit:11-key") {
      expect_new_set();
      ASSERT_TRUE(change_vault_password(test::kNewPassword, test::kPassword, vault, device).ok());
      snapshot_old_set();
    } else {
      expect_old_set();
    }
  }
}

// A commit whose installed set fails its check is rolled back in the same call. A crash in that
// roll back is finished at the next start, to the set the vault file shows.
TEST_F(Replacement, ACrashDuringTheRollBackOfAFailedCommitIsFinishedAtTheNextStart) {
  use_binding(Binding::SealedElsewhere);  // a new device key: the roll back puts back every file
  {
    // Without a crash the roll back restores the old set and the commit's error is the answer.
    FailedCommitPlan::arm("no such point", 1, &throw_crash);
    EXPECT_EQ(test::error_text(restore()), "vault io error");
    FailedCommitPlan::disarm();
    expect_old_set();
  }
  struct Case {
    const char* point;
    int nth;
    bool new_set;
  } cases[] = {
      {"install:copied", 1, true},           // the old key copied, not yet in place: all new
      {"install:copied", 2, true},           // the old key back, the old vault not yet: the vault is new
      {"install:copied", 3, false},          // the old key and vault back, the accounts not yet
      {"finish:staging-removed", 1, false},  // the old set back, the journal not yet removed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.point) + " #" + std::to_string(c.nth));
    FailedCommitPlan::arm(c.point, c.nth, &throw_crash);
    EXPECT_THROW((void)restore(), test::Crash);
    FailedCommitPlan::disarm();
    ASSERT_TRUE(fs::exists(journal));
    auto recovered = recover_vault_lifecycle(vault);
    ASSERT_TRUE(recovered.ok()) << test::error_text(recovered);
    EXPECT_FALSE(fs::exists(journal));
    expect_set_and_reset(c.new_set);
  }
  // The same with a real process killed in the roll back and another one recovering.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("killed at ") + c.point + " #" + std::to_string(c.nth));
    static Case killed_at;
    killed_at = c;
    ASSERT_TRUE(kill_child_when_stopped(
        [](void (*stop)()) { FailedCommitPlan::arm(killed_at.point, killed_at.nth, stop); }, [&] { (void)restore(); }));
    ASSERT_TRUE(fs::exists(journal));
    ASSERT_TRUE(recovered_by_another_process(vault));
    EXPECT_FALSE(fs::exists(journal));
    expect_set_and_reset(c.new_set);
  }
}

// A write goes to a ".tmp" sibling first, which is then renamed over its target. A crash
// between the two leaves the sibling beside the target's old state; recovery goes by the
// targets and removes the siblings.
TEST_F(Replacement, ACrashBetweenATemporaryWriteAndItsRenameIsRecovered) {
  auto p = *replacement_paths(vault);
  auto hash = [](const fs::path& f) { return *store::file_sha256_hex(f); };
  // The journal that the interrupted write was putting in place, with the hashes it would hold.
  auto preparing_text = [&] {
    ReplacementJournal j;
    j.old_vault_sha256 = hash(p.old_vault);
    j.old_accounts_sha256 = hash(p.old_accounts);
    if (fs::exists(p.old_key)) j.old_key_sha256 = hash(p.old_key);
    return replacement_journal_json_text(j);
  };
  auto prepared_text = [&] {
    auto j = parse_replacement_journal(as_bytes(read_text(journal)));
    EXPECT_TRUE(j);
    j->phase = ReplacementPhase::Prepared;
    j->new_vault_sha256 = hash(p.staged_vault);
    j->new_accounts_sha256 = hash(p.staged_accounts);
    j->new_key_sha256 = hash(p.staged_key);
    return replacement_journal_json_text(*j);
  };
  struct Case {
    const char* name;
    const char* after;                     // the crash comes after this point, in the next write
    std::function<void()> leave_sibling;  // what that write left
    bool new_set;
  } cases[] = {
      {"the preparing journal", "commit:3", [&] { write_text(p.journal_tmp, preparing_text()); }, false},
      {"the staged device key", "commit:4",
       [&] { write_text(store::tmp_sibling(p.staged_key), read_text(p.old_key)); }, false},
      {"the staged vault", "commit:5", [&] { write_text(store::tmp_sibling(p.staged_vault), read_text(vault)); }, false},
      {"the staged accounts", "commit:7",
       [&] { write_text(store::tmp_sibling(p.staged_accounts), read_text(accounts)); }, false},
      {"the prepared journal beside the preparing one", "commit:9",
       [&] { write_text(p.journal_tmp, prepared_text()); }, false},
      {"the vault's commit copy", "commit:10",
       [&] { write_text(store::tmp_sibling(p.commit_vault), read_text(p.staged_vault)); }, false},
      {"the device key's commit copy", "commit:11-vault",
       [&] { write_text(store::tmp_sibling(p.commit_key), read_text(p.staged_key)); }, true},
      {"the accounts' commit copy", "commit:11-key",
       [&] { write_text(store::tmp_sibling(p.commit_accounts), read_text(p.staged_accounts)); }, true},
  };
  for (Binding b : {Binding::Intact, Binding::SealedElsewhere}) {
    SCOPED_TRACE(binding_name(b));
    use_binding(b);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      restore_crashing_at(c.after);
      c.leave_sibling();
      auto recovered = recover_vault_lifecycle(vault);
      ASSERT_TRUE(recovered.ok()) << test::error_text(recovered);
      EXPECT_FALSE(fs::exists(journal));
      expect_set_and_reset(c.new_set);  // the set alone: no sibling is left either
    }
  }
}

}  // namespace
}  // namespace velk::lifecycle
