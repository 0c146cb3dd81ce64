/*
 * Exercises the life of a vault on real files: creation from a phrase or a private key, restore,
 * password change and removal. Refusal tests take a snapshot with files(), run one operation, then
 * require the expected error text and an unchanged snapshot. The commit tests break a restore on
 * purpose, through a step hook or a simulated crash, and check whether the journal is gone, kept,
 * or resolved by the next operation. Restore and removal resolve a leftover journal themselves,
 * while unlock and password change refuse as long as it is there.
 */
#include "vault/lifecycle/vault_lifecycle.hpp"

#include <thread>

#include "tests/lifecycle/crash.hpp"
#include "tests/lifecycle/support.hpp"
#include "vault/lifecycle/account_ops.hpp"
#include "vault/lifecycle/unlock.hpp"
#include "vault/store/device_key.hpp"
#include "vault/store/private_files.hpp"

namespace velk::lifecycle {
namespace {

using test::read_text;
using test::write_text;

// One streaming-recovery record (add_outstanding_record) blocks the change.
constexpr const char* kOutstanding =
    "streaming recovery is still outstanding; this vault cannot be removed or replaced yet. Unfinished: 1 streaming "
    "recovery record.";
// Expected from unlock and password change while a journal is left on disk, even when the password
// given is the right one.
constexpr const char* kPending = "vault lifecycle recovery is pending; restart the wallet before changing it";

// Adds the identity that the test phrase must produce, so stored accounts are compared with values
// derived from the seed and not with what the vault itself reports.
class Lifecycle : public test::VaultDir {
 protected:
  crypto::SecretBytes seed = test::seed_of(test::kPhrase);
  // Computed from seed, so it has to stay declared after it: members are initialised in
  // declaration order.
  std::string id0 = test::id_hex(seed.view(), 0);

