#pragma once
// The journal questions that decide whether a vault may be created, replaced or removed. The
// journals answer them (journal_outstanding_queries in the journal code); the vault-wide check
// takes them as an argument. A question nothing can answer yet fails closed: a missing journal
// directory has nothing outstanding, an existing one answers `Corrupt`, so no vault change passes
// over records that nothing can read.
// The queries run while the caller holds the vault-wide lock and must not take it.

#include <cstddef>
#include <filesystem>
#include <functional>

#include "base/common/result.hpp"
#include "vault/errors/streaming_error.hpp"

namespace velk::store {

namespace fs = std::filesystem;

// Whether the journal holds unfinished records of its kind, as their number (0: none).
using OutstandingQuery = std::function<Result<std::size_t, StreamingRecoveryError>(const fs::path& vault_path)>;

struct OutstandingQueries {
  OutstandingQuery unresolved_transactions;      // "vault.transactions"
  OutstandingQuery outstanding_operations;       // "vault.operations"
  OutstandingQuery outstanding_evm_vault_swaps;  // "vault.evm-vault-swaps"
  OutstandingQuery other_evm_vault_swap_files;   // entries there that name no swap
};

inline constexpr const char* kTransactionsDirName = "vault.transactions";
inline constexpr const char* kOperationsDirName = "vault.operations";
inline constexpr const char* kEvmVaultSwapsDirName = "vault.evm-vault-swaps";

// The fail-closed answers described above.
OutstandingQueries fail_closed_outstanding_queries();

}  // namespace velk::store
