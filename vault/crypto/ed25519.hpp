#pragma once
// Ed25519 (RFC 8032) over OpenSSL 3.

#include <array>
#include <cstdint>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "vault/crypto/secret.hpp"

namespace velk::crypto {

using Ed25519PublicKey = std::array<std::uint8_t, 32>;
using Ed25519Signature = std::array<std::uint8_t, 64>;

// A signing key made from its 32-byte seed; the seed is wiped when the key is dropped.
class Ed25519SigningKey {
 public:
  static Result<Ed25519SigningKey> from_seed(ByteView seed32);

  const Ed25519PublicKey& public_key() const { return public_key_; }
  Result<Ed25519Signature> sign(ByteView message) const;

 private:
  Ed25519SigningKey() = default;
  SecretArray<32> seed_;
  Ed25519PublicKey public_key_{};
};

bool ed25519_verify(ByteView public_key32, ByteView message, ByteView signature64);

}  // namespace velk::crypto
