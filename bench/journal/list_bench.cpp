// Listing 1,000 stored transaction records of one account with full verification (the vault-wide
// lock, the recovery-root gate, every file's checks, parse, id, hash and evidence-signature
// recovery). Goal: under 100 ms.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/sealed_vault.hpp"
#include "vault/evm/evidence.hpp"
#include "vault/journal/journal_store.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velk;
using namespace velk::journal;

struct Journal : velk::bench::SealedVault {
  Journal() {
    std::string signer = account_eth_address(*vault).value();
    for (char& c : signer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < 1000; ++i) {
      TransactionRecord r;
      r.version = 1;
      r.kind = TransactionKind::Cosmos;
      r.native_signer = signer;
      r.chain_id = "velk-1";
      r.sequence = std::to_string(i);
      r.request = Json{{"chain_id", "velk-1"}, {"memo", "payment " + std::to_string(i)}, {"rest", "https://rest.test"}};
      Bytes raw(300, static_cast<std::uint8_t>(i));
      r.raw_hex = to_hex(raw);
      r.hash = transaction_hash_of(r.kind, raw);
      r.id = transaction_record_id(r.kind, r.native_signer, r.chain_id, r.sequence, r.hash);
      r.outcome = TransactionOutcome{0, std::to_string(100 + i), std::string(64, 'b')};
      r.native_signature =
          sign_evidence_digest(*vault, kTransactionJournalSchema, as_bytes(transaction_record_signing_bytes(r))).value();
      if (!store_transaction_record(vault_path, r, verify_transaction_record)) std::abort();
    }
  }
};

void BM_ListThousandTransactionRecords(benchmark::State& state) {
  static Journal journal;
  const JournalContext context{*journal.vault, journal.vault_path, journal.protection};
  for (auto _ : state) {
    auto listed = list_transaction_records(context);
    if (!listed || listed->size() != 1000) std::abort();
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_ListThousandTransactionRecords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
