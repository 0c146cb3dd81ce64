// Cost of building and signing a one-message send against signing its SignDoc directly.
//   build_signed_cosmos_tx  vs  sha256 + Secp256k1PrivateKey::sign of the same SignDoc   (goal: within 1.2x)
//   build_signed_cosmos_tx  vs  the same plus the key derivation and public key every build needs
//   build_signed_cosmos_tx from a seed  vs  sha256 + sign with libsecp256k1 directly   (goal: within 4x)
// Each build derives the account key afresh from the vault secret (no key outlives a call) and
// computes the public key for the signer address and the SignerInfo. The rows below split that
// cost: the build from a 64-byte seed (BIP-32 derivation), from an imported key, the transaction
// signing alone with a key at hand, and the pieces (key derivation, public key, raw libsecp256k1).

#include <benchmark/benchmark.h>
#include <openssl/sha.h>
#include <secp256k1.h>

#include <cstring>
#include <optional>
#include <string>

#include "bench/support/bytes.hpp"
#include "base/hash/hash.hpp"
#include "base/proto/wire.hpp"
#include "model/requests/sign_request.hpp"
#include "vault/cosmos/messages.hpp"
#include "vault/cosmos/transaction.hpp"
#include "vault/keys/keys.hpp"
#include "vault/keys/unlocked_vault.hpp"

