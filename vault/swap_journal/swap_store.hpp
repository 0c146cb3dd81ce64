#pragma once
// The store under every operation of the EVM vault-swap journal: the state files in
// "vault.evm-vault-swaps" beside the vault file, one per swap, named after the payment hash
// (64 lower-case hex digits) with an extension that tells the swap's stage:
//   "bin"       a live swap ("prepared", "source_succeeded"); for a moment a terminal record
//               between its write and its rename; older files are brought back here;
//   "settled"   "delivered", only by the rename of the "bin" file;
//   "reverted"  "source_reverted_manual", only by the rename of the "bin" file;
//   "closed"    "closed_never_mined", only by the rename of the "bin" file;
//   "done"      older files only, moved back to "bin" when read;
//   "json"      never valid: a swap whose only file has this name is corrupt.
// Every write is one atomic replace and every rename one atomic rename, so a crash leaves a state
// that the next read of the swap finishes. Nothing is cached.
//
// Every operation that takes the session runs inside with_evm_vault_swap_store: the vault-wide
// lock without a deadline, the recovery-root gate (its key wiped at once), the body, and the lock
// released on every path.
//
//   auto record = with_evm_vault_swap_store<EvmVaultSwapRecord>(context, [&] {
//     return read_evm_vault_swap(context.vault, context.vault_path, pay_tx);
//   });

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/result.hpp"
#include "vault/errors/streaming_error.hpp"
#include "vault/swap_journal/journal_names.hpp"
#include "vault/swap_journal/swap_error.hpp"
#include "vault/swap_journal/swap_records.hpp"
#include "vault/keys/unlocked_vault.hpp"
#include "vault/store/recovery_store.hpp"

