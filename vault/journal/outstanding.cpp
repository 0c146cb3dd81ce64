#include "vault/journal/outstanding.hpp"

#include "vault/journal/operation_journal.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace velk::journal {

store::OutstandingQueries journal_outstanding_queries() {
  store::OutstandingQueries queries = store::fail_closed_outstanding_queries();
  queries.unresolved_transactions = &has_unresolved_transactions;
  queries.outstanding_operations = &has_outstanding_operations;
  return queries;
}

}  // namespace velk::journal