  // A single file in this directory is enough to block creation, restore and removal. Deleting
  // s.bin lifts the block again, although the directory stays behind.
  void add_outstanding_record() {
    fs::create_directories(root / "app" / "vault.streaming-recovery");
    write_text(root / "app" / "vault.streaming-recovery" / "s.bin", "record");
  }
  // Empty both when there is no binding and when the binding carries no generation. Two empty
  // results compare equal, so a test that expects an unchanged generation must first assert that
  // there is one.
  std::optional<VaultGeneration> generation() {
    auto b = store::sealed_binding(vault);
    return b ? b->vault_generation : std::nullopt;
  }
  // Unseals the vault file directly and does not go through unlock_vault, so it can tell which
  // password is in force even while a pending journal makes unlock_vault refuse.
  bool opens_with(const char* password) { return store::unseal_vault_default_key(password, vault, device).ok(); }
};

TEST_F(Lifecycle, CreationWritesTheVaultAndItsFirstAccount) {
  make_phrase_vault();
  EXPECT_TRUE(opens_with(test::kPassword));
  // The whole record is compared: active index 0, one account that is not hidden, and no safe
  // address.
  EXPECT_EQ(read_accounts_file(vault),
            (AccountsFile{0, {AccountMeta{0, "Account 1", id0, test::eth_of(seed.view(), 0), false}}, std::nullopt}));
  EXPECT_FALSE(machine_identity_uncertain(vault, protection));

  // A second creation is refused for either kind of secret and leaves the existing files byte for
  // byte as they were.
  const auto before = files();
  EXPECT_EQ(test::error_text(create_vault_from_phrase(test::kOtherPhrase, "x", vault, device)),
            "a vault already exists on this device");
  EXPECT_EQ(test::error_text(create_vault_from_private_key(test::kKeyHex, "x", vault, device)),
            "a vault already exists on this device");
  EXPECT_EQ(files(), before);
}

TEST_F(Lifecycle, CreationRefusals) {
  EXPECT_EQ(test::error_text(create_vault_from_phrase("abandon abandon", test::kPassword, vault, device)),
            "invalid recovery phrase");
  EXPECT_FALSE(fs::exists(vault));
  // An outstanding record blocks creation even though no vault exists yet and the phrase is valid.
  add_outstanding_record();
  EXPECT_EQ(test::error_text(create_vault_from_phrase(test::kPhrase, test::kPassword, vault, device)), kOutstanding);
  EXPECT_FALSE(fs::exists(vault));
}

// Each text is parsed under both prefix rules. One prefix, in either case, and surrounding white
// space, including a no-break space, are accepted by both. A second prefix passes only under
// Restore, and only when the first one is lower case: "0x0X" passes there, "0X0x" does not. The
// remaining rows are of the wrong length, hold a non-hex digit, or name a number that is no valid
// key.
TEST_F(Lifecycle, PrivateKeyTexts) {
  const std::string d = test::kKeyHex;
  // The order of the secp256k1 group. Valid private keys run from 1 to one below it, so both this
  // value and the all-zero text are refused despite having 64 hex digits.
  const std::string order = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
  struct Case {
    std::string text;
    bool create, restore;
  } cases[] = {
      {d, true, true},
      {"0x" + d, true, true},
      {"0X" + d, true, true},
      {" \t\u00a0" + d + "\n", true, true},
      {"0x0x" + d, false, true},
      {"0x0X" + d, false, true},
      {"0X0x" + d, false, false},
      {d.substr(0, 62), false, false},
      {d + "00", false, false},
      {d.substr(0, 63), false, false},
      {"g" + d.substr(1), false, false},
      {std::string(64, '0'), false, false},
      {order, false, false},
  };
  for (const Case& c : cases) {
    auto created = parse_private_key_text(c.text, KeyPrefixRule::Create);
    auto restored = parse_private_key_text(c.text, KeyPrefixRule::Restore);
    EXPECT_EQ(created.ok(), c.create) << c.text;
    EXPECT_EQ(restored.ok(), c.restore) << c.text;
    if (!created) {
      // A bad key text is reported with the same words as a bad phrase.
      EXPECT_EQ(test::error_text(created), "invalid recovery phrase");
    } else {
      // Prefix and white space must not reach the key: each accepted spelling gives the same
      // bytes.
      EXPECT_EQ(to_hex(created->view()), d);
    }
  }
}

TEST_F(Lifecycle, AKeyVaultIsLabelledImportedKey) {
  make_key_vault(("0x" + std::string(test::kKeyHex)).c_str());
  auto key = parse_private_key_text(test::kKeyHex, KeyPrefixRule::Create);
  auto file = read_accounts_file(vault);
  ASSERT_TRUE(file && key);
  // Fatal, because the next lines index the first account.
  ASSERT_EQ(file->accounts.size(), 1u);
  EXPECT_EQ(file->accounts[0].label, "Imported key");
  EXPECT_EQ(file->accounts[0].cosmos_id_hex, test::id_hex(key->view(), 0));
  auto open = unlock_vault(test::kPassword, vault, device);
  ASSERT_TRUE(open.ok());
  EXPECT_TRUE(open->holds_imported_key());
}

// Builds a vault with two accounts, a hidden flag, a selection and a safe address, then restores
// it from the same phrase under a new password. Ids that the seed reproduces let labels, flags,
// selection and safe address survive, while the password and the vault generation are replaced.
TEST_F(Lifecycle, RestoreKeepsWhatTheNewSecretReproduces) {
  make_phrase_vault();
  ASSERT_TRUE(add_account(vault, seed.view(), "Savings").ok());
  ASSERT_TRUE(select_account(vault, 1).ok());
  ASSERT_TRUE(set_account_hidden(vault, 0, true).ok());
  // The spaces around the first address and the upper-case digits of the second are there to be
  // normalised: the final comparison expects the trimmed address and forty lower-case letters.
  ASSERT_TRUE(store_safe_address(vault, test::kPassword, " cosmos1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5lzv7xu ", "0x" + std::string(40, 'A'),
                                 device).ok());
  // Upper-case ids and a missing EVM address are put right by the restore.
  auto file = *read_accounts_file(vault);
  // The cast to unsigned char matters because toupper is undefined for negative char values.
  for (char& ch : file.accounts[0].cosmos_id_hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  file.accounts[1].eth_addr.reset();
  ASSERT_TRUE(write_accounts_record(vault, file));
  const auto old_generation = generation();

  auto open = restore_vault_from_phrase(test::kPhrase, test::kNewPassword, vault, device);
  ASSERT_TRUE(open.ok()) << test::error_text(open);
  EXPECT_EQ(open->active_index, 1u);
  EXPECT_TRUE(open->secret.equals(seed.view()));
  ASSERT_TRUE(open->device_binding);
  // Each restore is a new generation, and the opened vault must carry the one now on disk, not the
  // replaced one.
  EXPECT_NE(generation(), old_generation);
  EXPECT_EQ(open->device_binding->vault_generation, generation());
  EXPECT_TRUE(opens_with(test::kNewPassword));
  EXPECT_FALSE(opens_with(test::kPassword));
  EXPECT_EQ(read_accounts_file(vault),
            (AccountsFile{1,
                          {AccountMeta{0, "Account 1", id0, test::eth_of(seed.view(), 0), true},
                           AccountMeta{1, "Savings", test::id_hex(seed.view(), 1), test::eth_of(seed.view(), 1), false}},
                          SafeAddress{"cosmos1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5lzv7xu", "0x" + std::string(40, 'a')}}));
  // Exactly the three live files may remain, so a leftover journal, staged file or old copy would
  // fail here.
  std::set<std::string> names;
  for (const auto& [name, content] : files()) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"vault.json", "vault.key", "vault.accounts.json"}));
}