namespace velk::swap_journal {

namespace fs = std::filesystem;

// The state-file extensions.
inline constexpr std::string_view kSwapExtBin = "bin";
inline constexpr std::string_view kSwapExtSettled = "settled";
inline constexpr std::string_view kSwapExtReverted = "reverted";
inline constexpr std::string_view kSwapExtClosed = "closed";
inline constexpr std::string_view kSwapExtDone = "done";
inline constexpr std::string_view kSwapExtJson = "json";

// Every state-file extension, in the order a swap's files are looked for: "bin" first, then the
// terminal names, then the older and the never-valid one. The one list that the store, the look-up
// of a payment and the queries share: a name left out of one of them would let a second state
// file of a swap be written beside the first.
inline constexpr std::array<std::string_view, 6> kSwapStateExtensions = {
    kSwapExtBin, kSwapExtSettled, kSwapExtReverted, kSwapExtClosed, kSwapExtDone, kSwapExtJson};

// True for a name of kSwapStateExtensions.
bool is_evm_vault_swap_state_extension(std::string_view extension);

// The name a terminal status lives under: "settled" for "delivered", "reverted" for
// "source_reverted_manual", "closed" for "closed_never_mined"; none for a live or unknown word.
std::optional<std::string_view> evm_vault_swap_terminal_extension(std::string_view status);

// The text with its ASCII letters lower-cased.
std::string evm_vault_swap_lowercase(std::string_view text);

// The vault-wide lock for one swap operation, after the gate has passed; Streaming when either
// fails.
Result<store::RecoveryStoreLock, EvmVaultSwapError> lock_evm_vault_swap_store(const JournalContext& context);

// What a list holds while it runs: the vault-wide lock, past the gate, and the session's owner
// (or why it cannot be derived), found while the session was at hand.
struct EvmVaultSwapSession {
  store::RecoveryStoreLock lock;
  Result<std::string, EvmVaultSwapError> owner;
};

// The gate, with the vault-wide lock already taken by the caller (released on a failure), and the
// session's owner: for a caller that must not wait for the lock under its own locks.
Result<EvmVaultSwapSession, EvmVaultSwapError> open_evm_vault_swap_session(store::RecoveryStoreLock held,
                                                                          const JournalContext& context);

// Runs `body` (returning Result<T, EvmVaultSwapError>) while the lock is held.
template <class T, class Body>
Result<T, EvmVaultSwapError> with_evm_vault_swap_store(const JournalContext& context, Body&& body) {
  auto lock = lock_evm_vault_swap_store(context);
  if (!lock) return Err{std::move(lock).error()};
  return body();  // the lock is released when it goes out of scope, whatever the body gave
}

// The swap directory beside the vault file; neither created nor checked. Streaming when the
// vault's directory is unusable.
Result<fs::path, EvmVaultSwapError> evm_vault_swap_dir(const fs::path& vault_path);

// Creates the swap directory when nothing is at its path and makes it private. A link (dangling
// or not), a file or a directory of another user is Streaming(Corrupt); other failures
// Streaming(Io).
Status<EvmVaultSwapError> ensure_evm_vault_swap_dir(const fs::path& dir);

// The swap directory as the readers see it, creating nothing: nullopt when nothing is at its
// path (the only answer that means "no swaps"); the directory, made private, when it is a
// directory of this user. A link (dangling, looping or to a directory), another file type or
// another owner is Corrupt; any other failure to look is Io.
Result<std::optional<fs::path>, StreamingRecoveryError> existing_evm_vault_swap_dir(const fs::path& vault_dir);

// The path of one state file: `pay_tx` must be "0x" and 64 hex digits (either case), `extension`
// one of kSwapStateExtensions; else InvalidBinding. The name is the digits lower-cased.
Result<fs::path, EvmVaultSwapError> evm_vault_swap_file_path(const fs::path& vault_path, std::string_view pay_tx,
                                                            std::string_view extension);

// The file name alone: the digits lower-cased, a dot and the extension; InvalidBinding as above.
Result<std::string, EvmVaultSwapError> evm_vault_swap_file_name(std::string_view pay_tx, std::string_view extension);

// The paths of every state file the swap `pay_tx` may have in the swap directory `swap_dir`, in
// the order of kSwapStateExtensions; InvalidBinding as above.
Result<std::vector<fs::path>, EvmVaultSwapError> evm_vault_swap_state_paths(const fs::path& swap_dir,
                                                                           std::string_view pay_tx);

// The candidates something stands at (links followed), in the order given.
std::vector<fs::path> existing_evm_vault_swap_paths(const std::vector<fs::path>& candidates);

// Every name in the directory but "." and "..", in listing order; the errno of a failure.
Result<std::vector<std::string>, int> evm_vault_swap_entry_names(const fs::path& dir);

// A name's stem and extension: split at its last dot, unless that dot opens the name.
struct EvmVaultSwapNameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};
EvmVaultSwapNameParts evm_vault_swap_name_parts(std::string_view name);

// Deletes every ".evm-swap-*.tmp" in the directory; Io on the first failure.
Status<EvmVaultSwapError> sweep_evm_vault_swap_temp_files(const fs::path& dir);

// The bytes of one state file, read on one descriptor opened without following links and made
// private: a link, a directory or a file of another user is Streaming(Corrupt), a failure to open
// Streaming(Io), a failed read Io, an empty file or one above the record size limit Corrupt.
Result<std::string, EvmVaultSwapError> read_evm_vault_swap_bytes(const fs::path& path);
// The same, and the attributes of the descriptor the bytes were read from into `opened`.
Result<std::string, EvmVaultSwapError> read_evm_vault_swap_bytes(const fs::path& path, struct stat* opened);
// The same with `look_only`: the file's mode and access list are left as they are, and a file that
// is not private already is Corrupt.
Result<std::string, EvmVaultSwapError> read_evm_vault_swap_bytes(const fs::path& path, struct stat* opened,
                                                                 bool look_only);

// The record one state file holds, parsed only (no version, check or owner test).
Result<EvmVaultSwapRecord, EvmVaultSwapError> read_evm_vault_swap_file(const fs::path& path);

