#pragma once
// The reads of the EVM vault-swap journal: one swap for reconciling, every swap of the session's
// owner for the page, and the two questions other stores ask while they hold the vault-wide lock.
// Load and list go through the full read of swap_store.hpp, so they also finish interrupted
// renames and bring older files into the current form.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/common/result.hpp"
#include "vault/errors/streaming_error.hpp"
#include "vault/journal/journal_store.hpp"
#include "vault/swap_journal/swap_error.hpp"
#include "vault/swap_journal/swap_records.hpp"
#include "vault/swap_journal/swap_store.hpp"
#include "vault/swap_journal/journal_names.hpp"
#include "vault/keys/unlocked_vault.hpp"

namespace velk::swap_journal {

namespace fs = std::filesystem;

// The details of a swap the list cannot show as a record.
inline constexpr std::string_view kSwapUnreadableDetail = "corrupt or unauthenticated EVM vault-swap recovery state";
inline constexpr std::string_view kSwapAmbiguousDetail = "corrupt or ambiguous EVM vault-swap recovery state";

// A swap whose files could not be read (one file) or told apart (several, or a name that is no
// payment hash): "0x" and the files' common name lower-cased, and why.
struct EvmVaultSwapProblem {
  std::string pay_tx;
  std::string detail;
  friend bool operator==(const EvmVaultSwapProblem&, const EvmVaultSwapProblem&) = default;
};

// One item of the list: the checked record of one swap of the owner, or a problem. A record the
// memo holds is shared with it, not copied: a list of a long history costs no second copy of it.
using EvmVaultSwapListEntry = std::variant<std::shared_ptr<const EvmVaultSwapRecord>, EvmVaultSwapProblem>;

// The checked record of one swap of the session's owner (pay_tx in either case, "0X" too),
// under the lock and the gate.
Result<EvmVaultSwapRecord, EvmVaultSwapError> load_evm_vault_swap(const JournalContext& context,
                                                                 std::string_view pay_tx);

// Every swap of the session's owner, in byte order of "0x" and the lower-cased file names, under
// the lock and the gate; swaps of other owners are left out, unreadable ones are problems. Stale
// temporary files are deleted first. No swap directory: the empty list, nothing created. A swap
// directory that is a link or cannot be looked at is Streaming.
Result<std::vector<EvmVaultSwapListEntry>, EvmVaultSwapError> list_evm_vault_swaps(const JournalContext& context);
// A part of the list: the swaps whose grouping text ("0x" and the lower-cased file name) comes
// after `after` in byte order (every swap when empty), at most `limit` of them. Only the swaps of
// the part are read; a swap of another owner is passed over without counting.
struct EvmVaultSwapListRange {
  std::string after;
  std::size_t limit = 0;
};

// The same for a caller that opened the session itself (open_evm_vault_swap_session) and holds it;
// with a range, only that part of the list. With `stop`, asked before each swap, the read ends
// early (journal::StopReading) with the lock's time-out as its streaming error (never an answer,
// as there).
Result<std::vector<EvmVaultSwapListEntry>, EvmVaultSwapError> list_evm_vault_swaps(
    const EvmVaultSwapSession& session, const fs::path& vault_path, RecordMemo* memo,
    const std::optional<EvmVaultSwapListRange>& range = std::nullopt, const journal::StopReading* stop = nullptr);

// For a caller that holds the vault-wide lock: true when a swap of the session's owner on this
// chain holds this nonce (whatever its status), or is live (every nonce of its owner on its
// chain). Any entry that cannot be read as another owner's swap is Corrupt, so nothing is
// journaled past a swap that cannot be read. With the process's memo, a state file it verified and
// that is unchanged since is not read again.
Result<bool, StreamingRecoveryError> swap_owns_evm_nonce(const UnlockedVault& vault, const fs::path& vault_path,
                                                         std::string_view chain_id, std::string_view nonce,
                                                         RecordMemo* memo = nullptr);

// The swap that swap_owns_evm_nonce finds: its payment hash, its status and its own nonce.
struct EvmVaultSwapNonceHolder {
  std::string pay_tx;
  std::string status;
  std::string nonce;
};

// swap_owns_evm_nonce, answering the first swap found (in listing order) instead of true.
Result<std::optional<EvmVaultSwapNonceHolder>, StreamingRecoveryError> evm_vault_swap_holding_nonce(
    const UnlockedVault& vault, const fs::path& vault_path, std::string_view chain_id, std::string_view nonce,
    RecordMemo* memo = nullptr);

// A swap's status as a person reads it ("prepared, its payment not yet confirmed", "paid", ...); an
// unknown word as it is.
std::string_view evm_vault_swap_status_words(std::string_view status);

// The one step that moves a live swap on, and where the person takes it: its payment is sent, or
// its delivery waited for, from its row under Vault swaps. Empty for any other status.
std::string_view evm_vault_swap_next_step(std::string_view status);

// What the transaction journal's slot refusal says after its fixed text when a swap holds the
// slot: the swap, its status and the step that frees the account's payments, or, for a swap that
// ended, that its nonce is taken.
std::string evm_vault_swap_holder_text(const EvmVaultSwapNonceHolder& holder);

// For a caller that holds the vault-wide lock: whether swaps are unfinished, as their number (0:
// none), counted by the stem of their state files' names (64 lower-case hex digits, a dot and a
// state extension). A swap is finished only when its one state file is a checked terminal file under
// its own name ("settled" holding "delivered", "reverted" holding "source_reverted_manual",
// "closed" holding "closed_never_mined"); any other (a live swap, an older file, a file under two
// names) counts its stem once. Entries that name no swap are left to other_evm_vault_swap_files.
// No swap directory: 0. It reads only, for every account of the vault. With the process's memo, a
// terminal file it verified and that is unchanged since is not read again.
Result<std::size_t, StreamingRecoveryError> has_outstanding_evm_vault_swaps(const fs::path& vault_path,
                                                                            RecordMemo* memo = nullptr);

// For the same caller: how many entries of the swap directory name no swap (a temporary file an
// interrupted write left, a file or folder of any other name). Each keeps the vault from being
// replaced or removed as an unfinished swap does. No swap directory: 0.
Result<std::size_t, StreamingRecoveryError> other_evm_vault_swap_files(const fs::path& vault_path);

// For the memo alone, with no lock: every state file that a read would take as it stands (the
// swap's one state file, under its lower-case name, holding its current record) and that the
// memo does not hold unchanged is read, checked and remembered. Nothing is changed or answered.
void warm_evm_vault_swap_memo(const fs::path& vault_path, RecordMemo& memo);

}  // namespace velk::swap_journal
