/*
 * Exercises saving and loading of one text file per account key, through real files in a temporary
 * directory. A key is first reduced to a file name; a save then writes a temporary file beside the
 * target and moves it into place, while a load reads the target back and checks that it is UTF-8.
 * Temporary names carry the process id and a counter that the whole process shares, so tests that
 * need to know the coming names read the counter just before they occupy them. A lock held on a
 * temporary marks a save that is still running, and that decides what a later save may clean up.
 */
#include "app/commands/basis_files.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/files/posix_file.hpp"
#include "tests/core/test_support.hpp"

namespace velk::app {
namespace {

namespace fs = std::filesystem;

// The data directory is a path below tmp that does not exist yet, so the tests can tell whether a
// command created it.
class BasisFiles : public ::testing::Test {
 protected:
  // Must stay above app, whose initializer reads tmp.path(); members are initialized in the order
  // of their declaration.
  TempDir tmp;
  Services app = services_at(tmp.path() / "data");
  fs::path basis_dir() const { return tmp.path() / "data" / "basis"; }
};

// The limit of 128 counts the characters that are kept, not those read: 127 dashes followed by 130
// letters b still give 128 b. Case is preserved, and a key may reduce to nothing.
TEST(BasisKey, ReducesToAsciiLettersAndDigits) {
  struct Case {
    std::string key;
    std::string reduced;
  };
  const Case cases[] = {
      {"ab-c", "abc"},
      {"abc", "abc"},
      {"ABC", "ABC"},
      {"velk1qy-_ \t.z", "velk1qyz"},
      {"- -  --", ""},
      {"", ""},
      {"\xc3\xa9t\xc3\xa9", "t"},  // non-ASCII letters are dropped
      {std::string(200, 'a'), std::string(128, 'a')},
      {std::string(127, '-') + std::string(130, 'b'), std::string(128, 'b')},
  };
  for (const Case& c : cases) EXPECT_EQ(commands::reduce_basis_key(c.key), c.reduced) << c.key;
}

// The clean-up recognizes leftovers by this pattern, and other tests build names with it, so the
// leading dot, the process id and the counter must keep their places. The second row holds the
// largest 64-bit counter.
TEST(BasisKey, TempNameFollowsTheFixedPattern) {
  EXPECT_EQ(commands::basis_temp_name("k.json", 4242, 0), ".k.json.tmp-4242-0");
  EXPECT_EQ(commands::basis_temp_name("abc.json", 7, 18446744073709551615ull), ".abc.json.tmp-7-18446744073709551615");
}

TEST_F(BasisFiles, SaveThenLoadReturnsTheBytesUnchanged) {
  const std::string texts[] = {"[]", "not json at all {", "[{\"denom\":\"uvelk\",\"costUsd\":\"1.5\"}]",
                               "caf\xc3\xa9 \xf0\x9f\x92\xb0", std::string(300000, 'x'), ""};
  // The texts go to the same key one after another, so each save also replaces the one before. The
  // empty text after 300000 bytes shows that nothing of a longer content stays behind.
  for (const std::string& text : texts) {
    ASSERT_TRUE(commands::basis_save(app, "velk1abc", text).ok());
    auto loaded = commands::basis_load(app, "velk1abc");
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(*loaded, text);
  }
}

TEST_F(BasisFiles, KeysThatReduceAlikeShareOneFile) {
  ASSERT_TRUE(commands::basis_save(app, "ab-c", "first").ok());
  EXPECT_EQ(*commands::basis_load(app, "abc"), "first");
  EXPECT_TRUE(fs::exists(basis_dir() / "abc.json"));
  ASSERT_TRUE(commands::basis_save(app, "ABC", "upper").ok());
  EXPECT_EQ(*commands::basis_load(app, "abc"), "first");
  EXPECT_EQ(*commands::basis_load(app, "ABC"), "upper");
  // 128 q and "zzz" reduce to 128 q, a name not saved yet, so the load gives the empty text. The
  // save under 200 q then lands on that very file.
  EXPECT_EQ(*commands::basis_load(app, std::string(128, 'q') + "zzz"), "");
  ASSERT_TRUE(commands::basis_save(app, std::string(200, 'q'), "long").ok());
  EXPECT_EQ(*commands::basis_load(app, std::string(128, 'q') + "zzz"), "long");
  EXPECT_TRUE(fs::exists(basis_dir() / (std::string(128, 'q') + ".json")));
}

TEST_F(BasisFiles, InvalidKeyFailsBeforeTouchingTheDisk) {
  auto loaded = commands::basis_load(app, "- -");
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "invalid account key");
  auto saved = commands::basis_save(app, "", "[]");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "invalid account key");
  // The data directory itself is still missing, so the key was judged before any directory was
  // made.
  EXPECT_FALSE(fs::exists(tmp.path() / "data"));
}

