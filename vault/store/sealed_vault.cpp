#include "vault/store/sealed_vault.hpp"

#include <atomic>
#include <system_error>

#include "base/files/posix_file.hpp"
#include "base/json/json.hpp"
#include "vault/crypto/aead.hpp"
#include "vault/crypto/random.hpp"
#include "vault/store/device_key.hpp"
#include "vault/store/private_files.hpp"

namespace velk::store {
namespace {

std::atomic<std::uint32_t> g_test_memory_kib{0};
std::atomic<std::uint32_t> g_test_passes{0};

Err<VaultFileError> corrupt_file() { return Err{VaultFileError::Corrupt}; }

// A required text member; absent or not a string is a corrupt file.
bool read_text(const Json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  const auto* text = it->get_ptr<const Json::string_t*>();
  if (text == nullptr) return false;
  out = *text;
  return true;
}

// An optional text member: absent or null is none, a string is the text, anything else fails.
bool read_optional_text(const Json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    out.reset();
    return true;
  }
  const auto* text = it->get_ptr<const Json::string_t*>();
  if (text == nullptr) return false;
  out = *text;
  return true;
}

// Steps shared by every reader: the file exists, is a private plain file, reads and parses.
Result<Sealed, VaultFileError> load_sealed(const fs::path& vault_path) {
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

void append_text_member(std::string& out, const char* key, const std::optional<std::string>& value) {
  out += ",\"";
  out += key;
  out += "\":";
  if (!value) {
    out += "null";
    return;
  }
  // Every value written here is hexadecimal, so no character needs an escape; the writer is
  // still used so that the text is right for any value.
  out += canonical_json_text(Json(*value));
}

}  // namespace

crypto::Argon2idParams vault_kdf_params() {
  crypto::Argon2idParams params;
  params.memory_kib = 19456;
  params.passes = 2;
  params.lanes = 1;
  params.out_len = 32;
  if (const auto m = g_test_memory_kib.load(); m != 0) params.memory_kib = m;
  if (const auto t = g_test_passes.load(); t != 0) params.passes = t;
  return params;
}

Result<crypto::SecretKey32, VaultFileError> derive_vault_key(std::string_view password, ByteView salt,
                                                             ByteView pepper) {
  if (salt.size() != kSaltSize || pepper.size() != 32) return corrupt_file();
  auto key = crypto::argon2id(as_bytes(password), salt, pepper, {}, vault_kdf_params());
  if (!key || key->size() != 32) return corrupt_file();
  return crypto::SecretKey32(key->view());
}

Result<crypto::SecretKey32, VaultFileError> derive_legacy_vault_key(std::string_view password, ByteView salt) {
  if (salt.size() != kSaltSize) return corrupt_file();
  auto key = crypto::argon2id(as_bytes(password), salt, {}, {}, vault_kdf_params());
  if (!key || key->size() != 32) return corrupt_file();
  return crypto::SecretKey32(key->view());
}

Result<Sealed, VaultFileError> parse_sealed(ByteView bytes) {
  auto value = json_from_slice_exact(bytes, /*refuse_duplicate_keys=*/true);
  if (!value || !value->is_object()) return corrupt_file();
  const Json& object = *value;
  Sealed sealed;
  auto v = object.find("v");
  if (v == object.end()) return corrupt_file();
  const auto* number = v->get_ptr<const Json::number_unsigned_t*>();
  if (number == nullptr || *number > 255) return corrupt_file();
  sealed.v = static_cast<std::uint8_t>(*number);
  if (!read_text(object, "salt", sealed.salt) || !read_text(object, "nonce", sealed.nonce) ||
      !read_text(object, "ct", sealed.ct) || !read_optional_text(object, "machine", sealed.machine) ||
      !read_optional_text(object, "addr", sealed.addr) ||
      !read_optional_text(object, "vault_generation", sealed.vault_generation))
    return corrupt_file();
  return sealed;
}

std::string sealed_json_text(const Sealed& sealed) {
  std::string out = "{\"v\":" + std::to_string(sealed.v);
  append_text_member(out, "salt", sealed.salt);
  append_text_member(out, "nonce", sealed.nonce);
  append_text_member(out, "ct", sealed.ct);
  append_text_member(out, "machine", sealed.machine);
  append_text_member(out, "addr", sealed.addr);
  append_text_member(out, "vault_generation", sealed.vault_generation);
  out += '}';
  return out;
}

Status<VaultFileError> seal_vault(ByteView secret, std::string_view password, const fs::path& vault_path,
                                  ByteView addr, const std::optional<VaultGeneration>& generation,
                                  const std::optional<fs::path>& key_path, const DataProtection& protection) {
  std::array<std::uint8_t, kSaltSize> salt{};
  std::array<std::uint8_t, kNonceSize> nonce{};
  if (!crypto::random_bytes(salt) || !crypto::random_bytes(nonce)) return Err{VaultFileError::Io};

  if (const fs::path parent = vault_path.parent_path(); !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return Err{VaultFileError::Io};
  }
  auto pepper = derive_device_pepper(key_path ? *key_path : default_device_key_path(vault_path), true, protection);
  if (!pepper) return Err{pepper.error()};
  auto key = derive_vault_key(password, salt, pepper->view());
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
  sealed.machine = machine_fingerprint(protection);
  sealed.addr = to_hex(addr);
  if (generation) sealed.vault_generation = to_hex(*generation);
  const std::string text = sealed_json_text(sealed);
  return write_file_securely(vault_path, as_bytes(text));
}

Status<VaultFileError> seal_new_vault(ByteView secret, std::string_view password, const fs::path& vault_path,
                                      ByteView addr, const DataProtection& protection) {
  auto generation = fresh_generation();
  if (!generation) return Err{VaultFileError::Io};
  return seal_vault(secret, password, vault_path, addr, generation, std::nullopt, protection);
}

Status<VaultFileError> seal_new_vault_with_key_path(ByteView secret, std::string_view password,
                                                    const fs::path& vault_path, ByteView addr,
                                                    const fs::path& key_path, const DataProtection& protection) {
  auto generation = fresh_generation();
  if (!generation) return Err{VaultFileError::Io};
  return seal_vault(secret, password, vault_path, addr, generation, key_path, protection);
}

Status<VaultFileError> reseal_vault(ByteView secret, std::string_view password, const fs::path& vault_path,
                                    ByteView addr, const DataProtection& protection) {
  auto binding = sealed_binding(vault_path);
  if (!binding) return Err{binding.error()};
  std::optional<VaultGeneration> generation = binding->vault_generation;
  if (binding->v < 2) {
    generation = fresh_generation();
    if (!generation) return Err{VaultFileError::Io};
  }
  return seal_vault(secret, password, vault_path, addr, generation, std::nullopt, protection);
}

Result<crypto::SecretBytes, VaultFileError> unseal_vault(std::string_view password, const fs::path& vault_path,
                                                         const fs::path& key_path, const DataProtection& protection) {
  auto sealed = load_sealed(vault_path);
  if (!sealed) return Err{sealed.error()};
  auto salt = from_hex(sealed->salt);
  if (!salt) return corrupt_file();
  auto nonce = from_hex(sealed->nonce);
  if (!nonce) return corrupt_file();
  auto ct = from_hex(sealed->ct);
  if (!ct) return corrupt_file();
  if (salt->size() != kSaltSize || nonce->size() != kNonceSize || ct->size() < crypto::kAesGcmTagSize)
    return corrupt_file();

  Result<crypto::SecretKey32, VaultFileError> key = corrupt_file();
  if (sealed->v < 2) {
    key = derive_legacy_vault_key(password, *salt);
  } else {
    auto pepper = derive_device_pepper(key_path, false, protection);
    if (!pepper) return Err{pepper.error()};
    key = derive_vault_key(password, *salt, pepper->view());
  }
  if (!key) return corrupt_file();
  auto plain = crypto::aes256gcm_open(key->view(), *nonce, {}, *ct);
  key->wipe();
  if (!plain) {
    return Err{plain.error() == crypto::AeadError::Authentication ? VaultFileError::WrongPassword
                                                                   : VaultFileError::Corrupt};
  }
  return std::move(*plain);
}

Result<crypto::SecretBytes, VaultFileError> unseal_vault_default_key(std::string_view password,
                                                                     const fs::path& vault_path,
                                                                     const DataProtection& protection) {
  return unseal_vault(password, vault_path, default_device_key_path(vault_path), protection);
}

Result<SealedBinding, VaultFileError> sealed_binding(const fs::path& vault_path) {
  auto sealed = load_sealed(vault_path);
  if (!sealed) return Err{sealed.error()};
  SealedBinding binding;
  binding.v = sealed->v;
  if (sealed->vault_generation) {
    auto bytes = from_hex(*sealed->vault_generation);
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
  if (!sealed || !sealed->addr) return std::nullopt;
  return from_hex(*sealed->addr);
}

namespace testing {
ScopedVaultKdfCost::ScopedVaultKdfCost(std::uint32_t memory_kib, std::uint32_t passes) {
  g_test_memory_kib = memory_kib;
  g_test_passes = passes;
}
ScopedVaultKdfCost::~ScopedVaultKdfCost() {
  g_test_memory_kib = 0;
  g_test_passes = 0;
}
}  // namespace testing

}  // namespace velk::store
