/*
 * Puts serialize_evm_vault_swap_record to work on real directories and checks what stands at the
 * target afterwards: at the size limit, when temporary names are taken, over a file, link or
 * directory, after a failed write and after a kill. The pattern is to place known text at the
 * target, write a record over it, then compare the result, the target's bytes and the `.evm-swap-`
 * names left beside it. The failed write and the kill run in a forked child, so that the file size
 * limit and the signal never reach the test process.
 */
#include "vault/swap_journal/swap_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.hpp"
#include "tests/swap_journal/sample_records.hpp"
#include "tests/swap_journal/seams_hook.hpp"
#include "vault/swap_journal/swap_constants.hpp"

namespace velk::swap_journal {
namespace {

namespace fs = std::filesystem;
using namespace swap_test;
using test_files::TempDir;
using Kind = EvmVaultSwapError::Kind;

// A record whose file is exactly `size` bytes (padded in raw_tx, which stands once).
EvmVaultSwapRecord record_of_size(std::size_t size) {
  auto record = sample_record();
  // The size must be at least the unpadded JSON's, as the subtraction is unsigned and would wrap.
  // If the sample took 3000 bytes, a size of 8192 would append 5192 letters; 'a' needs no JSON
  // escape, so each letter adds one byte.
  const std::size_t base = evm_vault_swap_record_json(record).size();
  record.raw_tx += std::string(size - base, 'a');
  return record;
}

std::vector<std::string> temporaries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with(".evm-swap-")) out.push_back(name);
  }
  return out;
}

// Draws 0, 1, 2, ... as the first byte of each name, the rest zero.
struct CountingSource {
  // Shared, so that copies of the source count together and the test can still read the total
  // after handing the source over.
  std::shared_ptr<int> drawn = std::make_shared<int>(0);
  bool operator()(std::span<std::uint8_t> out) const {
    std::fill(out.begin(), out.end(), 0);
    out[0] = static_cast<std::uint8_t>((*drawn)++);
    return true;
  }
  // Must build the same bytes as draw n above, or the files placed in advance would not collide.
  // name(1) has "01" and thirty zeros between prefix and suffix.
  static std::string name(int n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = static_cast<std::uint8_t>(n);
    return ".evm-swap-" + to_hex(bytes) + ".tmp";
  }
};

class SwapRecordFile : public ::testing::Test {
 protected:
  TempDir dir;
  // Built from `dir`, so it has to be declared after it: members are initialized in order of
  // declaration.
  fs::path target = dir / "0xabc.bin";
};

TEST_F(SwapRecordFile, SizesAtAndAroundTheLimit) {
  struct Case {
    std::size_t size;
    bool written;
  };
  // The last two sizes must both pass, which holds only while kMaxRecordFileBytes is at least
  // 65537.
  for (const Case c : {Case{swap::kMaxRecordFileBytes, true}, Case{swap::kMaxRecordFileBytes + 1, false},
                       Case{65537, true}, Case{65536, true}}) {
    SCOPED_TRACE(c.size);
    // Written anew each round, so that a refusal is seen by "old" still standing.
    test_files::write_text(target, "old");
    const auto record = record_of_size(c.size);
    ASSERT_EQ(evm_vault_swap_record_json(record).size(), c.size);
    const auto result = serialize_evm_vault_swap_record(record, target);
    EXPECT_EQ(static_cast<bool>(result), c.written);
    if (c.written) {
      const auto text = test_files::read_text(target);
      EXPECT_EQ(text.size(), c.size);
      const auto back = parse_evm_vault_swap_record(text);
      ASSERT_TRUE(back);
      EXPECT_EQ(*back, record);
    } else {
      EXPECT_EQ(result.error().kind(), Kind::Corrupt);
      EXPECT_EQ(test_files::read_text(target), "old");
    }
    EXPECT_TRUE(temporaries(dir.path()).empty());
  }
}

TEST_F(SwapRecordFile, TakenTemporaryNames) {
  // With 15 names taken, draws 0 to 14 collide and draw 15 finds a free name. With 16 taken, draws
  // 0 to 15 all collide and the write gives up, so both rounds count 16 draws.
  for (const int taken : {15, 16}) {
    SCOPED_TRACE(taken);
    TempDir here;
    const fs::path file = here / "0xabc.bin";
    test_files::write_text(file, "old");
    for (int i = 0; i < taken; ++i) test_files::write_text(here / CountingSource::name(i), "x");
    const CountingSource source;
    const auto result = serialize_evm_vault_swap_record(sample_record(), file, source);
    EXPECT_EQ(*source.drawn, 16);
    if (taken == 15) {
      ASSERT_TRUE(result);
      EXPECT_EQ(test_files::read_text(file), evm_vault_swap_record_json(sample_record()));
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind(), Kind::Corrupt);
      EXPECT_EQ(test_files::read_text(file), "old");
    }
    // Equal counts show both that the files already there were not deleted and that the write left
    // no temporary of its own.
    EXPECT_EQ(temporaries(here.path()).size(), static_cast<std::size_t>(taken));
  }
}