// A load creates the directory even when there is nothing to read, and a missing file is an empty
// text, not an error.
TEST_F(BasisFiles, LoadOfANeverSavedKeyIsEmptyAndLeavesAnEmptyDirectory) {
  auto loaded = commands::basis_load(app, "nothing");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(*loaded, "");
  ASSERT_TRUE(fs::is_directory(basis_dir()));
  EXPECT_TRUE(fs::is_empty(basis_dir()));
}

TEST_F(BasisFiles, SavedFileIsPrivateAndNoTemporaryStaysBehind) {
  ASSERT_TRUE(commands::basis_save(app, "k", "[1]").ok());
  struct stat st {};
  ASSERT_EQ(::stat((basis_dir() / "k.json").c_str(), &st), 0);
  // Only the permission bits are compared: read and write for the owner on the file and, below,
  // full access for the owner alone on the directory.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(basis_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(basis_dir())) ++entries;
  EXPECT_EQ(entries, 1);
}

// A temporary name in use by a save still running: the file, written a minute ago, with its lock
// held (on the returned descriptor) as a live save holds it.
posix::UniqueFd held_temporary(const fs::path& path) {
  write_text(path, "in use");
  // The backdating gives this file the same age as the abandoned ones in the test of killed saves,
  // so age cannot be what spares it; the lock has to.
  fs::last_write_time(path, fs::last_write_time(path) - std::chrono::minutes(1));
  posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // flock belongs to the open file, not to the process, so a save in this same process that opens
  // the file anew still finds it locked. The lock lasts while the descriptor is open, so the
  // caller must keep the returned value. LOCK_NB reports a conflict at once instead of hanging the
  // test.
  if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << path;
  return fd;
}

TEST_F(BasisFiles, TemporaryNamesInUseAreSkipped) {
  ASSERT_TRUE(commands::basis_save(app, "k", "old").ok());
  // Occupy the next three names this process will try.
  const std::uint64_t next = commands::basis_temp_counter_peek();
  // Keeps the descriptors, and with them the locks, until the test ends.
  std::vector<posix::UniqueFd> held;
  for (std::uint64_t i = 0; i < 3; ++i)
    held.push_back(held_temporary(basis_dir() / commands::basis_temp_name("k.json", ::getpid(), next + i)));
  ASSERT_TRUE(commands::basis_save(app, "k", "new").ok());
  EXPECT_EQ(*commands::basis_load(app, "k"), "new");
  EXPECT_EQ(read_text(basis_dir() / commands::basis_temp_name("k.json", ::getpid(), next)), "in use");
  // Three occupied names and the one that worked use up at least four counter values.
  EXPECT_GE(commands::basis_temp_counter_peek(), next + 4);
}

// A save gives up after sixteen occupied names instead of searching on. It fails before the move,
// so the earlier content is still what a load returns.
TEST_F(BasisFiles, SixteenTakenTemporaryNamesFailTheSave) {
  ASSERT_TRUE(commands::basis_save(app, "k", "old").ok());
  const std::uint64_t next = commands::basis_temp_counter_peek();
  std::vector<posix::UniqueFd> held;
  for (std::uint64_t i = 0; i < 16; ++i)
    held.push_back(held_temporary(basis_dir() / commands::basis_temp_name("k.json", ::getpid(), next + i)));
  auto saved = commands::basis_save(app, "k", "new");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "could not allocate a fresh basis temp file");
  EXPECT_EQ(*commands::basis_load(app, "k"), "old");
}

