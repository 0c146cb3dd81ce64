#pragma once
// The journals' answers to the vault's check for unfinished work.

#include "vault/store/outstanding_queries.hpp"

namespace velk::journal {

// Unresolved transactions and open operations from the two journals; EVM vault swaps fail
// closed (no swap journal in this version: an existing swap directory is unreadable work).
store::OutstandingQueries journal_outstanding_queries();

}  // namespace velk::journal
