/*
 * Runs LinuxDataProtection against real files in a temporary directory. The fixture's make() gives
 * an object its own key directory and identity file; tests then seal with protect() and open with
 * unprotect(), sometimes changing the files in between. Size violations come back as Malformed,
 * while a wrong key, wrong entropy or a refused key path comes back as Unavailable. Checks that
 * change owners or switch users need root, and without it they skip or end early. The last test
 * uses no fixture but changes the process environment and restores it.
 */
#include "platform/protect/data_protection.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files/posix_file.hpp"
#include "tests/support/as_user.hpp"
#include "tests/support/files.hpp"

namespace velk::protect {
namespace {

using test_files::TempDir;
using test_files::write_text;

const Bytes kEntropy(42, 0x5a);
const Bytes kData = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

class DataProtectionTest : public ::testing::Test {
 protected:
  // Objects made with different key_dir_name values never share a user key, while equal machine_id
  // text gives them the same machine identity. Only the identity file is written here.
  LinuxDataProtection make(const std::string& key_dir_name, const std::string& machine_id) {
    fs::path id_path = dir.path() / ("machine-id-" + key_dir_name);
    write_text(id_path, machine_id);
    return LinuxDataProtection(ProtectionOptions{dir.path() / "config" / key_dir_name / kUserKeyDirName, id_path});
  }
  // Googletest builds a new fixture object for each test, so no key carries over from one test to
  // the next.
  TempDir dir;
};

TEST_F(DataProtectionTest, RoundTripsInBothScopes) {
  auto dp = make("a", "0123456789abcdef\n");
  for (Scope scope : {Scope::User, Scope::Machine}) {
    auto blob = dp.protect(kData, kEntropy, scope);
    ASSERT_TRUE(blob.ok());
    EXPECT_NE(*blob, kData);
    // No scope is passed, so the same call has to open blobs of both scopes.
    auto back = dp.unprotect(*blob, kEntropy);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, kData);
  }
}

TEST_F(DataProtectionTest, UserKeyIsPrivateAndOutsideTheVault) {
  auto dp = make("a", "id");
  ASSERT_TRUE(dp.protect(kData, kEntropy, Scope::User).ok());
  struct stat st {};
  ASSERT_EQ(::stat(dp.options().key_dir.c_str(), &st), 0);
  // The mask 07777 keeps the set-id and sticky bits in the comparison, so a mode of 01700 would
  // fail too.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((dp.options().key_dir / kUserKeyFileName).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  // Only the key file is left in the directory (no temporary names).
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dp.options().key_dir)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(DataProtectionTest, BlobsDoNotOpenForAnotherUserKeyMachineOrEntropy) {
  auto dp = make("a", "machine-one");
  auto other_user = make("b", "machine-one");     // a second user key, same machine
  auto other_machine = make("c", "machine-two");  // another machine
  // Without a key here, the Unavailable expected below could come from a missing key instead of a
  // different one.
  ASSERT_TRUE(other_user.protect(kData, kEntropy, Scope::User).ok());  // has a key of its own

  auto user_blob = dp.protect(kData, kEntropy, Scope::User);
  auto machine_blob = dp.protect(kData, kEntropy, Scope::Machine);
  ASSERT_TRUE(user_blob.ok() && machine_blob.ok());

  EXPECT_EQ(other_user.unprotect(*user_blob, kEntropy).error(), ProtectError::Unavailable);
  EXPECT_TRUE(other_user.unprotect(*machine_blob, kEntropy).ok());  // same machine, any user
  EXPECT_EQ(other_machine.unprotect(*machine_blob, kEntropy).error(), ProtectError::Unavailable);

  Bytes wrong_entropy = kEntropy;
  wrong_entropy[0] ^= 1;
  EXPECT_EQ(dp.unprotect(*user_blob, wrong_entropy).error(), ProtectError::Unavailable);
  EXPECT_EQ(dp.unprotect(*machine_blob, wrong_entropy).error(), ProtectError::Unavailable);

  Bytes damaged = *user_blob;
  // One bit of the last byte changes and the length stays the same, so this is Unavailable and not
  // Malformed.
  damaged.back() ^= 0x80;
  EXPECT_EQ(dp.unprotect(damaged, kEntropy).error(), ProtectError::Unavailable);
}

using test_files::mode_of;

// The key directory is checked on every use, not only when a key is made: a link in its place
// is refused (also one to the real directory), a wider mode is tightened, and a directory of
// another user is refused and left as it is.
TEST_F(DataProtectionTest, KeyDirectoryIsCheckedOnEveryUse) {
  auto dp = make("a", "id");
  auto blob = dp.protect(kData, kEntropy, Scope::User);
  ASSERT_TRUE(blob.ok());
  const fs::path key_dir = dp.options().key_dir;
  auto unavailable = [](const Result<Bytes, ProtectError>& r) { return !r && r.error() == ProtectError::Unavailable; };

  ASSERT_EQ(::chmod(key_dir.c_str(), 0777), 0);
  ASSERT_TRUE(dp.unprotect(*blob, kEntropy).ok());
  EXPECT_EQ(mode_of(key_dir), 0700u);

  // The link leads to the real directory, with the right owner, mode and key, so only the link
  // itself can cause the refusal.
  const fs::path real = key_dir.parent_path() / "real";
  fs::rename(key_dir, real);
  fs::create_directory_symlink(real, key_dir);
  EXPECT_TRUE(unavailable(dp.unprotect(*blob, kEntropy)));
  EXPECT_TRUE(unavailable(dp.protect(kData, kEntropy, Scope::User)));
  EXPECT_TRUE(fs::is_symlink(key_dir));
  fs::remove(key_dir);
  fs::rename(real, key_dir);
  // The old blob opens again once the directory is back, so the refused protect() did not replace
  // the key.
  ASSERT_TRUE(dp.unprotect(*blob, kEntropy).ok());

  // Only root can give a directory away. Returning keeps the results so far, where a skip would
  // report the whole test as skipped.
  if (::geteuid() != 0) return;
  ASSERT_EQ(::chown(key_dir.c_str(), 4242, 4242), 0);
  ASSERT_EQ(::chmod(key_dir.c_str(), 0777), 0);
  // Root can enter the directory whatever its owner and mode, so this refusal has to come from an
  // owner check. The mode still being 0777 afterwards shows that nothing was tightened before that
  // check.
  EXPECT_TRUE(unavailable(dp.unprotect(*blob, kEntropy)));
  EXPECT_TRUE(unavailable(dp.protect(kData, kEntropy, Scope::User)));
  EXPECT_EQ(mode_of(key_dir), 0777u);
}

// A key directory and key file of ours that their modes shut us out of are tightened and used.
// Run as an unprivileged user: root opens whatever the mode says.
TEST_F(DataProtectionTest, ShutKeyDirectoryAndFileOfOursAreTightened) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto dp = make("a", "id");
  // Done before the first protect(), so the unprivileged user can create the key directory and
  // will own it.
  ASSERT_TRUE(test_files::chown_tree(dir.path(), test_files::kUnprivilegedUid));
  const fs::path key_dir = dp.options().key_dir;
  const fs::path key_file = key_dir / kUserKeyFileName;
  Bytes blob;
  // The steps depend on their order: the first makes the key and fills blob, and the other two
  // open that blob after shutting the file, then the directory.
  const std::string failed = test_files::first_failure_as(
      test_files::kUnprivilegedUid,
      {
          {"protect", [&] {
             auto b = dp.protect(kData, kEntropy, Scope::User);
             if (b) blob = *b;
             return b.ok();
           }},
          {"key file 0000", [&] {
             ::chmod(key_file.c_str(), 0);
             auto back = dp.unprotect(blob, kEntropy);
             return back && *back == kData && mode_of(key_file) == 0600u;
           }},
          {"key directory 0000", [&] {
             ::chmod(key_dir.c_str(), 0);
             auto back = dp.unprotect(blob, kEntropy);
             return back && *back == kData && mode_of(key_dir) == 0700u;
           }},
      });
  EXPECT_EQ(failed, "");
}

