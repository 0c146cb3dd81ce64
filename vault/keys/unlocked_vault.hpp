#pragma once
// The open vault: what unlocking (or a restore) hands to the session, and what every signing path
// reads its secret and selected account from.
//
// Move-only. The secret and the recovery-root key live in wiping containers, so destroying the
// record (a lock, a new unlock replacing the old session) overwrites them before the memory is
// released. The record never goes into a reply to the page; only addresses and public keys
// derived from it do.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "vault/crypto/secret.hpp"

namespace velk {

using VaultGeneration = std::array<std::uint8_t, 32>;

// What ties an open vault to the sealed file it came from. Absent for a legacy seal ("v" below 2).
struct DeviceBinding {
  // The sealed file's vault generation at unlock time (not secret, not wiped).
  std::optional<VaultGeneration> vault_generation;
  // The bound key of the vault path and the secret under the recovery-root label, computed at unlock.
  crypto::SecretKey32 recovery_root_key;

  DeviceBinding() = default;
  DeviceBinding(std::optional<VaultGeneration> generation, crypto::SecretKey32 root_key)
      : vault_generation(generation), recovery_root_key(std::move(root_key)) {}
  DeviceBinding(DeviceBinding&&) noexcept = default;
  DeviceBinding& operator=(DeviceBinding&&) noexcept = default;
};

struct UnlockedVault {
  // A 64-byte BIP-39 seed, or one 32-byte imported secp256k1 private key.
  crypto::SecretBytes secret;
  // The selected account; set at unlock, changed by account selection.
  std::uint32_t active_index = 0;
  std::optional<DeviceBinding> device_binding;

  UnlockedVault() = default;
  UnlockedVault(crypto::SecretBytes secret_bytes, std::uint32_t index, std::optional<DeviceBinding> binding)
      : secret(std::move(secret_bytes)), active_index(index), device_binding(std::move(binding)) {}
  UnlockedVault(UnlockedVault&&) noexcept = default;
  UnlockedVault& operator=(UnlockedVault&&) noexcept = default;

  // Exactly 32 bytes: one imported private key, which serves account 0 only.
  bool holds_imported_key() const { return secret.size() == 32; }
};

}  // namespace velk