// Saves killed mid-write leave their temporaries (thirty here, sixteen of them under this
// process's id, the names its next save would try). The next save of the file removes them
// and succeeds; it keeps a temporary whose save still holds its lock, another file's, and
// names of another form.
TEST_F(BasisFiles, TemporariesOfKilledSavesAreRemovedByTheNextSave) {
  ASSERT_TRUE(commands::basis_save(app, "k", "old").ok());
  const std::uint64_t next = commands::basis_temp_counter_peek();
  // Writes a temporary as a killed save leaves it: partly written, a minute old and with no lock
  // on it.
  auto stale = [&](const std::string& name) {
    write_text(basis_dir() / name, "half");
    fs::last_write_time(basis_dir() / name, fs::last_write_time(basis_dir() / name) - std::chrono::minutes(1));
  };
  // These are the sixteen names the next save would try. Were they not removed first, it would
  // fail as in the test of sixteen taken names.
  for (std::uint64_t i = 0; i < 16; ++i) stale(commands::basis_temp_name("k.json", ::getpid(), next + i));
  for (std::uint64_t i = 0; i < 14; ++i) stale(commands::basis_temp_name("k.json", 999999, i));
  // The first two are not of the temporary form, one lacking the counter and the other having a
  // letter in its place. The third belongs to other.json. The target itself is listed because the
  // directory is compared as a whole.
  const std::vector<std::string> kept = {".k.json.tmp-7", ".k.json.tmp-7-x", ".other.json.tmp-7-0", "k.json"};
  for (const std::string& name : kept)
    if (name != "k.json") stale(name);
  // Another process id, but locked: a foreign save that is still running must keep its file.
  const std::string live = commands::basis_temp_name("k.json", 999998, 0);
  posix::UniqueFd held = held_temporary(basis_dir() / live);

  ASSERT_TRUE(commands::basis_save(app, "k", "new").ok());
  EXPECT_EQ(*commands::basis_load(app, "k"), "new");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(basis_dir())) names.push_back(entry.path().filename());
  // A directory iterator promises no order, so both lists are sorted before the comparison.
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = kept;
  expected.push_back(live);
  std::sort(expected.begin(), expected.end());
  // An exact match also shows that the new save left no temporary of its own.
  EXPECT_EQ(names, expected);
}

TEST_F(BasisFiles, InvalidUtf8ContentIsAReadError) {
  ASSERT_TRUE(commands::basis_save(app, "k", "ok").ok());
  // Written past basis_save, as damage from outside would be; FF and FE never occur in UTF-8.
  write_text(basis_dir() / "k.json", "\xff\xfe[]");
  auto loaded = commands::basis_load(app, "k");
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "stream did not contain valid UTF-8");
}

TEST_F(BasisFiles, LinksAreRefused) {
  // A link in place of the file is not followed on load and is replaced, not written
  // through, on save.
  ASSERT_TRUE(commands::basis_load(app, "x").ok());
  // The load above created the basis directory, so that the link can be placed inside it.
  write_text(tmp.path() / "elsewhere.txt", "secret elsewhere");
  fs::create_symlink(tmp.path() / "elsewhere.txt", basis_dir() / "k.json");
  EXPECT_FALSE(commands::basis_load(app, "k").ok());
  ASSERT_TRUE(commands::basis_save(app, "k", "mine").ok());
  EXPECT_EQ(read_text(tmp.path() / "elsewhere.txt"), "secret elsewhere");
  EXPECT_FALSE(fs::is_symlink(basis_dir() / "k.json"));
  EXPECT_EQ(*commands::basis_load(app, "k"), "mine");

  // A link in place of the directory is refused.
  TempDir other;
  // Here the data directory is the temporary directory itself, so its basis entry can be made a
  // link before any command runs.
  Services app2 = services_at(other.path());
  fs::create_directories(other.path() / "real");
  fs::create_directory_symlink(other.path() / "real", other.path() / "basis");
  EXPECT_FALSE(commands::basis_save(app2, "k", "x").ok());
  EXPECT_FALSE(commands::basis_load(app2, "k").ok());
  // Nothing was written through the link before the refusal.
  EXPECT_TRUE(fs::is_empty(other.path() / "real"));
}

TEST_F(BasisFiles, ADirectoryInPlaceOfTheFileFailsAndStaysUntouched) {
  // A regular file cannot be moved over a directory, so the save gets as far as its last step and
  // fails there. That makes this the case for cleaning up after a failed move.
  fs::create_directories(basis_dir() / "k.json");
  EXPECT_FALSE(commands::basis_load(app, "k").ok());
  auto saved = commands::basis_save(app, "k", "x");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Is a directory");  // the failed move's own text
  EXPECT_TRUE(fs::is_directory(basis_dir() / "k.json"));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(basis_dir())) ++entries;
  EXPECT_EQ(entries, 1);  // the temporary file was removed
}

// The resolver is the one member set here, so both commands have to stop at its error and pass its
// text on unchanged.
TEST_F(BasisFiles, ResolverErrorIsPassedOn) {
  Services broken;
  broken.resolve_app_data_dir = []() -> Result<fs::path> { return err("no home directory"); };
  EXPECT_EQ(commands::basis_load(broken, "k").error(), "no home directory");
  EXPECT_EQ(commands::basis_save(broken, "k", "x").error(), "no home directory");
}

}  // namespace
}  // namespace velk::app
