// The store under the swap journal: how one swap's state file is found, read, checked, finished
// and brought up to the current form, on the fixture's files in a sealed vault's swap directory.

#include "vault/swap_journal/swap_store.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/as_user.hpp"
#include "tests/swap_journal/seams_hook.hpp"
#include "tests/swap_journal/sample_records.hpp"
#include "tests/swap_journal/swap_dir.hpp"
#include "vault/swap_journal/swap_queries.hpp"

namespace velk::swap_journal {
namespace {

using namespace swap_test;
using Kind = EvmVaultSwapError::Kind;

class SwapStore : public SwapDirectory {
 protected:
  // The account picks the vault whose context does the loading. Passing file.account loads a swap
  // as its owner; passing another number is how the owner test provokes a refusal.
  Result<EvmVaultSwapRecord, EvmVaultSwapError> load(int account, const std::string& pay_tx) {
    return load_evm_vault_swap(context(vault_of(account)), pay_tx);
  }
  // The names the directory should hold: the file's stem with each extension.
  static std::vector<std::string> named(const FixtureFile& file, std::vector<std::string> exts) {
    std::vector<std::string> out;
    for (const auto& ext : exts) out.push_back(file.stem() + "." + ext);
    // Sorted because the result is compared as a whole vector with names(), where order counts.
    // Callers can then list extensions in any order: {"settled", "bin"} gives the "bin" name
    // first.
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Each found name against each record status: the answer, then the directory's names and the
// bytes under the one name left.
TEST_F(SwapStore, FoundNameAndStatusDecide) {
  struct Row {
    const char* fixture;
    const char* found;
    const char* answer;  // the status read, or the error's text
    const char* after;   // the one extension left
  };
  // The v3 rows show the rule: "prepared" belongs under "bin" and is brought back there from
  // "settled", "reverted" or "done". "delivered" belongs under "settled" and
  // "source_reverted_manual" under "reverted", and each is moved there from "bin" alone.
  // "source_succeeded" is accepted under "bin" only. A mismatch outside these repairs is refused
  // and the file keeps its name.
  const Row rows[] = {
      {"v3_prepared", "bin", "prepared", "bin"},
      {"v3_source_succeeded", "bin", "source_succeeded", "bin"},
      {"v3_delivered", "bin", "delivered", "settled"},
      {"v3_source_reverted_manual", "bin", "source_reverted_manual", "reverted"},
      {"v3_delivered_with_optional", "settled", "delivered", "settled"},
      {"v3_source_reverted_manual", "reverted", "source_reverted_manual", "reverted"},
      {"v3_prepared", "settled", "prepared", "bin"},
      {"v3_prepared", "reverted", "prepared", "bin"},
      {"v3_prepared", "done", "prepared", "bin"},
      {"v3_source_succeeded", "settled", kSwapCorruptText, "settled"},
      {"v3_source_succeeded", "reverted", kSwapCorruptText, "reverted"},
      {"v3_source_succeeded", "done", kSwapCorruptText, "done"},
      {"v3_source_reverted_manual", "settled", kSwapCorruptText, "settled"},
      {"v3_delivered", "reverted", kSwapCorruptText, "reverted"},
      {"v3_delivered", "done", kSwapCorruptText, "done"},
      {"v3_prepared", "json", kSwapCorruptText, "json"},
      // A delivery the record check refuses stays where it is, under either name.
      {"v3_delivered_without_optional", "bin", kSwapCorruptText, "bin"},
      {"v3_delivered_without_optional", "settled", kSwapCorruptText, "settled"},
      // Older files: v2 under the four names, v1 "prepared" under "bin", v1 "completed" under "done".
      {"v2_delivered_bad_signature", "bin", "prepared", "bin"},
      {"v2_delivered_bad_signature", "settled", "prepared", "bin"},
      {"v2_delivered_bad_signature", "reverted", "prepared", "bin"},
      {"v2_delivered_bad_signature", "done", "prepared", "bin"},
      {"v2_delivered_bad_signature", "json", kSwapCorruptText, "json"},
      {"v1_prepared", "bin", "prepared", "bin"},
      {"v1_completed", "done", "prepared", "bin"},
      {"v1_prepared", "done", kSwapCorruptText, "done"},
      {"v1_completed", "bin", kSwapCorruptText, "bin"},
      {"v1_prepared", "settled", kSwapCorruptText, "settled"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.fixture) + " under " + row.found);
    // The names are compared for the whole directory, so a file left by the row before would fail
    // this one.
    fs::remove_all(swap_dir());
    const FixtureFile& file = fixture_file(row.fixture);
    put(file, row.found);
    const auto record = load(file.account, file.pay_tx);
    // One column serves both results: the status if the load succeeded, otherwise the error's
    // text.
    EXPECT_EQ(record ? record->status : kind_text(record), row.answer);
    ASSERT_EQ(names(), named(file, {row.after}));
    const std::string bytes = test_files::read_text(swap_dir() / (file.stem() + "." + row.after));
    // Only a load that ends as "prepared" may change bytes, and then only for an older form or a
    // wrong name. v2 under "bin" counts as rewritten though its name stays; v3_prepared under
    // "settled" counts because the name changes. v3_delivered going from "bin" to "settled" does
    // not count: its status is "delivered", so the file is renamed with the same bytes.
    const bool rewritten = record && (std::string(row.fixture).starts_with("v1") ||
                                      std::string(row.fixture).starts_with("v2") || std::string(row.found) != row.after) &&
                           record->status == swap::kStatusPrepared;
    if (!rewritten) {
      EXPECT_EQ(bytes, file.bytes);  // refused, read or renamed: the bytes stand unchanged
      continue;
    }
    // Rewritten as a current "prepared" record with the same payment, binding and authorization.
    EXPECT_EQ(bytes, evm_vault_swap_record_json(*record));
    EXPECT_EQ(record->schema, swap::kRecordSchemaV3);
    // Whatever outcome or delivery the older file held is not carried over, which is why
    // v2_delivered_bad_signature comes back as "prepared".
    EXPECT_FALSE(record->source_outcome);
    EXPECT_FALSE(record->delivery);
    EXPECT_EQ(record->pay_tx, file.pay_tx);
    // Found in the old bytes and in the new, so the raw transaction came through the rewrite
    // unchanged and was not built again.
    EXPECT_NE(bytes.find(record->raw_tx), std::string::npos);
    EXPECT_NE(file.bytes.find(record->raw_tx), std::string::npos);
    EXPECT_EQ(test_files::mode_of(swap_dir() / (file.stem() + "." + row.after)), 0600u);
    // A second read finds the current file as it is.
    const auto again = load(file.account, file.pay_tx);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *record);
  }
}

TEST_F(SwapStore, PaymentHashRules) {
  const FixtureFile& file = fixture_file("v3_prepared");
  put(file, "bin");
  std::string upper = file.pay_tx;
  // Starts after the first two characters, so "0x" keeps its small x and the rows can vary the
  // prefix and the digits separately.
  std::transform(upper.begin() + 2, upper.end(), upper.begin() + 2, [](unsigned char c) { return std::toupper(c); });
  struct Row {
    std::string pay_tx;
    const char* direct;  // read_evm_vault_swap with the text unchanged
    const char* loaded;  // load_evm_vault_swap, which lower-cases first
  };
  // A well-formed hash is "0x" and 64 hex digits, 66 characters in all, so substr(0, 65) is one
  // digit short and the added "0" one too many. Lower-casing mends "0X" and capital digits but not
  // a wrong length or the letter g. The last row is well formed and simply has no file, which
  // gives a different error.
  const Row rows[] = {
      {file.pay_tx, "ok", "ok"},
      {file.pay_tx.substr(0, 65), "invalid EVM vault-swap binding", "invalid EVM vault-swap binding"},
      {file.pay_tx + "0", "invalid EVM vault-swap binding", "invalid EVM vault-swap binding"},
      {"0X" + file.stem(), "invalid EVM vault-swap binding", "ok"},
      {"0x" + upper.substr(2), kSwapCorruptText, "ok"},  // the same file; the record's own hash differs
      {"0X" + upper.substr(2), "invalid EVM vault-swap binding", "ok"},
      {"0x" + std::string(63, 'a') + "g", "invalid EVM vault-swap binding", "invalid EVM vault-swap binding"},
      {hex64('e'), "EVM vault-swap recovery record was not found", "EVM vault-swap recovery record was not found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pay_tx);
    EXPECT_EQ(kind_text(read_evm_vault_swap(*first, vault_path, row.pay_tx)), row.direct);
    EXPECT_EQ(kind_text(load(0, row.pay_tx)), row.loaded);
  }
  // None of the lookups, refused or not, renamed the file or added another.
  EXPECT_EQ(names(), named(file, {"bin"}));
}

TEST_F(SwapStore, FileGateAndWhatStandsAtTheName) {
  const FixtureFile& file = fixture_file("v3_prepared");
  const fs::path bin = swap_dir() / (file.stem() + ".bin");
  struct Row {
    const char* what;
    std::function<void()> make;
    const char* answer;
  };
  // Spaces after a JSON value are allowed, so a padded record is still valid and only its size can
  // get it refused. The size must not be below the record's own length, or the unsigned
  // subtraction wraps round to a huge count.
  const auto padded = [&](std::size_t size) { return file.bytes + std::string(size - file.bytes.size(), ' '); };
  // Each row builds its own state from nothing, since the directory is removed first; rows that
  // don't go through put or put_bytes therefore create it themselves. The two size rows sit on
  // either side of the limit: kMaxRecordFileBytes is still read, one byte more is refused. Giving
  // a file to another user needs root's rights, so that row depends on the test running with them.
  const Row rows[] = {
      {"0 bytes", [&] { put_bytes(file.stem(), "bin", ""); }, kSwapCorruptText},
      {"131,072 bytes", [&] { put_bytes(file.stem(), "bin", padded(swap::kMaxRecordFileBytes)); }, "ok"},
      {"131,073 bytes", [&] { put_bytes(file.stem(), "bin", padded(swap::kMaxRecordFileBytes + 1)); },
       kSwapCorruptText},
      {"not JSON", [&] { put_bytes(file.stem(), "bin", "{"); }, kSwapCorruptText},
      {"a link to a valid record",
       [&] {
         // The target holds the same valid bytes as a good record, so the refusal can come only
         // from the name being a link.
         const fs::path target = put_bytes("elsewhere", "", file.bytes);
         fs::create_symlink(target, bin);
       },
       kStreamingCorruptText},
      {"a dangling link", [&] { fs::create_directories(swap_dir()), fs::create_symlink(swap_dir() / "gone", bin); },
       "EVM vault-swap recovery record was not found"},
      {"a directory", [&] { fs::create_directories(bin); }, kStreamingCorruptText},
      {"a FIFO", [&] { fs::create_directories(swap_dir()), ::mkfifo(bin.c_str(), 0600); }, kStreamingCorruptText},
      {"a file of another user",
       [&] { put(file, "bin"), ::chown(bin.c_str(), test_files::kUnprivilegedUid, test_files::kUnprivilegedUid); },
       kStreamingCorruptText},
      {"a file open to everyone", [&] { put(file, "bin"), ::chmod(bin.c_str(), 0666); }, "ok"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(swap_dir());
    row.make();
    EXPECT_EQ(kind_text(load(0, file.pay_tx)), row.answer);
    // In the row that starts at 0666 this shows that a successful load narrows the file's mode to
    // 0600 and does not refuse the file for being too open.
    if (std::string(row.answer) == "ok") {
      EXPECT_EQ(test_files::mode_of(bin), 0600u);
    }
  }
}

TEST_F(SwapStore, SeveralFilesOfOneSwapStayAsTheyAre) {
  const FixtureFile& file = fixture_file("v3_delivered");
  // Both files of a pair hold the same delivered record, which loads when it stands alone under
  // "bin" or "settled". The load still doesn't choose between them: it refuses, and neither file
  // is renamed, removed or rewritten.
  for (const auto& pair : std::vector<std::vector<std::string>>{{"bin", "settled"}, {"done", "json"}, {"bin", "json"}}) {
    SCOPED_TRACE(pair[0] + "+" + pair[1]);
    fs::remove_all(swap_dir());
    for (const auto& ext : pair) put(file, ext);
    EXPECT_EQ(kind_text(load(0, file.pay_tx)), kSwapCorruptText);
    EXPECT_EQ(names(), named(file, pair));
    for (const auto& ext : pair) EXPECT_EQ(test_files::read_text(swap_dir() / (file.stem() + "." + ext)), file.bytes);
  }
}

TEST_F(SwapStore, OwnersOfTheRecords) {
  // Another account's swap: WrongOwner, and its file is untouched even where a read would move it.
  const FixtureFile& theirs = fixture_file("v3_delivered_with_optional");  // account 1
  put(theirs, "bin");
  EXPECT_EQ(kind_text(load(0, theirs.pay_tx)), kWrongOwnerText);
  EXPECT_EQ(names(), named(theirs, {"bin"}));
  // The same file loaded by its own account is moved to "settled", so it was the owner check that
  // kept it under "bin" in the load before.
  EXPECT_EQ(kind_text(load(1, theirs.pay_tx)), "ok");
  EXPECT_EQ(names(), named(theirs, {"settled"}));

  // An owner stored in capitals is refused by the record check before the owner is compared.
  fs::remove_all(swap_dir());
  const FixtureFile& mine = fixture_file("v3_prepared");
  const std::string owner = signer_of(*first);
  std::string capital = owner;
  std::transform(capital.begin() + 2, capital.end(), capital.begin() + 2, [](unsigned char c) { return std::toupper(c); });
  // An address without any letter digits would look the same in capitals, and the checks below
  // would then prove nothing.
  ASSERT_NE(capital, owner);
  std::string bytes = mine.bytes;
  // Each place that holds the owner is changed, so the record stays consistent with itself and
  // only the capitals are wrong. Both texts have the same length, so positions stay valid, and the
  // replaced text no longer matches the search.
  for (auto at = bytes.find(owner); at != std::string::npos; at = bytes.find(owner, at + 1)) {
    bytes.replace(at, owner.size(), capital);
  }
  put_bytes(mine.stem(), "bin", bytes);
  EXPECT_EQ(kind_text(load(0, mine.pay_tx)), kSwapCorruptText);
  // The comparison is exact, so capitals alone make an owner a stranger. The load above gave the
  // corrupt text and not this one, which shows that the record check runs first.
  EXPECT_EQ(kind_text(check_evm_vault_swap_owner(*first, capital)),
            kWrongOwnerText);
  EXPECT_EQ(kind_text(check_evm_vault_swap_owner(*first, owner)), "ok");
  EXPECT_EQ(kind_text(check_evm_vault_swap_owner(*second, owner)),
            kWrongOwnerText);
}

TEST_F(SwapStore, NoSwapDirectoryNothingCreated) {
  EXPECT_EQ(kind_text(load(0, fixture_file("v3_prepared").pay_tx)), "EVM vault-swap recovery record was not found");
  // A missing directory means no swaps: the queries succeed with an empty list, false and zero,
  // where only the load of a named swap reports an error.
  auto listed = list_evm_vault_swaps(context(*first));
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  auto owned = swap_owns_evm_nonce(*first, vault_path, "1", "5");
  ASSERT_TRUE(owned);
  EXPECT_FALSE(*owned);
  auto outstanding = has_outstanding_evm_vault_swaps(vault_path);
  ASSERT_TRUE(outstanding);
  EXPECT_EQ(*outstanding, 0u);
  // symlink_status looks at the name itself, so even a dangling link left there would count as
  // something created.
  EXPECT_FALSE(fs::exists(fs::symlink_status(swap_dir())));
}

TEST_F(SwapStore, EnsureDirectoryRefusesWhatIsNotOurs) {
  const fs::path dir = swap_dir();
  ASSERT_TRUE(ensure_evm_vault_swap_dir(dir));
  EXPECT_EQ(test_files::mode_of(dir), 0700u);
  ::chmod(dir.c_str(), 0755);
  // A directory that already exists with a wider mode is accepted and narrowed, here from 0755
  // back to 0700.
  ASSERT_TRUE(ensure_evm_vault_swap_dir(dir));
  EXPECT_EQ(test_files::mode_of(dir), 0700u);
  fs::remove(dir);
  // The link's target doesn't exist. Ensuring the directory must refuse the link and not create a
  // directory at the far end, which the last check confirms.
  fs::create_symlink(vault_path.parent_path() / "nowhere", dir);
  EXPECT_EQ(kind_text(ensure_evm_vault_swap_dir(dir)), kStreamingCorruptText);
  EXPECT_FALSE(fs::exists(vault_path.parent_path() / "nowhere"));
}

TEST_F(SwapStore, SweepRemovesTemporaryFilesOnly) {
  fs::create_directories(swap_dir());
  // A name is swept only if it has both the ".evm-swap-" start and the ".tmp" end.
  // ".evm-swap-.tmp" goes although nothing stands between them; ".evm-swap-x.tmp.keep" has the
  // wrong end, "a.tmp" the wrong start, and ".evm-swap-" no end at all.
  for (const char* name : {".evm-swap-.tmp", ".evm-swap-0123.tmp", ".evm-swap-x.tmp.keep", "a.tmp", ".evm-swap-"}) {
    test_files::write_text(swap_dir() / name, "x");
  }
  ASSERT_TRUE(sweep_evm_vault_swap_temp_files(swap_dir()));
  EXPECT_EQ(names(), (std::vector<std::string>{".evm-swap-", ".evm-swap-x.tmp.keep", "a.tmp"}));
}

TEST_F(SwapStore, TerminalMoveAndRewriteRefuseWrongNames) {
  const FixtureFile& delivered = fixture_file("v3_delivered");
  const fs::path bin = put(delivered, "bin");
  // The extension must fit the status: "delivered" may not go to ".reverted".
  EXPECT_EQ(kind_text(move_evm_vault_swap_to_terminal(bin, swap_dir() / (delivered.stem() + ".reverted"),
                                                      swap::kStatusDelivered)),
            kSwapCorruptText);
  // "prepared" is not a terminal status, so it is refused even for a name that a delivered record
  // could take.
  EXPECT_EQ(kind_text(move_evm_vault_swap_to_terminal(bin, swap_dir() / (delivered.stem() + ".settled"),
                                                      swap::kStatusPrepared)),
            kSwapCorruptText);
  // Both refusals come before any rename, so the file is still under "bin" and can be used for the
  // next call.
  EXPECT_EQ(names(), named(delivered, {"bin"}));
  // Moved to a name that is not its own payment hash: moved, then refused.
  EXPECT_EQ(kind_text(move_evm_vault_swap_to_terminal(bin, swap_dir() / (std::string(64, 'e') + ".settled"),
                                                      swap::kStatusDelivered)),
            kSwapCorruptText);
}

// A process killed inside a repair leaves a state the next load finishes: one state file, under
// the name its status wants.
TEST_F(SwapStore, KilledRepairsFinishOnTheNextLoad) {
  struct Row {
    const char* fixture;
    const char* found;
    const char* point;
    std::vector<std::string> left;  // what the killed process left
    const char* after;
  };
  // At "written" and "prepared_written" the swap is still under its old name; at "prepared_moved"
  // it is under "bin" and the old name is gone. At "terminal_moved" the rename is done and the
  // next load has only to read. No row leaves two state files, which the load would refuse.
  const Row rows[] = {
      {"v3_prepared", "settled", "prepared_written", {"settled"}, "bin"},
      {"v3_prepared", "done", "prepared_moved", {"bin"}, "bin"},
      {"v2_delivered_bad_signature", "settled", "written", {"settled"}, "bin"},
      {"v2_delivered_bad_signature", "reverted", "prepared_written", {"reverted"}, "bin"},
      {"v1_completed", "done", "prepared_written", {"done"}, "bin"},
      {"v1_completed", "done", "prepared_moved", {"bin"}, "bin"},
      {"v3_delivered", "bin", "terminal_moved", {"settled"}, "settled"},
      {"v3_source_reverted_manual", "bin", "terminal_moved", {"reverted"}, "reverted"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.fixture) + " under " + row.found + " killed at " + row.point);
    fs::remove_all(swap_dir());
    const FixtureFile& file = fixture_file(row.fixture);
    put(file, row.found);
    // The child has its own copy of kill_at, so setting it there leaves the parent's later load
    // free to pass the same point.
    const pid_t child = ::fork();
    if (child == 0) {
      kill_at = row.point;
      (void)load(file.account, file.pay_tx);
      // Reached only if the load never came to the named point. The child then exits normally and
      // the signal check in the parent fails, so a misspelt point can't pass unnoticed. _exit also
      // keeps the child from running the parent's exit handlers.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::vector<std::string> left = names();
    // A killed writer may leave its temporary file behind. That isn't a state file, so it is left
    // out of the comparison here and after the repair.
    std::erase_if(left, [](const std::string& n) { return n.starts_with(".evm-swap-"); });
    EXPECT_EQ(left, named(file, row.left));

    const auto record = load(file.account, file.pay_tx);
    ASSERT_TRUE(record) << kind_text(record);
    std::vector<std::string> after = names();
    std::erase_if(after, [](const std::string& n) { return n.starts_with(".evm-swap-"); });
    EXPECT_EQ(after, named(file, {row.after}));
    // The name left tells the status to expect, since in these rows each of the three extensions
    // goes with one status.
    const std::string wanted = std::string(row.after) == "bin"        ? "prepared"
                               : std::string(row.after) == "settled" ? "delivered"
                                                                      : "source_reverted_manual";
    EXPECT_EQ(record->status, wanted);
  }
}

// As an unprivileged user whose vault it is: a state file or the swap directory handed to
// another user is refused, never read.
TEST_F(SwapStore, ForeignOwnersAsAnUnprivilegedUser) {
  const FixtureFile& file = fixture_file("v3_prepared");
  const fs::path bin = put(file, "bin");
  ASSERT_TRUE(test_files::chown_tree(tmp.path(), test_files::kUnprivilegedUid));
  // The fixture's device and vault belong to the user now; the journal is run as that user.
  const auto as_user = [&](const std::function<int()>& check) {
    return test_files::exit_status_as(test_files::kUnprivilegedUid, check);
  };
  // The check runs in another process and can report only an exit status: 0 for a record read, 1
  // for the streaming Corrupt error, 2 for any other failure. A plain permission error thus can't
  // pass for the expected refusal.
  const auto read_code = [&] {
    auto r = read_evm_vault_swap(*first, vault_path, file.pay_tx);
    if (r) return 0;
    return r.error().kind() == Kind::Streaming && r.error().streaming()->kind() == StreamingRecoveryError::Kind::Corrupt
               ? 1
               : 2;
  };
  // Gives 1 only if both queries report Corrupt; if either one succeeds or fails in another way
  // the answer is 2.
  const auto queries_code = [&] {
    auto owned = swap_owns_evm_nonce(*first, vault_path, "1", "5");
    auto outstanding = has_outstanding_evm_vault_swaps(vault_path);
    const auto corrupt = [](const auto& r) {
      return !r && r.error().kind() == StreamingRecoveryError::Kind::Corrupt;
    };
    return corrupt(owned) && corrupt(outstanding) ? 1 : 2;
  };
  // Shows first that the user can read the record while owning everything, so the later refusal
  // comes from the change of owner.
  EXPECT_EQ(as_user(read_code), 0);

  // Readable by the user, so that only the owner refuses it.
  ASSERT_EQ(::lchown(bin.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(bin.c_str(), 0644), 0);
  EXPECT_EQ(as_user(read_code), 1);
  EXPECT_EQ(test_files::read_text(bin), file.bytes);

  // The file goes back to the user before the directory is given to root, so the directory is the
  // only thing with a foreign owner. Mode 0755 still lets the user enter and list it, which keeps
  // permissions from being the cause.
  ASSERT_EQ(::lchown(bin.c_str(), test_files::kUnprivilegedUid, test_files::kUnprivilegedUid), 0);
  ASSERT_EQ(::lchown(swap_dir().c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(swap_dir().c_str(), 0755), 0);
  EXPECT_EQ(as_user(queries_code), 1);
}

}  // namespace
}  // namespace velk::swap_journal
