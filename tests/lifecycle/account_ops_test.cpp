/*
 * Runs the account operations against a vault directory on disk: adding, labelling, selecting and
 * hiding accounts, encoding the active address, and checking and storing the safe address. SetUp
 * gives every test its own phrase vault; tests then arrange the accounts file, call an operation
 * and read the file back, parsed when a change is expected and as raw text when nothing may
 * change. The last two tests fork child processes to show that concurrent changes are all kept and
 * that a password change killed midway still leaves a vault that opens.
 */
#include "vault/lifecycle/account_ops.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/lifecycle/seams_hook.hpp"
#include "tests/lifecycle/support.hpp"
#include "vault/lifecycle/unlock.hpp"

namespace velk::lifecycle {
namespace {

using test::read_text;
using test::write_text;

// This text also answers requests to hide an account that does exist but must stay visible, so it
// does not prove that the index is missing.
constexpr const char* kNotFound = "account not found";
constexpr const char* kEncoding = "address encoding failed";
constexpr const char* kOwn = "the safe address must not be one of your own accounts";

class AccountOps : public test::VaultDir {
 protected:
  void SetUp() override { make_phrase_vault(); }

  // Expected ids and addresses are derived from this seed, so it has to come from the phrase that
  // the vault seals.
  crypto::SecretBytes seed = test::seed_of(test::kPhrase);

