#pragma once
// The journal questions that decide whether a vault may be created, replaced or removed.
// The journals answer them; until a journal's reader is installed here its question fails
// closed: a missing journal directory has nothing outstanding, an existing one answers
// `Corrupt`, so no vault change passes over records that nothing can read yet.
//
// The journal code installs its own answers once at start-up:
//   store::install_outstanding_queries({.unresolved_transactions = &has_unresolved_transactions,
//                                       .outstanding_operations = &has_outstanding_operations,
//                                       .outstanding_evm_vault_swaps = &has_outstanding_evm_vault_swaps});
// The queries run while the caller holds the vault-wide lock and must not take it.

#include <filesystem>
#include <functional>

#include "base/common/result.hpp"
#include "vault/errors/streaming_error.hpp"

namespace velk::store {

namespace fs = std::filesystem;

using OutstandingQuery = std::function<Result<bool, StreamingRecoveryError>(const fs::path& vault_path)>;

struct OutstandingQueries {
  OutstandingQuery unresolved_transactions;      // "vault.transactions"
  OutstandingQuery outstanding_operations;       // "vault.operations"
  OutstandingQuery outstanding_evm_vault_swaps;  // "vault.evm-vault-swaps"
};

inline constexpr const char* kTransactionsDirName = "vault.transactions";
inline constexpr const char* kOperationsDirName = "vault.operations";
inline constexpr const char* kEvmVaultSwapsDirName = "vault.evm-vault-swaps";

// The fail-closed answers described above.
OutstandingQueries fail_closed_outstanding_queries();

// Replaces the installed queries; an empty member keeps the fail-closed answer.
void install_outstanding_queries(OutstandingQueries queries);

// Asked in this order by outstanding_recovery_check, stopping at the first true or error.
Result<bool, StreamingRecoveryError> has_unresolved_transactions(const fs::path& vault_path);
Result<bool, StreamingRecoveryError> has_outstanding_operations(const fs::path& vault_path);
Result<bool, StreamingRecoveryError> has_outstanding_evm_vault_swaps(const fs::path& vault_path);

}  // namespace velk::store
