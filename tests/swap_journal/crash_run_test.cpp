// Preparing and moving swaps in processes that die: killed at each named point of each step, or
// at a random moment, the next read finds the state from before the step or from after it, and
// two processes never journal one nonce twice.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/journal/child_process.hpp"
#include "tests/swap_journal/prepare_support.hpp"
#include "tests/swap_journal/seams_hook.hpp"
#include "vault/swap_journal/swap_queries.hpp"

namespace velk::swap_journal::swap_test {
namespace {

using Answer = Result<EvmVaultSwapRecord, EvmVaultSwapError>;

class SwapCrash : public SwapDirectory {
 protected:
  EvmVaultSwapBinding binding(std::uint64_t nonce = 5) const {
    EvmVaultSwapBinding b = eth_cosmos_binding(signer_of(*first));
    b.nonce = std::to_string(nonce);
    return b;
  }
  EvmVaultSwapRecord in(const std::string& status, std::uint64_t nonce = 5) const {
    return record_in(*first, binding(nonce), status);
  }
  void place(const EvmVaultSwapRecord& r) { put_bytes(r.pay_tx.substr(2), ext_of(r.status), evm_vault_swap_record_json(r)); }

  // The state files of the directory (temporaries left out).
  std::vector<std::string> state_files() const {
    std::vector<std::string> out;
    for (const std::string& name : names()) {
      if (!name.starts_with(".")) out.push_back(name);
    }
    return out;
  }

