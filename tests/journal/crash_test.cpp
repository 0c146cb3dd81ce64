// A writer killed at random points while journaling: after each kill every record file reads
// whole, and every change whose call had returned success to the writer is on disk.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <system_error>
#include <thread>

#include "tests/journal/child_process.hpp"

namespace velk::journal::crash_tests {
namespace {

using namespace fixture;

constexpr int kKills = 300;
// The journal directory is cleared (after its checks) this often, so that the listing each call
// makes stays short however many rounds run.
constexpr int kRoundsPerJournal = 10;

// One acknowledgement on the pipe: the step that returned success and its sequence. Nine bytes,
// so each write is whole or absent (below PIPE_BUF).
constexpr char kReady = 'R';
constexpr char kJournaled = 'J';
constexpr char kAbandoned = 'A';
constexpr std::size_t kAckSize = 1 + sizeof(std::uint64_t);

struct Acknowledged {
  bool abandoned = false;
};

class JournalCrash : public SealedVault {
 protected:
  // Journals, then abandons, sequence after sequence from `start`, acknowledging each success.
  [[noreturn]] void write_until_killed(std::uint64_t start, int ack_fd) {
    acknowledge(ack_fd, kReady, start);
    for (std::uint64_t seq = start;; ++seq) {
      auto r = journal_send(context(*first), clock, seq);
      if (!r) _exit(2);
      acknowledge(ack_fd, kJournaled, seq);
      if (!abandon_transaction_record(context(*first), r->id, r->hash, 1)) _exit(3);
      acknowledge(ack_fd, kAbandoned, seq);
    }
  }

  static void acknowledge(int fd, char step, std::uint64_t seq) {
    char ack[kAckSize];
    ack[0] = step;
    std::memcpy(ack + 1, &seq, sizeof seq);
    if (::write(fd, ack, sizeof ack) != static_cast<ssize_t>(sizeof ack)) _exit(4);
  }
};

TEST_F(JournalCrash, KilledWriterKeepsEveryAcknowledgedChange) {
  auto first_record = journal_send(context(*first), clock, 0);
  ASSERT_TRUE(first_record.ok()) << journal_text(first_record);
  ASSERT_TRUE(abandon_transaction_record(context(*first), first_record->id, first_record->hash, 1).ok());
  // The kill comes at a random moment up to `reach` after the writer starts. The reach follows
  // the disk's speed: it grows after a round in which nothing was acknowledged and shrinks after
  // one that got through a whole journal-and-abandon cycle, so kills keep falling inside stores.
  double reach_us = 5'000;
  std::mt19937 random(12345);
  std::map<std::uint64_t, Acknowledged> acknowledged;  // since the journal was last cleared
  acknowledged[0].abandoned = true;
  std::uint64_t next_sequence = 1;
  int acknowledgements = 0;
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE(round);
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(acks[0]);
      write_until_killed(next_sequence, acks[1]);
    }
    ::close(acks[1]);
    // Once the writer runs (however long the fork took), kill it at a random moment.
    char ready[kAckSize];
    pollfd readable{acks[0], POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 60'000), 1);
    ASSERT_EQ(::read(acks[0], ready, sizeof ready), static_cast<ssize_t>(sizeof ready));
    ASSERT_EQ(ready[0], kReady);
    std::uniform_int_distribution<std::int64_t> moment(0, static_cast<std::int64_t>(reach_us));
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << WEXITSTATUS(status);

    // Every acknowledgement the writer made before it died.
    std::uint64_t last_begun = next_sequence;  // the highest sequence the writer may have begun
    int round_acks = 0;
    char ack[kAckSize];
    ssize_t n = 0;
    while ((n = ::read(acks[0], ack, sizeof ack)) == static_cast<ssize_t>(sizeof ack)) {
      std::uint64_t seq = 0;
      std::memcpy(&seq, ack + 1, sizeof seq);
      if (ack[0] == kAbandoned) {
        ASSERT_TRUE(acknowledged.count(seq)) << "abandoned before it was journaled: " << seq;
        acknowledged[seq].abandoned = true;
        last_begun = std::max(last_begun, seq + 1);
      } else {
        acknowledged[seq];
      }
      ++acknowledgements;
      ++round_acks;
    }
    ASSERT_EQ(n, 0) << "a torn acknowledgement";
    if (round_acks == 0) reach_us = std::min(reach_us * 1.25, 1e6);
    if (round_acks >= 2) reach_us = std::max(reach_us * 0.9, 1'000.0);
    ::close(acks[0]);

    // After the "restart": the listing reads every file whole (stale temporaries removed)...
    auto listed = list_transaction_records(context(*first));
    ASSERT_TRUE(listed.ok()) << journal_text(listed);
    std::error_code ignore_missing;  // a writer killed before its first store made no directory
    for (const auto& entry : fs::directory_iterator(journal_dir(), fs::directory_options::none, ignore_missing)) {
      EXPECT_EQ(entry.path().extension(), ".json") << entry.path();
    }
    // ...holds every acknowledged change, and no record the writer had not begun.
    std::map<std::uint64_t, const TransactionRecord*> by_sequence;
    for (const auto& r : *listed) {
      const std::uint64_t seq = std::stoull(r.sequence);
      EXPECT_TRUE(by_sequence.emplace(seq, &r).second) << "two records for " << seq;
      EXPECT_LE(seq, last_begun) << "a record never begun";
    }
    for (const auto& [seq, ack_state] : acknowledged) {
      const auto found = by_sequence.find(seq);
      ASSERT_NE(found, by_sequence.end()) << "acknowledged record lost: " << seq;
      if (ack_state.abandoned) {
        EXPECT_TRUE(found->second->abandoned_at_ms.has_value()) << "acknowledged abandonment lost: " << seq;
      }
    }

    // The next writer goes on where this one stopped: a record left unresolved is journaled
    // again (the same transaction, so the stored record is answered) and then abandoned.
    next_sequence = last_begun;
    for (const auto& r : *listed) {
      if (!r.abandoned_at_ms && !r.outcome) {
        EXPECT_EQ(std::stoull(r.sequence), last_begun) << "only the last record may be unresolved";
      }
    }
    if ((round + 1) % kRoundsPerJournal == 0) {
      fs::remove_all(journal_dir());
      acknowledged.clear();
    }
  }
  // Kills fell inside the writer's work, not only before its first store was done.
  EXPECT_GT(acknowledgements, kKills / 10);
}

}  // namespace
}  // namespace velk::journal::crash_tests
