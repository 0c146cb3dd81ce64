// Cost of deriving an account key from a 64-byte seed along m/44'/118'/n'/0/0.
//   cosmos_signing_key from a seed  vs  a bare walk of the same path: OpenSSL's HMAC-SHA512 and
//                                       libsecp256k1 called directly, the same six HMACs, five
//                                       tweaks and two public keys                (goal: within 1.1x)
// The two non-hardened levels each hash their parent's public key, so a derivation pays two
// public-key computations and six HMAC-SHA512 on top of the tweaks. Five tweaks and one public
// key alone (the row kept below) are no fair anchor: nothing that derives this path does less
// than twice that. The rows below show the pieces next to the whole.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <secp256k1.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "bench/support/bytes.hpp"
#include "vault/crypto/kdf.hpp"
#include "vault/keys/bip32.hpp"
#include "vault/keys/keys.hpp"

namespace {

using namespace velk;

using bench_support::filled;

const Bytes kSeed = filled(64, 0x5a);

// What callers get: the account's private key (accounts 0..99 in turn).
void BM_DeriveCosmosKey(benchmark::State& state) {
  std::uint32_t n = 0;
  for (auto _ : state) {
    auto key = cosmos_signing_key(kSeed, n++ % 100);
    benchmark::DoNotOptimize(key->bytes().data());
  }
}
BENCHMARK(BM_DeriveCosmosKey);

// The full extended key, with the parent fingerprint its serialisation needs.
void BM_DeriveCosmosExtendedKey(benchmark::State& state) {
  std::uint32_t n = 0;
  for (auto _ : state) {
    auto key = bip32::derive_path(kSeed, cosmos_hd_path(n++ % 100));
    benchmark::DoNotOptimize(key->key.bytes().data());
  }
}
BENCHMARK(BM_DeriveCosmosExtendedKey);

struct Context {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  Context() {
    unsigned char seed[32] = {1};
    if (secp256k1_context_randomize(ctx, seed) != 1) ctx = nullptr;
  }
  ~Context() {
    if (ctx != nullptr) secp256k1_context_destroy(ctx);
  }
};

// The anchor: the same walk with OpenSSL and libsecp256k1 called directly (no checks on the
// way, no wiping, no extended-key record).
void BM_BareWalk(benchmark::State& state) {
  Context c;
  if (c.ctx == nullptr) state.SkipWithError("randomize");
  const std::uint32_t kHardened = 0x80000000u;
  std::uint32_t n = 0;
  for (auto _ : state) {
    const std::array<std::uint32_t, 5> path{44 | kHardened, 118 | kHardened, (n++ % 100) | kHardened, 0, 0};
    unsigned char out[64];
    unsigned int out_len = 0;
    static const char kBitcoinSeed[] = "Bitcoin seed";
    HMAC(EVP_sha512(), kBitcoinSeed, 12, kSeed.data(), kSeed.size(), out, &out_len);
    unsigned char key[32];
    unsigned char chain[32];
    std::memcpy(key, out, 32);
    std::memcpy(chain, out + 32, 32);
    for (std::uint32_t index : path) {
      unsigned char data[37];
      if (index & kHardened) {
        data[0] = 0;
        std::memcpy(data + 1, key, 32);
      } else {
        secp256k1_pubkey pub;
        std::size_t len = 33;
        if (secp256k1_ec_pubkey_create(c.ctx, &pub, key) != 1 ||
            secp256k1_ec_pubkey_serialize(c.ctx, data, &len, &pub, SECP256K1_EC_COMPRESSED) != 1) {
          state.SkipWithError("pubkey");
        }
      }
      for (int i = 0; i < 4; ++i) data[33 + i] = static_cast<unsigned char>(index >> (24 - 8 * i));
      HMAC(EVP_sha512(), chain, 32, data, sizeof data, out, &out_len);
      if (secp256k1_ec_seckey_tweak_add(c.ctx, key, out) != 1) state.SkipWithError("tweak");
      std::memcpy(chain, out + 32, 32);
    }
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_BareWalk);

// The retired reference: the tweaks of five levels and one public key, libsecp256k1 called
// directly (half the public keys a derivation of this path needs).
void BM_FiveTweakAddsAndPubkeyCreate(benchmark::State& state) {
  Context c;
  if (c.ctx == nullptr) state.SkipWithError("randomize");
  const Bytes start = filled(32, 0x11);
  std::array<Bytes, 5> tweaks{filled(32, 0x21), filled(32, 0x22), filled(32, 0x23), filled(32, 0x24),
                              filled(32, 0x25)};
  for (auto _ : state) {
    unsigned char key[32];
    std::copy(start.begin(), start.end(), key);
    for (const Bytes& tweak : tweaks)
      if (secp256k1_ec_seckey_tweak_add(c.ctx, key, tweak.data()) != 1) state.SkipWithError("tweak");
    secp256k1_pubkey pub;
    if (secp256k1_ec_pubkey_create(c.ctx, &pub, key) != 1) state.SkipWithError("pubkey");
    benchmark::DoNotOptimize(pub.data);
  }
}
BENCHMARK(BM_FiveTweakAddsAndPubkeyCreate);

// The pieces a derivation pays besides the tweaks.
void BM_PubkeyCreateAndSerialize(benchmark::State& state) {
  Context c;
  if (c.ctx == nullptr) state.SkipWithError("randomize");
  const Bytes key = filled(32, 0x11);
  for (auto _ : state) {
    secp256k1_pubkey pub;
    if (secp256k1_ec_pubkey_create(c.ctx, &pub, key.data()) != 1) state.SkipWithError("pubkey");
    unsigned char out[33];
    std::size_t len = sizeof out;
    secp256k1_ec_pubkey_serialize(c.ctx, out, &len, &pub, SECP256K1_EC_COMPRESSED);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PubkeyCreateAndSerialize);

void BM_HmacSha512(benchmark::State& state) {
  const Bytes chain_code = filled(32, 0x31);
  const Bytes data = filled(37, 0x41);
  for (auto _ : state) {
    auto mac = crypto::hmac_sha512(chain_code, data);
    benchmark::DoNotOptimize(mac.data());
  }
}
BENCHMARK(BM_HmacSha512);

}  // namespace

BENCHMARK_MAIN();
