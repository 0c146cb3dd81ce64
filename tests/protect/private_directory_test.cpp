// Private directories made on first use: missing directories come into being 0700, and the
// directory itself must be a real directory of this user.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/files/posix_file.hpp"
#include "tests/support/files.hpp"

namespace velk::posix {
namespace {

using test_files::TempDir;

using test_files::mode_of;

TEST(PrivateDirectory, MissingDirectoriesAreCreatedPrivate) {
  TempDir tmp;
  ::chmod(tmp.path().c_str(), 0755);
  // None of the three levels exists yet. One call has to make them all, and the parents must get
  // 0700 like the last one.
  const fs::path dir = tmp.path() / "share" / "org.uvelk.wallet" / "webkit";
  auto made = make_private_directory(dir);
  ASSERT_TRUE(made.ok()) << made.error().what;
  EXPECT_TRUE(made->valid());
  EXPECT_EQ(mode_of(tmp.path() / "share"), 0700u);
  EXPECT_EQ(mode_of(tmp.path() / "share" / "org.uvelk.wallet"), 0700u);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(tmp.path()), 0755u);  // what existed is left alone
  EXPECT_TRUE(make_private_directory(dir).ok());  // and again, now that it exists
}

// Each row prepares dir and elsewhere, then makes one call. Accepted rows check the resulting
// mode; the others check that the error counts as a refusal and that elsewhere keeps its mode.
TEST(PrivateDirectory, OnlyARealDirectoryOfThisUserIsAccepted) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir, const fs::path& elsewhere)> prepare;
    bool accepted;
    unsigned mode;  // of the directory afterwards (0: not checked)
  } cases[] = {
      {"existing, too open", [](const fs::path& dir, const fs::path&) {
         fs::create_directory(dir);
         ::chmod(dir.c_str(), 0755);
       }, true, 0700},
      {"link to a directory", [](const fs::path& dir, const fs::path& elsewhere) {
         fs::create_directory(elsewhere);
         fs::create_directory_symlink(elsewhere, dir);
       }, false, 0},
      {"dangling link", [](const fs::path& dir, const fs::path& elsewhere) {
         // The target is never created, so the link must be refused for being a link and not
         // followed to make a directory behind it.
         fs::create_directory_symlink(elsewhere, dir);
       }, false, 0},
      {"a file", [](const fs::path& dir, const fs::path&) { std::ofstream(dir) << "x"; }, false, 0},
      {"below a linked parent", [](const fs::path& dir, const fs::path& elsewhere) {
         // Only the last component has to be a real directory. The parent link is followed, so dir
         // comes into being inside elsewhere.
         fs::create_directory(elsewhere);
         fs::create_directory_symlink(elsewhere, dir.parent_path());
       }, true, 0700},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    // Matched by the row's name. If the two texts differ, dir.parent_path() is the existing
    // temporary directory and creating the link there throws.
    const bool nested = std::string(c.name) == "below a linked parent";
    const fs::path dir = nested ? tmp.path() / "parent" / "dir" : tmp.path() / "dir";
    c.prepare(dir, tmp.path() / "elsewhere");
    const unsigned elsewhere_mode = mode_of(tmp.path() / "elsewhere");
    auto made = make_private_directory(dir);
    EXPECT_EQ(made.ok(), c.accepted) << c.name;
    // The EXPECT above does not stop the test, so error() is read only when the call really
    // failed.
    if (!c.accepted && !made.ok()) {
      EXPECT_TRUE(made.error().refused()) << c.name << ": " << made.error().what;
    }
    if (c.mode != 0) {
      EXPECT_EQ(mode_of(dir), c.mode) << c.name;
    }
    if (!c.accepted) {  // a refused link leaves its target as it was
      EXPECT_EQ(mode_of(tmp.path() / "elsewhere"), elsewhere_mode) << c.name;
    }
  }
}

TEST(PrivateDirectory, DirectoryOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to change the owner";
  TempDir tmp;
  const fs::path dir = tmp.path() / "dir";
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0755);
  // Root could open and change this directory, so the refusal has to come from the owner check.
  // The surviving 0755 shows that no tightening came first.
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  auto made = make_private_directory(dir);
  ASSERT_FALSE(made.ok());
  EXPECT_TRUE(made.error().refused());
  EXPECT_EQ(mode_of(dir), 0755u);  // nothing is changed
}

}  // namespace
}  // namespace velk::posix
