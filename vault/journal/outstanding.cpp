#include "vault/journal/outstanding.hpp"

#include "vault/journal/operation_journal.hpp"
#include "vault/swap_journal/swap_queries.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace velk::journal {

store::OutstandingQueries journal_outstanding_queries() {
  return {&has_unresolved_transactions, &has_outstanding_operations, &has_outstanding_evm_vault_swaps};
}

}  // namespace velk::journal
