#pragma once
// Recovery phrases, account keys and addresses derived from the vault secret.
//
// The vault secret is a 64-byte BIP-39 seed, or exactly 32 bytes: one imported secp256k1 key that
// serves account 0 only. Nothing here caches a derived key; every temporary copy of the secret or
// of a private key is wiped before its memory is released.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "vault/crypto/ed25519.hpp"
#include "vault/crypto/secp256k1.hpp"
#include "vault/crypto/secret.hpp"
#include "vault/errors/streaming_error.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/keys/unlocked_vault.hpp"

namespace velk {

// The wallet's home bech32 prefix.
inline constexpr std::string_view kHomePrefix = "velk";

using AccountId = std::array<std::uint8_t, 20>;

// 12 or 24 fresh words joined by single spaces; any other count is InvalidRecoveryPhrase.
Result<crypto::SecretString, VaultError> generate_recovery_phrase(std::uint64_t word_count);

// Trims, applies NFKD, checks the words (English list, exact lower case), the count (12, 15, 18,
// 21, 24) and the checksum, and derives the 64-byte seed with the empty passphrase. Every failure
// is InvalidRecoveryPhrase.
Result<crypto::SecretBytes, VaultError> seed_from_phrase(std::string_view phrase);

// "m/44'/118'/n'/0/0"
std::string cosmos_hd_path(std::uint32_t n);

// Account n's 32-byte private key: the imported key itself for n = 0, or the BIP-32 key of the
// Cosmos path. KeyDerivation on any failure.
Result<crypto::SecretKey32, VaultError> derive_cosmos_private_key(ByteView secret, std::uint32_t n);

// As derive_cosmos_private_key, as a checked secp256k1 key (zero or out-of-range is KeyDerivation).
Result<crypto::Secp256k1PrivateKey, VaultError> cosmos_signing_key(ByteView secret, std::uint32_t n);

// RIPEMD-160(SHA-256(compressed public key)) of account n.
Result<AccountId, VaultError> cosmos_address_at(ByteView secret, std::uint32_t n);

// RIPEMD-160(SHA-256(compressed public key)) of any key.
AccountId account_id_of(const crypto::CompressedPublicKey& public_key);

// Bech32 of 1 to 255 bytes under a prefix of a-z and 0-9 only; AddressEncoding otherwise.
Result<std::string, VaultError> encode_bech32_account(ByteView account_id, std::string_view prefix);

// Trims white space and decodes bech32 under whatever prefix it carries; AddressEncoding when
// it does not decode. The caller checks the length.
Result<Bytes, VaultError> parse_cosmos_address(std::string_view text);

// Exactly 64 ASCII hexadecimal digits, either case.
bool is_hex64(std::string_view text);

// The bech32 address of account n under a prefix, for an open vault.
Result<std::string, VaultError> cosmos_address_for_prefix(const UnlockedVault& vault, std::uint32_t n,
                                                          std::string_view prefix);
Result<std::string, VaultError> active_cosmos_address(const UnlockedVault& vault, std::string_view prefix);

// The Ed25519 requester key: seed = SHA-256(requester label || secret). Same on every machine.
crypto::Ed25519SigningKey requester_signing_key(ByteView secret);
std::string requester_public_key_hex(ByteView secret);

// What the recovery-root check reads from the vault's files. The vault store provides these
// (the sealed file's "v" and generation read without decrypting, and the device-bound HKDF);
// store::derive_recovery_root_key (recovery_store.hpp) runs the check on the real files.
struct RecoveryRootSources {
  struct Binding {
    std::uint32_t v = 0;
    std::optional<VaultGeneration> vault_generation;
  };
  // nullopt when the sealed file cannot be read.
  std::function<std::optional<Binding>(const std::filesystem::path& vault_path)> sealed_binding;
  // HKDF-SHA256(salt = device pepper, ikm = secret, info = label) to 32 bytes; nullopt when the
  // device key file is missing or unusable.
  std::function<std::optional<crypto::SecretKey32>(const std::filesystem::path& vault_path, ByteView secret,
                                                   std::string_view label)>
      derive_bound_key;
};

// The recovery-root key of the open vault, re-derived from the files and required to equal the
// one computed at unlock. LegacyVault without a device binding; GenerationMismatch when the
// sealed file cannot be read, is a legacy seal, holds another generation, or the derivation
// fails or differs.
Result<crypto::SecretKey32, StreamingRecoveryError> derive_recovery_root_key(const UnlockedVault& vault,
                                                                             const std::filesystem::path& vault_path,
                                                                             const RecoveryRootSources& sources);

}  // namespace velk
