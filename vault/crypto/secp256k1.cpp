/*
 * Wraps libsecp256k1 for private key handling, ECDSA signing and verification, and public key
 * recovery. The library calls share one context, built on first use. Key objects come from
 * from_bytes, clone or add_tweak, so a scalar is checked before it is used. Public keys from
 * outside enter through parse_pubkey, and public keys leave through serialize.
 */
#include "vault/crypto/secp256k1.hpp"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstdlib>

#include "vault/crypto/random.hpp"

namespace velk::crypto {
namespace {

// One context for the process, randomised once against side channels; after set-up it is only
// used through const calls, which libsecp256k1 allows from any thread.
const secp256k1_context* ctx() {
  // Initialisation of a local static runs once even when several threads arrive together, so the
  // non-const randomise call cannot race with users of the context.
  static secp256k1_context* c = [] {
    secp256k1_context* made = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    if (made == nullptr) std::abort();
    std::uint8_t seed[32];
    if (random_bytes(seed) && secp256k1_context_randomize(made, seed) != 1) std::abort();
    wipe(seed, sizeof seed);
    return made;
  }();
  return c;
}

// An empty view is turned away first because its pointer may be null, which libsecp256k1 treats as
// a caller error rather than as a failed parse.
std::optional<secp256k1_pubkey> parse_pubkey(ByteView sec1) {
  secp256k1_pubkey pk;
  if (sec1.empty() || secp256k1_ec_pubkey_parse(ctx(), &pk, sec1.data(), sec1.size()) != 1) return std::nullopt;
  return pk;
}

// N must be 33 or 65: it selects the format, and the library has to report exactly that length.
template <std::size_t N>
std::array<std::uint8_t, N> serialize(const secp256k1_pubkey& pk) {
  std::array<std::uint8_t, N> out{};
  std::size_t len = N;
  unsigned flags = N == 33 ? SECP256K1_EC_COMPRESSED : SECP256K1_EC_UNCOMPRESSED;
  if (secp256k1_ec_pubkey_serialize(ctx(), out.data(), &len, &pk, flags) != 1 || len != N) std::abort();
  return out;
}

}  // namespace

// The size test comes first because the library call takes no length and reads 32 bytes.
bool secp256k1_is_valid_secret(ByteView secret) {
  return secret.size() == 32 && secp256k1_ec_seckey_verify(ctx(), secret.data()) == 1;
}

// The check has to precede the copy: SecretArray silently stays all zero when given the wrong
// size.
Result<Secp256k1PrivateKey> Secp256k1PrivateKey::from_bytes(ByteView secret32) {
  if (!secp256k1_is_valid_secret(secret32)) return err("invalid secp256k1 private key");
  Secp256k1PrivateKey key;
  key.secret_ = SecretArray<32>(secret32);
  return key;
}

Secp256k1PrivateKey Secp256k1PrivateKey::clone() const {
  Secp256k1PrivateKey key;
  key.secret_ = secret_.clone();
  return key;
}

// A moved-from key holds zeros, which is no valid scalar, so calling this on one aborts the
// process.
CompressedPublicKey Secp256k1PrivateKey::public_key_compressed() const {
  secp256k1_pubkey pk;
  if (secp256k1_ec_pubkey_create(ctx(), &pk, secret_.data()) != 1) std::abort();  // scalar checked at creation
  return serialize<33>(pk);
}

UncompressedPublicKey Secp256k1PrivateKey::public_key_uncompressed() const {
  secp256k1_pubkey pk;
  if (secp256k1_ec_pubkey_create(ctx(), &pk, secret_.data()) != 1) std::abort();
  return serialize<65>(pk);
}

Result<CompactSignature> Secp256k1PrivateKey::sign(const Digest32& digest) const {
  secp256k1_ecdsa_signature sig;
  // A null nonce function selects RFC 6979; libsecp256k1 always emits the low-S form.
  if (secp256k1_ecdsa_sign(ctx(), &sig, digest.data(), secret_.data(), nullptr, nullptr) != 1)
    return err("signing failed");
  CompactSignature out{};
  secp256k1_ecdsa_signature_serialize_compact(ctx(), out.data(), &sig);
  return out;
}

// The recovery id is returned beside the 64 signature bytes, not inside them; ecdsa_recover needs
// both.
Result<RecoverableSignature> Secp256k1PrivateKey::sign_recoverable(const Digest32& digest) const {
  secp256k1_ecdsa_recoverable_signature sig;
  if (secp256k1_ecdsa_sign_recoverable(ctx(), &sig, digest.data(), secret_.data(), nullptr, nullptr) != 1)
    return err("signing failed");
  RecoverableSignature out;
  secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx(), out.rs.data(), &out.recovery_id, &sig);
  return out;
}