TEST_F(DataProtectionTest, MissingUserKeyIsNotCreatedByUnprotect) {
  auto dp = make("a", "id");
  auto blob = dp.protect(kData, kEntropy, Scope::User);
  ASSERT_TRUE(blob.ok());
  fs::remove_all(dp.options().key_dir);
  // A fresh key could not open this blob, so unprotect() has to fail and leave no directory
  // behind.
  EXPECT_EQ(dp.unprotect(*blob, kEntropy).error(), ProtectError::Unavailable);
  EXPECT_FALSE(fs::exists(dp.options().key_dir));
}

TEST_F(DataProtectionTest, MachineIdentityIgnoresWhiteSpace) {
  // With the space, tab, carriage return, newline and form feed dropped, at the ends and in the
  // middle, this leaves 01234567, the identity of the second object. Machine scope lets the two
  // differ in user key.
  auto spaced = make("a", " 01 23\t45\r\n67\f\n");
  auto plain = make("b", "01234567");
  auto blob = spaced.protect(kData, kEntropy, Scope::Machine);
  ASSERT_TRUE(blob.ok());
  EXPECT_TRUE(plain.unprotect(*blob, kEntropy).ok());
  EXPECT_EQ(read_machine_identity(spaced.options().machine_id_path), Bytes({'0', '1', '2', '3', '4', '5', '6', '7'}));
  // A missing identity file gives an empty result, not an exception.
  EXPECT_TRUE(read_machine_identity(dir.path() / "absent").empty());
}

