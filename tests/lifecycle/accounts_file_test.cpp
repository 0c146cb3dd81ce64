/*
 * Checks how the accounts file beside a vault is parsed, written, read and repaired. The parser
 * tests work on plain strings; the fixture tests put real entries at the accounts path, call one
 * function and compare the bytes, mode or quarantine path left behind. Two outcomes are kept apart
 * throughout: a file that is unusable is moved aside and rebuilt from the seed, while one that
 * merely cannot be read now must stay untouched. The seed yields ids and addresses but no labels,
 * hidden flags or safe address, so a wrong rebuild would lose them.
 */
#include "vault/lifecycle/accounts_file.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/lifecycle/seams_hook.hpp"
#include "tests/lifecycle/support.hpp"
#include "tests/support/as_user.hpp"

namespace velk::lifecycle {
namespace {

using test::read_text;
using test::write_text;

// The expected ids and Ethereum addresses come from the same seed that the tests hand to the
// repair, so a rebuilt file can be compared in full and not just for being present.
class AccountsFileTest : public test::VaultDir {
 protected:
  crypto::SecretBytes seed = test::seed_of(test::kPhrase);
  std::string id0 = test::id_hex(seed.view(), 0);
  std::string id1 = test::id_hex(seed.view(), 1);
  std::string eth0 = test::eth_of(seed.view(), 0);
  std::string eth1 = test::eth_of(seed.view(), 1);

