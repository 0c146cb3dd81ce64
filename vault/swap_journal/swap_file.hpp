#pragma once
// The one writer of a vault-swap state file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "base/common/result.hpp"
#include "vault/swap_journal/swap_error.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::swap_journal {

// Fills the buffer with secure random bytes; false when it cannot.
using SwapRandomSource = std::function<bool(std::span<std::uint8_t>)>;

// Stores the record's compact JSON as the file at `target` in one atomic replace: a fresh
// temporary ".evm-swap-" + 32 random hex digits + ".tmp" is created exclusively beside the target
// (at most 16 names tried), restricted to this user, written and flushed, renamed over the target
// (the directory flushed) and the target restricted. Until the rename the target keeps its
// former content or stays missing.
//
// Corrupt: the JSON is empty or above the record size limit (nothing touched), the target has no
// parent, or 16 names were taken. Io: the temporary cannot be created for another reason, or
// writing or flushing failed (the temporary is deleted). Streaming: restricting the temporary
// (which stays for the store's sweep), the rename or restricting the target failed (the
// temporary is deleted).
Status<EvmVaultSwapError> serialize_evm_vault_swap_record(const EvmVaultSwapRecord& record,
                                                          const std::filesystem::path& target,
                                                          const SwapRandomSource& random = {});

}  // namespace velk::swap_journal
