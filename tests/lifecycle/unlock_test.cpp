/*
 * Exercises unlocking a vault on disk and the checks around it: which account the session opens
 * on, what is refused, when the machine identity counts as uncertain, and whether the
 * recovery-root key can be derived again later. The tests make a vault through the fixture,
 * disturb files under app or env, then call the library and compare the outcome with values
 * derived directly from the phrase. The three table tests that damage the vault or its key reuse
 * one directory for all cases, so each pass clears what the last one left and makes a new vault
 * before arranging its own state.
 */
#include "vault/lifecycle/unlock.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include "tests/lifecycle/support.hpp"
#include "vault/crypto/aead.hpp"
#include "vault/crypto/random.hpp"
#include "vault/store/device_key.hpp"
#include "vault/store/private_files.hpp"
#include "vault/store/recovery_store.hpp"

namespace velk::lifecycle {
namespace {

using test::read_text;
using test::write_text;

class Unlock : public test::VaultDir {
 protected:
  // Expected values come from the phrase itself, so they stay independent of whatever a test does
  // to the vault file.
  crypto::SecretBytes seed = test::seed_of(test::kPhrase);
  std::string id0 = test::id_hex(seed.view(), 0);

  Result<UnlockedVault, VaultError> unlock(const char* password = test::kPassword) {
    return unlock_vault(password, vault, device);
  }
  // Rewrites fields of the sealed file without sealing again: the ciphertext stays as it was
  // unless the edit touches it, so a test can change one recorded field alone.
  void edit_sealed(const std::function<void(store::Sealed&)>& edit) {
    auto sealed = store::parse_sealed(as_bytes(read_text(vault)));
    ASSERT_TRUE(sealed);
    edit(*sealed);
    write_text(vault, store::sealed_json_text(*sealed));
  }
  // A legacy seal ("v": 1): the password alone, no device key.
  void make_legacy_vault() {
    std::array<std::uint8_t, 16> salt{};
    std::array<std::uint8_t, 12> nonce{};
    ASSERT_TRUE(crypto::random_bytes(salt) && crypto::random_bytes(nonce));
    // Uses the same derivation settings as the device member, since unlock has to arrive at the
    // same key from the password.
    auto k = store::derive_legacy_vault_key(test::kPassword, salt, device.kdf);
    ASSERT_TRUE(k);
    auto ct = crypto::aes256gcm_seal(k->view(), nonce, {}, seed.view());
    ASSERT_TRUE(ct);
    store::Sealed sealed;
    sealed.v = 1;
    sealed.salt = to_hex(salt);
    sealed.nonce = to_hex(nonce);
    sealed.ct = to_hex(*ct);
    sealed.addr = id0;
    write_text(vault, store::sealed_json_text(sealed));
  }
  // A device-bound vault whose device key file is an old unwrapped 32-byte key.
  void make_vault_with_raw_key() {
    // The raw key must be in place before the vault is made, so that the vault is sealed with it.
    // Written afterwards, it would replace the key the vault depends on and unlocking would fail.
    write_text(key, std::string(32, '\x5a'));
    make_phrase_vault();
  }
  // The protection object is not rebuilt, so cases using this rely on the machine-id file being
  // read again by a later call.
  void use_other_machine() { write_text(root / "env" / "machine-id", "another-machine\n"); }
};

TEST_F(Unlock, OpensTheVaultWithItsBindingAndRepairsTheAccountsFile) {
  make_phrase_vault();
  // With the accounts file gone, the one compared below can only have been written by unlock.
  fs::remove(accounts);
  auto open = unlock();
  ASSERT_TRUE(open.ok()) << test::error_text(open);
  EXPECT_TRUE(open->secret.equals(seed.view()));
  EXPECT_EQ(open->active_index, 0u);
  ASSERT_TRUE(open->device_binding);
  auto binding = store::recovery_root_for_secret(vault, seed.view(), protection);
  // Two levels are checked: the lookup succeeded, and it found a binding for this secret.
  ASSERT_TRUE(binding && *binding);
  EXPECT_TRUE(open->device_binding->recovery_root_key.equals((*binding)->recovery_root_key.view()));
  EXPECT_EQ(open->device_binding->vault_generation, (*binding)->vault_generation);
  auto file = read_accounts_file(vault);
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, (AccountsFile{0, {AccountMeta{0, "Account 1", id0, test::eth_of(seed.view(), 0), false}}, std::nullopt}));
}

TEST_F(Unlock, TheSessionOpensOnTheAccountTheRepairedFileNames) {
  make_phrase_vault();
  const std::string id1 = test::id_hex(seed.view(), 1), id2 = test::id_hex(seed.view(), 2);
  auto acct = [](std::uint32_t i, const std::string& id, bool hidden) {
    return "{\"index\":" + std::to_string(i) + ",\"label\":\"L\",\"cosmos_id_hex\":\"" + id +
           "\",\"hidden\":" + (hidden ? "true" : "false") + "}";
  };
  // Each row gives an accounts file and the index expected after repair. In the second row the
  // stored active account 1 is hidden, as is account 0, so the choice falls on account 2, the only
  // visible one. In the last row active 5 names no account, and the result is 0.
  struct Case {
    const char* name;
    std::string file;
    std::uint32_t active;
  } cases[] = {
      {"stored active visible", "{\"active\":2,\"accounts\":[" + acct(0, id0, false) + "," + acct(2, id2, false) + "]}", 2},
      {"stored active hidden", "{\"active\":1,\"accounts\":[" + acct(0, id0, true) + "," + acct(1, id1, true) + "," + acct(2, id2, false) + "]}", 2},
      // The repair adds a visible account 0 and stores it as active; the session agrees.
      {"only a hidden account 2", "{\"active\":2,\"accounts\":[" + acct(2, id2, true) + "]}", 0},
      {"empty list", "{\"active\":5,\"accounts\":[]}", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(accounts, c.file);
    auto open = unlock();
    ASSERT_TRUE(open.ok()) << test::error_text(open);
    EXPECT_EQ(open->active_index, c.active);
    auto file = read_accounts_file(vault);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->active, c.active);
    // The open session, the file on disk and this separate lookup must all name the same account.
    EXPECT_EQ(selected_account_index(vault), c.active);
  }
}

TEST_F(Unlock, RefusalsLeaveEveryFileAsItWas) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* password;
    const char* error;
  } cases[] = {
      {"replacement journal present", [&] { write_text(journal, "{}"); }, test::kPassword,
       "vault lifecycle recovery is pending; restart the wallet before changing it"},
      {"wrong password", [] {}, "not the password", "wrong password"},
      {"wrong password, old 32-byte device key", [&] { fs::remove(vault); fs::remove(key); fs::remove(accounts); make_vault_with_raw_key(); },
       "not the password", "wrong password"},
      {"device key file missing", [&] { fs::remove(key); }, test::kPassword, "wrong password"},
      {"vault file not JSON", [&] { write_text(vault, "not json"); }, test::kPassword, "vault file is corrupt"},
      {"no vault", [&] { fs::remove(vault); }, test::kPassword, "no vault on this device"},
      {"a directory in place of the vault file", [&] { fs::remove(vault); fs::create_directory(vault); }, test::kPassword,
       "vault io error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // remove_all rather than remove, because one case leaves a directory at the vault path. The
    // error code keeps a missing file from throwing.
    fs::remove_all(vault, ec);
    fs::remove(key, ec);
    fs::remove(accounts, ec);
    fs::remove(journal, ec);
    make_phrase_vault();
    write_text(accounts, R"({"active":0,"accounts":[],"unknown":1})");  // a repair would rewrite this
    c.arrange();
    // Taken after the case's own changes, so only what unlock does can make a difference. For a
    // missing device key this also shows that no new key is created on refusal.
    const auto before = files();
    EXPECT_EQ(test::error_text(unlock(c.password)), c.error);
    EXPECT_EQ(files(), before);
  }
}

