// Storing one transaction record (verify, directory checks, serialize, private write through a
// temporary file with fsync, rename and directory fsync, read back with every load check,
// record equality) against the bare durable write of the same bytes in the same directory:
// write a temporary file, fsync it, rename it over the record file (and, in the second baseline,
// fsync the directory as the store does). Goal: the store within 1.3x of the bare write.
// The workspace lives under the temporary directory (TMPDIR), which should be on a real disk.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "vault/journal/journal_store.hpp"
#include "vault/journal/records.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velk;
using namespace velk::journal;

struct Workspace {
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "velk-bench-journal-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    vault = dir / "app" / "vault.json";
    record.version = 1;
    record.id = std::string(64, 'a');
    record.kind = TransactionKind::Evm;
    record.native_signer = "0x" + std::string(40, '1');
    record.chain_id = "137";
    record.sequence = "42";
    record.request = Json{{"chain_id", "137"}, {"data", "0x"},    {"gas_limit", "21000"},
                          {"max_fee_per_gas", "30000000000"}, {"max_priority_fee_per_gas", "1500000000"},
                          {"nonce", "42"},     {"to", "0x" + std::string(40, '3')}, {"value", "1000000000000000"}};
    record.raw_hex = "02f870" + std::string(220, 'b');
    record.hash = "0x" + std::string(64, '4');
    record.native_signature = "0x" + std::string(130, '2');
    bytes = serialize_transaction_record(record);
    if (!store_transaction_record(vault, record, accept)) std::abort();
    bare_target = dir / "app" / "vault.transactions" / (std::string(64, 'b') + ".json");
  }
  ~Workspace() { fs::remove_all(dir); }

  fs::path dir;
  fs::path vault;
  fs::path bare_target;
  TransactionRecord record;
  std::string bytes;
  TransactionVerifier accept = [](const TransactionRecord&) -> Status<JournalError> { return ok_status; };
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

void bare_write(const Workspace& w, bool sync_directory) {
  const fs::path tmp = w.bare_target.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  if (::write(fd, w.bytes.data(), w.bytes.size()) != static_cast<ssize_t>(w.bytes.size())) std::abort();
  if (::fsync(fd) != 0 || ::close(fd) != 0) std::abort();
  if (::rename(tmp.c_str(), w.bare_target.c_str()) != 0) std::abort();
  if (sync_directory) {
    const int dir_fd = ::open(w.bare_target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0 || ::fsync(dir_fd) != 0 || ::close(dir_fd) != 0) std::abort();
  }
}

void BM_StoreRecord(benchmark::State& state) {
  auto& w = workspace();
  for (auto _ : state) {
    auto stored = store_transaction_record(w.vault, w.record, w.accept);
    if (!stored) state.SkipWithError("store failed");
  }
  state.SetLabel(std::to_string(w.bytes.size()) + " bytes");
}

void BM_BareWriteFsyncRename(benchmark::State& state) {
  auto& w = workspace();
  for (auto _ : state) bare_write(w, false);
}

void BM_BareWriteFsyncRenameDirFsync(benchmark::State& state) {
  auto& w = workspace();
  for (auto _ : state) bare_write(w, true);
}

BENCHMARK(BM_StoreRecord)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_BareWriteFsyncRename)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_BareWriteFsyncRenameDirFsync)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
