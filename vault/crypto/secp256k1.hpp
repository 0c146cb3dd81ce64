#pragma once
// secp256k1 keys and ECDSA over libsecp256k1 (with its recovery module).
//
// Signatures use the RFC 6979 deterministic nonce and are always produced in low-S form; the
// verifiers here refuse a high s instead of normalising it.

#include <array>
#include <cstdint>
#include <optional>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "base/hash/hash.hpp"
#include "vault/crypto/secret.hpp"

namespace velk::crypto {

using CompressedPublicKey = std::array<std::uint8_t, 33>;
using UncompressedPublicKey = std::array<std::uint8_t, 65>;  // 0x04 || X || Y
using CompactSignature = std::array<std::uint8_t, 64>;       // r || s, big-endian

struct RecoverableSignature {
  CompactSignature rs{};
  int recovery_id = 0;  // 0..3; bit 0 is the parity of R's y coordinate
};

// True when the 32 bytes are a valid private scalar (not zero, below the group order).
bool secp256k1_is_valid_secret(ByteView secret);

// A private key; the scalar is wiped when the key is dropped. Move-only.
class Secp256k1PrivateKey {
 public:
  // Fails for anything but 32 bytes holding a valid scalar.
  static Result<Secp256k1PrivateKey> from_bytes(ByteView secret32);

  Secp256k1PrivateKey clone() const;
  ByteView bytes() const { return secret_.view(); }

  CompressedPublicKey public_key_compressed() const;
  UncompressedPublicKey public_key_uncompressed() const;

  // Deterministic (RFC 6979), low-S ECDSA over a 32-byte digest.
  Result<CompactSignature> sign(const Digest32& digest) const;
  Result<RecoverableSignature> sign_recoverable(const Digest32& digest) const;

  // (this + tweak) mod n, as BIP-32 private derivation needs; fails when the tweak is not below n
  // or the sum is zero.
  Result<Secp256k1PrivateKey> add_tweak(ByteView tweak32) const;

 private:
  Secp256k1PrivateKey() = default;
  SecretArray<32> secret_;
};

// r and s each below the group order (what libsecp256k1's compact parser accepts).
bool ecdsa_signature_parses(const CompactSignature& rs);
// s is at most n/2 (low-S form). A signature that does not parse is not low-S.
bool ecdsa_is_low_s(const CompactSignature& rs);
// Verifies against a 33- or 65-byte SEC1 public key; refuses a high-S signature.
bool ecdsa_verify(ByteView public_key, const Digest32& digest, const CompactSignature& rs);
// Recovers the signer's public key; recovery_id must be 0..3. A high s is NOT refused here:
// callers check ecdsa_is_low_s first when they require it.
std::optional<UncompressedPublicKey> ecdsa_recover(const Digest32& digest, const CompactSignature& rs,
                                                   int recovery_id);

// Parses a compressed or uncompressed SEC1 public key and writes it in the other forms.
std::optional<UncompressedPublicKey> public_key_uncompressed(ByteView sec1);
std::optional<CompressedPublicKey> public_key_compressed(ByteView sec1);

}  // namespace velk::crypto
