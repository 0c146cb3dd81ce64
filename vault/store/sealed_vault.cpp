/*
 * Turns the wallet secret into the sealed JSON file and back. Sealing draws a salt and nonce,
 * derives the AES key from the password and the device pepper, encrypts, and writes the record as
 * hexadecimal text. Unsealing reads and checks the record, derives the same key again, and lets
 * the GCM tag decide whether it was right. The version in the record selects the derivation with
 * or without the pepper. The binding and address readers parse the same record without needing a
 * password.
 */
#include "vault/store/sealed_vault.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/files/posix_file.hpp"
#include "base/json/json.hpp"
#include "base/record/record.hpp"
#include "vault/crypto/aead.hpp"
#include "vault/crypto/random.hpp"
#include "vault/store/device_key.hpp"
#include "vault/store/private_files.hpp"

namespace velk::store {
namespace {

// Returns a bare Err, so one helper serves functions whose Result types hold different values.
Err<VaultFileError> corrupt_file() { return Err{VaultFileError::Corrupt}; }

// Other members of the file are skipped whatever they hold.
constexpr auto kSealed = record::define<Sealed>(
    "Sealed", record::required("v", &Sealed::v), record::required("salt", &Sealed::salt),
    record::required("nonce", &Sealed::nonce), record::required("ct", &Sealed::ct),
    record::optional("machine", &Sealed::machine), record::optional("addr", &Sealed::addr),
    record::optional("vault_generation", &Sealed::vault_generation));

// Steps shared by every reader: the file exists, is a private plain file, reads and parses.
Result<Sealed, VaultFileError> load_sealed(const fs::path& vault_path) {
  // stat follows links and lstat does not: a missing file is NoVault, while a link to an existing
  // vault file is Io.
  if (!posix::stat_path(vault_path)) return Err{VaultFileError::NoVault};
  auto own = posix::lstat_path(vault_path);
  if (!own || !posix::is_plain_file(*own)) return Err{VaultFileError::Io};
  auto bytes = read_file_securely(vault_path);
  if (!bytes) return Err{bytes.error()};
  return parse_sealed(*bytes);
}

std::optional<VaultGeneration> fresh_generation() {
  VaultGeneration generation{};
  if (!crypto::random_bytes(generation)) return std::nullopt;
  return generation;
}

}  // namespace

// The costs, lane count and length all shape the key, and the record stores none of them. Sealing
// and unsealing must therefore use equal values, or existing files no longer open. The 32 bytes of
// output are what SecretKey32 and AES-256 need.
crypto::Argon2idParams vault_kdf_params(const VaultKdfCost& cost) {
  crypto::Argon2idParams params;
  params.memory_kib = cost.memory_kib;
  params.passes = cost.passes;
  params.lanes = 1;
  params.out_len = 32;
  return params;
}

Result<crypto::SecretKey32, VaultFileError> derive_vault_key(std::string_view password, ByteView salt,
                                                             ByteView pepper, const VaultKdfCost& cost) {
  // Sizes are checked before the costly Argon2id run: 16 bytes of salt and 32 of pepper.
  if (salt.size() != kSaltSize || pepper.size() != 32) return corrupt_file();
  auto key = crypto::argon2id(as_bytes(password), salt, pepper, {}, vault_kdf_params(cost));
  if (!key || key->size() != 32) return corrupt_file();
  return crypto::SecretKey32(key->view());
}

// Differs from derive_vault_key only in leaving the secret input empty, so the key depends on the
// password, salt and cost and not on a device key file.
Result<crypto::SecretKey32, VaultFileError> derive_legacy_vault_key(std::string_view password, ByteView salt,
                                                                    const VaultKdfCost& cost) {
  if (salt.size() != kSaltSize) return corrupt_file();
  auto key = crypto::argon2id(as_bytes(password), salt, {}, {}, vault_kdf_params(cost));
  if (!key || key->size() != 32) return corrupt_file();
  return crypto::SecretKey32(key->view());
}

Result<Sealed, VaultFileError> parse_sealed(ByteView bytes) {
  // Members other than the record's own are skipped whatever they hold, a key repeated inside
  // them included; a repeat of one of the record's own keys makes the file corrupt.
  std::vector<JsonDuplicateKey> repeats;
  auto value = parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                          {.duplicate_keys = &repeats});
  if (!value || !value->is_object()) return corrupt_file();
  const auto keys = kSealed.keys();
  for (const JsonDuplicateKey& repeat : repeats) {
    // An empty pointer means the top-level object. {"v":2,"v":1} is corrupt, while
    // {"x":{"v":1,"v":2}} passes this check because the repeat sits under "/x", and so does a
    // repeated top-level key the record does not know.
    if (repeat.object_pointer.empty() && std::find(keys.begin(), keys.end(), repeat.key) != keys.end())
      return corrupt_file();
  }
  auto sealed = kSealed.read_object(*value);
  if (!sealed) return corrupt_file();
  return std::move(sealed).value();
}

