#include "vault/swap_journal/swap_queries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/common/text.hpp"
#include "base/files/posix_file.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_evidence.hpp"
#include "vault/swap_journal/swap_legacy.hpp"
#include "vault/swap_journal/swap_store.hpp"
#include "vault/store/recovery_store.hpp"

namespace velk::swap_journal {
namespace {

using SwapKind = EvmVaultSwapError::Kind;

StreamingRecoveryError query_corrupt() { return StreamingRecoveryError(StreamingRecoveryError::Kind::Corrupt); }

// A state file the memo may hold: one a read leaves as it stands ("bin", or a terminal name).
bool is_remembered_extension(std::string_view ext) {
  return ext == kSwapExtBin || ext == kSwapExtSettled || ext == kSwapExtReverted || ext == kSwapExtClosed;
}

bool is_lower_hex_swap_name(std::string_view stem) {
  if (stem.size() != 64) return false;
  for (char c : stem) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The vault's directory for the two queries, and the swap directory in it when one stands there.
Result<std::optional<fs::path>, StreamingRecoveryError> query_swap_dir_of(const fs::path& vault_path,
                                                                      bool vault_dir_failure_is_corrupt) {
  auto vault_dir = store::ensure_vault_dir(vault_path);
  if (!vault_dir) return Err{vault_dir_failure_is_corrupt ? query_corrupt() : vault_dir.error()};
  return existing_evm_vault_swap_dir(*vault_dir);
}

// The memo's view of the swap directory, found once per listing.
std::optional<RecordMemoDirectory> memo_view(const RecordMemo* memo, const fs::path& dir) {
  if (memo == nullptr) return std::nullopt;
  return memo->directory(dir);
}

// True when the terminal file `name` (stem and extension given) fails to prove a finished swap. A
// file the memo holds unchanged was verified under this name as it stands, which proves it.
bool terminal_file_unproven(const fs::path& dir, int dir_fd, const std::string& name, std::string_view stem,
                            std::string_view ext, const RecordMemo* memo, const std::optional<RecordMemoDirectory>& memo_dir) {
  struct stat now {};
  if (memo != nullptr && memo_dir && dir_fd >= 0 && ::fstatat(dir_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0) {
    if (const auto known = memo->swap(memo_dir->key(name), now)) {
      if (evm_vault_swap_terminal_extension(known->status) == ext) return false;
    }
  }
  auto record = read_evm_vault_swap_file(dir / name);
  if (!record) return true;
  auto checked = verify_evm_vault_swap_record(std::move(*record));
  if (!checked) return true;
  return checked->pay_tx != "0x" + std::string(stem) || evm_vault_swap_terminal_extension(checked->status) != ext;
}

// True for a state file's name of a swap: 64 lower-case hex digits, a dot and a state extension.
bool names_a_swap(const EvmVaultSwapNameParts& parts) {
  return parts.extension && is_evm_vault_swap_state_extension(*parts.extension) && is_lower_hex_swap_name(parts.stem);
}

// How many state files each stem has in a listing.
std::unordered_map<std::string_view, int> state_files_per_stem(const std::vector<std::string>& names) {
  std::unordered_map<std::string_view, int> counts;
  counts.reserve(names.size());
  for (const std::string& name : names) {
    const EvmVaultSwapNameParts parts = evm_vault_swap_name_parts(name);
    if (parts.extension && is_evm_vault_swap_state_extension(*parts.extension)) ++counts[parts.stem];
  }
  return counts;
}

// The memo's record of the listed file `name` when the listing shows it as the only state file of
// its lower-case stem and the memo holds it unchanged; null when the swap is to be read in full.
// The swap directory open for the memo's looks (an invalid descriptor when it cannot be opened:
// every swap is then read in full).
posix::UniqueFd open_for_memo(const RecordMemo* memo, const fs::path& dir) {
  if (memo == nullptr) return posix::UniqueFd();
  return posix::UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Result<std::shared_ptr<const RememberedSwap>, EvmVaultSwapError> remembered_listed_swap(
    const EvmVaultSwapReadScope& scope, int dir_fd, const std::optional<RecordMemoDirectory>& memo_dir,
    const std::unordered_map<std::string_view, int>& counts, const std::string& name,
    const EvmVaultSwapNameParts& parts) {
  if (scope.memo == nullptr || dir_fd < 0 || !memo_dir) return std::shared_ptr<const RememberedSwap>();
  const bool remembered_kind = parts.extension && is_remembered_extension(*parts.extension);
  const auto count = counts.find(parts.stem);
  if (!remembered_kind || !is_lower_hex_swap_name(parts.stem) || count == counts.end() || count->second != 1) {
    return std::shared_ptr<const RememberedSwap>();
  }
  return remembered_evm_vault_swap(scope, dir_fd, name, memo_dir->key(name));
}

}  // namespace

Result<EvmVaultSwapRecord, EvmVaultSwapError> load_evm_vault_swap(const JournalContext& context,
                                                                 std::string_view pay_tx) {
  return with_evm_vault_swap_store<EvmVaultSwapRecord>(
      context, [&] { return read_evm_vault_swap(context.vault, context.vault_path, evm_vault_swap_lowercase(pay_tx)); });
}

Result<std::vector<EvmVaultSwapListEntry>, EvmVaultSwapError> list_evm_vault_swaps(const JournalContext& context) {
  auto lock = lock_evm_vault_swap_store(context);
  if (!lock) return Err{std::move(lock).error()};
  const EvmVaultSwapSession session{std::move(*lock), evm_vault_swap_owner(context.vault)};
  return list_evm_vault_swaps(session, context.vault_path, context.memo);
}

Result<std::vector<EvmVaultSwapListEntry>, EvmVaultSwapError> list_evm_vault_swaps(
    const EvmVaultSwapSession& session, const fs::path& vault_path, RecordMemo* memo,
    const std::optional<EvmVaultSwapListRange>& range, const journal::StopReading* stop) {
  using Entries = std::vector<EvmVaultSwapListEntry>;
  auto vault_dir = store::ensure_vault_dir(vault_path);
  if (!vault_dir) return Err{EvmVaultSwapError(vault_dir.error())};
  auto dir = existing_evm_vault_swap_dir(*vault_dir);
  if (!dir) return Err{EvmVaultSwapError(dir.error())};
  if (!dir->has_value()) return Entries{};
  if (auto swept = sweep_evm_vault_swap_temp_files(**dir); !swept) return Err{swept.error()};

  auto names = evm_vault_swap_entry_names(**dir);
  if (!names) {
    const posix::FileFault fault = posix::FileFault::io(names.error(), "cannot list the swap directory");
    return Err{EvmVaultSwapError::io(SwapIoFailure{fault.error, posix::os_message(fault)})};
  }
  // Each swap's state files by the byte order of the grouping texts, with the name of the first.
  struct Group {
    int files = 0;
    const std::string* name = nullptr;
  };
  std::map<std::string, Group> groups;
  for (const std::string& name : *names) {
    const EvmVaultSwapNameParts parts = evm_vault_swap_name_parts(name);
    if (!parts.extension || !is_evm_vault_swap_state_extension(*parts.extension)) continue;
    Group& group = groups["0x" + (is_valid_utf8(parts.stem) ? evm_vault_swap_lowercase(parts.stem) : std::string())];
    if (group.files++ == 0) group.name = &name;
  }

  const EvmVaultSwapReadScope scope{*vault_dir, session.owner, memo};
  const posix::UniqueFd dir_fd = open_for_memo(memo, **dir);
  const std::optional<RecordMemoDirectory> memo_dir = memo_view(memo, **dir);
  Entries entries;
  auto first = groups.begin();
  if (range && !range->after.empty()) first = groups.upper_bound(range->after);
  entries.reserve(range ? std::min(range->limit, groups.size()) : groups.size());
  for (auto at = first; at != groups.end(); ++at) {
    if (range && entries.size() >= range->limit) break;
    const std::string& pay_tx = at->first;
    const Group& group = at->second;
    if (stop != nullptr && *stop && (*stop)())
      return Err{EvmVaultSwapError(StreamingRecoveryError(StreamingRecoveryError::Kind::LockTimeout))};
    if (group.files != 1 || !is_canonical_hex(pay_tx, 32, true, true)) {
      entries.emplace_back(EvmVaultSwapProblem{pay_tx, std::string(kSwapAmbiguousDetail)});
      continue;
    }
    const EvmVaultSwapNameParts parts = evm_vault_swap_name_parts(*group.name);
    // The listing already tells which file the swap has when it stands under its lower-case name;
    // any other name is looked for as a single read looks for it.
    const bool listed = is_lower_hex_swap_name(parts.stem);
    if (listed && memo_dir && dir_fd.get() >= 0 && *parts.extension != kSwapExtBin &&
        is_remembered_extension(*parts.extension)) {
      auto remembered = remembered_evm_vault_swap(scope, dir_fd.get(), *group.name, memo_dir->key(*group.name));
      if (!remembered) {
        if (remembered.error().kind() != SwapKind::WrongOwner)
          entries.emplace_back(EvmVaultSwapProblem{pay_tx, std::string(kSwapUnreadableDetail)});
        continue;
      }
      if (*remembered && !(*remembered)->bytes.empty()) {
        // The checked bytes of a terminal file give its record again (they passed every check).
        if (auto record = parse_evm_vault_swap_record((*remembered)->bytes)) {
          entries.emplace_back(std::make_shared<const EvmVaultSwapRecord>(std::move(*record)));
          continue;
        }
      }
    }
    auto record = listed ? read_listed_evm_vault_swap(scope, pay_tx, *parts.extension) : read_evm_vault_swap_in(scope, pay_tx);
    if (record) {
      entries.emplace_back(std::make_shared<const EvmVaultSwapRecord>(std::move(*record)));
    } else if (record.error().kind() != SwapKind::WrongOwner) {
      entries.emplace_back(EvmVaultSwapProblem{pay_tx, std::string(kSwapUnreadableDetail)});
    }
  }
  return entries;
}

void warm_evm_vault_swap_memo(const fs::path& vault_path, RecordMemo& memo) {
  // Only looked at: neither the vault's directory nor the swap directory is created or restricted.
  auto vault_dir = store::vault_parent(vault_path);
  if (!vault_dir) return;
  const fs::path dir = *vault_dir / swap::kSwapDirectoryName;
  auto st = posix::lstat_path(dir);
  if (!st || !posix::is_plain_directory(*st)) return;
  auto names = evm_vault_swap_entry_names(dir);
  if (!names) return;
  const auto counts = state_files_per_stem(*names);
  const posix::UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir_fd.get() < 0) return;
  const RecordMemoDirectory memo_dir = memo.directory(dir);
  for (const std::string& name : *names) {
    const EvmVaultSwapNameParts parts = evm_vault_swap_name_parts(name);
    if (!parts.extension || !is_remembered_extension(*parts.extension) || !is_lower_hex_swap_name(parts.stem)) continue;
    if (const auto count = counts.find(parts.stem); count == counts.end() || count->second != 1) continue;
    struct stat now {};
    if (::fstatat(dir_fd.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && memo.swap(memo_dir.key(name), now)) continue;
    remember_evm_vault_swap_file(dir / name, "0x" + std::string(parts.stem), *parts.extension, memo);
  }
}

Result<bool, StreamingRecoveryError> swap_owns_evm_nonce(const UnlockedVault& vault, const fs::path& vault_path,
                                                         std::string_view chain_id, std::string_view nonce,
                                                         RecordMemo* memo) {
  auto holder = evm_vault_swap_holding_nonce(vault, vault_path, chain_id, nonce, memo);
  if (!holder) return Err{holder.error()};
  return holder->has_value();
}

Result<std::optional<EvmVaultSwapNonceHolder>, StreamingRecoveryError> evm_vault_swap_holding_nonce(
    const UnlockedVault& vault, const fs::path& vault_path, std::string_view chain_id, std::string_view nonce,
    RecordMemo* memo) {
  using Holder = std::optional<EvmVaultSwapNonceHolder>;
  auto dir = query_swap_dir_of(vault_path, /*vault_dir_failure_is_corrupt=*/true);
  if (!dir) return Err{dir.error()};
  if (!dir->has_value()) return Holder();
  auto owner = evm_vault_swap_owner(vault);
  if (!owner) return Err{query_corrupt()};
  const EvmVaultSwapReadScope scope{(**dir).parent_path(), *owner, memo};
  // The names are taken first: reading a swap may rename its file within the directory.
  auto names = evm_vault_swap_entry_names(**dir);
  if (!names) return Err{StreamingRecoveryError::io_errno(names.error())};
  const auto counts = state_files_per_stem(*names);
  const posix::UniqueFd dir_fd = open_for_memo(memo, **dir);
  const std::optional<RecordMemoDirectory> memo_dir = memo_view(memo, **dir);
  for (const std::string& name : *names) {
    const EvmVaultSwapNameParts parts = evm_vault_swap_name_parts(name);
    if (parts.stem.empty() || !is_valid_utf8(parts.stem)) return Err{query_corrupt()};
    auto remembered = remembered_listed_swap(scope, dir_fd.get(), memo_dir, counts, name, parts);
    if (!remembered) {
      if (remembered.error().kind() == SwapKind::WrongOwner) continue;
      return Err{query_corrupt()};
    }
    RememberedSwap read;
    if (!*remembered) {
      // The listing tells which file a swap under its lower-case name has; any other is looked for.
      const std::string pay_tx = "0x" + std::string(parts.stem);
      const auto count = counts.find(parts.stem);
      const bool listed = parts.extension && is_evm_vault_swap_state_extension(*parts.extension) &&
                          is_lower_hex_swap_name(parts.stem) && count != counts.end() && count->second == 1;
      auto record = listed ? read_listed_evm_vault_swap(scope, pay_tx, *parts.extension)
                           : read_evm_vault_swap_in(scope, pay_tx);
      if (!record) {
        if (record.error().kind() == SwapKind::WrongOwner) continue;
        return Err{query_corrupt()};
      }
      // A swap closed over a nonce the chain had not reached holds no nonce (the memo keeps it so).
      const bool frees = record->status == swap::kStatusClosedNeverMined && closure_frees_nonce(*record->closure);
      read = RememberedSwap{std::move(record->binding.owner), std::move(record->binding.chain_id),
                            frees ? std::string() : std::move(record->binding.nonce), std::move(record->status), {}};
    }
    const RememberedSwap& seen = *remembered ? **remembered : read;
    if (seen.owner != *owner || seen.chain_id != chain_id) continue;
    const bool live = seen.status == swap::kStatusPrepared || seen.status == swap::kStatusSourceSucceeded;
    if (seen.nonce == nonce || live) {
      return Holder(EvmVaultSwapNonceHolder{"0x" + std::string(parts.stem), seen.status, seen.nonce});
    }
  }
  return Holder();
}

std::string_view evm_vault_swap_status_words(std::string_view status) {
  if (status == swap::kStatusPrepared) return "prepared, its payment not yet confirmed";
  if (status == swap::kStatusSourceSucceeded) return "paid";
  if (status == swap::kStatusSourceRevertedManual) return "reverted on chain";
  if (status == swap::kStatusDelivered) return "delivered";
  if (status == swap::kStatusClosedNeverMined) return "closed: two nodes showed its payment could not be mined";
  if (status == swap::kStatusLeftReceiptGone) return "left: two nodes no longer showed its paid payment";
  return status;
}

std::string_view evm_vault_swap_next_step(std::string_view status) {
  if (status == swap::kStatusPrepared) return "send or follow its payment with \"Send payment\" on its row under Vault swaps";
  if (status == swap::kStatusSourceSucceeded) {
    return "wait for its delivery, which \"Check delivery\" on its row under Vault swaps follows";
  }
  return {};
}

std::string evm_vault_swap_holder_text(const EvmVaultSwapNonceHolder& holder) {
  const std::string swap = ". The vault swap " + holder.pay_tx + " (" + std::string(evm_vault_swap_status_words(holder.status)) + ")";
  const std::string_view step = evm_vault_swap_next_step(holder.status);
  if (!step.empty()) return swap + " holds this account's payments on this chain: " + std::string(step) + ".";
  return swap + " used nonce " + holder.nonce + ": refresh the account, so that the payment takes the next nonce.";
}

Result<std::size_t, StreamingRecoveryError> has_outstanding_evm_vault_swaps(const fs::path& vault_path,
                                                                            RecordMemo* memo) {
  auto dir = query_swap_dir_of(vault_path, /*vault_dir_failure_is_corrupt=*/false);
  if (!dir) return Err{dir.error()};
  if (!dir->has_value()) return std::size_t{0};
  auto names = evm_vault_swap_entry_names(**dir);
  if (!names) return Err{StreamingRecoveryError::io_errno(names.error())};
  const posix::UniqueFd dir_fd = open_for_memo(memo, **dir);
  const std::optional<RecordMemoDirectory> memo_dir = memo_view(memo, **dir);
  // One swap per stem: a stem with any state file that is not its one checked terminal file counts
  // once. Entries that name no swap are the other query's.
  std::set<std::string, std::less<>> stems;
  std::set<std::string, std::less<>> unfinished;
  for (const std::string& name : *names) {
    const EvmVaultSwapNameParts parts = evm_vault_swap_name_parts(name);
    if (!names_a_swap(parts)) continue;
    const std::string stem(parts.stem);
    const bool repeated = !stems.emplace(stem).second;
    const bool terminal = *parts.extension == kSwapExtSettled || *parts.extension == kSwapExtReverted ||
                          *parts.extension == kSwapExtClosed;
    if (repeated || !terminal || terminal_file_unproven(**dir, dir_fd.get(), name, parts.stem, *parts.extension, memo, memo_dir))
      unfinished.insert(stem);
  }
  return unfinished.size();
}

Result<std::size_t, StreamingRecoveryError> other_evm_vault_swap_files(const fs::path& vault_path) {
  auto dir = query_swap_dir_of(vault_path, /*vault_dir_failure_is_corrupt=*/false);
  if (!dir) return Err{dir.error()};
  if (!dir->has_value()) return std::size_t{0};
  auto names = evm_vault_swap_entry_names(**dir);
  if (!names) return Err{StreamingRecoveryError::io_errno(names.error())};
  return static_cast<std::size_t>(std::count_if(names->begin(), names->end(), [](const std::string& name) {
    return !names_a_swap(evm_vault_swap_name_parts(name));
  }));
}

}  // namespace velk::swap_journal