  // Runs `body` in a child that dies at `point`; -signal, or the exit status.
  static int killed_at(const std::string& point, const std::function<void()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      kill_at = point;
      body();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
};

// One step of a swap's life: the record before it (none for a prepare), the record after it, and
// the call that makes it.
struct SwapStep {
  const char* name;
  std::string before;  // status, or "" for no swap
  std::string after;
  std::vector<std::string> points;
};

TEST_F(SwapCrash, KilledAtEachNamedPoint) {
  const std::vector<std::string> writer = {"created", "written", "renamed", "restricted"};
  const auto with_writer = [&](std::vector<std::string> own) {
    own.insert(own.begin(), writer.begin(), writer.end());
    return own;
  };
  const SwapStep steps[] = {
      {"prepare", "", "prepared", with_writer({"prepare_swept", "prepare_written", "prepare_checked"})},
      {"success", "prepared", "source_succeeded", with_writer({"outcome_written", "outcome_checked"})},
      {"reverted", "prepared", "source_reverted_manual",
       with_writer({"outcome_written", "terminal_moved", "outcome_checked"})},
      {"delivery", "source_succeeded", "delivered", with_writer({"delivery_written", "terminal_moved", "delivery_checked"})},
  };
  EvmVaultSwapRecord after_prepare = in("prepared");
  after_prepare.created_at_unix_ms = clock->unix_millis();
  const auto run = [&](const SwapStep& step) -> Answer {
    const std::string step_name = step.name;
    if (step_name == "prepare") {
      return prepare_evm_vault_swap(context(*first), *clock, payment_of(*first, binding()), review_of(binding()));
    }
    if (step_name == "delivery") {
      return record_evm_vault_swap_delivery(context(*first), after_prepare.pay_tx, unsigned_delivery(*in("delivered").delivery));
    }
    return record_evm_vault_swap_source_outcome(context(*first), after_prepare.pay_tx,
                                                unsigned_outcome(*in(step.after).source_outcome));
  };
  for (const SwapStep& step : steps) {
    const EvmVaultSwapRecord after = step.before.empty() ? after_prepare : in(step.after);
    for (const std::string& point : step.points) {
      SCOPED_TRACE(std::string(step.name) + " killed at " + point);
      fs::remove_all(swap_dir());
      std::optional<EvmVaultSwapRecord> before;
      if (!step.before.empty()) {
        before = in(step.before);
        place(*before);
      }
      ASSERT_EQ(killed_at(point, [&] { (void)run(step); }), -SIGKILL);

      // What the kill left: the state from before or after, or an unfinished rename.
      const std::vector<std::string> left = state_files();
      ASSERT_LE(left.size(), 1U);
      const auto loaded = load_evm_vault_swap(context(*first), after.pay_tx);
      if (loaded) {
        EXPECT_TRUE(*loaded == after || (before && *loaded == *before)) << loaded->status;
        EXPECT_EQ(state_files(), std::vector<std::string>{after.pay_tx.substr(2) + "." + ext_of(loaded->status)});
      } else {
        EXPECT_FALSE(before.has_value());
        EXPECT_EQ(kind_text(loaded), "EVM vault-swap recovery record was not found");
        EXPECT_TRUE(state_files().empty());
      }
      // The step again finishes it; once more changes nothing.
      const auto again = run(step);
      ASSERT_TRUE(again.ok()) << kind_text(again);
      EXPECT_EQ(*again, after);
      const auto settled = snapshot(swap_dir());
      const auto third = run(step);
      ASSERT_TRUE(third.ok()) << kind_text(third);
      EXPECT_EQ(*third, after);
      EXPECT_EQ(snapshot(swap_dir()), settled);
    }
  }
}

// A child prepares and moves swaps on fresh nonces until it is killed at a random moment.
TEST_F(SwapCrash, KilledAtRandomMoments) {
  constexpr int kRounds = 12;
  std::mt19937_64 random(47);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      if (::write(ready[1], "R", 1) != 1) ::_exit(2);
      for (std::uint64_t nonce = 100 * static_cast<std::uint64_t>(round);; ++nonce) {
        const EvmVaultSwapBinding b = binding(nonce);
        auto prepared = prepare_evm_vault_swap(context(*first), *clock, payment_of(*first, b), review_of(b));
        if (!prepared) ::_exit(3);
        const bool success = nonce % 2 == 0;
        const EvmVaultSwapRecord ended = record_in(*first, b, success ? "delivered" : "source_reverted_manual");
        if (!record_evm_vault_swap_source_outcome(context(*first), prepared->pay_tx, unsigned_outcome(*ended.source_outcome))) {
          ::_exit(4);
        }
        if (success && !record_evm_vault_swap_delivery(context(*first), prepared->pay_tx, unsigned_delivery(*ended.delivery))) {
          ::_exit(5);
        }
      }
    }
    ::close(ready[1]);
    char byte = 0;
    pollfd readable{ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 60'000), 1);
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    std::uniform_int_distribution<int> moment(0, 150);
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped on its own: " << WEXITSTATUS(status);

    // Every swap reads back; the list deletes what an interrupted write left.
    const auto listed = list_evm_vault_swaps(context(*first));
    ASSERT_TRUE(listed.ok()) << kind_text(listed);
    for (const auto& entry : *listed) EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const EvmVaultSwapRecord>>(entry));
    for (const std::string& name : state_files()) {
      EXPECT_TRUE(load_evm_vault_swap(context(*first), "0x" + name.substr(0, 64)).ok()) << name;
    }
    EXPECT_EQ(state_files().size(), listed->size());
  }
}

TEST_F(SwapCrash, TwoProcessesOnOneNonce) {
  EvmVaultSwapBinding other = binding();
  other.recipient = "cosmos1zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz";
  const EvmTx mine_tx = payment_of(*first, binding());
  const EvmTx other_tx = payment_of(*first, other);
  const auto prepare_code = [&](const EvmTx& tx, const EvmVaultSwapBinding& b) {
    const auto r = prepare_evm_vault_swap(context(*first), *clock, tx, review_of(b));
    return r ? 0 : 10 + static_cast<int>(r.error().kind());
  };
  const int taken = 10 + static_cast<int>(EvmVaultSwapError::Kind::NonceTaken);
  const auto codes = journal::fixture::run_together(
      {[&] { return prepare_code(mine_tx, binding()); }, [&] { return prepare_code(other_tx, other); }});
  ASSERT_EQ(codes.size(), 2U);
  EXPECT_TRUE((codes[0] == 0 && codes[1] == taken) || (codes[0] == taken && codes[1] == 0))
      << codes[0] << " " << codes[1];
  EXPECT_EQ(state_files().size(), 1U);

  // A prepare and a transaction of the same owner on the same chain: one of them.
  fs::remove_all(swap_dir());
  EvmTx send = mine_tx;
  send.nonce = 6;
  send.data = {};
  const auto both = journal::fixture::run_together(
      {[&] { return prepare_code(mine_tx, binding()); },
       [&] { return journal::fixture::exit_code_of(journal_evm_transaction(context(*first), send, Json{{"nonce", "6"}})); }});
  ASSERT_EQ(both.size(), 2U);
  EXPECT_EQ((both[0] == 0 ? 1 : 0) + (both[1] == 0 ? 1 : 0), 1) << both[0] << " " << both[1];
}

}  // namespace
}  // namespace velk::swap_journal::swap_test