// The session account's owner text: its address with the letters lower-cased.
Result<std::string, EvmVaultSwapError> evm_vault_swap_owner(const UnlockedVault& vault);

// Success when `owner` equals the session's owner byte for byte (a stored capital never
// matches); WrongOwner, or Vault when the address cannot be derived.
Status<EvmVaultSwapError> check_evm_vault_swap_owner(const UnlockedVault& vault, std::string_view owner);

// The checked current record of one swap of the session's owner, after finishing any rename or
// rewrite its files need. The caller holds the lock, passed the gate and lower-cased `pay_tx`.
Result<EvmVaultSwapRecord, EvmVaultSwapError> read_evm_vault_swap(const UnlockedVault& vault,
                                                                 const fs::path& vault_path, std::string_view pay_tx);

// What the reads of one operation share, each found once: the vault's directory (made sure of)
// and the session's owner text, or why it cannot be derived (the owner check's Vault error); and
// the process's memo of verified records, when the caller has one. A state file read that needs
// no repair is remembered in it.
struct EvmVaultSwapReadScope {
  fs::path vault_dir;
  Result<std::string, EvmVaultSwapError> owner;
  RecordMemo* memo = nullptr;
};

// What the memo keeps of the state file `name` of the swap directory open as `dir_fd` (`key`: its
// key in the memo's view of that directory) while the file is unchanged since it was verified, for a caller whose listing
// shows it as its swap's only state file; null when the memo has none (the caller reads the swap
// in full). The same WrongOwner, or the owner's derivation failure, that a read in full gives.
Result<std::shared_ptr<const RememberedSwap>, EvmVaultSwapError> remembered_evm_vault_swap(
    const EvmVaultSwapReadScope& scope, int dir_fd, const std::string& name, const std::optional<RecordMemoKey>& key);

// read_evm_vault_swap within a scope: the same answers and repairs.
Result<EvmVaultSwapRecord, EvmVaultSwapError> read_evm_vault_swap_in(const EvmVaultSwapReadScope& scope,
                                                                    std::string_view pay_tx);
// The same for a caller whose listing of the swap directory, taken under the lock, shows one state
// file of the swap, under its lower-case name with the extension `ext`: the file is read without
// looking for the other names.
Result<EvmVaultSwapRecord, EvmVaultSwapError> read_listed_evm_vault_swap(const EvmVaultSwapReadScope& scope,
                                                                        std::string_view pay_tx, std::string_view ext);

// For the memo alone, with no lock: the state file at `path` (the swap `pay_tx`'s only state file,
// under its lower-case name with the extension `ext`) read, checked and remembered when it holds
// the swap's current record as it stands (a read of it would move or rewrite nothing). Nothing is
// changed or answered: the file is only looked at, and one that is not private already is left to
// the next read. The owner is compared whenever the memo's record is taken.
void remember_evm_vault_swap_file(const fs::path& path, std::string_view pay_tx, std::string_view ext,
                                  RecordMemo& memo);

// Writes `record` (a current "prepared" record) over `found`, moves it to `bin` when that is
// another path, and answers the checked record read back from `bin`.
Result<EvmVaultSwapRecord, EvmVaultSwapError> rewrite_evm_vault_swap_as_prepared(const fs::path& found,
                                                                                 const fs::path& bin,
                                                                                 const EvmVaultSwapRecord& record);

// Renames `from` to `to` ("settled" for "delivered", "reverted" for "source_reverted_manual")
// and answers the checked record read back from `to`.
Result<EvmVaultSwapRecord, EvmVaultSwapError> move_evm_vault_swap_to_terminal(const fs::path& from,
                                                                              const fs::path& to,
                                                                              std::string_view status);

// A current "prepared" record with the older record's payment, binding and authorization; the
// older completion is dropped.
EvmVaultSwapRecord upgrade_legacy_evm_vault_swap_record(LegacyEvmVaultSwapRecord legacy);

}  // namespace velk::swap_journal