TEST_F(Unlock, AnOldDeviceKeyFileIsRewrappedAndStillOpensTheVault) {
  make_vault_with_raw_key();
  ASSERT_EQ(fs::file_size(key), 32u);
  // Asked before the first unlock, while the key is still raw: an unwrapped key on the machine
  // that sealed the vault is not a sign of uncertainty.
  EXPECT_FALSE(machine_identity_uncertain(vault, protection));
  ASSERT_TRUE(unlock().ok());
  EXPECT_NE(fs::file_size(key), 32u);
  EXPECT_EQ(read_text(key).substr(0, store::kDeviceKeyMagic.size()), store::kDeviceKeyMagic);
  // The first unlock read the raw key; this one has to read the wrapped file, which shows that the
  // rewrap kept the same key.
  auto again = unlock();
  ASSERT_TRUE(again.ok()) << test::error_text(again);
  EXPECT_TRUE(again->secret.equals(seed.view()));
}

TEST_F(Unlock, ALegacySealOpensWithoutDeviceBinding) {
  make_legacy_vault();
  auto open = unlock();
  ASSERT_TRUE(open.ok()) << test::error_text(open);
  EXPECT_FALSE(open->device_binding);
  // Empty sources are enough, because the refusal expected here is about a session that has no
  // device binding.
  auto root_key = derive_recovery_root_key(*open, vault, RecoveryRootSources{});
  ASSERT_FALSE(root_key);
  EXPECT_EQ(streaming_error_message(root_key.error()),
            "streaming recovery is unavailable for this legacy vault until it is re-sealed");
  // Copied to another machine, without any device key: still not uncertain.
  use_other_machine();
  EXPECT_FALSE(machine_identity_uncertain(vault, protection));
}

