// The strict base64 decoder against OpenSSL's EVP_DecodeBlock over the same 64 MiB text (the
// body of a large provider store). OpenSSL's decoder checks less (it skips white space at the
// ends and does not judge the padding or the trailing bits) and is the speed to reach.
// Goal: decode_base64 >= 0.5x EVP_DecodeBlock's throughput.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/common/bytes.hpp"
#include "bench/support/bytes.hpp"

namespace {

constexpr std::size_t kBodySize = std::size_t{64} << 20;

const std::string& text() {
  static const std::string encoded = velk::to_base64(velk::bench_support::pseudo_random(kBodySize));
  return encoded;
}

void BM_DecodeBase64Strict(benchmark::State& state) {
  const std::string& encoded = text();
  for (auto _ : state) {
    auto body = velk::decode_base64(encoded);
    if (!body) std::abort();
    benchmark::DoNotOptimize(body->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.size()));
}
BENCHMARK(BM_DecodeBase64Strict)->Unit(benchmark::kMillisecond);

void BM_OpenSslDecodeBlock(benchmark::State& state) {
  const std::string& encoded = text();
  for (auto _ : state) {
    // A fresh output buffer each time, as the decoder above makes one.
    std::vector<unsigned char> out(encoded.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(encoded.data()),
                                  static_cast<int>(encoded.size()));
    if (n < 0) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded.size()));
}
BENCHMARK(BM_OpenSslDecodeBlock)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
