/*
 * Turns the random key stored beside a vault into secrets that work only with that file and this
 * machine's identity. Wrapping and unwrapping both pass through dpapi_transform, which holds the
 * size limits and the error mapping for either direction. derive_device_pepper reads the key file,
 * or makes it on request, and pepper_from_key mixes the key with the machine identity;
 * derive_bound_key builds on that result. No state is kept between calls, so each derivation reads
 * the file and asks for the identity again.
 */
#include "vault/store/device_key.hpp"

#include <cstring>

#include "base/files/posix_file.hpp"
#include "base/hash/hash.hpp"
#include "vault/crypto/kdf.hpp"
#include "vault/crypto/labels.hpp"
#include "vault/crypto/random.hpp"
#include "vault/store/private_files.hpp"

namespace velk::store {
namespace {

// 23 bytes of magic, the zero and the version make the 25 of kDeviceKeyHeaderSize;
// unprotect_device_key compares that many bytes, so the constant must change along with this
// layout.
Bytes device_key_header() {
  Bytes header(kDeviceKeyMagic.begin(), kDeviceKeyMagic.end());
  header.push_back(0x00);
  header.push_back(kDeviceKeyVersion);
  return header;
}

// The key file at `path` read whole: not a link or directory, owned by this user, made private.
Result<crypto::SecretBytes, VaultFileError> read_key_file(const fs::path& path) {
  auto own = posix::lstat_path(path);
  if (!own || !posix::is_plain_file(*own)) return Err{VaultFileError::Io};
  auto bytes = read_file_securely(path);
  if (!bytes) return Err{bytes.error()};
  return crypto::SecretBytes::take(*bytes);
}

// HKDF-SHA256 to 32 bytes; the lengths here are always in range.
Result<crypto::SecretKey32, VaultFileError> hkdf32(std::optional<ByteView> salt, ByteView ikm, std::string_view info) {
  auto out = crypto::hkdf_sha256(salt, ikm, as_bytes(info), 32);
  if (!out) return Err{VaultFileError::Corrupt};
  return crypto::SecretKey32(out->view());
}

// Two chained derivations: the identity, without salt, gives a machine key, and that key salts the
// derivation over the device key. A change in either input therefore changes the pepper, and
// everything derived from it.
Result<crypto::SecretKey32, VaultFileError> pepper_from_key(ByteView device_key, const DataProtection& protection) {
  Bytes identity = protection.machine_identity();
  auto machine_key = hkdf32(std::nullopt, identity, crypto::labels::kMachine);
  // Wiped before the result is checked, so the failing path leaves no copy either.
  crypto::wipe(identity);
  if (!machine_key) return Err{machine_key.error()};
  return hkdf32(machine_key->view(), device_key, crypto::labels::kPepper);
}

}  // namespace

fs::path default_device_key_path(const fs::path& vault_path) {
  fs::path out = vault_path;
  // Only the last extension goes: "main.vault" gives "main.key", and "a.b.vault" gives "a.b.key".
  out.replace_extension("key");
  return out;
}

fs::path accounts_file_path(const fs::path& vault_path) {
  fs::path out = vault_path;
  out.replace_extension("accounts.json");
  return out;
}

// `machine_scope` matters only when protecting; unprotect takes no scope, so callers pass false
// there.
Result<crypto::SecretBytes, VaultFileError> dpapi_transform(ByteView bytes, ProtectMode mode, bool machine_scope,
                                                            const DataProtection& protection) {
  if (bytes.empty() || bytes.size() > protect::kMaxProtectedSize) return Err{VaultFileError::Corrupt};
  // Both directions must use the same entropy: a different label would leave existing key files
  // impossible to unwrap.
  const ByteView entropy = as_bytes(crypto::labels::kProtectionEntropy);
  auto out = mode == ProtectMode::Protect
                 ? protection.protect(bytes, entropy, machine_scope ? protect::Scope::Machine : protect::Scope::User)
                 : protection.unprotect(bytes, entropy);
  if (!out) {
    return Err{out.error() == protect::ProtectError::Unavailable ? VaultFileError::DeviceKeyUnavailable
                                                                  : VaultFileError::Corrupt};
  }
  // The output may be an unwrapped key, so a refused one is wiped before it is dropped.
  if (out->empty() || out->size() > protect::kMaxProtectedSize) {
    crypto::wipe(*out);
    return Err{VaultFileError::Corrupt};
  }
  return crypto::SecretBytes::take(*out);
}

Result<crypto::SecretKey32, VaultFileError> unprotect_device_key(ByteView file, const DataProtection& protection) {
  const Bytes header = device_key_header();
  // The size test comes first so that the comparison never reads past a short file. A file of
  // exactly 25 bytes passes here, but its empty blob is then refused by dpapi_transform as
  // Corrupt.
  if (file.size() < kDeviceKeyHeaderSize || std::memcmp(file.data(), header.data(), kDeviceKeyHeaderSize) != 0)
    return Err{VaultFileError::Corrupt};
  // The machine layer comes off first, then the user layer.
  auto outer = dpapi_transform(file.subspan(kDeviceKeyHeaderSize), ProtectMode::Unprotect, false, protection);
  if (!outer) return Err{outer.error()};
  auto inner = dpapi_transform(outer->view(), ProtectMode::Unprotect, false, protection);
  if (!inner) return Err{inner.error()};
  if (inner->size() != kDeviceKeySize) return Err{VaultFileError::Corrupt};
  return crypto::SecretKey32(inner->view());
}

Result<Bytes, VaultFileError> protect_device_key(ByteView key, const DataProtection& protection) {
  if (key.size() != kDeviceKeySize) return Err{VaultFileError::Corrupt};
  auto user_blob = dpapi_transform(key, ProtectMode::Protect, false, protection);
  if (!user_blob) return Err{user_blob.error()};
  auto machine_blob = dpapi_transform(user_blob->view(), ProtectMode::Protect, true, protection);
  if (!machine_blob) return Err{machine_blob.error()};
  Bytes file = device_key_header();
  file.insert(file.end(), machine_blob->view().begin(), machine_blob->view().end());
  // The finished file is unwrapped before anyone can store it, so a key this user and machine
  // could not recover is never written in place of a usable one.
  auto back = unprotect_device_key(file, protection);
  if (!back) return Err{back.error()};
  if (!back->equals(key)) return Err{VaultFileError::DeviceKeyUnavailable};
  return file;
}

// Three cases: no file, a raw 32-byte key, and a wrapped key. All of them end in pepper_from_key,
// so the same key gives the same pepper however it is stored.
Result<crypto::SecretKey32, VaultFileError> derive_device_pepper(const fs::path& key_path, bool create,
                                                                 const DataProtection& protection) {
  if (!posix::stat_path(key_path)) {
    if (!create) return Err{VaultFileError::WrongPassword};
    crypto::SecretKey32 key;
    if (!crypto::random_bytes(key.span())) return Err{VaultFileError::Io};
    auto file = protect_device_key(key.view(), protection);
    if (!file) return Err{file.error()};
    // The key must be on disk before its pepper is handed out; otherwise a vault could be sealed
    // with a key that was never saved.
    auto written = write_file_securely(key_path, *file);
    crypto::wipe(*file);
    if (!written) return Err{written.error()};
    return pepper_from_key(key.view(), protection);
  }
  auto file = read_key_file(key_path);
  if (!file) return Err{file.error()};
  // Length alone marks a raw key. It is used as it stands; this read path does not rewrite the
  // file.
  if (file->size() == kDeviceKeySize) return pepper_from_key(file->view(), protection);
  auto key = unprotect_device_key(file->view(), protection);
  if (!key) return Err{key.error()};
  return pepper_from_key(key->view(), protection);
}

Result<crypto::SecretKey32, VaultFileError> derive_bound_key(const fs::path& vault_path, ByteView secret,
                                                             std::string_view label,
                                                             const DataProtection& protection) {
  auto pepper = derive_device_pepper(default_device_key_path(vault_path), false, protection);
  if (!pepper) return Err{pepper.error()};
  // The pepper is the salt and `secret` the input key material, so different labels give separate
  // keys from the same secret.
  return hkdf32(pepper->view(), secret, label);
}

std::string machine_fingerprint(const DataProtection& protection) {
  const Bytes identity = protection.machine_identity();
  if (identity.empty()) return {};
  return crypto::sha256_hex(identity);
}

Status<VaultFileError> upgrade_device_key_file(const fs::path& vault_path, const DataProtection& protection) {
  const fs::path key_path = default_device_key_path(vault_path);
  if (!posix::stat_path(key_path)) return ok_status;
  auto file = read_key_file(key_path);
  if (!file) return Err{file.error()};
  if (file->size() == kDeviceKeySize) {
    // The same key is wrapped, not a new one, so the pepper stays the same and existing seals
    // still open.
    auto wrapped = protect_device_key(file->view(), protection);
    if (!wrapped) return Err{wrapped.error()};
    auto written = write_file_securely(key_path, *wrapped);
    crypto::wipe(*wrapped);
    return written;
  }
  // Already wrapped: the key is unwrapped only to prove that it opens here, and the file is left
  // unchanged.
  auto key = unprotect_device_key(file->view(), protection);
  if (!key) return Err{key.error()};
  return ok_status;
}

Status<VaultFileError> erase_vault_files(const fs::path& vault_path) {
  const fs::path key_path = default_device_key_path(vault_path);
  const fs::path accounts = accounts_file_path(vault_path);
  fs::path accounts_bad = accounts;
  accounts_bad += ".bad";
  // Both erasures run before either result is looked at, so a failure on the vault file does not
  // keep the key file or the extras from being tried.
  auto vault_result = erase_file(vault_path);
  auto key_result = erase_file(key_path);
  for (const fs::path& extra : {tmp_sibling(vault_path), tmp_sibling(key_path), accounts, tmp_sibling(accounts), accounts_bad})
    (void)erase_file(extra);
  if (!vault_result) return vault_result;
  return key_result;
}

}  // namespace velk::store