TEST_F(DataProtectionTest, SizeLimits) {
  auto dp = make("a", "id");
  EXPECT_EQ(dp.protect({}, kEntropy, Scope::User).error(), ProtectError::Malformed);
  EXPECT_EQ(dp.unprotect({}, kEntropy).error(), ProtectError::Malformed);
  Bytes big(kMaxProtectedSize + 1, 7);
  EXPECT_EQ(dp.protect(big, kEntropy, Scope::Machine).error(), ProtectError::Malformed);
  EXPECT_EQ(dp.unprotect(big, kEntropy).error(), ProtectError::Malformed);
  // The largest input whose blob still fits.
  Bytes fits(kMaxProtectedSize - 34, 7);
  // A Machine blob is 34 bytes longer than its data, so kMaxProtectedSize - 34 bytes give a blob
  // of exactly kMaxProtectedSize. One byte more would pass the limit, and protect() refuses it
  // instead of returning a blob that unprotect() rejects.
  auto blob = dp.protect(fits, kEntropy, Scope::Machine);
  ASSERT_TRUE(blob.ok());
  EXPECT_EQ(blob->size(), kMaxProtectedSize);
  EXPECT_EQ(dp.protect(Bytes(kMaxProtectedSize - 33, 7), kEntropy, Scope::Machine).error(), ProtectError::Malformed);
}

TEST_F(DataProtectionTest, RacingFirstUsesShareOneUserKey) {
  auto dp = make("a", "id");
  // Sized before the threads start and not resized after, so each thread's reference stays valid
  // and no two threads write the same element.
  std::vector<Bytes> blobs(8);
  std::vector<std::thread> threads;
  for (auto& blob : blobs)
    threads.emplace_back([&dp, &blob] {
      // No thread finds a key made beforehand, so several may try to create it at once. Each must
      // end up using the one key that stays, or its blob will not open below.
      auto b = dp.protect(kData, kEntropy, Scope::User);
      // A failed protect() leaves the blob empty, which unprotect() refuses, so the failure shows
      // in the loop after the join.
      if (b) blob = *b;
    });
  for (auto& t : threads) t.join();
  for (const auto& blob : blobs) {
    auto back = dp.unprotect(blob, kEntropy);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, kData);
  }
}

TEST_F(DataProtectionTest, UserKeyOfAnotherOwnerIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to change the owner";
  auto dp = make("a", "id");
  auto blob = dp.protect(kData, kEntropy, Scope::User);
  ASSERT_TRUE(blob.ok());
  // Root can read the file whoever owns it, so only an owner check can refuse it. The directory
  // keeps its owner.
  ASSERT_EQ(::chown((dp.options().key_dir / kUserKeyFileName).c_str(), 4242, 4242), 0);
  EXPECT_EQ(dp.unprotect(*blob, kEntropy).error(), ProtectError::Unavailable);
}

// The user id is authenticated: a copy of the key file handed to another user does not open
// this user's blobs.
TEST_F(DataProtectionTest, UserBlobIsBoundToTheUserId) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto dp = make("a", "id");
  auto blob = dp.protect(kData, kEntropy, Scope::User);
  ASSERT_TRUE(blob.ok());
  const uid_t other = 4243;
  const fs::path copy_dir = dir.path() / "other" / kUserKeyDirName;
  fs::create_directories(copy_dir);
  fs::copy_file(dp.options().key_dir / kUserKeyFileName, copy_dir / kUserKeyFileName);
  // Lets the other user pass through the temporary directory to reach the copied key.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (const fs::path& p : {dir.path() / "other", copy_dir, copy_dir / kUserKeyFileName})
    ASSERT_EQ(::chown(p.c_str(), other, other), 0);
  LinuxDataProtection copy(ProtectionOptions{copy_dir, dp.options().machine_id_path});
  // seteuid() acts on the whole process, so the switch happens in a child and the parent keeps its
  // own user id.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // _exit() keeps the child from running the fixture's teardown and the remaining tests a second
    // time. Status 3 means the switch failed, 1 a wrong result, 0 that both checks held.
    if (::seteuid(other) != 0) ::_exit(3);
    auto opened = copy.unprotect(*blob, kEntropy);
    // A blob made by this user opens with the copied key: the key file itself is fine.
    auto own = copy.protect(kData, kEntropy, Scope::User);
    const bool own_ok = own && copy.unprotect(*own, kEntropy).ok();
    ::_exit(!opened && opened.error() == ProtectError::Unavailable && own_ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit status to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DefaultKeyDir, FollowsXdgConfigHome) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied now, because the setenv() calls below may invalidate the pointer from getenv().
  std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", "/some/config", 1);
  EXPECT_EQ(default_user_key_dir(), fs::path("/some/config") / kUserKeyDirName);
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(default_user_key_dir().filename(), kUserKeyDirName);
  EXPECT_NE(default_user_key_dir(), fs::path("relative") / kUserKeyDirName);
  // A variable that was unset is removed again, since setting it to an empty string would not be
  // the same state.
  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace velk::protect
