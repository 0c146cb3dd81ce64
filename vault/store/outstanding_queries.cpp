#include "vault/store/outstanding_queries.hpp"

#include "base/files/posix_file.hpp"

namespace velk::store {
namespace {

// A journal directory that does not exist holds nothing; one that exists cannot be read yet.
OutstandingQuery fail_closed(const char* dir_name) {
  return [dir_name](const fs::path& vault_path) -> Result<std::size_t, StreamingRecoveryError> {
    const fs::path dir = vault_path.parent_path() / dir_name;
    auto st = posix::lstat_path(dir);
    if (!st && st.error() == ENOENT) return std::size_t{0};
    return Err{StreamingRecoveryError(StreamingRecoveryError::Kind::Corrupt)};
  };
}

}  // namespace

OutstandingQueries fail_closed_outstanding_queries() {
  return {fail_closed(kTransactionsDirName), fail_closed(kOperationsDirName), fail_closed(kEvmVaultSwapsDirName),
          fail_closed(kEvmVaultSwapsDirName)};
}

}  // namespace velk::store
