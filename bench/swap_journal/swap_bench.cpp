// The swap journal's reads over 1,000 "delivered" swaps of the owner, against 1,000 record
// checks (each state file read and checked once). Goal: swap_owns_evm_nonce (a nonce no swap
// holds, so every swap is read) and list_evm_vault_swaps each at most 1.3x the record checks;
// evm_vault_swap_list through the dispatcher (a task) at most 1.1x the list. And a Lock
// dispatched while that list runs with no memo (every swap read and verified) answers within 50 ms
// of a Lock dispatched idle (BM_Lock*), also with a reconcile (of a swap the journal does not hold)
// queued behind the list (BM_LockWhileSwapListRunsWithReconcile). BM_SwapListMemory: what the
// process keeps after that list against the memo's own memory (goal: within 1.5x).
//
// The swaps are signed by the cross-check script (tests/crosscheck/swap; run `npm ci` there
// once): `node generate.mjs --delivered 1000 DIR`. VELK_BENCH_SWAPS=10000 makes 10,000.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <variant>

#include "app/commands/command_list.hpp"
#include "app/core/dispatcher.hpp"
#include "base/json/json.hpp"
#include "bench/support/journal_history.hpp"
#include "bench/support/sealed_vault.hpp"
#include "bench/support/during_list.hpp"
#include "bench/support/unlocked_dispatcher.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_evidence.hpp"
#include "vault/swap_journal/swap_legacy.hpp"
#include "vault/swap_journal/swap_queries.hpp"
#include "vault/swap_journal/swap_store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velk;
using namespace velk::swap_journal;

const std::size_t kSwaps = [] {
  const char* count = std::getenv("VELK_BENCH_SWAPS");
  return static_cast<std::size_t>(count != nullptr ? std::atoi(count) : 1000);
}();

struct Swaps : velk::bench::SealedVault {
  Swaps() {
    fs::create_directories(swap_dir);
    velk::bench::write_delivered_swaps(swap_dir, static_cast<int>(kSwaps));
  }

  fs::path swap_dir = tmp / "app" / "vault.evm-vault-swaps";
};

Swaps& swaps() {
  static Swaps s;
  return s;
}

void BM_ThousandRecordChecks(benchmark::State& state) {
  Swaps& s = swaps();
  for (auto _ : state) {
    std::size_t checked = 0;
    for (const auto& entry : fs::directory_iterator(s.swap_dir)) {
      auto record = read_evm_vault_swap_file(entry.path());
      if (!record || !verify_evm_vault_swap_record(std::move(*record))) std::abort();
      ++checked;
    }
    if (checked != kSwaps) std::abort();
  }
}
BENCHMARK(BM_ThousandRecordChecks)->Unit(benchmark::kMillisecond);

void BM_SwapOwnsEvmNonce(benchmark::State& state) {
  Swaps& s = swaps();
  for (auto _ : state) {
    auto owned = swap_owns_evm_nonce(*s.vault, s.vault_path, "1", "999");
    if (!owned || *owned) std::abort();
  }
}
BENCHMARK(BM_SwapOwnsEvmNonce)->Unit(benchmark::kMillisecond);

void BM_ListEvmVaultSwaps(benchmark::State& state) {
  Swaps& s = swaps();
  const JournalContext context{*s.vault, s.vault_path, s.protection};
  for (auto _ : state) {
    auto listed = list_evm_vault_swaps(context);
    if (!listed || listed->size() != kSwaps) std::abort();
    // Every entry a checked record: a problem entry would cost less and say nothing.
    for (const auto& entry : *listed) {
      const auto* record = std::get_if<std::shared_ptr<const EvmVaultSwapRecord>>(&entry);
      if (record == nullptr || (*record)->status != swap::kStatusDelivered) std::abort();
    }
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_ListEvmVaultSwaps)->Unit(benchmark::kMillisecond);

void BM_EvmVaultSwapListCommand(benchmark::State& state) {
  Swaps& s = swaps();
  const auto dispatcher_held = velk::bench::unlocked_dispatcher(s);
  app::Dispatcher& dispatcher = *dispatcher_held;
  const Json args = Json::object();
  for (auto _ : state) {
    const app::CommandReply reply = dispatcher.call("evm_vault_swap_list", args).get();
    if (!reply.ok) std::abort();
    benchmark::DoNotOptimize(reply);
  }
  // The answer lists the 1,000 swaps as delivered, none as a problem.
  const app::CommandReply reply = dispatcher.call("evm_vault_swap_list", args).get();
  const auto items = parse_json(reply.text);
  if (!items || !items->is_array() || items->size() != kSwaps) std::abort();
  for (const Json& item : *items) {
    if (item.value("status", "") != swap::kStatusDelivered) std::abort();
  }
}
BENCHMARK(BM_EvmVaultSwapListCommand)->Unit(benchmark::kMillisecond);

long long heap_in_use() { return static_cast<long long>(::mallinfo2().uordblks); }

long long resident_bytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long long kb = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmRSS: %lld kB", &kb) == 1) break;
  }
  std::fclose(status);
  return kb * 1024;
}

