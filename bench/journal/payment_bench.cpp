// The journal checks of one EVM payment as the history grows: N settled transaction records and
// N delivered vault swaps of the payer's account on chain 1 (N = 100, 1,000, 10,000). One
// payment runs the rules twice: the check before the approval window, which also tells whether a
// transaction of the account on the chain is pending, and the same reads under the lock after it
// (check_transaction_rules_unless_pending, then check_transaction_rules, a nonce nothing holds, so
// every record is judged).
// Goal: at most 20 ms for the pair at 10,000 and 10,000, not growing with N beyond reading the two
// directories.
//
//   BM_PaymentChecks        through the wallet's memo of verified records, after the first payment
//                           (memo_MiB: the memory the first payment's remembering holds)
//   BM_FirstPaymentChecks   a memo made new for each payment: every record read and verified
//   BM_PaymentChecksAfterWarmUp
//                           a memo made new and filled by the start-up's background warm-up
//                           (warm_record_memo, untimed; warm_up_ms), then the payment
//   BM_ListTransactions, BM_ListOperations, BM_ListSwaps
//                           list_transaction_records, list_operation_records, list_evm_vault_swaps
//                           through the memo; "...First" with a memo made new for each call
//   BM_SwapNonceQuery, BM_TransactionBlocksSwapQuery
//                           the nonce queries: swap_owns_evm_nonce, evm_transaction_blocks_swap
//   BM_UnresolvedTransactionsQuery, BM_OutstandingOperationsQuery, BM_OutstandingSwapsQuery
//                           the vault check's outstanding queries (N finished operations too)
//   BM_ReadAndCheckTransactionFiles, BM_ReadAndCheckOperationFiles, BM_ReadAndCheckSwapFiles
//                           each file read and checked once: the anchors of the lists' and the
//                           queries' goal (at most 1.3x)
//   BM_ReadDirectories      the two directories listed, nothing else
//   BM_ReadDirectoriesAndLookAtEachFile
//                           the listings and one fstatat per file: the floor of any check that
//                           looks at every file (a payment pays it twice)
//   BM_PaymentChecksAgainstFloor
//                           BM_PaymentChecks and twice the floor, timed alternately in one loop
//                           (ratio: the goal of at most 1.5)
//   BM_MemoBytesPerFileByte what a memo made new holds once the warm-up has remembered every file
//                           of one journal, per byte of that journal's files (transaction, swap;
//                           goal: under 1.5 each; one iteration, N = 1,000)
//
// The swaps are signed by the cross-check script (tests/crosscheck/swap; run `npm ci` there
// once): `node generate.mjs --delivered N DIR`.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/journal_history.hpp"
#include "bench/support/sealed_vault.hpp"
#include "vault/evm/evidence.hpp"
#include "vault/journal/journal_store.hpp"
#include "vault/journal/operation_journal.hpp"
#include "vault/journal/outstanding.hpp"
#include "vault/swap_journal/swap_evidence.hpp"
#include "vault/swap_journal/swap_queries.hpp"
#include "vault/swap_journal/swap_store.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velk;
using namespace velk::journal;
using namespace velk::swap_journal;

