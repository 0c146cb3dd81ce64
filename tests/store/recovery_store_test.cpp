#include "vault/store/recovery_store.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "tests/store/support.hpp"
#include "tests/support/as_user.hpp"
#include "vault/store/outstanding_queries.hpp"

namespace velk::store {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = StreamingRecoveryError::Kind;
using test::TempDir;

class VaultLock : public ::testing::Test {
 protected:
  // What the journals answer; each test may set its own.
  OutstandingQueries queries = fail_closed_outstanding_queries();


  // The lock can be taken (and is released again); generous, so that a loaded machine does
  // not make a free lock look held.
  bool lock_is_free() { return lock_recovery_store_with_deadline(vault, Clock::now() + 5s).ok(); }
  // The lock stays unavailable for a short while.
  bool lock_is_held() {
    auto lock = lock_recovery_store_with_deadline(vault, Clock::now() + 20ms);
    return !lock.ok() && lock.error().kind() == Kind::LockTimeout;
  }

  TempDir dir;
  fs::path vault = dir / "data" / "vault.json";
};

// A child process that blocks on the lock and writes one byte to the pipe once it has it.
pid_t spawn_blocking_child(const fs::path& vault, int write_fd) {
  pid_t pid = ::fork();
  if (pid == 0) {
    auto lock = lock_recovery_store(vault);
    char c = lock ? 'L' : 'E';
    ssize_t n = ::write(write_fd, &c, 1);
    ::_exit(n == 1 ? 0 : 1);
  }
  return pid;
}

bool readable_within(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) == 1;
}

TEST_F(VaultLock, CreatesPrivateDirectoryAndLockFile) {
  auto lock = lock_recovery_store(vault);
  ASSERT_TRUE(lock.ok());
  EXPECT_EQ(test::mode_of(dir / "data"), 0700u);
  EXPECT_EQ(test::mode_of(dir / "data" / kLockFileName), 0600u);
  EXPECT_FALSE(fs::exists(dir / "data" / kRecordsDirName));
}

TEST_F(VaultLock, ExistingVaultDirectoryIsTightened) {
  fs::create_directories(dir / "data");
  ASSERT_EQ(::chmod((dir / "data").c_str(), 0777), 0);
  auto dir_path = ensure_vault_dir(vault);
  ASSERT_TRUE(dir_path.ok());
  EXPECT_EQ(*dir_path, dir / "data");
  EXPECT_EQ(test::mode_of(dir / "data"), 0700u);
  ASSERT_EQ(::chmod((dir / "data").c_str(), 0755), 0);
  ASSERT_TRUE(lock_recovery_store(vault).ok());
  EXPECT_EQ(test::mode_of(dir / "data"), 0700u);
  // A lock file left with a wider mode is tightened on the next lock.
  ASSERT_EQ(::chmod((dir / "data" / kLockFileName).c_str(), 0644), 0);
  ASSERT_TRUE(lock_recovery_store(vault).ok());
  EXPECT_EQ(test::mode_of(dir / "data" / kLockFileName), 0600u);
}

TEST_F(VaultLock, SecondDescriptorInThisProcessWaits) {
  auto held = lock_recovery_store(vault);
  ASSERT_TRUE(held.ok());
  auto start = Clock::now();
  auto timed = lock_recovery_store_with_deadline(vault, start + 20ms);
  ASSERT_FALSE(timed.ok());
  EXPECT_EQ(timed.error().kind(), Kind::LockTimeout);
  EXPECT_EQ(streaming_error_message(timed.error()), "timed out waiting for the streaming recovery store lock");
  EXPECT_GE(Clock::now() - start, 20ms);

  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    auto lock = lock_recovery_store(vault);
    acquired = lock.ok();
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(acquired.load());
  { auto release = std::move(*held); }
  waiter.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_TRUE(lock_is_free());
}

TEST_F(VaultLock, DeadlineFormPicksUpARelease) {
  auto held = lock_recovery_store(vault);
  ASSERT_TRUE(held.ok());
  std::thread releaser([lock = std::move(*held)]() mutable {
    std::this_thread::sleep_for(15ms);
    auto gone = std::move(lock);
  });
  auto lock = lock_recovery_store_with_deadline(vault, Clock::now() + 5s);
  releaser.join();
  EXPECT_TRUE(lock.ok());
}

