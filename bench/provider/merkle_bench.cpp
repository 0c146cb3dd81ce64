// The chunk Merkle core over a 64 MiB blob in memory (leaf hashes, root and path of leaf 0),
// against OpenSSL's one-call SHA-256 of the same bytes. The other reference, `sha256sum` of the
// bytes on tmpfs, is measured outside:
//   head -c 67108864 /dev/urandom > /dev/shm/blob && time sha256sum /dev/shm/blob
// Goals: >= 0.8x sha256sum's throughput and >= 0.5x the one-call digest's.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "app/provider/merkle.hpp"

namespace {

constexpr std::size_t kBlobSize = std::size_t{64} << 20;

const velk::Bytes& blob() {
  static const velk::Bytes bytes = [] {
    velk::Bytes out(kBlobSize);
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (auto& b : out) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      b = static_cast<std::uint8_t>(x);
    }
    return out;
  }();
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

}  // namespace
BENCHMARK_MAIN();