struct History : velk::bench::SealedVault {
  explicit History(int count) : count(count) {
    const std::string signer = velk::bench::journal_signer(*vault);
    fs::create_directories(tx_dir);
    for (int i = 0; i < count; ++i) {
      Bytes raw(120, static_cast<std::uint8_t>(i));
      raw[0] = static_cast<std::uint8_t>(i >> 8);
      const TransactionRecord r = velk::bench::settled_transaction_record(
          *vault, signer, TransactionKind::Evm, "1", i,
          Json{{"chain_id", "1"}, {"nonce", std::to_string(i)}, {"to", "0x" + std::string(40, 'a')}}, raw);
      const fs::path file = tx_dir / (r.id + ".json");
      test_files::write_text(file, serialize_transaction_record(r));
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::permissions(tx_dir, fs::perms::owner_all);
    fs::create_directories(ops_dir);
    for (int i = 0; i < count; ++i) {
      const OperationRecord r = velk::bench::finished_operation_record(*vault, signer, i);
      const fs::path file = ops_dir / (r.id + ".json");
      test_files::write_text(file, serialize_operation_record(r));
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    }
    fs::permissions(ops_dir, fs::perms::owner_all);
    fs::create_directories(swap_dir);
    fs::permissions(swap_dir, fs::perms::owner_all);
    velk::bench::write_delivered_swaps(swap_dir, count);
    // Files changed within the last second are not remembered.
    std::this_thread::sleep_for(std::chrono::milliseconds(1'200));
  }

  JournalContext context(RecordMemo* with) const { return JournalContext{*vault, vault_path, protection, with}; }

  int count;
  fs::path tx_dir = tmp / "app" / "vault.transactions";
  fs::path ops_dir = tmp / "app" / "vault.operations";
  fs::path swap_dir = tmp / "app" / "vault.evm-vault-swaps";
  RecordMemo memo;
  double memo_mib = -1;  // what the memo holds after the first payment
};

History& history(int count) {
  static std::map<int, std::unique_ptr<History>> made;
  auto& slot = made[count];
  if (!slot) slot = std::make_unique<History>(count);
  return *slot;
}

// The bytes the allocator has handed out and not had back.
long long allocated_bytes() { return static_cast<long long>(::mallinfo2().uordblks); }

// The check before the window (which also tells that no transaction of the account on the chain
// is pending: one read for both), then the rules again, as after the window.
void payment_checks(const History& h, RecordMemo* memo) {
  const Json request{{"chain_id", "1"}, {"nonce", "999999"}};
  auto first = check_transaction_rules_unless_pending(h.context(memo), TransactionKind::Evm, "1", "999999", request);
  if (!first || *first) std::abort();
  if (!check_transaction_rules(h.context(memo), TransactionKind::Evm, "1", "999999", request)) std::abort();
}

void BM_PaymentChecks(benchmark::State& state) {
  History& h = history(static_cast<int>(state.range(0)));
  if (h.memo_mib < 0) {  // the first payment after start-up verifies every record once
    const long long before = allocated_bytes();
    payment_checks(h, &h.memo);
    h.memo_mib = static_cast<double>(allocated_bytes() - before) / 1048576.0;
  }
  state.counters["memo_MiB"] = h.memo_mib;
  for (auto _ : state) payment_checks(h, &h.memo);
}
BENCHMARK(BM_PaymentChecks)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A memo made new for each timed call; the one before is released off the clock (the wallet's
// memo lives as long as the process).
class FreshMemo {
 public:
  explicit FreshMemo(benchmark::State& state) : state_(state) {}
  RecordMemo& next() {
    state_.PauseTiming();
    memo_ = std::make_unique<RecordMemo>();
    state_.ResumeTiming();
    return *memo_;
  }

 private:
  benchmark::State& state_;
  std::unique_ptr<RecordMemo> memo_;
};

void BM_FirstPaymentChecks(benchmark::State& state) {
  History& h = history(static_cast<int>(state.range(0)));
  FreshMemo fresh(state);
  for (auto _ : state) payment_checks(h, &fresh.next());
}
BENCHMARK(BM_FirstPaymentChecks)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The first payment after start-up once the background warm-up has filled a new memo (warm_up_ms:
// how long that took, off the clock).
void BM_PaymentChecksAfterWarmUp(benchmark::State& state) {
  History& h = history(static_cast<int>(state.range(0)));
  double warm_ms = 0;
  FreshMemo fresh(state);
  for (auto _ : state) {
    RecordMemo& memo = fresh.next();
    state.PauseTiming();
    const auto start = std::chrono::steady_clock::now();
    warm_record_memo(h.vault_path, memo);
    warm_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
    payment_checks(h, &memo);
  }
  state.counters["warm_up_ms"] = warm_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PaymentChecksAfterWarmUp)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One call through the history's memo, or (`fresh`) through a memo made new for each call, so
// every file is read and verified; `call` tells whether the answer is the expected one.
template <class Call>
void through_memo(benchmark::State& state, bool fresh, Call call) {
  History& h = history(static_cast<int>(state.range(0)));
  if (!fresh && !call(h, &h.memo)) std::abort();  // what the memo lacks is verified once, untimed
  FreshMemo made(state);
  for (auto _ : state) {
    if (!call(h, fresh ? &made.next() : &h.memo)) std::abort();
  }
}

template <class Entries>
bool lists_all(const History& h, const Entries& listed) {
  benchmark::DoNotOptimize(listed);
  return listed && static_cast<int>(listed->size()) == h.count;
}

bool list_transactions(const History& h, RecordMemo* memo) {
  return lists_all(h, list_transaction_records(h.context(memo)));
}
bool list_operations(const History& h, RecordMemo* memo) {
  return lists_all(h, list_operation_records(h.context(memo)));
}
bool list_swaps(const History& h, RecordMemo* memo) { return lists_all(h, list_evm_vault_swaps(h.context(memo))); }
bool swap_nonce_query(const History& h, RecordMemo* memo) {
  auto owned = swap_owns_evm_nonce(*h.vault, h.vault_path, "1", "999999", memo);
  return owned && !*owned;
}
bool transaction_blocks_swap_query(const History& h, RecordMemo* memo) {
  auto blocker = evm_transaction_blocks_swap(h.vault_path, velk::bench::journal_signer(*h.vault), "1", "999999", memo);
  return blocker && !*blocker;
}
// The three as the vault check runs them.
bool unresolved_query(const History& h, RecordMemo* memo) {
  auto n = journal_outstanding_queries(memo).unresolved_transactions(h.vault_path);
  return n && *n == 0;
}
bool operations_query(const History& h, RecordMemo* memo) {
  auto n = journal_outstanding_queries(memo).outstanding_operations(h.vault_path);
  return n && *n == 0;
}
bool swaps_query(const History& h, RecordMemo* memo) {
  auto n = journal_outstanding_queries(memo).outstanding_evm_vault_swaps(h.vault_path);
  return n && *n == 0;
}

#define THROUGH_MEMO(name, call)                                                          \
  void BM_##name(benchmark::State& state) { through_memo(state, false, call); }          \
  void BM_##name##First(benchmark::State& state) { through_memo(state, true, call); }
THROUGH_MEMO(ListTransactions, list_transactions)
THROUGH_MEMO(ListOperations, list_operations)
THROUGH_MEMO(ListSwaps, list_swaps)
THROUGH_MEMO(SwapNonceQuery, swap_nonce_query)
THROUGH_MEMO(TransactionBlocksSwapQuery, transaction_blocks_swap_query)
THROUGH_MEMO(UnresolvedTransactionsQuery, unresolved_query)
THROUGH_MEMO(OutstandingOperationsQuery, operations_query)
THROUGH_MEMO(OutstandingSwapsQuery, swaps_query)

// The anchors: each file of one directory read and checked once; `check` tells whether it passed.
template <class Check>
void read_and_check(benchmark::State& state, fs::path History::*dir, Check check) {
  History& h = history(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int checked = 0;
    for (const auto& entry : fs::directory_iterator(h.*dir)) {
      if (!check(entry.path())) std::abort();
      ++checked;
    }
    if (checked != h.count) std::abort();
  }
}

void BM_ReadAndCheckTransactionFiles(benchmark::State& state) {
  read_and_check(state, &History::tx_dir,
                 [](const fs::path& file) { return load_transaction_record_file(file, verify_transaction_record).ok(); });
}

void BM_ReadAndCheckOperationFiles(benchmark::State& state) {
  read_and_check(state, &History::ops_dir,
                 [](const fs::path& file) { return load_operation_record_file(file, verify_operation_record).ok(); });
}

void BM_ReadAndCheckSwapFiles(benchmark::State& state) {
  read_and_check(state, &History::swap_dir, [](const fs::path& file) {
    auto record = read_evm_vault_swap_file(file);
    return record && verify_evm_vault_swap_record(std::move(*record));
  });
}

#define HISTORY_SIZES ->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ListTransactions) HISTORY_SIZES;
BENCHMARK(BM_ListTransactionsFirst) HISTORY_SIZES;
BENCHMARK(BM_UnresolvedTransactionsQuery) HISTORY_SIZES;
BENCHMARK(BM_UnresolvedTransactionsQueryFirst) HISTORY_SIZES;
BENCHMARK(BM_TransactionBlocksSwapQuery) HISTORY_SIZES;
BENCHMARK(BM_TransactionBlocksSwapQueryFirst) HISTORY_SIZES;
BENCHMARK(BM_ReadAndCheckTransactionFiles) HISTORY_SIZES;
BENCHMARK(BM_ListOperations) HISTORY_SIZES;
BENCHMARK(BM_ListOperationsFirst) HISTORY_SIZES;
BENCHMARK(BM_OutstandingOperationsQuery) HISTORY_SIZES;
BENCHMARK(BM_OutstandingOperationsQueryFirst) HISTORY_SIZES;
BENCHMARK(BM_ReadAndCheckOperationFiles) HISTORY_SIZES;
BENCHMARK(BM_ListSwaps) HISTORY_SIZES;
BENCHMARK(BM_ListSwapsFirst) HISTORY_SIZES;
BENCHMARK(BM_SwapNonceQuery) HISTORY_SIZES;
BENCHMARK(BM_SwapNonceQueryFirst) HISTORY_SIZES;
BENCHMARK(BM_OutstandingSwapsQuery) HISTORY_SIZES;
BENCHMARK(BM_OutstandingSwapsQueryFirst) HISTORY_SIZES;
BENCHMARK(BM_ReadAndCheckSwapFiles) HISTORY_SIZES;

void BM_ReadDirectories(benchmark::State& state) {
  History& h = history(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    int names = 0;
    for (const fs::path& dir : {h.tx_dir, h.swap_dir}) {
      DIR* listing = ::opendir(dir.c_str());
      if (listing == nullptr) std::abort();
      while (::readdir(listing) != nullptr) ++names;
      ::closedir(listing);
    }
    benchmark::DoNotOptimize(names);
  }
}
BENCHMARK(BM_ReadDirectories) HISTORY_SIZES;

// The floor of any check that looks at every file: the two listings and one fstatat per entry.
void look_at_each_file(const History& h) {
  int files = 0;
  for (const fs::path& dir : {h.tx_dir, h.swap_dir}) {
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) std::abort();
    while (const dirent* entry = ::readdir(listing)) {
      struct stat st {};
      if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) ++files;
    }
    ::closedir(listing);
  }
  benchmark::DoNotOptimize(files);
}

void BM_ReadDirectoriesAndLookAtEachFile(benchmark::State& state) {
  History& h = history(static_cast<int>(state.range(0)));
  for (auto _ : state) look_at_each_file(h);
}
BENCHMARK(BM_ReadDirectoriesAndLookAtEachFile) HISTORY_SIZES;

// A warm payment's journal reads against their floor, the floor paid twice as the payment reads
// twice, timed one after the other in each iteration so that both meet the same load on a shared
// machine: ratio (wall clock) and ratio_cpu (the thread's processor time), with pair_ms and
// floor_ms.
void BM_PaymentChecksAgainstFloor(benchmark::State& state) {
  History& h = history(static_cast<int>(state.range(0)));
  payment_checks(h, &h.memo);  // what the memo lacks is verified once, untimed
  auto thread_ms = [] {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  auto wall_ms = [] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
  double pair = 0, floor = 0, pair_cpu = 0, floor_cpu = 0;
  for (auto _ : state) {
    const double w0 = wall_ms(), c0 = thread_ms();
    payment_checks(h, &h.memo);
    const double w1 = wall_ms(), c1 = thread_ms();
    look_at_each_file(h);
    look_at_each_file(h);
    const double w2 = wall_ms(), c2 = thread_ms();
    pair += w1 - w0;
    floor += w2 - w1;
    pair_cpu += c1 - c0;
    floor_cpu += c2 - c1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["pair_ms"] = pair / n;
  state.counters["floor_ms"] = floor / n;
  state.counters["ratio"] = pair / floor;
  state.counters["ratio_cpu"] = pair_cpu / floor_cpu;
}
BENCHMARK(BM_PaymentChecksAgainstFloor)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);

// The bytes of every file in one directory.
double bytes_of_files(const fs::path& dir) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(dir)) total += entry.file_size();
  return static_cast<double>(total);
}

// What a memo made new holds after `warm` has remembered the files of `dir`, per byte of them.
template <class Warm>
double memo_per_file_byte(const fs::path& dir, Warm warm) {
  auto memo = std::make_unique<RecordMemo>();
  const long long before = allocated_bytes();
  warm(*memo);
  const long long held = allocated_bytes() - before;
  return static_cast<double>(held) / bytes_of_files(dir);
}

void BM_MemoBytesPerFileByte(benchmark::State& state) {
  History& h = history(static_cast<int>(state.range(0)));
  double transactions = 0;
  double swaps = 0;
  for (auto _ : state) {
    transactions = memo_per_file_byte(h.tx_dir, [&](RecordMemo& memo) {
      warm_transaction_journal(h.vault_path, verify_transaction_record, memo);
    });
    swaps = memo_per_file_byte(h.swap_dir, [&](RecordMemo& memo) { warm_evm_vault_swap_memo(h.vault_path, memo); });
  }
  state.counters["transaction"] = transactions;
  state.counters["swap"] = swaps;
  state.counters["transaction_file_B"] = bytes_of_files(h.tx_dir) / h.count;
  state.counters["swap_file_B"] = bytes_of_files(h.swap_dir) / h.count;
}
BENCHMARK(BM_MemoBytesPerFileByte)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