// One entry that contradicts the seed, a missing account 0 or a repeated index discards the entire
// list. Nothing is salvaged: the label "Kept?" and the safe address go as well, and a fresh
// "Account 1" takes their place.
TEST_F(Lifecycle, RestoreRebuildsAListItCannotReproduce) {
  const std::string id1 = test::id_hex(seed.view(), 1);
  // Leaves out the EVM address on purpose. A missing address is filled in by a restore, so it
  // cannot be what makes these lists fail.
  auto acct = [](std::uint32_t i, const std::string& id) {
    return "{\"index\":" + std::to_string(i) + ",\"label\":\"Kept?\",\"cosmos_id_hex\":\"" + id + "\"}";
  };
  const std::string safe = ",\"safe\":{\"cosmos\":null,\"eth\":\"0x" + std::string(40, '1') + "\"}";
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"an id that does not match", "{\"active\":0,\"accounts\":[" + acct(0, id0) + "," + acct(1, id0) + "]" + safe + "}"},
      {"no account 0", "{\"active\":1,\"accounts\":[" + acct(1, id1) + "]" + safe + "}"},
      {"an index twice", "{\"active\":0,\"accounts\":[" + acct(0, id0) + "," + acct(0, id0) + "]" + safe + "}"},
      {"an EVM address that does not match",
       "{\"active\":0,\"accounts\":[{\"index\":0,\"label\":\"x\",\"cosmos_id_hex\":\"" + id0 + "\",\"eth_addr\":\"0x" +
           std::string(40, '2') + "\"}]" + safe + "}"},
  };
  // Made once for the whole table: each pass overwrites only the accounts file, and the restore
  // before it has left a valid vault behind.
  make_phrase_vault();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_text(accounts, c.file);
    auto open = restore_vault_from_phrase(test::kPhrase, test::kPassword, vault, device);
    ASSERT_TRUE(open.ok()) << test::error_text(open);
    EXPECT_EQ(open->active_index, 0u);
    EXPECT_EQ(read_accounts_file(vault),
              (AccountsFile{0, {AccountMeta{0, "Account 1", id0, test::eth_of(seed.view(), 0), false}}, std::nullopt}));
  }
}

// The second entry uses an id from the phrase's seed, which the imported key cannot reproduce. The
// result holds account 0 alone, and its label "Mine" gives way to "Imported key".
TEST_F(Lifecycle, RestoreOfAKeyVaultKeepsAccountZeroOnly) {
  make_key_vault();
  auto key = parse_private_key_text(test::kKeyHex, KeyPrefixRule::Create);
  const std::string kid0 = test::id_hex(key->view(), 0);
  write_text(accounts, "{\"active\":0,\"accounts\":[{\"index\":0,\"label\":\"Mine\",\"cosmos_id_hex\":\"" + kid0 +
                           "\"},{\"index\":1,\"label\":\"x\",\"cosmos_id_hex\":\"" + id0 + "\"}]}");
  // The doubled prefix is accepted here because this path reads the key under the Restore rule.
  auto open = restore_vault_from_private_key("0x0x" + std::string(test::kKeyHex), test::kNewPassword, vault, device);
  ASSERT_TRUE(open.ok()) << test::error_text(open);
  EXPECT_TRUE(open->holds_imported_key());
  EXPECT_EQ(read_accounts_file(vault),
            (AccountsFile{0, {AccountMeta{0, "Imported key", kid0, test::eth_of(key->view(), 0), false}}, std::nullopt}));
}