  // Builds one account in object form. Nothing is escaped, so label and id must not hold quotes or
  // backslashes, and `extra` has to bring its own leading comma. Without `extra` the optional
  // eth_addr and hidden keys are absent: account(1, "x", "ab") gives
  // {"index":1,"label":"x","cosmos_id_hex":"ab"}.
  std::string account(std::uint32_t index, const std::string& label, const std::string& id, const std::string& extra = "") {
    return "{\"index\":" + std::to_string(index) + ",\"label\":\"" + label + "\",\"cosmos_id_hex\":\"" + id + "\"" +
           extra + "}";
  }
  // Uses lstat, so a symbolic link would report its own inode and not its target's. A failure
  // gives 0, so two missing files would compare equal; call it only where the file is known to
  // exist.
  ino_t inode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

// The rows pin the limits from both sides. An index may be 4294967295, the largest 32-bit value,
// but not one more. A positional account holds three to five values, so the rows with two and six
// are refused. Unknown keys are skipped, yet a repeated known key is an error, and null is
// accepted for eth_addr, safe and its two sides but not for hidden.
TEST(AccountsFileParse, AcceptsTheWrittenAndPositionalFormsAndRefusesEverythingElse) {
  const std::string id(40, 'a');
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  } cases[] = {
      {"object form", R"({"active":0,"accounts":[{"index":0,"label":"A","cosmos_id_hex":"ab"}],"safe":null})", true},
      {"keys in any order, safe absent", R"({"accounts":[],"active":7})", true},
      {"unknown keys skipped", R"({"x":[1,{"y":2}],"active":0,"accounts":[{"index":0,"label":"","cosmos_id_hex":"","z":1}]})", true},
      {"trailing JSON white space", "{\"active\":0,\"accounts\":[]} \t\r\n", true},
      {"largest index", R"({"active":4294967295,"accounts":[{"index":4294967295,"label":"","cosmos_id_hex":""}]})", true},
      {"positional records", R"([0,[[0,"A","ab"],[1,"B","cd",null,true]],[null,"0xab"]])", true},
      {"positional file with object account", R"([3,[{"index":0,"label":"A","cosmos_id_hex":"ab","hidden":false}]])", true},
      {"safe as object with nulls", R"({"active":0,"accounts":[],"safe":{"cosmos":null,"eth":null}})", true},
      {"active missing", R"({"accounts":[]})", false},
      {"accounts missing", R"({"active":0})", false},
      {"key twice", R"({"active":0,"active":0,"accounts":[]})", false},
      {"key twice inside an account", R"({"active":0,"accounts":[{"index":0,"index":1,"label":"","cosmos_id_hex":""}]})", false},
      {"negative active", R"({"active":-1,"accounts":[]})", false},
      {"active above 32 bits", R"({"active":4294967296,"accounts":[]})", false},
      {"active with a fraction", R"({"active":1.0,"accounts":[]})", false},
      {"active as text", R"({"active":"0","accounts":[]})", false},
      {"label missing", R"({"active":0,"accounts":[{"index":0,"cosmos_id_hex":""}]})", false},
      {"label not text", R"({"active":0,"accounts":[{"index":0,"label":1,"cosmos_id_hex":""}]})", false},
      {"hidden null", R"({"active":0,"accounts":[{"index":0,"label":"","cosmos_id_hex":"","hidden":null}]})", false},
      {"eth_addr a number", R"({"active":0,"accounts":[{"index":0,"label":"","cosmos_id_hex":"","eth_addr":5}]})", false},
      {"safe a text", R"({"active":0,"accounts":[],"safe":"x"})", false},
      {"safe side a number", R"({"active":0,"accounts":[],"safe":{"eth":1}})", false},
      {"positional account too long", R"([0,[[0,"A","ab",null,false,1]]])", false},
      {"positional account too short", R"([0,[[0,"A"]]])", false},
      {"positional file too long", R"([0,[],null,1])", false},
      {"trailing characters", R"({"active":0,"accounts":[]}x)", false},
      {"not JSON", "{", false},
      {"empty", "", false},
      {"top level number", "0", false},
  };
  for (const Case& c : cases) {
    // Only success or failure is compared here; the values that a good parse yields are checked in
    // the next test.
    EXPECT_EQ(parse_accounts_file(as_bytes(c.text)).has_value(), c.valid) << c.name;
  }
  (void)id;
}

TEST(AccountsFileParse, ReadsEveryField) {
  // The keys are out of their written order, so fields can only be matched by name. Index 3 stands
  // before index 1 to show that parsing keeps the order of the list and does not sort it.
  auto file = parse_accounts_file(as_bytes(
      R"({"safe":{"eth":"0xab"},"accounts":[{"hidden":true,"eth_addr":"0xE","cosmos_id_hex":"AB","label":"Ä","index":3},{"index":1,"label":"x","cosmos_id_hex":"cd","eth_addr":null}],"active":3})"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->active, 3u);
  ASSERT_EQ(file->accounts.size(), 2u);
  // The hex digits keep their upper case: the parser hands the id on as text and does not
  // normalise it.
  EXPECT_EQ(file->accounts[0], (AccountMeta{3, "Ä", "AB", "0xE", true}));
  // A null eth_addr and an absent hidden key give no address and a visible account. In the safe
  // address an absent side likewise reads as no value.
  EXPECT_EQ(file->accounts[1], (AccountMeta{1, "x", "cd", std::nullopt, false}));
  EXPECT_EQ(file->safe, (SafeAddress{std::nullopt, "0xab"}));
}

// The stored index wins if a visible account has it; otherwise the smallest visible index is
// taken, then the smallest index of all, then 0 for an empty list. With 0 stored and accounts 5, 0
// (hidden) and 3, the answer is 3: the hidden 0 is smaller but does not count while a visible
// account exists.
TEST(AccountsFileParse, EffectiveActiveIndex) {
  auto a = [](std::uint32_t index, bool hidden) { return AccountMeta{index, "", "", std::nullopt, hidden}; };
  struct Case {
    const char* name;
    std::uint32_t stored;
    std::vector<AccountMeta> accounts;
    std::uint32_t expected;
  } cases[] = {
      {"stored visible", 4, {a(0, false), a(4, false)}, 4},
      {"stored hidden: smallest visible", 0, {a(5, false), a(0, true), a(3, false)}, 3},
      {"stored missing: smallest visible", 9, {a(2, false), a(1, false)}, 1},
      {"all hidden: smallest index", 4, {a(4, true), a(2, true)}, 2},
      {"empty list", 6, {}, 0},
      {"same index twice, one visible", 1, {a(1, true), a(1, false)}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(effective_active_index(c.stored, c.accounts), c.expected) << c.name;
}

TEST_F(AccountsFileTest, WritesTheCompactFormWithNullsAndTheEffectiveActiveIndex) {
  // Active is given as 1, but account 1 is hidden, so the writer has to store 0, the only visible
  // index.
  ASSERT_TRUE(write_accounts_record(vault, AccountsFile{1,
                                                        {AccountMeta{0, "A \"q\"\n", "ab", "0xAb", false},
                                                         AccountMeta{1, "B", "cd", std::nullopt, true}},
                                                        std::nullopt}));
  // Comparing the whole text fixes key order, spacing and escaping at once. In the raw string the
  // backslashes are literal, so the quote and line break of the label are expected as JSON
  // escapes.
  EXPECT_EQ(read_text(accounts),
            R"({"active":0,"accounts":[{"index":0,"label":"A \"q\"\n","cosmos_id_hex":"ab","eth_addr":"0xAb","hidden":false},)"
            R"({"index":1,"label":"B","cosmos_id_hex":"cd","eth_addr":null,"hidden":true}],"safe":null})");
  // The mask leaves the nine permission bits, which must be exactly 0600: group and others get no
  // access.
  EXPECT_EQ((fs::status(accounts).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);

  // A cleared safe address is an object of two nulls, not a null safe.
  ASSERT_TRUE(write_safe_address(vault, SafeAddress{}));
  EXPECT_NE(read_text(accounts).find(R"("safe":{"cosmos":null,"eth":null})"), std::string::npos);
}

TEST_F(AccountsFileTest, UnknownKeysDisappearAtTheNextWriteAndTheSafeAddressIsKept) {
  // One unknown key sits at each level: in the file, in the account and in the safe address. All
  // three must be gone after the write.
  write_text(accounts, "{\"extra\":1,\"active\":0,\"accounts\":[" + account(0, "A", "ab", ",\"more\":[]") +
                           "],\"safe\":{\"cosmos\":\"c\",\"eth\":null,\"z\":0}}");
  // This call passes no safe address, so the one expected below can only come from the file
  // already on disk.
  ASSERT_TRUE(write_accounts_file(vault, 0, {AccountMeta{0, "B", "ab", std::nullopt, false}}));
  EXPECT_EQ(read_text(accounts),
            R"({"active":0,"accounts":[{"index":0,"label":"B","cosmos_id_hex":"ab","eth_addr":null,"hidden":false}],)"
            R"("safe":{"cosmos":"c","eth":null}})");
}

TEST_F(AccountsFileTest, AnEmptyAccountListCountsAsNoFile) {
  // This text parses, as the parser test shows, yet the readers report no file for it. It is not
  // damaged either, so it must not be quarantined.
  write_text(accounts, R"({"active":0,"accounts":[],"safe":null})");
  EXPECT_FALSE(read_accounts_file(vault));
  EXPECT_FALSE(load_accounts(vault));
  EXPECT_FALSE(accounts_file_needs_quarantine(vault));
  // The safe address may still be stored in it, and the list stays empty.
  ASSERT_TRUE(write_safe_address(vault, SafeAddress{"c", std::nullopt}));
  EXPECT_EQ(read_text(accounts), R"({"active":0,"accounts":[],"safe":{"cosmos":"c","eth":null}})");
  EXPECT_EQ(read_safe_address(vault), (SafeAddress{"c", std::nullopt}));

  const std::string before = read_text(accounts);
  // Writing a whole record with no accounts is refused, unlike the safe address write above, which
  // may leave an empty list empty. The refusal must come before the stored text is touched.
  auto refused = write_accounts_record(vault, AccountsFile{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), VaultFileError::Corrupt);
  EXPECT_EQ(read_text(accounts), before);
}

TEST_F(AccountsFileTest, WriteSafeAddressNeedsAReadableFile) {
  // A missing file and a malformed one are told apart by the error, Io against Corrupt. In neither
  // case may the call start a new file, since it has no account list to put in it.
  auto missing = write_safe_address(vault, SafeAddress{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), VaultFileError::Io);
  write_text(accounts, "{not json");
  auto malformed = write_safe_address(vault, SafeAddress{});
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error(), VaultFileError::Corrupt);
  EXPECT_EQ(read_text(accounts), "{not json");
}

TEST_F(AccountsFileTest, ActiveAccountIdTakesTheFirstAccountOfTheActiveIndexOrTheSealedRecord) {
  // With neither a vault nor an accounts file there is no source for an id.
  EXPECT_FALSE(active_account_id(vault));
  make_phrase_vault();
  // Removing the accounts file leaves the sealed record as the only source, which holds the id of
  // account 0.
  fs::remove(accounts);
  auto sealed = active_account_id(vault);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(to_hex(*sealed), id0);

  // Two accounts share the active index 1; the first in file order must win. Its upper-case digits
  // "AABB" decode to the bytes aa bb.
  write_text(accounts, "{\"active\":1,\"accounts\":[" + account(1, "first", "AABB") + "," + account(1, "second", "ccdd") +
                           "," + account(0, "zero", id0) + "]}");
  EXPECT_EQ(active_account_id(vault), (Bytes{0xaa, 0xbb}));
  // Three hex digits do not make whole bytes. The result is no id, although the sealed record is
  // still there: the fallback serves a missing file, not a bad id in a present one.
  write_text(accounts, "{\"active\":0,\"accounts\":[" + account(0, "odd", "abc") + "]}");
  EXPECT_FALSE(active_account_id(vault));
}

TEST_F(AccountsFileTest, UnusableFilesAreQuarantinedAndRebuiltAtRepair) {
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"malformed", [&] { write_text(accounts, "[1,2"); }},
      {"symbolic link", [&] {
         // The target holds a well-formed list, so it is the link itself that makes the entry
         // unusable. The foreign-owner row works the same way: good content, wrong owner.
         write_text(root / "elsewhere.json", "{\"active\":0,\"accounts\":[" + account(0, "L", id0) + "]}");
         fs::create_symlink(root / "elsewhere.json", accounts);
       }},
      {"directory", [&] { fs::create_directory(accounts); }},
      {"foreign owner", [&] {
         write_text(accounts, "{\"active\":0,\"accounts\":[" + account(0, "F", id0) + "]}");
         // Giving a file to another user takes root rights, so this row depends on the tests
         // running with them.
         ASSERT_EQ(::chown(accounts.c_str(), 4242, 4242), 0);
       }},
  };
  const fs::path bad = quarantine_path_of(vault);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(accounts, ec);
    // The quarantine path is occupied before each repair, so every row also shows that an older
    // copy does not block the move.
    write_text(bad, "older copy");
    c.make();
    EXPECT_FALSE(read_accounts_file(vault));
    EXPECT_TRUE(accounts_file_needs_quarantine(vault));
    repair_accounts_file(vault, seed.view());
    // The older copy was replaced by the moved file.
    EXPECT_TRUE(fs::is_symlink(bad) || fs::is_directory(bad) || read_text(bad) != "older copy");
    auto rebuilt = read_accounts_file(vault);
    ASSERT_TRUE(rebuilt);
    // The rebuilt file knows only what the seed gives: account 0 with the default label. The
    // labels "L" and "F" from the rows above are not carried over.
    EXPECT_EQ(*rebuilt, (AccountsFile{0, {AccountMeta{0, "Account 1", id0, eth0, false}}, std::nullopt}));
    // The moved entry may be a link or a directory, so it is removed whole before the next row
    // writes a plain file at the same path.
    fs::remove_all(bad, ec);
  }
}

