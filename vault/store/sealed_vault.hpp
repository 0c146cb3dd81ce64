#pragma once
// The sealed vault file ("vault.json"): the one secret of the wallet (a 64-byte seed or one
// 32-byte private key) under AES-256-GCM with a key derived by Argon2id from the password and,
// for device-bound seals, the device pepper (device_key.hpp).
//
// Written as compact JSON with the keys in this order:
//   {"v":2,"salt":<32 hex>,"nonce":<24 hex>,"ct":<hex of ciphertext||tag>,
//    "machine":<fingerprint or "">,"addr":<hex>,"vault_generation":<64 hex or null>}
// Read back with: exactly one JSON object (white space after it only), none of these keys twice,
// other members ignored whatever they hold, "v" an integer 0 to 255 (0 and 1 are legacy seals
// without device binding), hexadecimal in either letter case.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vault/store/data_protection.hpp"
#include "vault/store/vault_device.hpp"
#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "vault/crypto/kdf.hpp"
#include "vault/crypto/secret.hpp"
#include "vault/errors/vault_file_error.hpp"
#include "vault/keys/unlocked_vault.hpp"

namespace velk::store {

namespace fs = std::filesystem;
using protect::DataProtection;

inline constexpr std::uint8_t kSealVersion = 2;
inline constexpr std::size_t kSaltSize = 16;
inline constexpr std::size_t kNonceSize = 12;
// The largest vault file a reader that bounds its read takes. A sealed file as written here is
// under 1 KiB; the rest leaves room for members this version does not know.
inline constexpr std::size_t kSealedFileMaxSize = 65536;


// The record as read from the file (hexadecimal texts as they stand).
struct Sealed {
  std::uint8_t v = kSealVersion;
  std::string salt;
  std::string nonce;
  std::string ct;
  std::optional<std::string> machine;
  std::optional<std::string> addr;
  std::optional<std::string> vault_generation;
};

// "v" and the vault generation, read without decrypting.
struct SealedBinding {
  std::uint8_t v = 0;
  std::optional<VaultGeneration> vault_generation;
};

// Seals `secret` under `password` into the vault path (parents created), with the device key
// file at `key_path` or the default one (created when missing).
Status<VaultFileError> seal_vault(ByteView secret, std::string_view password, const fs::path& vault_path,
                                  ByteView addr, const std::optional<VaultGeneration>& generation,
                                  const std::optional<fs::path>& key_path,
                                  const VaultDevice& device);

// A fresh vault generation, default device key file.
Status<VaultFileError> seal_new_vault(ByteView secret, std::string_view password, const fs::path& vault_path,
                                      ByteView addr, const VaultDevice& device);

// A fresh vault generation, the given device key file (staged files of a replacement).
Status<VaultFileError> seal_new_vault_with_key_path(ByteView secret, std::string_view password,
                                                    const fs::path& vault_path, ByteView addr,
                                                    const fs::path& key_path,
                                                    const VaultDevice& device);

// Seals again (new password): keeps a present generation, keeps an absent one absent, and gives
// a legacy seal a fresh one.
Status<VaultFileError> reseal_vault(ByteView secret, std::string_view password, const fs::path& vault_path,
                                    ByteView addr, const VaultDevice& device);

Result<crypto::SecretBytes, VaultFileError> unseal_vault(std::string_view password, const fs::path& vault_path,
                                                         const fs::path& key_path,
                                                         const VaultDevice& device);

Result<crypto::SecretBytes, VaultFileError> unseal_vault_default_key(
    std::string_view password, const fs::path& vault_path, const VaultDevice& device);

Result<SealedBinding, VaultFileError> sealed_binding(const fs::path& vault_path);

// The "addr" bytes, or none on any failure.
std::optional<Bytes> read_sealed_addr(const fs::path& vault_path);

// Argon2id of the password with the pepper as secret input.
Result<crypto::SecretKey32, VaultFileError> derive_vault_key(std::string_view password, ByteView salt,
                                                             ByteView pepper, const VaultKdfCost& cost);
// Argon2id of the password without a secret input (legacy seals).
Result<crypto::SecretKey32, VaultFileError> derive_legacy_vault_key(std::string_view password, ByteView salt,
                                                                    const VaultKdfCost& cost);

// Parses the file's bytes by the reading rules above.
Result<Sealed, VaultFileError> parse_sealed(ByteView bytes);
// The compact JSON text of the record, keys in the written order.
std::string sealed_json_text(const Sealed& sealed);


}  // namespace velk::store
