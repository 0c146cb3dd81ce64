// The chunk Merkle core over a 64 MiB blob in memory (leaf hashes, root and path of leaf 0),
// against OpenSSL's one-call SHA-256 of the same bytes; and `provider_prove` in the cryptographic
// family over the same bytes stored on tmpfs, through the dispatcher (the blob read, leaves, root
// and path, the proof and its JSON). The other reference, `sha256sum` of the bytes on tmpfs, is
// measured outside:
//   head -c 67108864 /dev/urandom > /dev/shm/blob && time sha256sum /dev/shm/blob
// Goals: the core >= 0.8x sha256sum's throughput and >= 0.5x the one-call digest's; the command
// at most 1.2x the core's time and >= 0.8x sha256sum's throughput. Beside them, the time of a
// 16-byte audit stripe of the stored blob.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/commands/command_list.hpp"
#include "app/core/dispatcher.hpp"
#include "app/provider/merkle.hpp"
#include "base/hash/hash.hpp"
#include "bench/support/bytes.hpp"

namespace {

constexpr std::size_t kBlobSize = std::size_t{64} << 20;

const velk::Bytes& blob() {
  static const velk::Bytes bytes = velk::bench_support::pseudo_random(kBlobSize);
  return bytes;
}

void BM_MerkleLeavesRootAndPath(benchmark::State& state) {
  const velk::Bytes& bytes = blob();
  for (auto _ : state) {
    const auto leaves = velk::provider::chunk_leaf_hashes(bytes);
    auto tree = velk::provider::merkle_root_and_path(leaves, 0);
    benchmark::DoNotOptimize(tree.root.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlobSize));
}
BENCHMARK(BM_MerkleLeavesRootAndPath)->Unit(benchmark::kMillisecond);

void BM_OpenSslSha256OneCall(benchmark::State& state) {
  const velk::Bytes& bytes = blob();
  unsigned char digest[32];
  for (auto _ : state) {
    EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlobSize));
}
BENCHMARK(BM_OpenSslSha256OneCall)->Unit(benchmark::kMillisecond);

// The blob stored under its content id in a provider directory on tmpfs, and the dispatcher with
// the whole command list and a task runtime.
struct ProveFixture {
  ProveFixture() {
    namespace fs = std::filesystem;
    const fs::path shm = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    data_dir = shm / ("velk-bench-prove-" + std::to_string(::getpid()));
    const fs::path blobs = data_dir / "provider-blobs";
    fs::create_directories(blobs);
    cid = velk::crypto::sha256_hex(blob());
    std::ofstream(blobs / cid, std::ios::binary)
        .write(reinterpret_cast<const char*>(blob().data()), static_cast<std::streamsize>(blob().size()));
    auto table = velk::commands::build_command_table();
    if (!table) std::abort();
    auto registry = std::make_shared<velk::app::StateRegistry>();
    registry->manage(std::make_shared<velk::app::WalletState>(data_dir / "vault.json"));
    dispatcher = std::make_unique<velk::app::Dispatcher>(
        *table, velk::app::ShellContext{registry, velk::app::services_at(data_dir)},
        std::make_shared<velk::app::TaskRuntime>());
    args = {{"req",
             {{"blob_dir", blobs.string()},
              {"challenge",
               {{"verdict_id", "v"}, {"contract_id", "c"}, {"provider_id", "p"}, {"cid", cid},
                {"replica_id", "r"}, {"archive_class", "a"}, {"proof_family", "cryptographic_storage_proof"},
                {"worldview_id", "w"}, {"challenge_nonce", "abc"}}}}}};
  }
  ~ProveFixture() {
    dispatcher.reset();
    std::error_code ignored;
    std::filesystem::remove_all(data_dir, ignored);
  }
  std::filesystem::path data_dir;
  std::string cid;
  velk::Json args;
  std::unique_ptr<velk::app::Dispatcher> dispatcher;
};

void BM_ProviderProveCommand(benchmark::State& state) {
  ProveFixture f;
  for (auto _ : state) {
    const velk::app::CommandReply reply = f.dispatcher->call("provider_prove", f.args).get();
    if (!reply.ok) {
      state.SkipWithError(reply.text.c_str());
      break;
    }
    benchmark::DoNotOptimize(reply.text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlobSize));
}
BENCHMARK(BM_ProviderProveCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 16-byte stripe from the middle of the same stored blob, through the dispatcher: only the range
// is read.
void BM_ProviderAuditStripe16Bytes(benchmark::State& state) {
  ProveFixture f;
  const velk::Json args = {{"req",
                            {{"blob_dir", f.args["req"]["blob_dir"]},
                             {"cid", f.cid},
                             {"offset", kBlobSize / 2},
                             {"len", 16}}}};
  for (auto _ : state) {
    const velk::app::CommandReply reply = f.dispatcher->call("provider_audit_stripe", args).get();
    if (!reply.ok) {
      state.SkipWithError(reply.text.c_str());
      break;
    }
    benchmark::DoNotOptimize(reply.text.data());
  }
}
BENCHMARK(BM_ProviderAuditStripe16Bytes)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
