// Listing 1,000 stored transaction records of one account with full verification (the vault-wide
// lock, the recovery-root gate, every file's checks, parse, id, hash and evidence-signature
// recovery). Goal: under 100 ms.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/journal_history.hpp"
#include "bench/support/sealed_vault.hpp"
#include "vault/evm/evidence.hpp"
#include "vault/journal/journal_store.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velk;
using namespace velk::journal;

// Fills a sealed vault's journal with 1,000 settled Cosmos records of one signer, then times
// listing them all. Storing and listing share the vault path, and each record passes
// verify_transaction_record as it is stored, so setup aborts before any timing if one is refused.
struct Journal : velk::bench::SealedVault {
  Journal() {
    const std::string signer = velk::bench::journal_signer(*vault);
    for (int i = 0; i < 1000; ++i) {
      const TransactionRecord r = velk::bench::settled_transaction_record(
          *vault, signer, TransactionKind::Cosmos, "velk-1", i,
          Json{{"chain_id", "velk-1"}, {"memo", "payment " + std::to_string(i)}, {"rest", "https://rest.test"}},
          Bytes(300, static_cast<std::uint8_t>(i)));
      if (!store_transaction_record(vault_path, r, verify_transaction_record)) std::abort();
    }
  }
};

void BM_ListThousandTransactionRecords(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count, and the records should be written once.
  static Journal journal;
  const JournalContext context{*journal.vault, journal.vault_path, journal.protection};
  for (auto _ : state) {
    auto listed = list_transaction_records(context);
    // A failed or short listing aborts the run, so a time is reported only for full lists.
    if (!listed || listed->size() != 1000) std::abort();
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_ListThousandTransactionRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
