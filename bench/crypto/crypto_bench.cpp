// Cost of our wrappers against the libraries they wrap, and Keccak-256 throughput.
//   seed from phrase  vs  PKCS5_PBKDF2_HMAC directly   (goal: within 1.05x)
//   secp256k1 signing vs  libsecp256k1 directly         (goal: within 1.1x)
//   Keccak-256 over 1 MiB                               (goal: >= 400 MB/s; OpenSSL's SHA3-256 as reference)

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstring>
#include <string>

#include "vault/crypto/keccak.hpp"
#include "vault/crypto/secp256k1.hpp"
#include "vault/keys/keys.hpp"

namespace {

// Times seed derivation and recoverable signing through the velk wrappers beside direct calls to
// OpenSSL and libsecp256k1, and Keccak-256 beside OpenSSL's SHA3-256. The two sides of a pair use
// the same phrase, key bytes, digest sequence or buffer pattern, so an input changed on one side
// must be changed on the other. Key parsing, context creation and buffer filling stay outside the
// timed loops.
const std::string kPhrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";

void BM_SeedFromPhrase(benchmark::State& state) {
  for (auto _ : state) {
    auto seed = velk::seed_from_phrase(kPhrase);
    benchmark::DoNotOptimize(seed->data());
  }
}
BENCHMARK(BM_SeedFromPhrase);

void BM_Pbkdf2Direct(benchmark::State& state) {
  unsigned char out[64];
  for (auto _ : state) {
    // The salt is the 8 bytes of "mnemonic" with nothing appended, which in BIP-39 means an empty
    // passphrase; 2048 rounds of HMAC-SHA512 give the 64-byte seed.
    PKCS5_PBKDF2_HMAC(kPhrase.data(), static_cast<int>(kPhrase.size()),
                      reinterpret_cast<const unsigned char*>("mnemonic"), 8, 2048, EVP_sha512(), 64, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Pbkdf2Direct);

velk::crypto::Digest32 digest_for(std::uint64_t i) {
  velk::crypto::Digest32 d{};
  // The counter fills the first 8 bytes and the last byte is fixed, so different counters give
  // different digests and none is all zero. On a little-endian machine, 1 becomes 01, thirty zero
  // bytes, then 5a.
  std::memcpy(d.data(), &i, sizeof i);
  d[31] = 0x5A;
  return d;
}

void BM_SignRecoverableWrapper(benchmark::State& state) {
  auto key = velk::crypto::Secp256k1PrivateKey::from_bytes(velk::Bytes(32, 0x42)).value();
  std::uint64_t i = 0;
  for (auto _ : state) {
    auto sig = key.sign_recoverable(digest_for(++i));
    benchmark::DoNotOptimize(sig->rs.data());
  }
}
BENCHMARK(BM_SignRecoverableWrapper);

void BM_SignRecoverableDirect(benchmark::State& state) {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  unsigned char seed[32] = {1};
  // Blinding the context is done once, before the loop, so its cost does not count towards a
  // signature.
  if (secp256k1_context_randomize(ctx, seed) != 1) state.SkipWithError("randomize");
  unsigned char key[32];
  std::memset(key, 0x42, 32);
  std::uint64_t i = 0;
  for (auto _ : state) {
    auto d = digest_for(++i);
    secp256k1_ecdsa_recoverable_signature sig;
    secp256k1_ecdsa_sign_recoverable(ctx, &sig, d.data(), key, nullptr, nullptr);
    unsigned char rs[64];
    int recid = 0;
    // Serializing belongs to the timed work, since the wrapper's result also carries the signature
    // as rs bytes.
    secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, rs, &recid, &sig);
    benchmark::DoNotOptimize(rs);
  }
  secp256k1_context_destroy(ctx);
}
BENCHMARK(BM_SignRecoverableDirect);

void BM_Keccak256_1MiB(benchmark::State& state) {
  velk::Bytes data(1 << 20);
  // The product is cut to its low byte: index 2 gives 262, stored as 6.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131);
  for (auto _ : state) {
    auto d = velk::crypto::keccak256(data);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_Keccak256_1MiB);

// Reference: OpenSSL's assembly SHA3-256 (same permutation and rate, other padding).
void BM_OpenSslSha3_256_1MiB(benchmark::State& state) {
  velk::Bytes data(1 << 20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131);
  unsigned char out[32];
  for (auto _ : state) {
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out, &len, EVP_sha3_256(), nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_OpenSslSha3_256_1MiB);

}  // namespace

BENCHMARK_MAIN();