TEST_F(AccountsFileTest, AFileThatCannotBeReadNowIsLeftAloneByTheRepair) {
  // A repair that could read this text would change it, since account 0 and the eth_addr of
  // account 1 are missing. Unchanged bytes therefore prove that the repair held back.
  const std::string kept = "{\"active\":1,\"accounts\":[" + account(1, "Savings", id1, ",\"hidden\":false") +
                           "],\"safe\":{\"cosmos\":null,\"eth\":\"0x" + std::string(40, '1') + "\"}}";
  write_text(accounts, kept);
  testing::set_accounts_read_failure(true);
  EXPECT_FALSE(accounts_file_needs_quarantine(vault));
  EXPECT_FALSE(read_accounts_file(vault));
  repair_accounts_file(vault, seed.view());
  // Switched off only after the repair, so that the check, the read and the repair all meet the
  // failure.
  testing::set_accounts_read_failure(false);
  EXPECT_EQ(read_text(accounts), kept);
  EXPECT_FALSE(fs::exists(quarantine_path_of(vault)));
}

// A passing failure while the file is made private (here: no descriptor left) is no reason to
// quarantine it: the repair leaves it as it is. Run in a child process, whose descriptor limit is
// lowered to the descriptors it already has.
TEST_F(AccountsFileTest, APassingFailureToOpenTheFileIsNoReasonToQuarantineIt) {
  // The hidden flag, the label "Savings" and the safe address cannot be derived from the seed, so
  // a needless rebuild would show. Active 1 names a hidden account and is stored as 0, which is
  // why the text read back, not this record, is compared later.
  const AccountsFile kept{1, {AccountMeta{0, "Main", id0, eth0, false}, AccountMeta{1, "Savings", id1, eth1, true}},
                          SafeAddress{std::nullopt, "0x" + std::string(40, '1')}};
  ASSERT_TRUE(write_accounts_record(vault, kept));
  const std::string text = read_text(accounts);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // dup returns the lowest free descriptor number, and closing it frees that number again. If 0
    // to 4 are open, `next` is 5.
    const int next = ::dup(0);
    ::close(next);
    // The limit is one above the highest number allowed. With 5, only 0 to 4 are permitted and all
    // are taken, so the next open fails. The hard limit is lowered too, but only in the child.
    const struct rlimit limit{static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
    // The exit status tells the parent what happened: 2 for a failed set-up, 3 for a file wrongly
    // judged unusable, 0 for a finished repair. _exit keeps the child from returning into the test
    // runner.
    if (next < 0 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(2);
    if (accounts_file_needs_quarantine(vault)) ::_exit(3);
    repair_accounts_file(vault, seed.view());
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status has a meaning only after a normal exit, so this comes before WEXITSTATUS.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_text(accounts), text);
  EXPECT_FALSE(fs::exists(quarantine_path_of(vault)));
}

// A file of ours that its mode shuts us out of (0000, 0200) is made private again and read: the
// repair neither quarantines it nor writes account 0 alone over the labels, hidden flags and safe
// address. Run as an unprivileged user: root opens whatever the mode says.
TEST_F(AccountsFileTest, AFileOfOursThatWeCannotOpenIsTightenedAndKeptByTheRepair) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the files to another user";
  const AccountsFile kept{1,
                          {AccountMeta{0, "Main", id0, eth0, false}, AccountMeta{1, "Savings", id1, eth1, true}},
                          SafeAddress{std::nullopt, "0x" + std::string(40, '1')}};
  ASSERT_TRUE(write_accounts_record(vault, kept));
  const std::string text = read_text(accounts);
  // The hand-over comes after the write, so that the file belongs to the user the checks run as
  // and only its mode stands in the way.
  ASSERT_TRUE(test_files::chown_tree(root, test_files::kUnprivilegedUid));

  std::vector<test_files::NamedCheck> checks;
  for (const mode_t mode : {mode_t{0}, mode_t{0200}}) {
    const std::string name = mode == 0 ? "mode 0000" : "mode 0200";
    // The checks run after the loop has ended, so `mode` is captured by value. Each one sets the
    // mode again, because the call in an earlier check may already have made the file private.
    checks.push_back({name + ": repair", [&, mode] {
                        ::chmod(accounts.c_str(), mode);
                        repair_accounts_file(vault, seed.view());
                        return !fs::exists(quarantine_path_of(vault)) && read_text(accounts) == text;
                      }});
    checks.push_back({name + ": needs no quarantine", [&, mode] {
                        ::chmod(accounts.c_str(), mode);
                        return !accounts_file_needs_quarantine(vault);
                      }});
    checks.push_back({name + ": read", [&, mode] {
                        ::chmod(accounts.c_str(), mode);
                        auto file = read_accounts_file(vault);
                        // Active is left out of the comparison: `kept` says 1, but the writer
                        // stored 0 because account 1 is hidden.
                        return file && file->accounts == kept.accounts && read_safe_address(vault) == kept.safe &&
                               (fs::status(accounts).permissions() & fs::perms::all) ==
                                   (fs::perms::owner_read | fs::perms::owner_write);
                      }});
  }
  // An empty string means that no check failed; otherwise it names the first that did.
  EXPECT_EQ(test_files::first_failure_as(test_files::kUnprivilegedUid, checks), "");
}

