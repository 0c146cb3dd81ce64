#pragma once
// Message authentication and key derivation: HMAC-SHA256/512, HKDF-SHA256, PBKDF2-HMAC-SHA512
// (OpenSSL 3) and Argon2id with a secret input (libargon2).
//
// Outputs that may be secret come back in wiping containers; inputs are only read.

#include <cstdint>
#include <optional>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "base/hash/hash.hpp"
#include "vault/crypto/secret.hpp"

namespace velk::crypto {

SecretArray<32> hmac_sha256(ByteView key, ByteView data);
SecretArray<64> hmac_sha512(ByteView key, ByteView data);

// HKDF-SHA256 (RFC 5869), extract then expand. An absent salt means the RFC's default (32 zero
// bytes); the input key material may be empty. out_len must be 1 to 8160 (255 * 32).
Result<SecretBytes> hkdf_sha256(std::optional<ByteView> salt, ByteView ikm, ByteView info,
                                std::size_t out_len);

// PBKDF2 with HMAC-SHA512. iterations >= 1, out_len >= 1.
Result<SecretBytes> pbkdf2_hmac_sha512(ByteView password, ByteView salt, std::uint32_t iterations,
                                       std::size_t out_len);

struct Argon2idParams {
  std::uint32_t memory_kib = 19456;
  std::uint32_t passes = 2;
  std::uint32_t lanes = 1;
  std::size_t out_len = 32;
};

// Argon2id, version 0x13, through libargon2's context call so that the secret input (the "K" of
// RFC 9106) and associated data can be given. Empty secret / associated data means none.
Result<SecretBytes> argon2id(ByteView password, ByteView salt, ByteView secret, ByteView associated_data,
                             const Argon2idParams& params);

}  // namespace velk::crypto