TEST_F(Unlock, MachineIdentityUncertainty) {
  const std::string other_fingerprint(64, 'c');
  // A vault file that is absent or cannot be read as a seal gives no ground for uncertainty, while
  // a readable device-bound vault with an unusable key file does. The FIFO row also requires the
  // check not to wait for a writer, which would hang the test. The row that changes the key's
  // owner needs a process allowed to do so, normally root; otherwise its ASSERT fails.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool uncertain;
  } cases[] = {
      {"fresh vault", [] {}, false},
      {"no vault file", [&] { fs::remove(vault); }, false},
      {"vault file not JSON", [&] { write_text(vault, "x"); }, false},
      {"vault file a FIFO", [&] { fs::remove(vault); ASSERT_EQ(::mkfifo(vault.c_str(), 0600), 0); }, false},
      {"device key file missing", [&] { fs::remove(key); }, true},
      {"device key file a directory", [&] { fs::remove(key); fs::create_directory(key); }, true},
      {"device key file a link", [&] { fs::rename(key, root / "k"); fs::create_symlink(root / "k", key); }, true},
      {"device key file of another user", [&] { ASSERT_EQ(::chown(key.c_str(), 4242, 4242), 0); }, true},
      {"device key file damaged", [&] { write_text(key, read_text(key) + "x"); }, true},
      {"sealed on another machine", [&] { edit_sealed([&](store::Sealed& s) { s.machine = other_fingerprint; }); }, true},
      {"machine fingerprint in upper case", [&] {
         // The fingerprint is compared exactly, so one that differs only in letter case counts as
         // another machine. The dereference relies on a new vault recording its machine.
         edit_sealed([&](store::Sealed& s) {
           for (char& ch : *s.machine) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         });
       }, true},
      {"empty machine, raw key, machine identity changed", [&] {
         // An empty machine field records no identity to compare, and a raw key is not wrapped for
         // a machine, so the changed machine-id goes unnoticed. The next row keeps the recorded
         // fingerprint with the same kind of key, and that alone turns the answer to true.
         fs::remove(vault); fs::remove(key); make_vault_with_raw_key();
         edit_sealed([](store::Sealed& s) { s.machine = ""; });
         use_other_machine();
       }, false},
      {"recorded machine, raw key, machine identity changed", [&] {
         fs::remove(vault); fs::remove(key); make_vault_with_raw_key();
         use_other_machine();
       }, true},
      {"wrapped key after the machine identity changed", [&] { use_other_machine(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(vault, ec);
    // The key path may hold a directory or a link from an earlier case; for a link, only the link
    // itself is removed.
    fs::remove_all(key, ec);
    fs::remove(accounts, ec);
    // Put back before the vault is made, since an earlier case may have changed it and the new
    // vault would then be sealed under the wrong identity.
    write_text(root / "env" / "machine-id", "lifecycle-test-machine\n");
    make_phrase_vault();
    c.arrange();
    EXPECT_EQ(machine_identity_uncertain(vault, protection), c.uncertain);
  }
}

TEST_F(Unlock, AVaultSealedOnAnotherMachineStillUnlocks) {
  make_phrase_vault();
  edit_sealed([](store::Sealed& s) { s.machine = std::string(64, 'd'); });
  // Uncertainty does not block unlocking: the recorded fingerprint differs, yet the password and
  // the intact device key still open the vault.
  EXPECT_TRUE(machine_identity_uncertain(vault, protection));
  EXPECT_TRUE(unlock().ok());
}

// The journals ask for the recovery-root key from the files as they are now; anything that
// changed the sealed vault or the device binding since the unlock refuses it.
TEST_F(Unlock, TheRecoveryRootKeyIsReDerivedFromTheVaultFiles) {
  // The case table keeps pointers into this string, so it has to outlive the table.
  const std::string mismatch = "the unlocked vault no longer matches the sealed vault generation";
  // Runs `work` in another process and expects it to succeed there.
  auto in_other_process = [](const std::function<bool()>& work) {
    // The child works on its own copy of memory, so the parent can learn of the change only
    // through the files, just as with a second wallet process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit skips exit handlers and the flushing of inherited output buffers, which belong to the
    // parent test run.
    if (child == 0) ::_exit(work() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no meaningful exit status, so this is checked before the
    // status is read.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* error;  // null: the key of the unlock comes back
  } cases[] = {
      {"nothing changed", [] {}, nullptr},
      {"password changed by another process", [&] {
         // A new password alone keeps the binding, so a session opened with the old one still gets
         // its key.
         in_other_process([&] { return change_vault_password(test::kPassword, test::kNewPassword, vault, device).ok(); });
       }, nullptr},
      {"vault restored by another process", [&] {
         // The same phrase gives the same secret, but restoring makes a new vault generation, so
         // the open session is refused even though its secret is still right.
         in_other_process([&] { return restore_vault_from_phrase(test::kPhrase, test::kNewPassword, vault, device).ok(); });
       }, mismatch.c_str()},
      {"device key file replaced", [&] {
         // This replacement is properly wrapped by the same protection, so the refusal comes from
         // the key being a different one, not from a file that cannot be read.
         auto other = store::protect_device_key(Bytes(32, 0x77), protection);
         ASSERT_TRUE(other);
         fs::remove(key);
         write_text(key, std::string(other->begin(), other->end()));
       }, mismatch.c_str()},
      {"device key file replaced by an old unwrapped key", [&] { write_text(key, std::string(32, '\x5a')); }, mismatch.c_str()},
      {"device key file missing", [&] { fs::remove(key); }, mismatch.c_str()},
      {"machine identity changed", [&] { use_other_machine(); }, mismatch.c_str()},
      {"vault file missing", [&] { fs::remove(vault); }, mismatch.c_str()},
      {"vault file re-sealed as a legacy seal", [&] { edit_sealed([](store::Sealed& s) { s.v = 1; }); }, mismatch.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Clears everything in app, including lock and streaming files that files() leaves out, so no
    // case inherits state from the one before.
    for (const auto& entry : fs::directory_iterator(root / "app")) fs::remove_all(entry.path(), ec);
    write_text(root / "env" / "machine-id", "lifecycle-test-machine\n");
    make_phrase_vault();
    auto open = unlock();
    ASSERT_TRUE(open.ok()) << test::error_text(open);
    ASSERT_TRUE(open->device_binding);
    c.change();
    // The session was opened before the change, while the vault and key files are read as they are
    // now; the disagreement between the two is what gets refused.
    auto root_key = store::derive_recovery_root_key(*open, vault, protection);
    if (c.error == nullptr) {
      ASSERT_TRUE(root_key.ok()) << streaming_error_message(root_key.error());
      EXPECT_TRUE(root_key->equals(open->device_binding->recovery_root_key.view()));
    } else {
      ASSERT_FALSE(root_key.ok());
      EXPECT_EQ(streaming_error_message(root_key.error()), c.error);
    }
  }

  // An open vault of a legacy seal has no binding to check.
  fs::remove(vault);
  // The device key file of the last case is still in app, so the refusal below cannot be put down
  // to a missing key.
  make_legacy_vault();
  auto legacy = unlock();
  ASSERT_TRUE(legacy.ok()) << test::error_text(legacy);
  auto root_key = store::derive_recovery_root_key(*legacy, vault, protection);
  ASSERT_FALSE(root_key.ok());
  EXPECT_EQ(streaming_error_message(root_key.error()),
            "streaming recovery is unavailable for this legacy vault until it is re-sealed");
}

// Existence follows links and ignores the file type: a directory at the path counts, while a link
// to a missing target does not.
TEST_F(Unlock, VaultFileExists) {
  EXPECT_FALSE(vault_file_exists(vault));
  fs::create_directory(vault);
  EXPECT_TRUE(vault_file_exists(vault));
  fs::remove(vault);
  fs::create_symlink(root / "missing", vault);
  EXPECT_FALSE(vault_file_exists(vault));
  fs::remove(vault);
  make_phrase_vault();
  EXPECT_TRUE(vault_file_exists(vault));
}

}  // namespace
}  // namespace velk::lifecycle
