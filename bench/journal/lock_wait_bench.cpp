// A Lock while a long list reads and other calls queue behind it. `transaction_list` reads 10,000
// settled transaction records with no memo (every file read and verified, about a second); once it
// is well inside its read, one command is dispatched that needs the vault-wide lock the list holds
// (`evm_vault_swap_reconcile` of a swap the journal does not hold, `account_select`,
// `account_set_label`, or none), then `vault_lock` or `vault_unlocked` is timed from its dispatch to
// its reply. Goal: each within 50 ms of the same call dispatched idle (BM_Idle*).
//
// VELK_BENCH_RECORDS sets the number of records (default 10,000). The counter list_left_ms: how much
// longer the list ran after the timed reply (after a Lock it stops at its next file).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "app/core/dispatcher.hpp"
#include "base/json/json.hpp"
#include "bench/support/journal_history.hpp"
#include "bench/support/sealed_vault.hpp"
#include "bench/support/during_list.hpp"
#include "vault/journal/journal_store.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velk;
using namespace velk::journal;

const int kRecords = [] {
  const char* count = std::getenv("VELK_BENCH_RECORDS");
  return count != nullptr ? std::atoi(count) : 10'000;
}();

struct History : velk::bench::SealedVault {
  History() {
    const std::string signer = velk::bench::journal_signer(*vault);
    for (int i = 0; i < kRecords; ++i) {
      const TransactionRecord r = velk::bench::settled_transaction_record(
          *vault, signer, TransactionKind::Cosmos, "velk-1", i,
          Json{{"chain_id", "velk-1"}, {"memo", "payment " + std::to_string(i)}, {"rest", "https://rest.test"}},
          Bytes(300, static_cast<std::uint8_t>(i)));
      if (!store_transaction_record(vault_path, r, verify_transaction_record)) std::abort();
    }
  }
};

History& history() {
  static History h;
  return h;
}

enum class Queued { nothing, reconcile, account_select, account_set_label };

std::future<app::CommandReply> queue(app::Dispatcher& dispatcher, Queued what) {
  switch (what) {
    case Queued::nothing:
      break;
    case Queued::reconcile:
      return dispatcher.call("evm_vault_swap_reconcile", Json{{"payTx", "0x" + std::string(64, 'a')}});
    case Queued::account_select:
      return dispatcher.call("account_select", Json{{"index", 0}});
    case Queued::account_set_label:
      return dispatcher.call("account_set_label", Json{{"index", 0}, {"label", "main"}});
  }
  return {};
}

// `timed` ("vault_lock" or "vault_unlocked") from dispatch to reply; with `during_list`, dispatched
// once the list has read for a while (about a second in all at 10,000 records) and `what` is queued
// behind it.
void round_trips(benchmark::State& state, const char* timed, bool during_list, Queued what) {
  std::optional<velk::bench::DuringList> during;
  if (during_list) {
    during = velk::bench::DuringList{"transaction_list", std::chrono::milliseconds(kRecords / 40), nullptr};
    if (what != Queued::nothing) during->queue = [what](app::Dispatcher& d) { return queue(d, what); };
  }
  velk::bench::timed_round_trips(state, history(), timed, during);
}

void BM_IdleLock(benchmark::State& state) { round_trips(state, "vault_lock", false, Queued::nothing); }
void BM_IdleUnlocked(benchmark::State& state) { round_trips(state, "vault_unlocked", false, Queued::nothing); }
void BM_LockDuringList(benchmark::State& state) { round_trips(state, "vault_lock", true, Queued::nothing); }
void BM_LockDuringListWithReconcile(benchmark::State& state) {
  round_trips(state, "vault_lock", true, Queued::reconcile);
}
void BM_LockDuringListWithAccountSelect(benchmark::State& state) {
  round_trips(state, "vault_lock", true, Queued::account_select);
}
void BM_LockDuringListWithAccountSetLabel(benchmark::State& state) {
  round_trips(state, "vault_lock", true, Queued::account_set_label);
}
void BM_UnlockedDuringList(benchmark::State& state) { round_trips(state, "vault_unlocked", true, Queued::nothing); }
void BM_UnlockedDuringListWithReconcile(benchmark::State& state) {
  round_trips(state, "vault_unlocked", true, Queued::reconcile);
}
void BM_UnlockedDuringListWithAccountSelect(benchmark::State& state) {
  round_trips(state, "vault_unlocked", true, Queued::account_select);
}
void BM_UnlockedDuringListWithAccountSetLabel(benchmark::State& state) {
  round_trips(state, "vault_unlocked", true, Queued::account_set_label);
}

BENCHMARK(BM_IdleLock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_IdleUnlocked)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LockDuringList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LockDuringListWithReconcile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LockDuringListWithAccountSelect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LockDuringListWithAccountSetLabel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnlockedDuringList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnlockedDuringListWithReconcile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnlockedDuringListWithAccountSelect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UnlockedDuringListWithAccountSetLabel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
