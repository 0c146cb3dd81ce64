/*
 * Derives account keys, addresses and the requester key from the vault secret on demand, keeping
 * no state between calls. The secret's length picks the route: 32 bytes are used as the key
 * itself, anything else as a BIP-32 seed. The Cosmos functions form a chain from raw key to
 * checked signing key, account id and bech32 text, each passing on the error of the step before.
 * Recovery phrases are handled by the bip39 functions, whose failures become VaultError here. The
 * last function re-derives the recovery-root key and compares it with the one held since unlock.
 */
#include "vault/keys/keys.hpp"

#include <cstdlib>

#include "base/hash/hash.hpp"
#include "vault/crypto/labels.hpp"
#include "vault/crypto/random.hpp"
#include "vault/keys/bech32.hpp"
#include "vault/keys/bip32.hpp"
#include "vault/keys/bip39.hpp"
#include "base/common/text.hpp"

namespace velk {
namespace {

}  // namespace

Result<crypto::SecretString, VaultError> generate_recovery_phrase(std::uint64_t word_count) {
  std::size_t entropy_len = 0;
  // Only these two lengths are generated, although seed_from_phrase also accepts 15, 18 and 21
  // words.
  if (word_count == 12) entropy_len = 16;
  else if (word_count == 24) entropy_len = 32;
  else return Err{VaultError(VaultError::Kind::InvalidRecoveryPhrase)};
  crypto::SecretBytes entropy(entropy_len);
  // Without this check a failed random source would produce a phrase from a buffer that was never
  // properly filled.
  if (!crypto::random_bytes(entropy.span())) return Err{VaultError(VaultError::Kind::InvalidRecoveryPhrase)};
  auto phrase = bip39::mnemonic_from_entropy(entropy.view());
  if (!phrase) return Err{VaultError(VaultError::Kind::InvalidRecoveryPhrase)};
  return std::move(*phrase);
}

Result<crypto::SecretBytes, VaultError> seed_from_phrase(std::string_view phrase) {
  // NFKD has to precede the word lookup, which compares bytes: full-width letters, for instance,
  // become plain ASCII first.
  auto normalized = bip39::nfkd(trim_unicode_white_space(phrase));
  if (!normalized) return Err{VaultError(VaultError::Kind::InvalidRecoveryPhrase)};
  auto mnemonic = bip39::canonical_mnemonic(normalized->view());
  if (!mnemonic) return Err{VaultError(VaultError::Kind::InvalidRecoveryPhrase)};
  // The seed is computed from the canonical text, so extra spaces or line breaks between the words
  // do not change it.
  return bip39::mnemonic_to_seed(mnemonic->view());
}

// n is a hardened step, so from 2^31 up the text is no longer a path that parse_path accepts.
std::string cosmos_hd_path(std::uint32_t n) { return "m/44'/118'/" + std::to_string(n) + "'/0/0"; }

Result<crypto::SecretKey32, VaultError> derive_cosmos_private_key(ByteView secret, std::uint32_t n) {
  if (secret.size() == 32) {
    // An imported key has no child keys; failing here avoids handing out the same key under
    // several account numbers.
    if (n != 0) return Err{VaultError(VaultError::Kind::KeyDerivation)};
    // The bytes are returned without a scalar range check; cosmos_signing_key makes that check
    // through from_bytes.
    return crypto::SecretKey32(secret);
  }
  auto key = bip32::derive_key(secret, cosmos_hd_path(n));
  if (!key.ok()) return Err{VaultError(VaultError::Kind::KeyDerivation)};
  return crypto::SecretKey32(key->bytes());
}

Result<crypto::Secp256k1PrivateKey, VaultError> cosmos_signing_key(ByteView secret, std::uint32_t n) {
  auto bytes = derive_cosmos_private_key(secret, n);
  if (!bytes.ok()) return Err{bytes.error()};
  auto key = crypto::Secp256k1PrivateKey::from_bytes(bytes->view());
  if (!key.ok()) return Err{VaultError(VaultError::Kind::KeyDerivation)};
  return std::move(key).value();
}

AccountId account_id_of(const crypto::CompressedPublicKey& public_key) {
  return crypto::ripemd160(crypto::sha256(public_key));
}

Result<AccountId, VaultError> cosmos_address_at(ByteView secret, std::uint32_t n) {
  auto key = cosmos_signing_key(secret, n);
  if (!key.ok()) return Err{key.error()};
  return account_id_of(key->public_key_compressed());
}

Result<std::string, VaultError> encode_bech32_account(ByteView account_id, std::string_view prefix) {
  bool prefix_ok = !prefix.empty();
  // Upper case is refused rather than folded: "Velk" fails at its first letter. An empty prefix
  // has already failed above, as this loop would not notice it.
  for (char c : prefix)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) prefix_ok = false;
  if (!prefix_ok || account_id.empty() || account_id.size() > 255)
    return Err{VaultError(VaultError::Kind::AddressEncoding)};
  auto text = bech32::encode(prefix, account_id);
  if (!text) return Err{VaultError(VaultError::Kind::AddressEncoding)};
  return std::move(*text);
}

