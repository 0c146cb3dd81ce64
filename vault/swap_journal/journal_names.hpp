#pragma once
// The names of the transaction journal that the vault-swap journal's code uses unqualified: its
// field reader, its record memo, its context and its check of a nonce against the swaps.

#include "vault/journal/field_reader.hpp"
#include "vault/journal/record_memo.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace velk::swap_journal {

using journal::evm_transaction_blocks_swap;
using journal::Field;
using journal::FieldReader;
using journal::JournalContext;
using journal::Presence;
using journal::RecordMemoKey;
using journal::record_read_started;
using journal::RecordMemo;
using journal::RecordMemoDirectory;
using journal::RememberedSwap;

}  // namespace velk::swap_journal
