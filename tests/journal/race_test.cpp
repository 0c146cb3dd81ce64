// Two processes racing through the journal rules: the vault-wide lock makes each call's read,
// checks and write one step, so one transaction wins a slot and no recorded outcome is lost to an
// abandonment written from an older read.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/journal/child_process.hpp"

namespace velk::journal::race_tests {
namespace {

using namespace fixture;
using Kind = JournalError::Kind;

constexpr int kRounds = 10;

class JournalRace : public SealedVault {
 protected:
  std::vector<TransactionRecord> records_at(std::uint64_t sequence) {
    auto listed = list_transaction_records(context(*first));
    EXPECT_TRUE(listed.ok()) << journal_text(listed);
    std::vector<TransactionRecord> out;
    if (!listed) return out;
    for (auto& r : *listed) {
      if (r.sequence == std::to_string(sequence)) out.push_back(std::move(r));
    }
    return out;
  }
};

TEST_F(JournalRace, OneTransactionWinsEachSlot) {
  for (std::uint64_t sequence = 0; sequence < kRounds; ++sequence) {
    SCOPED_TRACE(sequence);
    // Two different transactions (amounts 1 and 2) for one account sequence.
    const std::vector<int> codes = run_together({
        [&] { return exit_code_of(journal_send(context(*first), clock, sequence, 1)); },
        [&] { return exit_code_of(journal_send(context(*first), clock, sequence, 2)); },
    });
    ASSERT_EQ(codes.size(), 2u);
    const int winners = static_cast<int>(std::count(codes.begin(), codes.end(), 0));
    ASSERT_EQ(winners, 1) << codes[0] << " " << codes[1];
    EXPECT_EQ(codes[0] + codes[1], exit_code_of(Kind::SlotTaken));

    const auto held = records_at(sequence);
    ASSERT_EQ(held.size(), 1u);
    const std::uint64_t winning_amount = codes[0] == 0 ? 1 : 2;
    EXPECT_EQ(held[0].request.at("amount"), winning_amount);
    // Settled, so that the next sequence may be journaled.
    ASSERT_TRUE(abandon_transaction_record(context(*first), held[0].id, held[0].hash, 1).ok());
  }
}

TEST_F(JournalRace, NoOutcomeIsLostToAnAbandonment) {
  const TransactionOutcome included{0, "100", std::nullopt};
  int abandoned_first = 0;
  for (std::uint64_t sequence = 0; sequence < kRounds; ++sequence) {
    SCOPED_TRACE(sequence);
    auto record = journal_send(context(*first), clock, sequence);
    ASSERT_TRUE(record.ok()) << journal_text(record);
    const std::vector<int> codes = run_together({
        [&] { return exit_code_of(record_transaction_outcome(context(*first), record->id, record->hash, included)); },
        [&] { return exit_code_of(abandon_transaction_record(context(*first), record->id, record->hash, 5)); },
    });
    ASSERT_EQ(codes.size(), 2u);
    // The outcome is always recorded; an abandonment succeeds only while there is none yet.
    EXPECT_EQ(codes[0], 0);
    EXPECT_TRUE(codes[1] == 0 || codes[1] == exit_code_of(Kind::OutcomeConflict)) << codes[1];

    const auto held = records_at(sequence);
    ASSERT_EQ(held.size(), 1u);
    ASSERT_TRUE(held[0].outcome.has_value());
    EXPECT_EQ(held[0].outcome->height, "100");
    if (codes[1] == 0) {
      ++abandoned_first;
      EXPECT_EQ(held[0].abandoned_at_ms, std::optional<std::uint64_t>(5));
    } else {
      EXPECT_FALSE(held[0].abandoned_at_ms.has_value());
    }
  }
  // Either order may win a round; what is checked above holds for both.
  RecordProperty("abandoned_first", abandoned_first);
}

}  // namespace
}  // namespace velk::journal::race_tests
