#pragma once
// What the vault needs of the machine and process it runs on: the data protection that binds
// the device key to this user and machine, and the Argon2id cost of the vault key. The process
// that runs the vault gives both; the shipped program uses the standard cost, and tests may
// give a cheaper one of their own.

#include <cstdint>

#include "vault/crypto/kdf.hpp"
#include "vault/store/data_protection.hpp"

namespace velk::store {

// The vault key's Argon2id cost (one lane, a 32-byte key).
struct VaultKdfCost {
  std::uint32_t memory_kib = 19456;
  std::uint32_t passes = 2;
};

struct VaultDevice {
  const protect::DataProtection& protection;
  VaultKdfCost kdf;
};

// The Argon2id parameters of a vault key at `cost`.
crypto::Argon2idParams vault_kdf_params(const VaultKdfCost& cost);

}  // namespace velk::store
