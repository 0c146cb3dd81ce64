#pragma once
// The journals' answers to the vault's check for unfinished work, and the memo filled from them.

#include <filesystem>

#include "vault/journal/record_memo.hpp"
#include "vault/store/outstanding_queries.hpp"

namespace velk::journal {

// Unresolved transactions and open operations from the two journals, and unfinished EVM vault
// swaps from the swap journal: any swap whose state file is not a checked terminal file (a live
// swap, an older file) counts as unfinished, whichever account it belongs to, and any other entry
// of the swap directory (a stray or temporary file) is counted apart.
// With the process's memo (which must outlive the queries), a record file it verified and that is
// unchanged since is not read again.
store::OutstandingQueries journal_outstanding_queries(RecordMemo* memo = nullptr);

// Fills the memo from the three journals beside the vault file, as their reads would, without any
// lock and without changing or answering anything: no directory is created, no mode or access list
// tightened, no file deleted or moved (warm_transaction_journal,
// warm_operation_journal, warm_evm_vault_swap_memo): for the background after start-up, so that
// the first payment and the first list do not verify the whole history.
void warm_record_memo(const std::filesystem::path& vault_path, RecordMemo& memo);

}  // namespace velk::journal
