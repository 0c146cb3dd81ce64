#include "base/files/posix_file.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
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

// A bounded read judges the file on its own descriptor: type and size, then at most one byte past
// the cap. Nothing that is not a regular file is read, and an open never waits on a FIFO.
// A regular file is read straight into place, a large one in huge pages where the system allows;
// what stat does not count (a pipe, the rest after the file's current offset) comes through the
// small buffer. Every byte arrives once and in order.
TEST(ReadAll, ReadsEveryByteOfFilesAndPipes) {
  TempDir tmp;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{8192}, std::size_t{8193},
                                  (std::size_t{5} << 20) + 1}) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + 7) % 253);
    const fs::path file = tmp / ("f" + std::to_string(size));
    write_text(file, body);
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    auto read = read_all(fd);
    ASSERT_TRUE(read.ok()) << size;
    EXPECT_TRUE(std::string(read->begin(), read->end()) == body) << size;
    // From an offset: the bytes after it, though stat counts the whole file.
    ASSERT_EQ(::lseek(fd, static_cast<off_t>(size / 2), SEEK_SET), static_cast<off_t>(size / 2));
    auto rest = read_all(fd);
    ASSERT_TRUE(rest.ok()) << size;
    EXPECT_TRUE(std::string(rest->begin(), rest->end()) == body.substr(size / 2)) << size;
    ::close(fd);
  }
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const std::string piped = "through a pipe";
  ASSERT_EQ(::write(pipe_fds[1], piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
  ::close(pipe_fds[1]);
  auto read = read_all(pipe_fds[0]);
  ::close(pipe_fds[0]);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(std::string(read->begin(), read->end()), piped);
}

TEST(BoundedRead, ReadsUpToTheCapAndNothingElse) {
  TempDir tmp;
  const fs::path path = tmp / "file";
  constexpr std::size_t kCap = 16;
  struct Case {
    const char* name;
    std::function<void()> make;
    bool writable;
    std::string expected;  // the bytes, or "refused: " / "too large" / "io: " and what
  } cases[] = {
      {"empty", [&] { write_text(path, ""); }, false, ""},
      {"at the cap", [&] { write_text(path, std::string(kCap, 'a')); }, false, std::string(kCap, 'a')},
      {"one byte past the cap", [&] { write_text(path, std::string(kCap + 1, 'a')); }, false, "too large"},
      {"a FIFO read-only", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false,
       "refused: is not a regular file"},
      {"a FIFO read-write", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, true,
       "refused: is not a regular file"},
      {"a link", [&] { write_text(tmp / "target", "x"); fs::create_symlink(tmp / "target", path); }, false,
       "refused: is a symbolic link"},
      {"nothing", [] {}, false, "io: open failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(path, ec);
    fs::remove(tmp / "target", ec);
    c.make();
    std::string got;
    auto fd = open_checked(path, Expect::File, c.writable);
    if (!fd) {
      got = std::string(fd.error().refused() ? "refused: " : "io: ") + fd.error().what;
    } else if (auto bytes = read_capped(fd->get(), kCap); bytes) {
      got.assign(bytes->begin(), bytes->end());
    } else {
      got = bytes.error().too_large_file() ? "too large"
                                           : std::string(bytes.error().refused() ? "refused: " : "io: ") +
                                                 bytes.error().what;
    }
    EXPECT_EQ(got, c.expected);
  }
  // A FIFO reached through a descriptor that some other open gave is refused by the read itself.
  fs::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  UniqueFd fifo(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(fifo.valid());
  auto refused = read_capped(fifo.get(), kCap);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().refused());
}

TEST(BoundedRead, FailuresInTheSystemsWords) {
  EXPECT_EQ(os_message(FileFault::io(ENOENT, "open failed")), "No such file or directory");
  EXPECT_EQ(os_message(FileFault::io(0, "failed to write whole buffer")), "failed to write whole buffer");
}

}  // namespace
}  // namespace velk::posix