namespace {

using namespace velk;

using bench_support::filled;

const Bytes kImportedKey = filled(32, 0x11);
const Bytes kSeed = filled(64, 0x5a);

UnlockedVault imported_vault() { return UnlockedVault(crypto::SecretBytes(kImportedKey), 0, std::nullopt); }
UnlockedVault seed_vault() { return UnlockedVault(crypto::SecretBytes(kSeed), 0, std::nullopt); }

SigningIntent send_intent() {
  const auto to = encode_bech32_account(filled(20, 0x33), "velk").value();
  return signing::Send{to, "uvelk", 1'250'000};
}

requests::SignParams send_params() {
  requests::SignParams p;
  p.chain_id = "velk";
  p.account_number = 48213;
  p.sequence = 17;
  p.fee_denom = "uvelk";
  p.fee_amount = 5000;
  p.gas_limit = 200'000;
  return p;
}

const cosmos::MessagePolicy kPolicy{"", nullptr};

// The SignDoc of the same send, rebuilt from the signed TxRaw: {body, auth info, chain id, account number}.
Bytes send_sign_doc() {
  const Bytes tx = cosmos::build_signed_cosmos_tx(imported_vault(), send_intent(), "velk", send_params(), kPolicy).value();
  const auto fields = proto::read_fields(tx).value();
  proto::Writer doc;
  doc.bytes(1, fields.at(0).payload).bytes(2, fields.at(1).payload).string(3, "velk").varint(4, 48213);
  return doc.take();
}

void build_send(benchmark::State& state, const UnlockedVault& vault) {
  const SigningIntent intent = send_intent();
  const requests::SignParams params = send_params();
  for (auto _ : state) {
    auto tx = cosmos::build_signed_cosmos_tx(vault, intent, "velk", params, kPolicy);
    benchmark::DoNotOptimize(tx->data());
  }
}
void BM_BuildSignedSendFromSeed(benchmark::State& state) { build_send(state, seed_vault()); }
BENCHMARK(BM_BuildSignedSendFromSeed);
void BM_BuildSignedSendImportedKey(benchmark::State& state) { build_send(state, imported_vault()); }
BENCHMARK(BM_BuildSignedSendImportedKey);

// The transaction alone: key and messages at hand (no derivation, no policy, no signer address).
void BM_SignCosmosTxDirect(benchmark::State& state) {
  const auto key = crypto::Secp256k1PrivateKey::from_bytes(kImportedKey).value();
  const UnlockedVault vault = imported_vault();
  const auto signer = encode_bech32_account(account_id_of(key.public_key_compressed()), "velk").value();
  const auto messages = cosmos::build_allowed_messages(send_intent(), signer, "velk", kPolicy).value();
  const cosmos::Fee fee{{"uvelk", "5000"}, 200'000, std::nullopt};
  for (auto _ : state) {
    auto tx = cosmos::sign_cosmos_tx_direct(key, key.public_key_compressed(), messages, fee, "velk", 48213, 17, "");
    benchmark::DoNotOptimize(tx->data());
  }
}
BENCHMARK(BM_SignCosmosTxDirect);

// The reference: SHA-256 of the same SignDoc and one signature through our wrapper.
void BM_Sha256AndSignDirect(benchmark::State& state) {
  const auto key = crypto::Secp256k1PrivateKey::from_bytes(kImportedKey).value();
  const Bytes sign_doc = send_sign_doc();
  for (auto _ : state) {
    auto signature = key.sign(crypto::sha256(sign_doc));
    benchmark::DoNotOptimize(signature->data());
  }
}
BENCHMARK(BM_Sha256AndSignDirect);

// The reference with the per-call key work a build cannot skip: derive the key from the vault
// secret, compute its public key (the SignerInfo carries it), then hash and sign the SignDoc.
void derive_and_sign(benchmark::State& state, const Bytes& secret) {
  const Bytes sign_doc = send_sign_doc();
  for (auto _ : state) {
    auto key = cosmos_signing_key(secret, 0);
    auto pub = key->public_key_compressed();
    benchmark::DoNotOptimize(pub.data());
    auto signature = key->sign(crypto::sha256(sign_doc));
    benchmark::DoNotOptimize(signature->data());
  }
}
void BM_DeriveAndSignDirectFromSeed(benchmark::State& state) { derive_and_sign(state, kSeed); }
BENCHMARK(BM_DeriveAndSignDirectFromSeed);
void BM_DeriveAndSignDirectImportedKey(benchmark::State& state) { derive_and_sign(state, kImportedKey); }
BENCHMARK(BM_DeriveAndSignDirectImportedKey);

// The same with OpenSSL's SHA-256 and libsecp256k1 called without any wrapper.
void BM_Sha256AndSignLibsecp256k1(benchmark::State& state) {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  unsigned char seed[32] = {1};
  if (secp256k1_context_randomize(ctx, seed) != 1) state.SkipWithError("randomize");
  const Bytes sign_doc = send_sign_doc();
  for (auto _ : state) {
    unsigned char digest[32];
    SHA256(sign_doc.data(), sign_doc.size(), digest);
    secp256k1_ecdsa_signature sig;
    if (secp256k1_ecdsa_sign(ctx, &sig, digest, kImportedKey.data(), nullptr, nullptr) != 1) {
      state.SkipWithError("sign");
    }
    unsigned char rs[64];
    secp256k1_ecdsa_signature_serialize_compact(ctx, rs, &sig);
    benchmark::DoNotOptimize(rs);
  }
  secp256k1_context_destroy(ctx);
}
BENCHMARK(BM_Sha256AndSignLibsecp256k1);

// The pieces a build pays on top of the signature.
void BM_SigningKeyFromSeed(benchmark::State& state) {
  for (auto _ : state) {
    auto key = cosmos_signing_key(kSeed, 0);
    benchmark::DoNotOptimize(key->bytes().data());
  }
}
BENCHMARK(BM_SigningKeyFromSeed);

void BM_SigningKeyImported(benchmark::State& state) {
  for (auto _ : state) {
    auto key = cosmos_signing_key(kImportedKey, 0);
    benchmark::DoNotOptimize(key->bytes().data());
  }
}
BENCHMARK(BM_SigningKeyImported);

void BM_PublicKeyCompressed(benchmark::State& state) {
  const auto key = crypto::Secp256k1PrivateKey::from_bytes(kImportedKey).value();
  for (auto _ : state) {
    auto pub = key.public_key_compressed();
    benchmark::DoNotOptimize(pub.data());
  }
}
BENCHMARK(BM_PublicKeyCompressed);

}  // namespace

BENCHMARK_MAIN();
