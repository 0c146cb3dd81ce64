#pragma once
// The device key file beside the vault and the machine binding derived from it.
//
// A 32-byte random device key, wrapped twice by the data-protection layer (first for this
// user, then for this machine), lives in the device key file: the vault path with its
// extension replaced by "key". From the key and the machine identity ("/etc/machine-id")
// comes the device pepper that enters the vault key derivation of device-bound seals, and
// from the pepper the keys bound to this device (derive_bound_key).
//
// File format: "VELK-WINDOWS-DEVICE-KEY", 0x00, version 0x01, then the machine-scope blob whose
// plaintext is the user-scope blob whose plaintext is the key (the header is the stored
// format's name and is kept on every platform). A file of exactly 32 bytes is an old unwrapped
// key; upgrade_device_key_file rewraps it at unlock.

#include <filesystem>
#include <string>
#include <string_view>

#include "vault/store/data_protection.hpp"
#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "vault/crypto/secret.hpp"
#include "vault/errors/vault_file_error.hpp"

namespace velk::store {

namespace fs = std::filesystem;
using protect::DataProtection;

inline constexpr std::string_view kDeviceKeyMagic = "VELK-WINDOWS-DEVICE-KEY";
inline constexpr std::uint8_t kDeviceKeyVersion = 0x01;
inline constexpr std::size_t kDeviceKeyHeaderSize = 25;
inline constexpr std::size_t kDeviceKeySize = 32;

// The vault path with its extension replaced by "key".
fs::path default_device_key_path(const fs::path& vault_path);
// The vault path with its extension replaced by "accounts.json".
fs::path accounts_file_path(const fs::path& vault_path);

// The 32-byte device pepper from the key file at `key_path`. A missing file is "wrong password"
// unless `create` is set, in which case a new key is drawn, wrapped and written there.
Result<crypto::SecretKey32, VaultFileError> derive_device_pepper(
    const fs::path& key_path, bool create, const DataProtection& protection);

// HKDF-SHA256 (salt = the device pepper of the vault's default key file, never created here)
// of `secret`, expanded under `label` to 32 bytes.
Result<crypto::SecretKey32, VaultFileError> derive_bound_key(
    const fs::path& vault_path, ByteView secret, std::string_view label,
    const DataProtection& protection);

// 64 lower-case hexadecimal digits of SHA-256 of the machine identity bytes; empty when the
// machine has no identity.
std::string machine_fingerprint(const DataProtection& protection);

// The device key file bytes for a 32-byte key; the wrapping is checked by unwrapping it again.
Result<Bytes, VaultFileError> protect_device_key(ByteView key,
                                                 const DataProtection& protection);

// The 32-byte device key from the file bytes of the current format.
Result<crypto::SecretKey32, VaultFileError> unprotect_device_key(
    ByteView file, const DataProtection& protection);

enum class ProtectMode { Protect, Unprotect };

// One call into the data-protection layer, with the fixed device key entropy (named after the
// Windows data-protection call it stands in for). Input and output are 1 to 65,536 bytes.
Result<crypto::SecretBytes, VaultFileError> dpapi_transform(ByteView bytes, ProtectMode mode, bool machine_scope,
                                                            const DataProtection& protection);

// Rewraps an old 32-byte device key file of the vault; checks a wrapped one.
Status<VaultFileError> upgrade_device_key_file(const fs::path& vault_path,
                                               const DataProtection& protection);

// Erases the vault file, the device key file, their ".tmp" siblings and the accounts file
// with its ".tmp" and ".bad" copies. Reports the failure of the vault file, else of the key file.
Status<VaultFileError> erase_vault_files(const fs::path& vault_path);

}  // namespace velk::store