TEST_F(VaultLock, PassedDeadlineTimesOutWithoutWaiting) {
  ASSERT_TRUE(lock_is_free());
  auto lock = lock_recovery_store_with_deadline(vault, Clock::now() - 1ms);
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().kind(), Kind::LockTimeout);
  EXPECT_TRUE(lock_recovery_store_with_deadline(vault, std::nullopt).ok());
}

TEST_F(VaultLock, ChildProcessBlocksUntilRelease) {
  auto held = lock_recovery_store(vault);
  ASSERT_TRUE(held.ok());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = spawn_blocking_child(vault, fds[1]);
  ASSERT_GT(child, 0);
  EXPECT_FALSE(readable_within(fds[0], 50));
  { auto release = std::move(*held); }
  ASSERT_TRUE(readable_within(fds[0], 5000));
  char c = 0;
  ASSERT_EQ(::read(fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'L');
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(VaultLock, CrashedHolderIsReleasedByTheKernel) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = lock_recovery_store(vault);
    char c = lock ? 'L' : 'E';
    (void)::write(fds[1], &c, 1);
    ::pause();  // killed while holding the lock
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(fds[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  EXPECT_TRUE(lock_is_held());
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(lock_recovery_store_with_deadline(vault, Clock::now() + 5s).ok());
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(VaultLock, LinkedLockFileIsCorruptAndNothingIsCreated) {
  fs::create_directories(dir / "data");
  const fs::path target = dir / "elsewhere";
  fs::create_symlink(target, dir / "data" / kLockFileName);
  auto lock = lock_recovery_store(vault);
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().kind(), Kind::Corrupt);
  EXPECT_FALSE(fs::exists(target));

  fs::remove(dir / "data" / kLockFileName);
  fs::create_directory(dir / "data" / kLockFileName);
  EXPECT_EQ(lock_recovery_store(vault).error().kind(), Kind::Corrupt);
}

TEST_F(VaultLock, LinkedVaultDirectoryIsCorrupt) {
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "data");
  EXPECT_EQ(lock_recovery_store(vault).error().kind(), Kind::Corrupt);
  EXPECT_FALSE(fs::exists(dir / "real" / kLockFileName));
}

// Another user could move the vault's files out of a directory of theirs, or plant files in it:
// such a directory is refused and left as it is. A directory or lock file of ours that even we
// cannot open is tightened. Run as an unprivileged user: root opens whatever the mode says.
TEST_F(VaultLock, ForeignVaultDirectoryIsRefusedAndShutOnesOfOursAreTightened) {
  if (!test::is_root()) GTEST_SKIP() << "needs root to act as another user";
  const fs::path theirs = dir / "theirs", shut = dir / "shut";
  fs::create_directories(theirs);
  fs::create_directories(shut);
  ASSERT_TRUE(test_files::chown_tree(shut, test_files::kUnprivilegedUid));
  ASSERT_EQ(::lchown(dir.path().c_str(), test_files::kUnprivilegedUid, test_files::kUnprivilegedUid), 0);
  ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);  // root's, open to everyone
  ASSERT_EQ(::chmod(shut.c_str(), 0), 0);

  const std::string failed = test_files::first_failure_as(
      test_files::kUnprivilegedUid,
      {
          {"ensure_vault_dir refuses", [&] {
             auto r = ensure_vault_dir(theirs / "vault.json");
             return !r && r.error().kind() == Kind::Corrupt;
           }},
          {"the lock refuses", [&] {
             auto r = lock_recovery_store(theirs / "vault.json");
             return !r && r.error().kind() == Kind::Corrupt;
           }},
          {"nothing changed or created", [&] {
             return test::mode_of(theirs) == 0777u && fs::is_empty(theirs);
           }},
          {"a shut directory of ours is tightened", [&] {
             return lock_recovery_store(shut / "vault.json").ok() && test::mode_of(shut) == 0700u;
           }},
          {"a shut lock file of ours is tightened", [&] {
             ::chmod((shut / kLockFileName).c_str(), 0);
             return lock_recovery_store(shut / "vault.json").ok() && test::mode_of(shut / kLockFileName) == 0600u;
           }},
      });
  EXPECT_EQ(failed, "");
}

TEST_F(VaultLock, PathWithoutParentIsIo) {
  for (const char* p : {"", "/", "vault.json"}) {
    auto lock = lock_recovery_store(p);
    ASSERT_FALSE(lock.ok()) << p;
    EXPECT_EQ(lock.error().kind(), Kind::Io) << p;
    EXPECT_EQ(streaming_error_message(lock.error()), "streaming recovery io error");
  }
}

class OutstandingCheck : public VaultLock {
 protected:
  fs::path data = dir / "data";
  fs::path records = data / kRecordsDirName;
  fs::path checkpoints = data / kCheckpointsDirName;
};

TEST_F(OutstandingCheck, ClearHoldsTheLockAndOutstandingReleasesIt) {
  auto check = outstanding_recovery_check(vault, queries);
  ASSERT_TRUE(check.ok());
  ASSERT_FALSE(check->is_outstanding());
  EXPECT_TRUE(lock_is_held());
  { auto lock = std::move(*check).take_lock(); }
  EXPECT_TRUE(lock_is_free());

  fs::create_directories(checkpoints);
  test::write_text(checkpoints / "x.bin", "");
  auto outstanding = outstanding_recovery_check(vault, queries);
  ASSERT_TRUE(outstanding.ok());
  EXPECT_TRUE(outstanding->is_outstanding());
  EXPECT_TRUE(lock_is_free());
}

TEST_F(OutstandingCheck, OnlyBinEntriesCount) {
  fs::create_directories(records);
  fs::create_directories(checkpoints);
  const struct {
    const char* name;
    bool directory;
    bool outstanding;
  } cases[] = {
      {"x.BIN", false, false}, {"bin", false, false},   {".bin", false, false}, {"x.bin.old", false, false},
      {"x.bin", false, true},  {"y.bin", true, true},   {"a.b.bin", false, true}, {"..bin", false, true},
  };
  for (const fs::path& where : {records, checkpoints}) {
    for (const auto& c : cases) {
      const fs::path entry = where / c.name;
      if (c.directory)
        fs::create_directory(entry);
      else
        test::write_text(entry, "");
      auto check = outstanding_recovery_check(vault, queries);
      ASSERT_TRUE(check.ok()) << c.name;
      EXPECT_EQ(check->is_outstanding(), c.outstanding) << where << " " << c.name;
      fs::remove_all(entry);
    }
  }
}

TEST_F(OutstandingCheck, StoreDirectoriesMustBePlainAndGetTightened) {
  fs::create_directories(records);
  ::chmod(records.c_str(), 0755);
  ASSERT_TRUE(outstanding_recovery_check(vault, queries).ok());
  EXPECT_EQ(test::mode_of(records), 0700u);

  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", checkpoints);
  auto check = outstanding_recovery_check(vault, queries);
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error().kind(), Kind::Corrupt);
  EXPECT_TRUE(lock_is_free());

  fs::remove(checkpoints);
  test::write_text(checkpoints, "");
  EXPECT_EQ(outstanding_recovery_check(vault, queries).error().kind(), Kind::Corrupt);
}