// What the process keeps after evm_vault_swap_list through the dispatcher (a task, through the
// services' memo), against the memo's own memory: the heap in use and the resident memory above
// what they were before the memo was filled (counters, MiB; after_over_memo the ratio of the heap).
// Goal: after the list within 1.5x the memo. The memo is filled first as start-up fills it. With a
// range argument N > 0 the history is asked in parts of N, as the Vault swaps view asks for it.
void BM_SwapListMemory(benchmark::State& state) {
  const auto part = static_cast<std::size_t>(state.range(0));
  Swaps& s = swaps();
  const auto dispatcher_held = velk::bench::unlocked_dispatcher(s);
  app::Dispatcher& dispatcher = *dispatcher_held;
  journal::RecordMemo* memo = dispatcher.shell().services.journal_memo.get();
  if (memo == nullptr) std::abort();
  std::this_thread::sleep_for(std::chrono::milliseconds(1'100));  // the files old enough to be remembered
  ::malloc_trim(0);
  const long long heap_before = heap_in_use();
  const long long resident_before = resident_bytes();
  warm_evm_vault_swap_memo(s.vault_path, *memo);
  const long long memo_bytes = heap_in_use() - heap_before;
  std::size_t reply_bytes = 0;
  for (auto _ : state) {
    reply_bytes = 0;
    std::string after;
    for (;;) {
      Json args = Json::object();
      if (part > 0) args["limit"] = part;
      if (!after.empty()) args["after"] = after;
      const app::CommandReply reply = dispatcher.call("evm_vault_swap_list", args).get();
      if (!reply.ok) std::abort();
      reply_bytes += reply.text.size();
      if (part == 0) break;
      auto rows = parse_json(reply.text);
      if (!rows || !rows->is_array()) std::abort();
      if (rows->size() < part) break;
      after = rows->back().at("pay_tx").get<std::string>();
    }
  }
  constexpr double kMiB = 1024.0 * 1024.0;
  const long long heap_after = heap_in_use() - heap_before;
  state.counters["memo_MiB"] = static_cast<double>(memo_bytes) / kMiB;
  state.counters["after_MiB"] = static_cast<double>(heap_after) / kMiB;
  state.counters["after_over_memo"] = static_cast<double>(heap_after) / static_cast<double>(memo_bytes);
  state.counters["resident_after_MiB"] = static_cast<double>(resident_bytes() - resident_before) / kMiB;
  state.counters["reply_MiB"] = static_cast<double>(reply_bytes) / kMiB;
}
BENCHMARK(BM_SwapListMemory)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);

// vault_lock from its dispatch to its reply; with `during_list`, dispatched once the list (a new read
// of every swap) has run for a while; with `reconcile`, an `evm_vault_swap_reconcile` of a swap the
// journal does not hold is queued behind the list first.
void lock_round_trips(benchmark::State& state, bool during_list, bool reconcile = false) {
  std::optional<velk::bench::DuringList> during;
  if (during_list) {
    during = velk::bench::DuringList{"evm_vault_swap_list", std::chrono::milliseconds(static_cast<long>(kSwaps / 20)),
                                     nullptr};
    if (reconcile) {
      during->queue = [](app::Dispatcher& d) {
        return d.call("evm_vault_swap_reconcile", Json{{"payTx", "0x" + std::string(64, 'a')}});
      };
    }
  }
  velk::bench::timed_round_trips(state, swaps(), "vault_lock", during);
}

void BM_LockIdle(benchmark::State& state) { lock_round_trips(state, false); }
BENCHMARK(BM_LockIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LockWhileSwapListRuns(benchmark::State& state) { lock_round_trips(state, true); }
BENCHMARK(BM_LockWhileSwapListRuns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LockWhileSwapListRunsWithReconcile(benchmark::State& state) { lock_round_trips(state, true, true); }
BENCHMARK(BM_LockWhileSwapListRunsWithReconcile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