// Works on a clone, so this key is unchanged and a failed result is wiped on return. With the
// secret n - 1, a tweak of 2 gives 1, while a tweak of 1 gives zero and is refused.
Result<Secp256k1PrivateKey> Secp256k1PrivateKey::add_tweak(ByteView tweak32) const {
  if (tweak32.size() != 32) return err("invalid tweak");
  Secp256k1PrivateKey out = clone();
  if (secp256k1_ec_seckey_tweak_add(ctx(), out.secret_.data(), tweak32.data()) != 1) return err("invalid tweak");
  return out;
}

// A zero r or s still parses; such a signature fails later, in verification.
bool ecdsa_signature_parses(const CompactSignature& rs) {
  secp256k1_ecdsa_signature sig;
  return secp256k1_ecdsa_signature_parse_compact(ctx(), &sig, rs.data()) == 1;
}

bool ecdsa_is_low_s(const CompactSignature& rs) {
  secp256k1_ecdsa_signature sig, normalized;
  if (secp256k1_ecdsa_signature_parse_compact(ctx(), &sig, rs.data()) != 1) return false;
  // normalize returns 1 when the input was NOT already normalised (high s).
  return secp256k1_ecdsa_signature_normalize(ctx(), &normalized, &sig) == 0;
}

// A malformed key, an unparsable signature and a wrong signature all give false, so callers cannot
// tell them apart.
bool ecdsa_verify(ByteView public_key, const Digest32& digest, const CompactSignature& rs) {
  auto pk = parse_pubkey(public_key);
  if (!pk) return false;
  secp256k1_ecdsa_signature sig;
  if (secp256k1_ecdsa_signature_parse_compact(ctx(), &sig, rs.data()) != 1) return false;
  // secp256k1_ecdsa_verify itself refuses a high-S signature.
  return secp256k1_ecdsa_verify(ctx(), &sig, digest.data(), &*pk) == 1;
}

std::optional<UncompressedPublicKey> ecdsa_recover(const Digest32& digest, const CompactSignature& rs,
                                                   int recovery_id) {
  // The library treats an id outside 0 to 3 as a caller error, so it is filtered out before the
  // parse.
  if (recovery_id < 0 || recovery_id > 3) return std::nullopt;
  secp256k1_ecdsa_recoverable_signature sig;
  if (secp256k1_ecdsa_recoverable_signature_parse_compact(ctx(), &sig, rs.data(), recovery_id) != 1)
    return std::nullopt;
  secp256k1_pubkey pk;
  // Success only means that some key fits the digest and signature; the caller must compare it
  // with the expected signer.
  if (secp256k1_ecdsa_recover(ctx(), &pk, &sig, digest.data()) != 1) return std::nullopt;
  return serialize<65>(pk);
}

std::optional<UncompressedPublicKey> public_key_uncompressed(ByteView sec1) {
  auto pk = parse_pubkey(sec1);
  if (!pk) return std::nullopt;
  return serialize<65>(*pk);
}

std::optional<CompressedPublicKey> public_key_compressed(ByteView sec1) {
  auto pk = parse_pubkey(sec1);
  if (!pk) return std::nullopt;
  return serialize<33>(*pk);
}

}  // namespace velk::crypto
