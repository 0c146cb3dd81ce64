#pragma once
// The Argon2id cost that vault tests seal with: cheap, so that the many file-format and
// lifecycle cases stay fast. The shipped cost is tested on its own.

#include "vault/store/vault_device.hpp"

namespace velk::test_kdf {

inline constexpr store::VaultKdfCost kCheap{8, 1};

}  // namespace velk::test_kdf