  // Builds the record that account i of this seed should have. An empty label is replaced by "L"
  // and the index, so a test that needs a truly empty one has to set it afterwards.
  AccountMeta meta(std::uint32_t i, bool hidden = false, std::string label = "") {
    return AccountMeta{i, label.empty() ? "L" + std::to_string(i) : label, test::id_hex(seed.view(), i),
                       test::eth_of(seed.view(), i), hidden};
  }
  // Returns void because ASSERT_TRUE needs that. A failed write leaves only this helper, and the
  // calling test carries on.
  void set_file(std::uint32_t active, std::vector<AccountMeta> list) {
    ASSERT_TRUE(write_accounts_record(vault, AccountsFile{active, std::move(list), std::nullopt}));
  }
  // Parses the file from disk on each call, so it shows what was stored and not what an operation
  // returned. A file that does not parse is recorded as a failure and gives an empty record.
  AccountsFile file() {
    auto f = parse_accounts_file(as_bytes(read_text(accounts)));
    EXPECT_TRUE(f);
    return f ? *f : AccountsFile{};
  }
  // Both results are dereferenced unchecked, so callers must pass valid hex and a prefix that the
  // encoder accepts.
  std::string bech32(const std::string& hex, const char* prefix) {
    return *encode_bech32_account(*from_hex(hex), prefix);
  }
};

TEST_F(AccountOps, AddAccountTakesTheIndexAfterTheLargestAndDoesNotSelectIt) {
  // With indices 0, 1 and 4 the next is 5, the largest plus one; neither the gap at 2 nor the
  // count of 3 is used, and the hidden account counts too. A blank label becomes "Account 6", the
  // index plus one.
  set_file(4, {meta(0), meta(1, true), meta(4)});
  auto added = add_account(vault, seed.view(), "  ");
  ASSERT_TRUE(added.ok()) << test::error_text(added);
  EXPECT_EQ(*added, (AccountMeta{5, "Account 6", test::id_hex(seed.view(), 5), test::eth_of(seed.view(), 5), false}));
  EXPECT_EQ(file().active, 4u);
  EXPECT_EQ(file().accounts.back(), *added);

  // Trimming covers the ideographic and no-break spaces as well as the newline. set_account_label,
  // by contrast, stores its text untrimmed.
  auto trimmed = add_account(vault, seed.view(), "\u3000 Savings\u00a0\n");
  ASSERT_TRUE(trimmed.ok());
  EXPECT_EQ(trimmed->label, "Savings");
  EXPECT_EQ(trimmed->index, 6u);
}

TEST_F(AccountOps, AddAccountEdgeCases) {
  // Every account hidden: the new, visible one becomes active.
  set_file(0, {meta(0, true), meta(1, true)});
  ASSERT_TRUE(add_account(vault, seed.view(), "").ok());
  // The new account has index 2, and the active index moves to it from hidden account 0.
  EXPECT_EQ(file().active, 2u);

  // No usable accounts file: the new account is the whole file.
  write_text(accounts, "garbage");
  // With nothing to continue from, numbering starts again at index 0, labelled "Account 1".
  auto first = add_account(vault, seed.view(), "");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(file(), (AccountsFile{0, {AccountMeta{0, "Account 1", test::id_hex(seed.view(), 0), test::eth_of(seed.view(), 0), false}}, std::nullopt}));

  // An imported key has no further accounts; the file is not touched.
  const std::string before = read_text(accounts);
  auto key = parse_private_key_text(test::kKeyHex, KeyPrefixRule::Create);
  EXPECT_EQ(test::error_text(add_account(vault, key->view(), "x")),
            "this vault holds a single imported private key, which has no further accounts to derive");
  EXPECT_EQ(read_text(accounts), before);
}

TEST_F(AccountOps, AnAccountsFileThatCannotBeReadIsNeverWrittenOver) {
  // The active index, the label and the safe address all differ from what a freshly started file
  // would hold, so writing over it could not go unnoticed. Garbage in the file is replaced, as the
  // test above shows, but a failed read must not be, since the content may still be good.
  ASSERT_TRUE(write_accounts_record(
      vault, AccountsFile{1, {meta(0), meta(1, false, "Savings")}, SafeAddress{std::nullopt, "0x" + std::string(40, '1')}}));
  const std::string kept = read_text(accounts);

  testing::set_accounts_read_failure(true);
  const std::string added = test::error_text(add_account(vault, seed.view(), "new"));
  // The switch is turned off before anything is compared, because the read_text below and later
  // tests need to read the file normally.
  testing::set_accounts_read_failure(false);

  EXPECT_EQ(added, "vault io error");
  EXPECT_EQ(read_text(accounts), kept);
}

TEST_F(AccountOps, LabelSelectAndHide) {
  // A second record with index 1, told apart by its label, shows which of two duplicates an
  // operation changes.
  AccountMeta twin = meta(1);
  twin.label = "twin";
  AccountMeta unlabelled = meta(1);
  unlabelled.label = "";
  // One row per call: the file before, the operation, and either the expected error or the whole
  // file afterwards. In rows with an error, active_after and after are not looked at.
  struct Case {
    const char* name;
    std::uint32_t active;
    std::vector<AccountMeta> before;
    std::function<Status<VaultError>()> op;
    const char* error;  // null: success
    std::uint32_t active_after;
    std::vector<AccountMeta> after;  // checked on success
  } cases[] = {
      {"empty label stored", 0, {meta(0), meta(1)}, [&] { return set_account_label(vault, 1, ""); }, nullptr, 0,
       {meta(0), unlabelled}},
      {"label of an index given twice: first only", 0, {meta(0), meta(1), twin},
       [&] { return set_account_label(vault, 1, " new "); }, nullptr, 0, {meta(0), meta(1, false, " new "), twin}},
      {"label of a missing index", 0, {meta(0)}, [&] { return set_account_label(vault, 3, "x"); }, kNotFound, 0, {}},
      {"select visible", 0, {meta(0), meta(1)}, [&] { return select_account(vault, 1); }, nullptr, 1, {meta(0), meta(1)}},
      {"select hidden", 0, {meta(0), meta(1, true)}, [&] { return select_account(vault, 1); }, kNotFound, 0, {}},
      {"select missing", 0, {meta(0)}, [&] { return select_account(vault, 7); }, kNotFound, 0, {}},
      {"hide the active account", 0, {meta(0), meta(1)}, [&] { return set_account_hidden(vault, 0, true); }, kNotFound, 0, {}},
      {"hide another account", 0, {meta(0), meta(1)}, [&] { return set_account_hidden(vault, 1, true); }, nullptr, 0,
       {meta(0), meta(1, true)}},
      {"hide with every account hidden", 0, {meta(0, true), meta(1, true)}, [&] { return set_account_hidden(vault, 1, true); },
       kNotFound, 0, {}},
      {"hide the last visible other than active", 1, {meta(0, true), meta(1)},
       [&] { return set_account_hidden(vault, 1, true); }, kNotFound, 0, {}},
      {"show a hidden account", 1, {meta(0, true), meta(1)}, [&] { return set_account_hidden(vault, 0, false); }, nullptr, 1,
       {meta(0), meta(1)}},
      {"hide a missing index", 0, {meta(0), meta(1)}, [&] { return set_account_hidden(vault, 9, false); }, kNotFound, 0, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row writes its own starting file, so no row depends on the one before it. The operation
    // is a closure for that reason: it must not run until the file is in place.
    set_file(c.active, c.before);
    const std::string before = read_text(accounts);
    auto result = c.op();
    if (c.error) {
      EXPECT_EQ(test::error_text(result), c.error);
      // A refused operation must leave the file the same byte for byte, not merely equal once
      // parsed.
      EXPECT_EQ(read_text(accounts), before);
    } else {
      ASSERT_TRUE(result.ok()) << test::error_text(result);
      // Comparing the whole file also shows that the other accounts, their order and the absent
      // safe address were left alone.
      EXPECT_EQ(file(), (AccountsFile{c.active_after, c.after, std::nullopt}));
    }
  }

  // Without a usable file every one of them finds no account.
  fs::remove(accounts);
  // Unlike add_account, these operations do not start a new file; the last check confirms that
  // none was created.
  EXPECT_EQ(test::error_text(set_account_label(vault, 0, "x")), kNotFound);
  EXPECT_EQ(test::error_text(select_account(vault, 0)), kNotFound);
  EXPECT_EQ(test::error_text(set_account_hidden(vault, 0, false)), kNotFound);
  EXPECT_FALSE(fs::exists(accounts));
}

TEST_F(AccountOps, ChangesAreRefusedWhileAReplacementIsPending) {
  // A journal holding just an empty object is enough to block all five calls. The password given
  // to store_safe_address is correct, so the pending replacement is what stops it.
  write_text(root / "app" / "vault.replace-journal", "{}");
  const std::string before = read_text(accounts);
  constexpr const char* kPending = "vault lifecycle recovery is pending; restart the wallet before changing it";
  EXPECT_EQ(test::error_text(add_account(vault, seed.view(), "")), kPending);
  EXPECT_EQ(test::error_text(set_account_label(vault, 0, "x")), kPending);
  EXPECT_EQ(test::error_text(select_account(vault, 0)), kPending);
  EXPECT_EQ(test::error_text(set_account_hidden(vault, 0, false)), kPending);
  EXPECT_EQ(test::error_text(store_safe_address(vault, test::kPassword, std::nullopt, std::nullopt, device)), kPending);
  EXPECT_EQ(read_text(accounts), before);
}

TEST_F(AccountOps, EncodeActiveAccountAddress) {
  set_file(1, {meta(0), meta(1)});
  // The file names account 1 as active, so the result must carry the id at index 1 and not the
  // first one.
  EXPECT_EQ(*encode_active_account_address(vault, "cosmos"), bech32(test::id_hex(seed.view(), 1), "cosmos"));
  fs::remove(accounts);  // the sealed file's account 0
  EXPECT_EQ(*encode_active_account_address(vault, "velk"), bech32(test::id_hex(seed.view(), 0), "velk"));
  EXPECT_EQ(test::error_text(encode_active_account_address(vault, "UPPER")), kEncoding);
  // With the accounts file and the vault both gone there is no id left to encode, and the same
  // encoding error is returned.
  fs::remove(vault);
  EXPECT_EQ(test::error_text(encode_active_account_address(vault, "velk")), kEncoding);
}

TEST_F(AccountOps, ValidateSafeAddress) {
  // The list includes a hidden account, because a hidden account is still the user's own and must
  // be refused as a safe address.
  const std::vector<AccountMeta> own = {meta(0), meta(1, true)};
  const std::string own0 = test::id_hex(seed.view(), 0), own1 = test::id_hex(seed.view(), 1);
  // 40 hex digits make a 20-byte id, and the 64 below make 32 bytes. Both encode as valid bech32,
  // so the second can be refused only for its length.
  const std::string stranger = bech32(std::string(40, '3'), "osmo");
  const std::string long_data = bech32(std::string(64, '3'), "velk");
  // Puts the whole address in upper case, its prefix included, so it matches the own account only
  // if letter case is ignored.
  std::string own_eth_upper = "0X" + test::eth_of(seed.view(), 0).substr(2);
  for (char& ch : own_eth_upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  using O = std::optional<std::string>;
  struct Case {
    const char* name;
    O cosmos, eth;
    const char* error;
    SafeAddress expected;
  } cases[] = {
      {"both none", std::nullopt, std::nullopt, nullptr, {}},
      {"blank texts are none", O("  \u00a0"), O("\t"), nullptr, {}},
      {"another chain's 20-byte address, kept as typed", O(" " + stranger + "\n"), std::nullopt, nullptr, {stranger, std::nullopt}},
      {"32 bytes of data", O(long_data), std::nullopt, kEncoding, {}},
      {"not bech32", O("cosmos1xyz"), std::nullopt, kEncoding, {}},
      {"own account, other prefix", O(bech32(own0, "osmo")), std::nullopt, kOwn, {}},
      {"own hidden account", O(bech32(own1, "velk")), std::nullopt, kOwn, {}},
      {"EVM upper case", std::nullopt, O("0X" + std::string(40, 'E')), nullptr, {std::nullopt, "0x" + std::string(40, 'e')}},
      {"EVM 41 characters", std::nullopt, O("0x" + std::string(39, 'e')), kEncoding, {}},
      {"EVM 43 characters", std::nullopt, O("0x" + std::string(41, 'e')), kEncoding, {}},
      {"EVM with a g", std::nullopt, O("0x" + std::string(39, 'e') + "g"), kEncoding, {}},
      {"EVM without 0x", std::nullopt, O("00" + std::string(40, 'e')), kEncoding, {}},
      {"EVM own address in any case", std::nullopt, O(own_eth_upper), kOwn, {}},
      {"both bad: the Cosmos error", O(bech32(own0, "velk")), O("0xg"), kOwn, {}},
      {"both bad the other way", O("nope"), O(own_eth_upper), kEncoding, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Accepted Cosmos text is trimmed but otherwise kept, while EVM text is lowered. When both are
    // bad, the Cosmos error is returned; two rows with the faults swapped pin that order.
    auto result = validate_safe_address(own, c.cosmos, c.eth);
    if (c.error) {
      EXPECT_EQ(test::error_text(result), c.error);
    } else {
      ASSERT_TRUE(result.ok()) << test::error_text(result);
      EXPECT_EQ(*result, c.expected);
    }
  }
}

TEST_F(AccountOps, StoreSafeAddressProvesThePasswordFirst) {
  const std::string before = read_text(accounts);
  // The address here is well formed, so only the password can cause the refusal. The next call
  // turns this round, with the right password and a bad address, and neither may change the file.
  EXPECT_EQ(test::error_text(store_safe_address(vault, "wrong", std::nullopt, "0x" + std::string(40, '1'), device)),
            "wrong password");
  EXPECT_EQ(test::error_text(store_safe_address(vault, test::kPassword, "junk", std::nullopt, device)), kEncoding);
  EXPECT_EQ(read_text(accounts), before);

  ASSERT_TRUE(store_safe_address(vault, test::kPassword, "   ", std::nullopt, device).ok());
  // Storing blanks leaves a safe record with both fields null, which differs from a file that has
  // no safe record at all.
  EXPECT_EQ(file().safe, SafeAddress{});
  EXPECT_NE(read_text(accounts).find(R"("safe":{"cosmos":null,"eth":null})"), std::string::npos);

  fs::remove(accounts);
  // A missing accounts file is an error here, whereas add_account would start a new one.
  EXPECT_EQ(test::error_text(store_safe_address(vault, test::kPassword, std::nullopt, std::nullopt, device)),
            "vault io error");
}

// Two processes adding accounts to the same vault at once: the vault-wide lock serialises them,
// so no addition is lost and no index is given twice.
TEST_F(AccountOps, TwoProcessesChangingTheVaultAtOnceLoseNothing) {
  // Each child adds four accounts, so the starting one plus 2 * 4 makes 9, with indices 0 to 8.
  constexpr int kEach = 4;
  pid_t children[2];
  for (pid_t& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A child's own test failures would not reach the parent, so it counts them and passes the
      // number on as its exit status. The most it can be is 8, well within the eight bits a status
      // carries.
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        if (!add_account(vault, seed.view(), "").ok()) ++failures;
        // Relabelling between additions makes the other kind of change compete as well: a label
        // written from a stale copy of the list would drop an account that the other process had
        // just added.
        if (!set_account_label(vault, 0, "relabelled").ok()) ++failures;
      }
      ::_exit(failures);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Tells a child that exited by itself from one ended by a signal, which has no exit status to
    // read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  AccountsFile f = file();
  ASSERT_EQ(f.accounts.size(), 1u + 2 * kEach);
  for (std::uint32_t i = 0; i < f.accounts.size(); ++i) {
    // An index equal to its position means no gap and no repeat, and the id check shows that each
    // record was derived for its own index.
    EXPECT_EQ(f.accounts[i].index, i);
    EXPECT_EQ(f.accounts[i].cosmos_id_hex, test::id_hex(seed.view(), i));
  }
  EXPECT_EQ(f.accounts[0].label, "relabelled");
}

// A password change killed at any moment leaves a vault that opens with one of the two
// passwords: the phrase is never lost.
TEST_F(AccountOps, APasswordChangeKilledMidwayLeavesOneOfThePasswords) {
  // The child is killed after 20 ms plus this delay, so between 20,000 and 23,000 microseconds in,
  // to hit different moments of the change.
  for (int delay_us : {0, 300, 1000, 3000}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Switches between the two passwords until killed. Results are ignored, since the parent
      // judges only what is left on disk.
      for (;;) {
        (void)change_vault_password(test::kPassword, test::kNewPassword, vault, device);
        (void)change_vault_password(test::kNewPassword, test::kPassword, vault, device);
      }
    }
    ::usleep(static_cast<useconds_t>(20000 + delay_us));
    // SIGKILL cannot be caught, so the child gets no chance to tidy up or finish a write.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The moment of the kill decides which password is in force, so both are tried and either may
    // succeed.
    auto a = store::unseal_vault_default_key(test::kPassword, vault, device);
    auto b = store::unseal_vault_default_key(test::kNewPassword, vault, device);
    ASSERT_TRUE(a.ok() || b.ok()) << delay_us;
    // Opening is not enough: the secret inside must still be the original seed.
    EXPECT_TRUE((a.ok() ? *a : *b).equals(seed.view()));
    // Puts the first password back, so that every round starts from the same state. It also shows
    // that an interrupted change does not block a later one.
    if (b.ok()) {
      ASSERT_TRUE(change_vault_password(test::kNewPassword, test::kPassword, vault, device).ok());
    }
  }
}

}  // namespace
}  // namespace velk::lifecycle
