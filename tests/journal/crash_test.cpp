// A writer killed in the middle of storing leaves, after restart, each record whole or absent.

#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "tests/journal/journal_fixture.hpp"
#include "vault/keys/keys.hpp"

namespace velk::journal::crash_tests {
namespace {

using namespace fixture;

class JournalCrash : public SealedVault {};

TEST_F(JournalCrash, KilledWriterLeavesWholeRecordsOrNone) {
  const std::string to = encode_bech32_account(Bytes(20, 7), "velk").value();
  std::mt19937 random(12345);
  std::uint64_t next_sequence = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const std::uint64_t start = next_sequence;
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Journal, then abandon, sequence after sequence, until killed; a byte on the pipe after each.
      ::close(progress[0]);
      for (std::uint64_t seq = start;; ++seq) {
        requests::SignParams p;
        p.chain_id = "velk-1";
        p.sequence = seq;
        p.fee_denom = "uvelk";
        p.fee_amount = 1;
        auto r = journal_cosmos_transaction(context(*first), signing::Send{to, "uvelk", 1}, "velk", p,
                                            Json{{"seq", seq}}, cosmos::MessagePolicy{"", clock});
        if (!r) _exit(2);
        if (!abandon_transaction_record(context(*first), r->id, r->hash, 1)) _exit(3);
        if (::write(progress[1], "x", 1) != 1) _exit(4);
      }
    }
    // Once the writer is under way (however slow the machine), kill it at a random moment.
    ::close(progress[1]);
    pollfd ready{progress[0], POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 60'000), 1);
    char byte = 0;
    ASSERT_EQ(::read(progress[0], &byte, 1), 1);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30'000));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ::close(progress[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << WEXITSTATUS(status);

    // After the "restart": the listing reads every file whole (stale temporaries removed).
    auto listed = list_transaction_records(context(*first));
    ASSERT_TRUE(listed.ok()) << journal_text(listed);
    for (const auto& entry : fs::directory_iterator(journal_dir())) {
      EXPECT_EQ(entry.path().extension(), ".json") << entry.path();
    }
    // Finish what the killed writer left unresolved so the next round may go on.
    for (const auto& r : *listed) {
      if (!r.abandoned_at_ms && !r.outcome) {
        ASSERT_TRUE(abandon_transaction_record(context(*first), r.id, r.hash, 1).ok());
      }
      next_sequence = std::max<std::uint64_t>(next_sequence, std::stoull(r.sequence) + 1);
    }
  }
  EXPECT_GT(next_sequence, 0u);
}

}  // namespace
}  // namespace velk::journal::crash_tests
