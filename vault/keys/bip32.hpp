#pragma once
// BIP-32 hierarchical deterministic private keys over secp256k1 (private derivation only).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "vault/crypto/secp256k1.hpp"
#include "vault/crypto/secret.hpp"

namespace velk::bip32 {

inline constexpr std::uint32_t kHardened = 0x80000000u;

struct ExtendedPrivateKey {
  crypto::Secp256k1PrivateKey key;
  crypto::SecretKey32 chain_code;
  std::uint8_t depth = 0;
  std::uint32_t parent_fingerprint = 0;
  std::uint32_t child_number = 0;
};

// The master key of a 16- to 64-byte seed (HMAC-SHA512 keyed with "Bitcoin seed"). Fails for
// other seed sizes and for the rare seed whose left half is not a valid scalar.
Result<ExtendedPrivateKey> master_key(ByteView seed);

// Child `index` (>= kHardened for a hardened child), with the parent's fingerprint. Fails when the
// step yields an invalid key.
Result<ExtendedPrivateKey> derive_child(const ExtendedPrivateKey& parent, std::uint32_t index);

// "m" followed by "/n" or "/n'" steps, n below 2^31 in decimal without sign; nullopt otherwise.
std::optional<std::vector<std::uint32_t>> parse_path(std::string_view path);

// master_key then derive_child along the path. Only the last step's parent fingerprint is
// computed (the levels between are never serialised).
Result<ExtendedPrivateKey> derive_path(ByteView seed, std::string_view path);

// The private key at the end of the path: derive_path's key, without any fingerprint. Each
// non-hardened level computes its parent's public key once; hardened levels compute none.
Result<crypto::Secp256k1PrivateKey> derive_key(ByteView seed, std::string_view path);

// First four bytes of RIPEMD-160(SHA-256(compressed public key)), big-endian.
std::uint32_t fingerprint(const crypto::Secp256k1PrivateKey& key);
std::uint32_t fingerprint(const crypto::CompressedPublicKey& public_key);

}  // namespace velk::bip32