TEST_F(Lifecycle, RestoreRefusalsChangeNoFile) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* phrase;
    const char* error;
  } cases[] = {
      {"another wallet's phrase", [] {}, test::kOtherPhrase, "address encoding failed"},
      {"not a phrase", [] {}, "abandon", "invalid recovery phrase"},
      {"records outstanding", [&] { add_outstanding_record(); }, test::kPhrase, kOutstanding},
      {"no vault", [&] { fs::remove(vault); }, test::kPhrase, "no vault on this device"},
      {"sealed file without account", [&] {
         // Rewrites the sealed file without its address. Even the right phrase is then refused,
         // with the same text as a phrase of another wallet.
         auto sealed = store::parse_sealed(as_bytes(read_text(vault)));
         sealed->addr.reset();
         write_text(vault, store::sealed_json_text(*sealed));
       }, test::kPhrase, "address encoding failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Empties the directory so that a record or a deleted vault from the previous case cannot
    // influence the next one.
    for (const auto& entry : fs::directory_iterator(root / "app")) fs::remove_all(entry.path(), ec);
    make_phrase_vault();
    c.arrange();
    // Taken after arrange, so the changes made by the case itself do not count as changes made by
    // the restore.
    const auto before = files();
    EXPECT_EQ(test::error_text(restore_vault_from_phrase(c.phrase, test::kNewPassword, vault, device)), c.error);
    EXPECT_EQ(files(), before);
  }
}

// A hook that breaks the commit after its "prepared" journal, by taking files away.
std::vector<fs::path> g_remove_at_prepared;
// Overwritten with junk at the same point as the removals; an empty path means nothing is spoiled.
fs::path g_spoil_at_prepared;
// The hook is a plain function without captures, so tests hand it their paths through the two
// globals above.
void remove_files_hook(std::string_view point) {
  if (point != "commit:10") return;
  for (const fs::path& p : g_remove_at_prepared) fs::remove(p);
  if (!g_spoil_at_prepared.empty()) test::write_text(g_spoil_at_prepared, "spoiled");
}

TEST_F(Lifecycle, AFailedCommitIsRolledBackAndAFailedRollBackLeavesTheJournal) {
  make_phrase_vault();
  const auto before = files();
  auto p = *replacement_paths(vault);
  // Without the staged vault the commit cannot install it. The old copies are intact, so the roll
  // back restores every file and the old password.
  g_remove_at_prepared = {p.staged_vault};
  testing::set_step_hook(&remove_files_hook);
  EXPECT_EQ(test::error_text(restore_vault_from_phrase(test::kPhrase, test::kNewPassword, vault, device)),
            "vault io error");
  EXPECT_EQ(files(), before);
  EXPECT_TRUE(opens_with(test::kPassword));

  // The live accounts file changed and its old copy gone: the roll back cannot finish.
  g_remove_at_prepared = {p.staged_vault, p.old_accounts};
  g_spoil_at_prepared = accounts;
  EXPECT_EQ(test::error_text(restore_vault_from_phrase(test::kPhrase, test::kNewPassword, vault, device)),
            "vault io error");
  // The hook stays set across both restores and must be off before the calls below; the spoil path
  // is cleared too, since globals outlive the test.
  testing::set_step_hook(nullptr);
  g_spoil_at_prepared.clear();
  EXPECT_TRUE(fs::exists(journal));
  EXPECT_TRUE(opens_with(test::kPassword));  // nothing was installed
  // The password is right, as the line above proves; it is the journal that makes both calls
  // refuse.
  EXPECT_EQ(test::error_text(unlock_vault(test::kPassword, vault, device)), kPending);
  EXPECT_EQ(test::error_text(change_vault_password(test::kPassword, "x", vault, device)), kPending);
}