std::string sealed_json_text(const Sealed& sealed) { return kSealed.write_text(sealed); }

// The vault file is written last, so a failure in any earlier step leaves an existing one as it
// was. The parent directories and the device key file may have been created by then.
Status<VaultFileError> seal_vault(ByteView secret, std::string_view password, const fs::path& vault_path,
                                  ByteView addr, const std::optional<VaultGeneration>& generation,
                                  const std::optional<fs::path>& key_path, const VaultDevice& device) {
  std::array<std::uint8_t, kSaltSize> salt{};
  std::array<std::uint8_t, kNonceSize> nonce{};
  // Both are drawn anew for each seal, because GCM must not use a nonce twice under the same key.
  // The new salt also changes the key when the password stays the same.
  if (!crypto::random_bytes(salt) || !crypto::random_bytes(nonce)) return Err{VaultFileError::Io};

  // A bare file name has an empty parent, which create_directories need not be asked to make.
  if (const fs::path parent = vault_path.parent_path(); !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return Err{VaultFileError::Io};
  }
  // `true` lets a missing device key file be created; unseal_vault passes `false` at the same
  // place.
  auto pepper = derive_device_pepper(key_path ? *key_path : default_device_key_path(vault_path), true, device.protection);
  if (!pepper) return Err{pepper.error()};
  auto key = derive_vault_key(password, salt, pepper->view(), device.kdf);
  // Wiped before the result is looked at, so the pepper is cleared on the failure path too. The
  // key is handled the same way after encryption.
  pepper->wipe();
  if (!key) return corrupt_file();
  auto ct = crypto::aes256gcm_seal(key->view(), nonce, {}, secret);
  key->wipe();
  if (!ct) return corrupt_file();

  Sealed sealed;
  sealed.v = kSealVersion;
  sealed.salt = to_hex(salt);
  sealed.nonce = to_hex(nonce);
  sealed.ct = to_hex(*ct);
  sealed.machine = machine_fingerprint(device.protection);
  sealed.addr = to_hex(addr);
  // Left unset when the caller gives no generation; sealed_binding later reports that as absent,
  // not as corrupt.
  if (generation) sealed.vault_generation = to_hex(*generation);
  const std::string text = sealed_json_text(sealed);
  return write_file_securely(vault_path, as_bytes(text));
}

Status<VaultFileError> seal_new_vault(ByteView secret, std::string_view password, const fs::path& vault_path,
                                      ByteView addr, const VaultDevice& device) {
  auto generation = fresh_generation();
  if (!generation) return Err{VaultFileError::Io};
  return seal_vault(secret, password, vault_path, addr, generation, std::nullopt, device);
}

// The vault can only be opened again with this same key file, so the path has to be given to
// unseal_vault as well, unless the file is at the default place by then.
Status<VaultFileError> seal_new_vault_with_key_path(ByteView secret, std::string_view password,
                                                    const fs::path& vault_path, ByteView addr,
                                                    const fs::path& key_path, const VaultDevice& device) {
  auto generation = fresh_generation();
  if (!generation) return Err{VaultFileError::Io};
  return seal_vault(secret, password, vault_path, addr, generation, key_path, device);
}

