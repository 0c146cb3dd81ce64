// The record check of a "delivered" vault-swap record (three public-key recoveries: the payment's,
// the outcome's and the delivery's; two JSON parses; the digests and text comparisons) against
// the same three recoveries with libsecp256k1 called directly. Goal: the check within 1.5x.
// Every read, listing and EVM journaling pays it once per swap. The record is the independent
// writer's (tests/crosscheck/swap).

#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/json.hpp"
#include "vault/crypto/labels.hpp"
#include "vault/evm/evidence.hpp"
#include "vault/evm/evm.hpp"
#include "vault/evm/rlp.hpp"
#include "vault/swap_journal/swap_evidence.hpp"
#include "vault/swap_journal/swap_texts.hpp"

namespace {

using namespace velk;
using namespace velk::swap_journal;

// What one recovery needs, in the form libsecp256k1 takes: the signed digest, r and s as 32
// big-endian bytes each, and the id that selects the key.
struct Recovery {
  crypto::Digest32 digest{};
  std::array<unsigned char, 64> rs{};
  int recovery_id = 0;
};

// Being noreturn, it lets delivered_record end without a return value after its loop.
[[noreturn]] void give_up(const char* what) {
  std::fprintf(stderr, "swap_check_bench: %s\n", what);
  std::abort();
}

// Runs the full check once before any timing, so neither benchmark measures a record that would be
// refused early.
EvmVaultSwapRecord delivered_record() {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/swap/swap_fixture.json");
  std::stringstream text;
  text << in.rdbuf();
  const Json fixture = Json::parse(text.str());
  for (const Json& file : fixture["files"]) {
    if (file["name"] != "v3_delivered_with_optional") continue;
    auto record = parse_evm_vault_swap_record(file["file"].get<std::string>());
    if (!record || !verify_evm_vault_swap_record(*record)) give_up("the fixture record does not pass");
    return std::move(*record);
  }
  give_up("no delivered record in the fixture");
}

// The signature is prefixed hex of 65 bytes: 64 of r and s, then the recovery id, which is passed
// on unchanged and so must already be 0 to 3.
Recovery evidence_recovery(std::string_view label, const std::string& text, const std::string& signature) {
  Recovery r;
  r.digest = evidence_digest(label, as_bytes(text)).value();
  const Bytes sig = from_hex(std::string_view(signature).substr(2)).value();
  std::copy(sig.begin(), sig.begin() + 64, r.rs.begin());
  r.recovery_id = sig[64];
  return r;
}

// The payment's signing digest and its y parity, r and s from the raw transaction's list.
Recovery payment_recovery(const EvmVaultSwapRecord& record) {
  Recovery r;
  // Computed from the stored transaction fields, while the signature below comes from the raw
  // bytes; the two must describe the same payment.
  r.digest = eip1559_signing_payload(stored_tx_to_evm_tx(record.tx).value());
  const Bytes raw = from_hex(std::string_view(record.raw_tx).substr(4)).value();  // after "0x02"
  std::size_t consumed = 0;
  const auto list = rlp::read_item(raw, consumed);
  const auto items = rlp::read_list_items(list->payload);
  // Nine unsigned fields come first, then y parity, r and s at indexes 9, 10 and 11.
  if (!items || items->size() != 12) give_up("the payment is not a signed EIP-1559 list");
  // RLP encodes the integer zero as an empty string, so an empty payload means parity 0.
  r.recovery_id = (*items)[9].payload.empty() ? 0 : (*items)[9].payload[0];
  // RLP drops leading zeros, so each scalar is aligned to the right end of its 32-byte slot. A
  // 31-byte r is copied to offset 32 - 31 = 1 and rs[0] stays zero; a 32-byte s starts at 64 - 32
  // = 32. A scalar may not exceed 32 bytes.
  for (int i = 0; i < 2; ++i) {
    const ByteView scalar = (*items)[10 + i].payload;
    std::copy(scalar.begin(), scalar.end(), r.rs.begin() + 32 * (i + 1) - static_cast<long>(scalar.size()));
  }
  return r;
}

// Reading and parsing the fixture file stay outside the loop, and the const record is reused
// unchanged by every iteration.
void BM_SwapRecordCheck(benchmark::State& state) {
  const EvmVaultSwapRecord record = delivered_record();
  for (auto _ : state) {
    auto checked = verify_evm_vault_swap_record(record);
    if (!checked) state.SkipWithError("refused");
    benchmark::DoNotOptimize(checked);
  }
}
BENCHMARK(BM_SwapRecordCheck);

// Digests and signatures are prepared before the loop, so only parsing the compact signatures and
// recovering the keys is timed.
void BM_ThreeRecoveriesDirect(benchmark::State& state) {
  const EvmVaultSwapRecord record = delivered_record();
  const std::vector<Recovery> recoveries = {
      payment_recovery(record),
      evidence_recovery(crypto::labels::kSwapSourceOutcomeSignature, source_outcome_text(*record.source_outcome),
                        record.source_outcome->native_signature),
      evidence_recovery(crypto::labels::kSwapDeliverySignature, delivery_text(*record.delivery),
                        record.delivery->native_signature),
  };
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  for (auto _ : state) {
    // One iteration covers all three recoveries, which makes its time directly comparable with one
    // record check.
    for (const Recovery& r : recoveries) {
      secp256k1_ecdsa_recoverable_signature sig;
      secp256k1_pubkey key;
      // Parsing fails when r or s is not below the group order; the || then keeps the recovery
      // from using an unfilled signature.
      if (secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, r.rs.data(), r.recovery_id) != 1 ||
          secp256k1_ecdsa_recover(ctx, &key, &sig, r.digest.data()) != 1) {
        state.SkipWithError("recovery failed");
      }
      benchmark::DoNotOptimize(key);
    }
  }
  secp256k1_context_destroy(ctx);
}
BENCHMARK(BM_ThreeRecoveriesDirect);

}  // namespace

BENCHMARK_MAIN();
