#include "base/files/posix_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/files.hpp"

namespace velk::posix {
namespace {

using test_files::TempDir;
using test_files::write_text;

using test_files::mode_of;

TEST(PrivateDirectory, IsCreatedOrTightenedAndOpened) {
  TempDir tmp;
  const fs::path fresh = tmp / "a" / "b" / "fresh";
  auto made = make_private_directory(fresh);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(mode_of(fresh), 0700u);
  struct stat st {};
  ASSERT_EQ(::fstat(made->get(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  const fs::path wide = tmp / "wide";
  fs::create_directory(wide);
  ASSERT_EQ(::chmod(wide.c_str(), 0777), 0);
  ASSERT_TRUE(make_private_directory(wide).ok());
  EXPECT_EQ(mode_of(wide), 0700u);
}

// Each refusal says why, and the thing in the directory's place is left as it was.
TEST(PrivateDirectory, RefusalsSayWhy) {
  TempDir tmp;
  const fs::path dir = tmp / "dir";
  const fs::path elsewhere = tmp / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string why;
  };
  std::vector<Case> cases = {
      {"link to a directory", [&] { fs::create_directory(elsewhere); fs::create_directory_symlink(elsewhere, dir); },
       "is a symbolic link"},
      {"dangling link", [&] { fs::create_directory_symlink(elsewhere, dir); }, "is a symbolic link"},
      {"file", [&] { write_text(dir, "x"); }, "is not a directory"},
  };
  if (::geteuid() == 0) {
    cases.push_back({"another user's", [&] {
                       fs::create_directory(dir);
                       ::chmod(dir.c_str(), 0777);
                       ASSERT_EQ(::chown(dir.c_str(), 4242, 4242), 0);
                     },
                     "is owned by another user"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::remove_all(elsewhere, ec);
    c.make();
    const unsigned before = mode_of(dir);
    auto made = make_private_directory(dir);
    ASSERT_FALSE(made.ok());
    EXPECT_TRUE(made.error().refused());
    EXPECT_EQ(made.error().what, c.why);
    EXPECT_EQ(mode_of(dir), before);
    // Nothing is made behind a link.
    EXPECT_TRUE(!fs::exists(elsewhere) || fs::is_empty(elsewhere));
  }
}

}  // namespace
}  // namespace velk::posix