Result<Bytes, VaultError> parse_cosmos_address(std::string_view text) {
  auto decoded = bech32::decode(trim_unicode_white_space(text));
  if (!decoded) return Err{VaultError(VaultError::Kind::AddressEncoding)};
  return std::move(decoded->data);
}

bool is_hex64(std::string_view text) {
  // The length is exact, so 64 digits with a leading "0x" (66 characters) are refused.
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

Result<std::string, VaultError> cosmos_address_for_prefix(const UnlockedVault& vault, std::uint32_t n,
                                                          std::string_view prefix) {
  // The key is derived before the prefix is examined, so a derivation error is reported ahead of a
  // bad prefix.
  auto id = cosmos_address_at(vault.secret.view(), n);
  if (!id.ok()) return Err{id.error()};
  return encode_bech32_account(*id, prefix);
}

Result<std::string, VaultError> active_cosmos_address(const UnlockedVault& vault, std::string_view prefix) {
  // Uses the index held in the open vault, not the one in the accounts file.
  return cosmos_address_for_prefix(vault, vault.active_index, prefix);
}

crypto::Ed25519SigningKey requester_signing_key(ByteView secret) {
  // The label keeps this seed apart from a plain hash of the secret. Hashing also brings 32- and
  // 64-byte secrets alike to the 32 bytes Ed25519 needs.
  crypto::SecretBytes input = crypto::SecretBytes(as_bytes(crypto::labels::kRequester)).concat(secret);
  auto seed = crypto::sha256(input.view());
  auto key = crypto::Ed25519SigningKey::from_seed(seed);
  crypto::wipe(seed.data(), seed.size());
  if (!key.ok()) std::abort();  // any 32 bytes are a valid Ed25519 seed; only allocation can fail
  return std::move(key).value();
}

std::string requester_public_key_hex(ByteView secret) { return to_hex(requester_signing_key(secret).public_key()); }

Result<crypto::SecretKey32, StreamingRecoveryError> derive_recovery_root_key(const UnlockedVault& vault,
                                                                             const std::filesystem::path& vault_path,
                                                                             const RecoveryRootSources& sources) {
  using Kind = StreamingRecoveryError::Kind;
  if (!vault.device_binding) return Err{StreamingRecoveryError(Kind::LegacyVault)};
  const DeviceBinding& binding = *vault.device_binding;
  std::optional<RecoveryRootSources::Binding> sealed;
  // Calling an empty std::function would throw, so a source that was not supplied counts as an
  // unreadable file.
  if (sources.sealed_binding) sealed = sources.sealed_binding(vault_path);
  if (!sealed || sealed->v < 2) return Err{StreamingRecoveryError(Kind::GenerationMismatch)};
  // The first test demands that both generations are present or both absent. Only then does the
  // second dereference them, so neither optional is read while empty.
  if (sealed->vault_generation.has_value() != binding.vault_generation.has_value() ||
      (sealed->vault_generation && *sealed->vault_generation != *binding.vault_generation))
    return Err{StreamingRecoveryError(Kind::GenerationMismatch)};
  std::optional<crypto::SecretKey32> fresh;
  if (sources.derive_bound_key)
    fresh = sources.derive_bound_key(vault_path, vault.secret.view(), crypto::labels::kRecoveryRoot);
  // Matching generations are not enough: the key is derived again, and a device pepper that
  // changed since unlock shows up as a different result.
  if (!fresh || !fresh->equals(binding.recovery_root_key.view()))
    return Err{StreamingRecoveryError(Kind::GenerationMismatch)};  // fresh is wiped as it goes
  return std::move(*fresh);
}

}  // namespace velk
