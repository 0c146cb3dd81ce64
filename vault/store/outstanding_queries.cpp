#include "vault/store/outstanding_queries.hpp"

#include <mutex>

#include "base/files/posix_file.hpp"

namespace velk::store {
namespace {

// A journal directory that does not exist holds nothing; one that exists cannot be read yet.
OutstandingQuery fail_closed(const char* dir_name) {
  return [dir_name](const fs::path& vault_path) -> Result<bool, StreamingRecoveryError> {
    const fs::path dir = vault_path.parent_path() / dir_name;
    auto st = posix::lstat_path(dir);
    if (!st && st.error() == ENOENT) return false;
    return Err{StreamingRecoveryError(StreamingRecoveryError::Kind::Corrupt)};
  };
}

std::mutex& queries_mutex() {
  static std::mutex m;
  return m;
}

OutstandingQueries& installed() {
  static OutstandingQueries queries = fail_closed_outstanding_queries();
  return queries;
}

OutstandingQuery current(OutstandingQuery OutstandingQueries::*member) {
  std::lock_guard guard(queries_mutex());
  return installed().*member;
}

}  // namespace

OutstandingQueries fail_closed_outstanding_queries() {
  return {fail_closed(kTransactionsDirName), fail_closed(kOperationsDirName), fail_closed(kEvmVaultSwapsDirName)};
}

void install_outstanding_queries(OutstandingQueries queries) {
  OutstandingQueries defaults = fail_closed_outstanding_queries();
  if (!queries.unresolved_transactions) queries.unresolved_transactions = defaults.unresolved_transactions;
  if (!queries.outstanding_operations) queries.outstanding_operations = defaults.outstanding_operations;
  if (!queries.outstanding_evm_vault_swaps) queries.outstanding_evm_vault_swaps = defaults.outstanding_evm_vault_swaps;
  std::lock_guard guard(queries_mutex());
  installed() = std::move(queries);
}

Result<bool, StreamingRecoveryError> has_unresolved_transactions(const fs::path& vault_path) {
  return current(&OutstandingQueries::unresolved_transactions)(vault_path);
}

Result<bool, StreamingRecoveryError> has_outstanding_operations(const fs::path& vault_path) {
  return current(&OutstandingQueries::outstanding_operations)(vault_path);
}

Result<bool, StreamingRecoveryError> has_outstanding_evm_vault_swaps(const fs::path& vault_path) {
  return current(&OutstandingQueries::outstanding_evm_vault_swaps)(vault_path);
}

}  // namespace velk::store