TEST_F(OutstandingCheck, JournalsWithoutAReaderFailClosed) {
  ASSERT_TRUE(outstanding_recovery_check(vault, queries).ok());
  for (const char* journal : {kTransactionsDirName, kOperationsDirName, kEvmVaultSwapsDirName}) {
    fs::create_directories(data / journal);
    auto check = outstanding_recovery_check(vault, queries);
    ASSERT_FALSE(check.ok()) << journal;
    EXPECT_EQ(check.error().kind(), Kind::Corrupt) << journal;
    EXPECT_TRUE(lock_is_free());
    fs::remove_all(data / journal);
  }
}

// Every kind is counted, so that a refusal can name all of them; the first error ends the check.
TEST_F(OutstandingCheck, CountsEveryKindInOrderAndStopsAtTheFirstError) {
  std::string asked;
  auto answer = [&asked](char name, Result<std::size_t, StreamingRecoveryError> result) {
    return [&asked, name, result](const fs::path&) {
      asked += name;
      return result;
    };
  };
  queries = {answer('t', 0), answer('o', 0), answer('s', 0), answer('f', 0)};
  auto check = outstanding_recovery_check(vault, queries);
  ASSERT_TRUE(check.ok());
  EXPECT_FALSE(check->is_outstanding());
  EXPECT_EQ(check->work(), OutstandingWork{});
  EXPECT_EQ(asked, "tosf");
  check = Err{StreamingRecoveryError(Kind::Io)};  // releases the lock

  asked.clear();
  queries = {answer('t', 1), answer('o', 2), answer('s', 3), answer('f', 4)};
  check = outstanding_recovery_check(vault, queries);
  ASSERT_TRUE(check.ok());
  EXPECT_TRUE(check->is_outstanding());
  EXPECT_EQ(check->work(), (OutstandingWork{0, 1, 2, 3, 4}));
  EXPECT_EQ(asked, "tosf");
  EXPECT_TRUE(lock_is_free());

  asked.clear();
  queries = {answer('t', 1), answer('o', Err{StreamingRecoveryError(Kind::Corrupt)}), answer('s', 0), answer('f', 0)};
  check = outstanding_recovery_check(vault, queries);
  ASSERT_FALSE(check.ok());
  EXPECT_EQ(check.error().kind(), Kind::Corrupt);
  EXPECT_EQ(asked, "to");
  EXPECT_TRUE(lock_is_free());

  // Store records of both directories are counted before the journals are asked.
  asked.clear();
  queries = {answer('t', 0), answer('o', 1), answer('s', 0), answer('f', 0)};
  fs::create_directories(records);
  fs::create_directories(checkpoints);
  test::write_text(records / "r.bin", "");
  test::write_text(records / "q.bin", "");
  test::write_text(records / "q.txt", "");
  test::write_text(checkpoints / "c.bin", "");
  check = outstanding_recovery_check(vault, queries);
  ASSERT_TRUE(check.ok());
  EXPECT_TRUE(check->is_outstanding());
  EXPECT_EQ(check->work(), (OutstandingWork{3, 0, 1, 0}));
  EXPECT_EQ(asked, "tosf");
}

