#pragma once
// What keeps a vault from being created, replaced or removed: the unfinished records found by
// the vault-wide check, counted by kind. The refusal names them, so that a person learns what
// blocks the change and how much of it there is.

#include <cstddef>
#include <string>

namespace velk {

struct OutstandingWork {
  std::size_t streaming_records = 0;  // "*.bin" in the streaming-recovery and checkpoint directories
  std::size_t transactions = 0;       // saved transactions without an outcome or an abandonment
  std::size_t operations = 0;         // operations without a terminal receipt or an abandonment
  std::size_t evm_vault_swaps = 0;    // swaps whose state file is not a checked terminal one
  std::size_t other_evm_vault_swap_files = 0;  // entries of the swap directory that name no swap

  bool any() const {
    return streaming_records + transactions + operations + evm_vault_swaps + other_evm_vault_swap_files != 0;
  }
  friend bool operator==(const OutstandingWork&, const OutstandingWork&) = default;
};

// "Unfinished: 1 saved transaction, 2 operations." (only the kinds present); empty when nothing
// is counted.
std::string outstanding_work_sentence(const OutstandingWork& work);

}  // namespace velk