// Covers both directions of recovery. A crash at "commit:11-vault" is rolled forward by the next
// restore, and a crash at "commit:4" is rolled back by the next removal request.
TEST_F(Lifecycle, AnInterruptedRestoreIsFinishedBeforeTheNextRestoreOrRemoval) {
  make_phrase_vault();
  {
    test::CrashAt crash("commit:11-vault");
    EXPECT_THROW((void)restore_vault_from_phrase(test::kPhrase, test::kNewPassword, vault, device), test::Crash);
  }
  ASSERT_TRUE(fs::exists(journal));
  // Rolled forward first: the vault now opens with the new password, and the restore goes on.
  auto open = restore_vault_from_phrase(test::kPhrase, "third password", vault, device);
  ASSERT_TRUE(open.ok()) << test::error_text(open);
  EXPECT_TRUE(opens_with("third password"));
  EXPECT_FALSE(fs::exists(journal));

  {
    test::CrashAt crash("commit:4");
    EXPECT_THROW((void)restore_vault_from_phrase(test::kPhrase, "fourth", vault, device), test::Crash);
  }
  ASSERT_TRUE(fs::exists(journal));
  // That "third password" is accepted shows that the interrupted change to "fourth" never took
  // effect.
  auto auth = authorize_vault_removal("third password", vault, device);  // rolled back, then proved
  ASSERT_TRUE(auth.ok()) << test::error_text(auth);
  EXPECT_FALSE(fs::exists(journal));
  ASSERT_TRUE(remove_local_vault(std::move(*auth)).ok());
  EXPECT_TRUE(files().empty());
}

// Unlike a restore, a password change reseals the same vault: the old password stops working but
// the generation stays.
TEST_F(Lifecycle, PasswordChange) {
  make_phrase_vault();
  const auto gen = generation();
  ASSERT_TRUE(gen);
  EXPECT_EQ(test::error_text(change_vault_password("wrong", test::kNewPassword, vault, device)), "wrong password");
  ASSERT_TRUE(change_vault_password(test::kPassword, test::kNewPassword, vault, device).ok());
  EXPECT_FALSE(opens_with(test::kPassword));
  EXPECT_TRUE(opens_with(test::kNewPassword));
  EXPECT_EQ(generation(), gen);
  fs::remove(vault);
  EXPECT_EQ(test::error_text(change_vault_password(test::kPassword, "x", vault, device)), "no vault on this device");
}

TEST_F(Lifecycle, RemovalProvesThePasswordAndHoldsTheLockUntilTheErase) {
  make_phrase_vault();
  // Side files of the vault, a quarantined copy and a temporary sibling, must disappear with it,
  // which the empty listing at the end checks.
  write_text(quarantine_path_of(vault), "bad copy");
  write_text(store::tmp_sibling(vault), "tmp");
  const auto before = files();
  EXPECT_EQ(test::error_text(authorize_vault_removal("wrong", vault, device)), "wrong password");
  EXPECT_EQ(files(), before);

  add_outstanding_record();
  EXPECT_EQ(test::error_text(authorize_vault_removal(test::kPassword, vault, device)), kOutstanding);
  fs::remove(root / "app" / "vault.streaming-recovery" / "s.bin");

  auto auth = authorize_vault_removal(test::kPassword, vault, device);
  ASSERT_TRUE(auth.ok()) << test::error_text(auth);
  // Nothing else can change the vault meanwhile.
  std::thread other([&] {
    // The authorization holds the store lock, so this attempt has to run out of its 50 ms. It is
    // joined before the erase, which would otherwise release the lock during the attempt.
    auto taken = store::lock_recovery_store_with_deadline(vault, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    EXPECT_FALSE(taken.ok());
  });
  other.join();
  ASSERT_TRUE(remove_local_vault(std::move(*auth)).ok());
  EXPECT_TRUE(files().empty());
  // The lock must be free again once the removal has used up the authorization.
  EXPECT_TRUE(store::lock_recovery_store_with_deadline(vault, std::chrono::steady_clock::now() + std::chrono::seconds(5)).ok());
  EXPECT_EQ(test::error_text(authorize_vault_removal(test::kPassword, vault, device)), "no vault on this device");
}

}  // namespace
}  // namespace velk::lifecycle