Status<VaultFileError> reseal_vault(ByteView secret, std::string_view password, const fs::path& vault_path,
                                    ByteView addr, const VaultDevice& device) {
  // The binding is read before seal_vault replaces the file that holds it. A missing vault fails
  // here with NoVault, so this function does not create a first one.
  auto binding = sealed_binding(vault_path);
  if (!binding) return Err{binding.error()};
  std::optional<VaultGeneration> generation = binding->vault_generation;
  // A version 2 seal keeps its generation because derive_recovery_root_key treats a changed one as
  // GenerationMismatch. For version 0 or 1, whatever was read is replaced by a fresh one.
  if (binding->v < 2) {
    generation = fresh_generation();
    if (!generation) return Err{VaultFileError::Io};
  }
  return seal_vault(secret, password, vault_path, addr, generation, std::nullopt, device);
}

Result<crypto::SecretBytes, VaultFileError> unseal_vault(std::string_view password, const fs::path& vault_path,
                                                         const fs::path& key_path, const VaultDevice& device) {
  auto sealed = load_sealed(vault_path);
  if (!sealed) return Err{sealed.error()};
  auto salt = from_hex(sealed->salt);
  if (!salt) return corrupt_file();
  auto nonce = from_hex(sealed->nonce);
  if (!nonce) return corrupt_file();
  auto ct = from_hex(sealed->ct);
  if (!ct) return corrupt_file();
  // 32 hex digits of salt give 16 bytes and 24 of nonce give 12. The ciphertext must at least hold
  // the GCM tag; one of exactly that size would be an empty secret.
  if (salt->size() != kSaltSize || nonce->size() != kNonceSize || ct->size() < crypto::kAesGcmTagSize)
    return corrupt_file();

  Result<crypto::SecretKey32, VaultFileError> key = corrupt_file();
  // Versions 0 and 1 take the legacy derivation; 2 and everything above it use the pepper.
  if (sealed->v < 2) {
    key = derive_legacy_vault_key(password, *salt, device.kdf);
  } else {
    // `false` means no device key file is created: a new one would give a different pepper, and
    // the vault would not open with it. The error is returned as it is, so trouble with the key
    // file is not mistaken for a wrong password.
    auto pepper = derive_device_pepper(key_path, false, device.protection);
    if (!pepper) return Err{pepper.error()};
    key = derive_vault_key(password, *salt, pepper->view(), device.kdf);
  }
  if (!key) return corrupt_file();
  auto plain = crypto::aes256gcm_open(key->view(), *nonce, {}, *ct);
  key->wipe();
  // The tag only shows that key and ciphertext do not fit together. WrongPassword therefore also
  // covers a changed ciphertext or a pepper from another device key file.
  if (!plain) {
    return Err{plain.error() == crypto::AeadError::Authentication ? VaultFileError::WrongPassword
                                                                   : VaultFileError::Corrupt};
  }
  return std::move(*plain);
}

Result<crypto::SecretBytes, VaultFileError> unseal_vault_default_key(std::string_view password,
                                                                     const fs::path& vault_path,
                                                                     const VaultDevice& device) {
  return unseal_vault(password, vault_path, default_device_key_path(vault_path), device);
}

Result<SealedBinding, VaultFileError> sealed_binding(const fs::path& vault_path) {
  auto sealed = load_sealed(vault_path);
  if (!sealed) return Err{sealed.error()};
  SealedBinding binding;
  binding.v = sealed->v;
  if (sealed->vault_generation) {
    auto bytes = from_hex(*sealed->vault_generation);
    // 64 hex digits make the 32 bytes. A generation that is present but malformed is Corrupt,
    // while an absent one leaves the field empty.
    if (!bytes || bytes->size() != 32) return corrupt_file();
    VaultGeneration generation{};
    std::copy(bytes->begin(), bytes->end(), generation.begin());
    binding.vault_generation = generation;
  }
  return binding;
}

std::optional<Bytes> read_sealed_addr(const fs::path& vault_path) {
  auto own = posix::lstat_path(vault_path);
  if (!own || !posix::is_plain_file(*own)) return std::nullopt;
  auto bytes = read_file_securely(vault_path);
  if (!bytes) return std::nullopt;
  auto sealed = parse_sealed(*bytes);
  // "addr" is optional in the record, so a file that parses well may still have none. Text that is
  // not hexadecimal ends as none too, through from_hex.
  if (!sealed || !sealed->addr) return std::nullopt;
  return from_hex(*sealed->addr);
}


}  // namespace velk::store