TEST_F(SwapRecordFile, ReplacesWhatStandsAtTheTarget) {
  // A loose file is made private.
  test_files::write_text(target, "old");
  ::chmod(target.c_str(), 0644);
  ASSERT_TRUE(serialize_evm_vault_swap_record(sample_record(), target));
  EXPECT_EQ(test_files::mode_of(target), 0600u);

  // A link is replaced, never followed.
  const fs::path elsewhere = dir / "elsewhere";
  test_files::write_text(elsewhere, "theirs");
  fs::remove(target);
  fs::create_symlink(elsewhere, target);
  ASSERT_TRUE(serialize_evm_vault_swap_record(sample_record(), target));
  // symlink_status looks at the entry itself; plain status would follow a link and report a
  // regular file even if the link still stood.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
  EXPECT_EQ(test_files::read_text(elsewhere), "theirs");
  EXPECT_EQ(test_files::read_text(target), evm_vault_swap_record_json(sample_record()));

  // A directory stays, and no temporary is left.
  fs::remove(target);
  fs::create_directory(target);
  const auto result = serialize_evm_vault_swap_record(sample_record(), target);
  ASSERT_FALSE(result);
  // A target that can't be replaced has its own kind and a fixed text, unlike the Corrupt and Io
  // cases below.
  EXPECT_EQ(result.error().kind(), Kind::Streaming);
  EXPECT_EQ(evm_vault_swap_error_message(result.error()), "streaming recovery io error");
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(temporaries(dir.path()).empty());

  // No parent directory to write in.
  EXPECT_EQ(serialize_evm_vault_swap_record(sample_record(), "0xabc.bin").error().kind(), Kind::Corrupt);
  // A missing directory.
  EXPECT_EQ(serialize_evm_vault_swap_record(sample_record(), dir / "missing" / "0xabc.bin").error().kind(), Kind::Io);
}

// Runs `body` in a child and gives its exit status, or -signal when it was killed.
template <class F>
int in_child(F body) {
  const pid_t pid = ::fork();
  // _exit ends the child without exit handlers or flushing the stdio buffers copied from the
  // parent, and keeps it from running on into the remaining tests.
  if (pid == 0) {
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exit statuses are never negative, so a signal can't be mistaken for one: SIGKILL gives -9.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST_F(SwapRecordFile, AFailedWriteLeavesNothing) {
  test_files::write_text(target, "old");
  const auto record = record_of_size(8192);
  // Assertions in the child would not be counted by the parent, so each failed step has its own
  // exit code and 0 means all held.
  const int status = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // The 8192 byte record crosses this limit partway. With SIGXFSZ ignored, the write fails with
    // EFBIG instead of the signal ending the child.
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    const auto result = serialize_evm_vault_swap_record(record, target);
    if (result) return 11;
    if (result.error().kind() != Kind::Io) return 12;
    if (evm_vault_swap_error_message(result.error()) != std::strerror(EFBIG)) return 13;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test_files::read_text(target), "old");
  EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST_F(SwapRecordFile, KilledAtEachPoint) {
  const std::string old_text = evm_vault_swap_record_json(sample_record());
  const auto next = sample_record(swap::kStatusDelivered);
  const std::string new_text = evm_vault_swap_record_json(next);
  for (const char* point : {"created", "written", "renamed", "restricted"}) {
    SCOPED_TRACE(point);
    TempDir here;
    const fs::path file = here / "0xabc.bin";
    ASSERT_TRUE(serialize_evm_vault_swap_record(sample_record(), file));
    const int status = in_child([&] {
      // Set in the child's copy of memory only, so the parent's own write in the next round is not
      // killed.
      kill_at = point;
      (void)serialize_evm_vault_swap_record(next, file);
      // Reached only if the named point was never hit; the status is then 0 and the check for
      // SIGKILL fails.
      return 0;
    });
    EXPECT_EQ(status, -SIGKILL);
    const auto text = test_files::read_text(file);
    EXPECT_TRUE(text == old_text || text == new_text);
    // The rename is the dividing line: a kill at "created" or "written" leaves the old record, one
    // at "renamed" or "restricted" the new one.
    EXPECT_EQ(text == new_text, std::string(point) == "renamed" || std::string(point) == "restricted");
    // A killed process can't clean up after itself, so one temporary may remain.
    EXPECT_LE(temporaries(here.path()).size(), 1u);
  }
}

}  // namespace
}  // namespace velk::swap_journal
