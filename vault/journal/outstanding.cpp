/*
 * Ties the vault's four questions about unfinished work, and the filling of the memo, to the
 * transaction, operation and swap journals.
 */
#include "vault/journal/outstanding.hpp"

#include "vault/journal/operation_journal.hpp"
#include "vault/swap_journal/swap_queries.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace velk::journal {

store::OutstandingQueries journal_outstanding_queries(RecordMemo* memo) {
  // Each lambda copies the memo's pointer and reads nothing until it is called, so every call sees
  // the files as they are then.
  return {[memo](const fs::path& vault_path) { return has_unresolved_transactions(vault_path, memo); },
          [memo](const fs::path& vault_path) { return has_outstanding_operations(vault_path, memo); },
          [memo](const fs::path& vault_path) { return swap_journal::has_outstanding_evm_vault_swaps(vault_path, memo); },
          [](const fs::path& vault_path) { return swap_journal::other_evm_vault_swap_files(vault_path); }};
}

void warm_record_memo(const fs::path& vault_path, RecordMemo& memo) {
  warm_transaction_journal(vault_path, verify_transaction_record, memo);
  warm_operation_journal(vault_path, verify_operation_record, memo);
  swap_journal::warm_evm_vault_swap_memo(vault_path, memo);
}

}  // namespace velk::journal