// Inside a LockWithoutWaiting no take waits: a lock another holder has refuses at once and the
// scope remembers it; a lock it gets is kept to the end of the scope, and every later take in it
// (also one of a scope opened inside it) gets it without asking again.
TEST_F(VaultLock, AScopeNeverWaitsAndKeepsWhatItTakes) {
  // Asked from another thread, which has no scope of its own.
  auto held_elsewhere = [&] { return std::async(std::launch::async, [&] { return lock_is_held(); }).get(); };
  {
    auto other = lock_recovery_store(vault);
    ASSERT_TRUE(other.ok());
    const LockWithoutWaiting scope;
    EXPECT_TRUE(LockWithoutWaiting::active());
    EXPECT_FALSE(scope.refused());
    const auto start = Clock::now();
    auto blocking = lock_recovery_store(vault);
    ASSERT_FALSE(blocking.ok());
    EXPECT_EQ(blocking.error().kind(), Kind::LockTimeout);
    EXPECT_TRUE(scope.refused());
    EXPECT_LT(Clock::now() - start, 5s);  // it did not wait for `other`
    // The other forms do not wait either, and the outstanding check is refused the same way.
    auto deadline = lock_recovery_store_with_deadline(vault, Clock::now() + 10s);
    ASSERT_FALSE(deadline.ok());
    EXPECT_EQ(deadline.error().kind(), Kind::LockTimeout);
    auto tried = try_lock_recovery_store(vault);
    ASSERT_TRUE(tried.ok());
    EXPECT_FALSE(tried->has_value());
    auto check = outstanding_recovery_check(vault, queries);
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(check.error().kind(), Kind::LockTimeout);
  }
  EXPECT_FALSE(LockWithoutWaiting::active());
  EXPECT_TRUE(lock_is_free());

  {
    const LockWithoutWaiting scope;
    {
      auto first = lock_recovery_store(vault);
      ASSERT_TRUE(first.ok());
    }  // let go by its taker, still held by the scope
    EXPECT_TRUE(held_elsewhere());
    auto second = lock_recovery_store(vault);  // the same thread again: no wait on itself
    ASSERT_TRUE(second.ok());
    {
      const LockWithoutWaiting inner;  // part of the outer scope
      auto third = try_lock_recovery_store(vault);
      ASSERT_TRUE(third.ok());
      EXPECT_TRUE(third->has_value());
      EXPECT_FALSE(inner.refused());
    }
    EXPECT_TRUE(LockWithoutWaiting::active());
    EXPECT_TRUE(held_elsewhere());
    EXPECT_FALSE(scope.refused());
  }
  EXPECT_TRUE(lock_is_free());

  // A refusal inside an inner scope is the outer scope's.
  auto other = lock_recovery_store(vault);
  ASSERT_TRUE(other.ok());
  const LockWithoutWaiting outer;
  {
    const LockWithoutWaiting inner;
    EXPECT_FALSE(lock_recovery_store(vault).ok());
    EXPECT_TRUE(inner.refused());
  }
  EXPECT_TRUE(outer.refused());
}

}  // namespace
}  // namespace velk::store
