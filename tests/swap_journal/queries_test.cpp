// The swap journal's list and the two questions other stores ask: which nonce a swap holds, and
// whether any swap is unfinished; on the fixture's files in a sealed vault's swap directory.

#include "vault/swap_journal/swap_queries.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/as_user.hpp"
#include "tests/swap_journal/swap_dir.hpp"
#include "vault/journal/outstanding.hpp"
#include "vault/store/recovery_store.hpp"

namespace velk::swap_journal {
namespace {

using namespace swap_test;

template <class T>
std::string streaming_text(const Result<T, StreamingRecoveryError>& r) {
  if (!r) return streaming_error_message(r.error());
  if constexpr (std::is_same_v<T, bool>) return *r ? "true" : "false";
  if constexpr (std::is_same_v<T, std::size_t>) return std::to_string(*r);
  return "ok";
}

// A stage word or the problem's detail, with the hash.
std::string entry_text(const EvmVaultSwapListEntry& entry) {
  if (const auto* record = std::get_if<std::shared_ptr<const EvmVaultSwapRecord>>(&entry))
    return (*record)->pay_tx + " " + (*record)->status;
  const auto& problem = std::get<EvmVaultSwapProblem>(entry);
  return problem.pay_tx + " " + problem.detail;
}

class SwapQueries : public SwapDirectory {
 protected:
  std::string owns(int account, const char* chain, const char* nonce) {
    return streaming_text(swap_owns_evm_nonce(vault_of(account), vault_path, chain, nonce, &memo));
  }
  std::string outstanding() { return streaming_text(has_outstanding_evm_vault_swaps(vault_path, &memo)); }
  // The swaps and the other entries that keep the vault from being replaced, as "swaps/others".
  std::string unfinished() {
    const std::string others = streaming_text(other_evm_vault_swap_files(vault_path));
    return outstanding() + "/" + others;
  }
  std::vector<std::string> listed(int account) {
    auto entries = list_evm_vault_swaps(context(vault_of(account)));
    if (!entries) return {kind_text(entries)};
    std::vector<std::string> out;
    for (const auto& e : *entries) out.push_back(entry_text(e));
    return out;
  }
};

// Fixture nonces on chain "1": account 0 prepared 5, reverted 6, delivered 7, v1 prepared 8, a
// delivery the record check refuses 10; account 1 source_succeeded 0, delivered 1, v2 2, v1
// completed 3.
TEST_F(SwapQueries, WhichNonceASwapHolds) {
  struct Row {
    std::vector<std::pair<const char*, const char*>> files;  // fixture, extension
    int account;
    const char* chain;
    const char* nonce;
    const char* answer;
  };
  const std::vector<std::pair<const char*, const char*>> ended = {
      {"v3_delivered", "settled"}, {"v3_source_reverted_manual", "reverted"},
      {"v3_delivered_with_optional", "settled"}};
  const std::vector<std::pair<const char*, const char*>> live = {
      {"v3_prepared", "bin"}, {"v3_source_succeeded", "bin"}, {"v3_delivered_with_optional", "settled"}};
  const Row rows[] = {
      // Ended swaps keep their own nonce, on their chain, for their owner only.
      {ended, 0, "1", "7", "true"},
      {ended, 0, "1", "6", "true"},
      {ended, 0, "1", "8", "false"},
      {ended, 0, "1", "1", "false"},  // account 1's delivered swap
      {ended, 0, "137", "7", "false"},
      {ended, 1, "1", "1", "true"},
      {ended, 1, "1", "7", "false"},
      // A live swap holds every nonce of its owner on its chain.
      {live, 0, "1", "5", "true"},
      {live, 0, "1", "8", "true"},
      {live, 0, "1", "0", "true"},
      {live, 0, "137", "5", "false"},
      {live, 1, "1", "99", "true"},  // source_succeeded
      {live, 1, "137", "0", "false"},
      // A "bin" file that holds "delivered" is moved on the way, and then holds only its nonce.
      {{{"v3_delivered", "bin"}}, 0, "1", "7", "true"},
      {{{"v3_delivered", "bin"}}, 0, "1", "8", "false"},
      // Older files read as "prepared": live.
      {{{"v1_prepared", "bin"}}, 0, "1", "0", "true"},
      {{{"v2_delivered_bad_signature", "settled"}}, 1, "1", "9", "true"},
      {{{"v2_delivered_bad_signature", "settled"}}, 0, "1", "9", "false"},
      // Anything that reads as no other owner's swap refuses every transaction.
      {{{"v3_prepared", "json"}}, 1, "1", "0", kStreamingCorruptText},
      {{{"v3_delivered_without_optional", "settled"}}, 0, "1", "10", kStreamingCorruptText},
      {{{"v3_delivered_without_optional", "settled"}}, 1, "1", "0", kStreamingCorruptText},
      {{{"v3_prepared", "bin"}, {"v3_prepared", "settled"}}, 1, "137", "0", kStreamingCorruptText},
  };
  for (const Row& row : rows) {
    fs::remove_all(swap_dir());
    std::string files;
    for (const auto& [name, ext] : row.files) {
      put(fixture_file(name), ext);
      files += std::string(name) + "." + ext + " ";
    }
    SCOPED_TRACE(files + "account " + std::to_string(row.account) + " chain " + row.chain + " nonce " + row.nonce);
    EXPECT_EQ(owns(row.account, row.chain, row.nonce), row.answer);
  }
}

TEST_F(SwapQueries, StrayEntriesFailTheNonceQueryAndCountApartFromSwaps) {
  const FixtureFile& delivered = fixture_file("v3_delivered");
  const FixtureFile& reverted = fixture_file("v3_source_reverted_manual");
  const FixtureFile& theirs = fixture_file("v3_delivered_with_optional");
  std::string upper = delivered.stem();
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  struct Row {
    const char* what;
    std::function<void()> add;
    const char* owns;         // account 0, chain "1", nonce "99"
    const char* outstanding;  // how many swaps count as unfinished, and how many other entries
  };
  const Row rows[] = {
      {"verified terminal files only", [] {}, "false", "0/0"},
      {"a stale temporary file", [&] { put_bytes(".evm-swap-0123", "tmp", "x"); }, kStreamingCorruptText, "0/1"},
      {"a foreign file", [&] { put_bytes("notes", "txt", "x"); }, kStreamingCorruptText, "0/1"},
      {"a subdirectory", [&] { fs::create_directories(swap_dir() / "sub"); }, kStreamingCorruptText, "0/1"},
      {"a \"json\" file", [&] { put(fixture_file("v3_prepared"), "json"); }, kStreamingCorruptText, "1/0"},
      {"a \"bin\" file of account 1", [&] { put(fixture_file("v3_source_succeeded"), "bin"); }, "false", "1/0"},
      {"a \"done\" file", [&] { put(fixture_file("v1_completed"), "done"); }, "false", "1/0"},
      {"a terminal file named in capitals", [&] { put_bytes(upper, "settled", delivered.bytes); },
       kStreamingCorruptText, "0/1"},
      {"a terminal file under the other terminal name",
       [&] {
         fs::remove(swap_dir() / (reverted.stem() + ".reverted"));
         put(reverted, "settled");
       },
       kStreamingCorruptText, "1/0"},
      {"a terminal file under another swap's name",
       [&] { put_bytes(std::string(64, 'e'), "settled", delivered.bytes); }, kStreamingCorruptText, "1/0"},
      {"a v2 file under a terminal name", [&] { put(fixture_file("v2_delivered_bad_signature"), "settled"); }, "false", "1/0"},
      {"a terminal file the record check refuses",
       [&] { put(fixture_file("v3_delivered_without_optional"), "settled"); }, kStreamingCorruptText, "1/0"},
      {"two live swaps, one of them account 0's on chain 1", [&] {
         put(fixture_file("v3_prepared"), "bin");
         put(fixture_file("v3_source_succeeded"), "bin");
       }, "true", "2/0"},
      {"one swap under two names", [&] { put(delivered, "bin"); }, kStreamingCorruptText, "1/0"},
      {"an empty terminal file", [&] { put_bytes(std::string(64, 'e'), "reverted", ""); }, kStreamingCorruptText, "1/0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(swap_dir());
    put(delivered, "settled");
    put(reverted, "reverted");
    put(theirs, "settled");
    row.add();
    // The outstanding query only reads: asked first, it sees the directory as it was made.
    const std::vector<std::string> before = names();
    EXPECT_EQ(unfinished(), row.outstanding);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(owns(0, "1", "99"), row.owns);
  }
}

// A list told to stop asks before each swap and stops at the first question answered true, having
// read only the swaps before it; the lock it held is free again once its session is dropped.
TEST_F(SwapQueries, AListToldToStopEndsAtTheNextSwap) {
  put(fixture_file("v3_prepared"), "bin");
  put(fixture_file("v3_delivered"), "settled");
  put(fixture_file("v3_source_reverted_manual"), "reverted");
  for (int stop_at : {0, 1, 2, 3}) {
    SCOPED_TRACE(stop_at);
    int asked = 0;
    const journal::StopReading stop = [&] { return asked++ == stop_at; };
    {
      auto lock = lock_evm_vault_swap_store(context(vault_of(0)));
      ASSERT_TRUE(lock.ok());
      auto session = open_evm_vault_swap_session(std::move(*lock), context(vault_of(0)));
      ASSERT_TRUE(session.ok());
      auto entries = list_evm_vault_swaps(*session, vault_path, &memo, std::nullopt, &stop);
      if (stop_at < 3) {
        ASSERT_FALSE(entries.ok());
        EXPECT_EQ(asked, stop_at + 1);
      } else {
        ASSERT_TRUE(entries.ok());
        EXPECT_EQ(entries->size(), 3u);
        EXPECT_EQ(asked, 3);
      }
    }
    EXPECT_TRUE(store::lock_recovery_store_with_deadline(vault_path, std::chrono::steady_clock::now() +
                                                                         std::chrono::seconds(5))
                    .ok());
  }
}

// The swap directory itself: only nothing at its path means no swaps. A link (dangling, looping
// or to a real directory) or a file there fails the list and both queries.
TEST_F(SwapQueries, AnUnusableSwapDirectoryNeverLooksEmpty) {
  const fs::path elsewhere = vault_path.parent_path() / "elsewhere";
  struct Row {
    const char* what;
    std::function<void()> make;
  };
  const Row rows[] = {
      {"a dangling link", [&] { fs::create_symlink(vault_path.parent_path() / "gone", swap_dir()); }},
      {"a looping link", [&] { fs::create_symlink(swap_dir(), swap_dir()); }},
      {"a link to a valid swap directory",
       [&] {
         put(fixture_file("v3_prepared"), "bin");
         fs::rename(swap_dir(), elsewhere);
         fs::create_symlink(elsewhere, swap_dir());
       }},
      {"a file", [&] { test_files::write_text(swap_dir(), "x"); }},
      {"a directory of another user",
       [&] {
         fs::create_directories(swap_dir());
         ::chown(swap_dir().c_str(), test_files::kUnprivilegedUid, test_files::kUnprivilegedUid);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(swap_dir());
    fs::remove_all(elsewhere);
    row.make();
    EXPECT_EQ(listed(0), std::vector<std::string>{kStreamingCorruptText});
    EXPECT_EQ(owns(0, "1", "99"), kStreamingCorruptText);
    EXPECT_EQ(outstanding(), kStreamingCorruptText);
    EXPECT_EQ(streaming_text(other_evm_vault_swap_files(vault_path)), kStreamingCorruptText);
  }
}

TEST_F(SwapQueries, ListsTheOwnersSwapsInHashOrder) {
  for (const char* name : {"v3_prepared", "v3_source_reverted_manual", "v1_prepared", "v3_source_succeeded",
                           "v2_delivered_bad_signature"}) {
    put(fixture_file(name), "bin");
  }
  const FixtureFile& delivered = fixture_file("v3_delivered");
  put(delivered, "bin");                                            // moved to "settled" by the list
  put(fixture_file("v1_completed"), "done");                        // account 1: left out
  const FixtureFile& pair = fixture_file("v3_delivered_with_optional");
  put(pair, "bin");
  put(pair, "settled");                                             // ambiguous, though account 1's
  put_bytes(std::string(64, '0'), "bin", delivered.bytes);          // an all-zero hash
  put_bytes(std::string(64, 'c'), "bin", "{}");                     // unreadable
  put_bytes(std::string(63, 'f') + "A", "BIN", "x");                // not a state extension
  put_bytes(std::string(64, 'D'), "bin", "x");                      // capitals: grouped with...
  put_bytes(std::string(64, 'd'), "settled", "x");                  // ...its small-letter name
  put_bytes(std::string(64, 'b'), "reverted", "x");                 // no such swap file at the name read
  put_bytes(".evm-swap-0123", "tmp", "x");                          // removed

  const std::string reverted = fixture_file("v3_source_reverted_manual").pay_tx;
  std::vector<std::string> wanted = {
      "0x" + std::string(64, '0') + " " + std::string(kSwapAmbiguousDetail),
      fixture_file("v3_prepared").pay_tx + " prepared",
      delivered.pay_tx + " delivered",
      reverted + " source_reverted_manual",
      fixture_file("v1_prepared").pay_tx + " prepared",
      "0x" + std::string(64, 'b') + " " + std::string(kSwapUnreadableDetail),
      "0x" + std::string(64, 'c') + " " + std::string(kSwapUnreadableDetail),
      "0x" + std::string(64, 'd') + " " + std::string(kSwapAmbiguousDetail),
      pair.pay_tx + " " + std::string(kSwapAmbiguousDetail),
  };
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(listed(0), wanted);
  const std::vector<std::string> after = names();
  EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::string& n) { return n.starts_with(".evm"); }), 0);
  EXPECT_TRUE(fs::exists(swap_dir() / (delivered.stem() + ".settled")));
  EXPECT_TRUE(fs::exists(swap_dir() / (reverted.substr(2) + ".reverted")));
  EXPECT_TRUE(fs::exists(swap_dir() / (fixture_file("v1_prepared").stem() + ".bin")));
  // Account 1 sees its own swaps, and the same problems.
  const std::vector<std::string> theirs = listed(1);
  EXPECT_NE(std::find(theirs.begin(), theirs.end(), fixture_file("v1_completed").pay_tx + " prepared"), theirs.end());
  EXPECT_NE(std::find(theirs.begin(), theirs.end(), fixture_file("v3_source_succeeded").pay_tx + " source_succeeded"),
            theirs.end());
  EXPECT_EQ(std::count_if(theirs.begin(), theirs.end(),
                          [](const std::string& t) { return t.ends_with(kSwapAmbiguousDetail); }),
            3);
}

// The warm-up after start-up only looks: neither the vault's directory nor the swap directory nor a
// state file has its mode tightened, and a state file that is not private is not remembered (the
// next read makes it private, then verifies it).
TEST_F(SwapQueries, WarmUpChangesNothingOnDisk) {
  const fs::path loose = put(fixture_file("v3_delivered"), "settled");
  const fs::path tight = put(fixture_file("v3_source_reverted_manual"), "reverted");
  ASSERT_EQ(::chmod(vault_path.parent_path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(swap_dir().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(loose.c_str(), 0644), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1'100));  // old enough to be remembered
  const std::vector<fs::path> looked_at = {vault_path.parent_path(), swap_dir(), loose, tight};
  std::vector<std::string> before;
  for (const fs::path& path : looked_at) before.push_back(test_files::mode_and_change_time(path));

  RecordMemo warmed;
  warm_evm_vault_swap_memo(vault_path, warmed);
  for (std::size_t i = 0; i < looked_at.size(); ++i) {
    EXPECT_EQ(test_files::mode_and_change_time(looked_at[i]), before[i]) << looked_at[i];
  }
  auto remembered = [&](const fs::path& path) {
    struct stat now {};
    EXPECT_EQ(::lstat(path.c_str(), &now), 0);
    return warmed.swap(warmed.directory(swap_dir()).key(path.filename().native()), now) != nullptr;
  };
  EXPECT_FALSE(remembered(loose));
  EXPECT_TRUE(remembered(tight));

  // The next read makes the directory and the file private before it trusts the file.
  EXPECT_EQ(streaming_text(has_outstanding_evm_vault_swaps(vault_path, &warmed)), "0");
  EXPECT_EQ(test_files::mode_and_change_time(swap_dir()).substr(0, 5), "0700 ");
  EXPECT_EQ(test_files::mode_and_change_time(loose).substr(0, 5), "0600 ");
}

// Through the memo of verified records the answers stay those of a full read, and a state file
// changed behind the wallet's back (same size and modification time, other bytes) is caught.
TEST_F(SwapQueries, StateFileChangedOnDiskIsCaughtThroughTheMemo) {
  const FixtureFile& delivered = fixture_file("v3_delivered");
  put(delivered, "settled");
  put(fixture_file("v3_source_reverted_manual"), "reverted");
  put(fixture_file("v3_delivered_with_optional"), "settled");
  put(fixture_file("v3_source_succeeded"), "bin");
  std::this_thread::sleep_for(std::chrono::milliseconds(1'100));  // old enough to be remembered
  // Warmed with no lock, as after start-up: every file a read takes as it stands is remembered, a
  // terminal one with its checked bytes (which give the list's item).
  RecordMemo warmed;
  warm_evm_vault_swap_memo(vault_path, warmed);
  for (const auto& [file, ext] : {std::pair{"v3_delivered", "settled"}, {"v3_source_reverted_manual", "reverted"},
                                  {"v3_delivered_with_optional", "settled"}, {"v3_source_succeeded", "bin"}}) {
    const std::string name = fixture_file(file).stem() + "." + ext;
    struct stat now {};
    ASSERT_EQ(::lstat((swap_dir() / name).c_str(), &now), 0);
    const auto known = warmed.swap(warmed.directory(swap_dir()).key(name), now);
    ASSERT_NE(known, nullptr) << name;
    EXPECT_EQ(known->bytes, std::string_view(ext) != "bin" ? test_files::read_text(swap_dir() / name) : "") << name;
  }
  const std::vector<std::string> own = {delivered.pay_tx + " delivered",
                                        fixture_file("v3_source_reverted_manual").pay_tx + " source_reverted_manual"};
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  for (int call = 0; call < 3; ++call) {  // verified in full, then from the memo
    SCOPED_TRACE(call);
    EXPECT_EQ(owns(0, "1", "7"), "true");
    EXPECT_EQ(owns(0, "1", "6"), "true");
    EXPECT_EQ(owns(0, "1", "8"), "false");
    EXPECT_EQ(owns(1, "1", "1"), "true");
    EXPECT_EQ(owns(1, "137", "1"), "false");
    EXPECT_EQ(sorted(listed(0)), sorted(own));
    EXPECT_EQ(outstanding(), "1");  // the live swap
  }
  // A finished swap's record in the list is made from the checked bytes the memo keeps: the list
  // reads no file of it again, and holds no second copy of it once answered.
  {
    auto entries = list_evm_vault_swaps(context(vault_of(0)));
    ASSERT_TRUE(entries.ok());
    for (const auto& [file, ext] : {std::pair{"v3_delivered", "settled"}, {"v3_source_reverted_manual", "reverted"}}) {
      const std::string name = fixture_file(file).stem() + "." + ext;
      struct stat now {};
      ASSERT_EQ(::lstat((swap_dir() / name).c_str(), &now), 0);
      const auto known = memo.swap(memo.directory(swap_dir()).key(name), now);
      ASSERT_NE(known, nullptr) << name;
      auto kept = parse_evm_vault_swap_record(known->bytes);
      ASSERT_TRUE(kept.ok()) << name;
      const auto found = std::find_if(entries->begin(), entries->end(), [&](const EvmVaultSwapListEntry& entry) {
        const auto* record = std::get_if<std::shared_ptr<const EvmVaultSwapRecord>>(&entry);
        return record != nullptr && (*record)->pay_tx == fixture_file(file).pay_tx;
      });
      ASSERT_NE(found, entries->end()) << name;
      EXPECT_EQ(*std::get<std::shared_ptr<const EvmVaultSwapRecord>>(*found), *kept) << name;
    }
  }
  ASSERT_TRUE(test_files::change_digit_keeping_times(swap_dir() / (delivered.stem() + ".settled"), "\"raw_tx\":\"0x02f8"));
  EXPECT_EQ(owns(0, "1", "8"), kStreamingCorruptText);
  EXPECT_EQ(owns(1, "1", "1"), kStreamingCorruptText);
  EXPECT_EQ(outstanding(), "2");  // the changed file proves no finished swap
  EXPECT_EQ(sorted(listed(0)), sorted({delivered.pay_tx + " " + std::string(kSwapUnreadableDetail),
                                       fixture_file("v3_source_reverted_manual").pay_tx + " source_reverted_manual"}));
}

// The journals' answers reach the vault store's check as the shipped program wires them.
TEST_F(SwapQueries, VaultCheckAsksTheSwapJournal) {
  const auto check = [&] {
    auto r = store::outstanding_recovery_check(vault_path, journal::journal_outstanding_queries());
    if (!r) return streaming_error_message(r.error());
    return r->is_outstanding() ? "outstanding: " + std::to_string(r->work().evm_vault_swaps) : std::string("clear");
  };
  EXPECT_EQ(check(), "clear");
  put(fixture_file("v3_delivered"), "settled");
  put(fixture_file("v3_source_reverted_manual"), "reverted");
  EXPECT_EQ(check(), "clear");
  put(fixture_file("v1_completed"), "done");
  EXPECT_EQ(check(), "outstanding: 1");
  put(fixture_file("v3_prepared"), "bin");
  EXPECT_EQ(check(), "outstanding: 2");
  fs::remove_all(swap_dir());
  fs::create_symlink(vault_path.parent_path() / "gone", swap_dir());
  EXPECT_EQ(check(), kStreamingCorruptText);
}

}  // namespace
}  // namespace velk::swap_journal