// The repair fills gaps and does not overwrite. The hidden account 2 keeps its id "00" and address
// "0x2", though neither comes from the seed, while a missing account 0 is added and null or absent
// addresses are derived. The list ends up sorted by index, and active moves to 0 where the stored
// account is hidden.
TEST_F(AccountsFileTest, RepairAddsAccountZeroFillsAddressesAndFixesTheActiveIndex) {
  struct Case {
    const char* name;
    std::string before;  // empty: no file
    AccountsFile after;
  } cases[] = {
      {"no file", "", AccountsFile{0, {AccountMeta{0, "Account 1", id0, eth0, false}}, std::nullopt}},
      {"empty list", R"({"active":0,"accounts":[],"safe":{"cosmos":"x","eth":null}})",
       AccountsFile{0, {AccountMeta{0, "Account 1", id0, eth0, false}}, SafeAddress{"x", std::nullopt}}},
      {"missing addresses, hidden active, unsorted",
       "{\"active\":1,\"accounts\":[" + account(1, "one", id1, ",\"hidden\":true") + "," + account(0, "zero", id0, ",\"eth_addr\":null") + "]}",
       AccountsFile{0, {AccountMeta{0, "zero", id0, eth0, false}, AccountMeta{1, "one", id1, eth1, true}}, std::nullopt}},
      {"only a hidden account 2",
       "{\"active\":2,\"accounts\":[" + account(2, "two", "00", ",\"eth_addr\":\"0x2\",\"hidden\":true") + "]}",
       AccountsFile{0, {AccountMeta{0, "Account 1", id0, eth0, false}, AccountMeta{2, "two", "00", "0x2", true}}, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(accounts, ec);
    if (!c.before.empty()) write_text(accounts, c.before);
    repair_accounts_file(vault, seed.view());
    // Parses the stored text directly, so the comparison covers what the repair wrote, without the
    // reader's own rules in between.
    auto file = parse_accounts_file(as_bytes(read_text(accounts)));
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, c.after);
  }

  // Nothing to change: the file is not rewritten.
  const ino_t before = inode_of(accounts);
  repair_accounts_file(vault, seed.view());
  // A write through a temporary file and a rename would give the path a new inode, so an equal
  // number shows that the file was not replaced.
  EXPECT_EQ(inode_of(accounts), before);
}

TEST_F(AccountsFileTest, RepairOfAnImportedKeyVaultLeavesFurtherAccountsWithoutAddress) {
  auto key = parse_private_key_text(test::kKeyHex, KeyPrefixRule::Create);
  ASSERT_TRUE(key);
  // Neither account has an eth_addr. An imported key yields an address for account 0 alone, so
  // account 1 must stay without one and not be given a wrong address.
  write_text(accounts, "{\"active\":0,\"accounts\":[" + account(0, "Imported key", test::id_hex(key->view(), 0)) + "," +
                           account(1, "x", "ab") + "]}");
  repair_accounts_file(vault, key->view());
  auto file = read_accounts_file(vault);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->accounts[0].eth_addr, test::eth_of(key->view(), 0));
  EXPECT_EQ(file->accounts[1].eth_addr, std::nullopt);
}

}  // namespace
}  // namespace velk::lifecycle
