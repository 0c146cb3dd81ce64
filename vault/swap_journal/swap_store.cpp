#include "vault/swap_journal/swap_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "base/common/text.hpp"
#include "base/files/posix_file.hpp"
#include "vault/evm/evm.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_file.hpp"
#include "vault/swap_journal/swap_evidence.hpp"
#include "vault/swap_journal/swap_legacy.hpp"
#include "vault/swap_journal/swap_seams.hpp"
#include "vault/store/private_files.hpp"

namespace velk::swap_journal {
namespace {

using SwapKind = EvmVaultSwapError::Kind;

Err<EvmVaultSwapError> store_fail(SwapKind kind) { return Err{EvmVaultSwapError(kind)}; }
Err<EvmVaultSwapError> store_streaming(StreamingRecoveryError error) { return Err{EvmVaultSwapError(std::move(error))}; }
Err<EvmVaultSwapError> store_io_failure(int error, const char* what) {
  return Err{EvmVaultSwapError::io(SwapIoFailure{error, posix::os_message(posix::FileFault::io(error, what))})};
}

}  // namespace

bool is_evm_vault_swap_state_extension(std::string_view extension) {
  return std::find(kSwapStateExtensions.begin(), kSwapStateExtensions.end(), extension) != kSwapStateExtensions.end();
}

std::optional<std::string_view> evm_vault_swap_terminal_extension(std::string_view status) {
  if (status == swap::kStatusDelivered) return kSwapExtSettled;
  if (status == swap::kStatusSourceRevertedManual) return kSwapExtReverted;
  if (status == swap::kStatusClosedNeverMined || status == swap::kStatusLeftReceiptGone) return kSwapExtClosed;
  return std::nullopt;
}

namespace {

bool store_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The extension a found candidate was built with.
std::string store_extension_of(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

Result<EvmVaultSwapRecord, EvmVaultSwapError> store_read_checked(const fs::path& path) {
  auto record = read_evm_vault_swap_file(path);
  if (!record) return record;
  return verify_evm_vault_swap_record(std::move(*record));
}

// A record's stored owner against the session's owner, derived once per read: WrongOwner, or the
// derivation's failure.
Status<EvmVaultSwapError> owner_matches(const Result<std::string, EvmVaultSwapError>& owner, std::string_view stored) {
  if (!owner) return Err{owner.error()};
  if (*owner != stored) return store_fail(SwapKind::WrongOwner);
  return ok_status;
}

Status<EvmVaultSwapError> store_owner_matches(const EvmVaultSwapReadScope& scope, std::string_view stored) {
  return owner_matches(scope.owner, stored);
}

Result<EvmVaultSwapRecord, EvmVaultSwapError> store_read_current(const EvmVaultSwapReadScope& scope, EvmVaultSwapRecord parsed,
                                                          std::string_view pay_tx, const fs::path& found,
                                                          std::string_view ext, const std::vector<fs::path>& candidates) {
  const fs::path& bin = candidates.front();
  auto record = verify_evm_vault_swap_record(std::move(parsed));
  if (!record) return record;
  if (record->pay_tx != pay_tx) return store_fail(SwapKind::Corrupt);
  if (auto owner = store_owner_matches(scope, record->binding.owner); !owner) return Err{owner.error()};
  const std::string& status = record->status;
  const std::optional<std::string_view> terminal = evm_vault_swap_terminal_extension(status);
  if (ext == kSwapExtBin) {
    if (status == swap::kStatusPrepared || status == swap::kStatusSourceSucceeded) return record;
    if (!terminal) return store_fail(SwapKind::Corrupt);
    for (const fs::path& to : candidates) {
      if (store_extension_of(to) == *terminal) return move_evm_vault_swap_to_terminal(found, to, status);
    }
    return store_fail(SwapKind::Corrupt);
  }
  if (terminal && ext == *terminal) return record;
  if (status == swap::kStatusPrepared) return rewrite_evm_vault_swap_as_prepared(found, bin, *record);
  return store_fail(SwapKind::Corrupt);
}

Result<EvmVaultSwapRecord, EvmVaultSwapError> store_read_older(const EvmVaultSwapReadScope& scope, std::string_view bytes,
                                                        std::string_view pay_tx, const fs::path& found,
                                                        std::string_view ext, const fs::path& bin) {
  auto parsed = parse_legacy_evm_vault_swap_record(bytes);
  if (!parsed) return store_fail(SwapKind::Corrupt);
  auto legacy = verify_legacy_evm_vault_swap(std::move(*parsed));
  if (!legacy) return Err{legacy.error()};
  if (legacy->pay_tx != pay_tx) return store_fail(SwapKind::Corrupt);
  if (auto owner = store_owner_matches(scope, legacy->binding.owner); !owner) return Err{owner.error()};
  const bool prepared_bin = ext == kSwapExtBin && legacy->status == swap::kLegacyStatusPrepared && !legacy->completion;
  const bool completed_done =
      ext == kSwapExtDone && legacy->status == swap::kLegacyStatusCompleted && legacy->completion.has_value();
  if (!prepared_bin && !completed_done) return store_fail(SwapKind::Corrupt);
  return rewrite_evm_vault_swap_as_prepared(found, bin, upgrade_legacy_evm_vault_swap_record(std::move(*legacy)));
}

// True when a state file with this extension holds a record of this status as it stands: a read
// of it moves or rewrites nothing.
bool state_file_final(std::string_view ext, std::string_view status) {
  if (ext == kSwapExtBin) return status == swap::kStatusPrepared || status == swap::kStatusSourceSucceeded;
  if (ext == kSwapExtSettled) return status == swap::kStatusDelivered;
  if (ext == kSwapExtReverted) return status == swap::kStatusSourceRevertedManual;
  if (ext == kSwapExtClosed) return status == swap::kStatusClosedNeverMined || status == swap::kStatusLeftReceiptGone;
  return false;
}

// Only a file that needed no repair is remembered: it is the record, as it stands. Of a terminal
// file, which only a signed transition ever renames, the whole record is kept too: it is the
// list's item.
void remember_final_swap(RecordMemo& memo, const fs::path& path, std::string_view ext, const EvmVaultSwapRecord& record,
                         std::string_view bytes, const struct stat& opened, timespec started) {
  if (!state_file_final(ext, record.status)) return;
  // The checked bytes of a terminal file, which parse to its record again.
  std::string kept;
  if (ext != kSwapExtBin) kept = bytes;
  // The nonce the swap holds: none for one closed over a nonce the chain had not reached.
  const bool frees = record.status == swap::kStatusClosedNeverMined && record.closure && closure_frees_nonce(*record.closure);
  memo.remember(memo.directory(path.parent_path()).key(path.filename().native()), opened, started,
                std::make_shared<const RememberedSwap>(RememberedSwap{record.binding.owner, record.binding.chain_id,
                                                                      frees ? std::string() : record.binding.nonce,
                                                                      record.status, std::move(kept)}));
}

// The current record read from `path` (one of `candidates`, the only state file of the swap).
Result<EvmVaultSwapRecord, EvmVaultSwapError> read_found_swap(const EvmVaultSwapReadScope& scope, std::string_view pay_tx,
                                                             const std::vector<fs::path>& candidates,
                                                             const fs::path& path) {
  const std::string ext = store_extension_of(path);
  if (ext == kSwapExtJson) return store_fail(SwapKind::Corrupt);

  const timespec started = record_read_started();
  struct stat opened {};
  auto bytes = read_evm_vault_swap_bytes(path, &opened);
  if (!bytes) return Err{std::move(bytes).error()};
  auto parsed = parse_evm_vault_swap_record(*bytes);
  if (parsed && parsed->schema == swap::kRecordSchemaV3) {
    auto record = store_read_current(scope, std::move(*parsed), pay_tx, path, ext, candidates);
    if (record && scope.memo != nullptr) remember_final_swap(*scope.memo, path, ext, *record, *bytes, opened, started);
    return record;
  }
  if (parsed && parsed->schema == swap::kRecordSchemaV2) {
    auto upgraded = upgrade_v2_swap_record(std::move(*parsed));
    if (!upgraded) return upgraded;
    if (upgraded->pay_tx != pay_tx) return store_fail(SwapKind::Corrupt);
    if (auto owner = store_owner_matches(scope, upgraded->binding.owner); !owner) return Err{owner.error()};
    return rewrite_evm_vault_swap_as_prepared(path, candidates[0], *upgraded);
  }
  return store_read_older(scope, *bytes, pay_tx, path, ext, candidates[0]);
}

}  // namespace

Result<std::shared_ptr<const RememberedSwap>, EvmVaultSwapError> remembered_evm_vault_swap(
    const EvmVaultSwapReadScope& scope, int dir_fd, const std::string& name, const std::optional<RecordMemoKey>& key) {
  if (scope.memo == nullptr || !key) return std::shared_ptr<const RememberedSwap>();
  struct stat now {};
  if (::fstatat(dir_fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return std::shared_ptr<const RememberedSwap>();
  auto record = scope.memo->swap(key, now);
  if (!record) return record;
  // The owner is the session's, which the file's verification did not fix.
  if (auto owner = store_owner_matches(scope, record->owner); !owner) return Err{owner.error()};
  return record;
}

std::string evm_vault_swap_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

namespace {

Result<store::RecoveryStoreLock, EvmVaultSwapError> pass_swap_gate(store::RecoveryStoreLock held,
                                                                  const JournalContext& context) {
  {
    // Only the gate counts; the key's copy is wiped here, before the lock can be released.
    auto root = store::derive_recovery_root_key(context.vault, context.vault_path, context.protection);
    if (!root) return store_streaming(root.error());
  }
  return held;
}

}  // namespace

Result<store::RecoveryStoreLock, EvmVaultSwapError> lock_evm_vault_swap_store(const JournalContext& context) {
  auto lock = store::lock_recovery_store_with_deadline(context.vault_path, std::nullopt);
  if (!lock) return store_streaming(lock.error());
  return pass_swap_gate(std::move(*lock), context);
}

Result<EvmVaultSwapSession, EvmVaultSwapError> open_evm_vault_swap_session(store::RecoveryStoreLock held,
                                                                          const JournalContext& context) {
  auto gated = pass_swap_gate(std::move(held), context);
  if (!gated) return Err{std::move(gated).error()};
  return EvmVaultSwapSession{std::move(*gated), evm_vault_swap_owner(context.vault)};
}

Result<fs::path, EvmVaultSwapError> evm_vault_swap_dir(const fs::path& vault_path) {
  auto dir = store::ensure_vault_dir(vault_path);
  if (!dir) return store_streaming(dir.error());
  return *dir / swap::kSwapDirectoryName;
}

Status<EvmVaultSwapError> ensure_evm_vault_swap_dir(const fs::path& dir) {
  if (auto made = store::ensure_private_dir(dir); !made) return store_streaming(made.error());
  return ok_status;
}

Result<std::optional<fs::path>, StreamingRecoveryError> existing_evm_vault_swap_dir(const fs::path& vault_dir) {
  fs::path dir = vault_dir / swap::kSwapDirectoryName;
  // Looked at without following a link: only nothing at all means that no swap exists. A link
  // that leads nowhere, or a failure to look, must not hide swaps that are there.
  auto st = posix::lstat_path(dir);
  if (!st) {
    if (st.error() == ENOENT) return std::optional<fs::path>();
    return Err{StreamingRecoveryError::io_errno(st.error())};
  }
  if (!posix::is_plain_directory(*st)) return Err{StreamingRecoveryError(StreamingRecoveryError::Kind::Corrupt)};
  if (auto restricted = store::restrict_to_current_user(dir, true); !restricted) return Err{restricted.error()};
  return std::optional<fs::path>(std::move(dir));
}

Result<std::string, EvmVaultSwapError> evm_vault_swap_file_name(std::string_view pay_tx, std::string_view extension) {
  if (pay_tx.size() != 66 || !pay_tx.starts_with("0x")) return store_fail(SwapKind::InvalidBinding);
  for (char c : pay_tx.substr(2)) {
    if (!store_hex_digit(c)) return store_fail(SwapKind::InvalidBinding);
  }
  if (!is_evm_vault_swap_state_extension(extension)) return store_fail(SwapKind::InvalidBinding);
  return evm_vault_swap_lowercase(pay_tx.substr(2)) + "." + std::string(extension);
}

Result<fs::path, EvmVaultSwapError> evm_vault_swap_file_path(const fs::path& vault_path, std::string_view pay_tx,
                                                            std::string_view extension) {
  auto name = evm_vault_swap_file_name(pay_tx, extension);
  if (!name) return Err{name.error()};
  auto dir = evm_vault_swap_dir(vault_path);
  if (!dir) return dir;
  return *dir / *name;
}

Result<std::vector<fs::path>, EvmVaultSwapError> evm_vault_swap_state_paths(const fs::path& swap_dir,
                                                                           std::string_view pay_tx) {
  std::vector<fs::path> paths;
  for (std::string_view ext : kSwapStateExtensions) {
    auto name = evm_vault_swap_file_name(pay_tx, ext);
    if (!name) return Err{name.error()};
    paths.push_back(swap_dir / *name);
  }
  return paths;
}

std::vector<fs::path> existing_evm_vault_swap_paths(const std::vector<fs::path>& candidates) {
  std::vector<fs::path> found;
  for (const fs::path& path : candidates) {
    if (posix::exists_following_links(path)) found.push_back(path);
  }
  return found;
}

Result<std::vector<std::string>, int> evm_vault_swap_entry_names(const fs::path& dir) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(dir.c_str()), &::closedir);
  if (!listing) return Err{errno};
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return Err{errno};
      return names;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
}

EvmVaultSwapNameParts evm_vault_swap_name_parts(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

Status<EvmVaultSwapError> sweep_evm_vault_swap_temp_files(const fs::path& dir) {
  auto names = evm_vault_swap_entry_names(dir);
  if (!names) return store_io_failure(names.error(), "cannot list the swap directory");
  for (const std::string& name : *names) {
    if (!is_valid_utf8(name) || !name.starts_with(".evm-swap-") || !name.ends_with(".tmp")) continue;
    if (::unlink((dir / name).c_str()) != 0) return store_io_failure(errno, "cannot delete a temporary swap file");
  }
  return ok_status;
}

Result<std::string, EvmVaultSwapError> read_evm_vault_swap_bytes(const fs::path& path) {
  return read_evm_vault_swap_bytes(path, nullptr);
}

Result<std::string, EvmVaultSwapError> read_evm_vault_swap_bytes(const fs::path& path, struct stat* opened) {
  return read_evm_vault_swap_bytes(path, opened, /*look_only=*/false);
}

Result<std::string, EvmVaultSwapError> read_evm_vault_swap_bytes(const fs::path& path, struct stat* opened,
                                                                 bool look_only) {
  struct stat st {};
  auto fd = look_only ? posix::open_checked(path, posix::Expect::File, /*writable=*/false)
                      : posix::open_private(path, posix::Expect::File, /*writable=*/false, &st);
  if (!fd) return store_streaming(store::streaming_error_of(fd.error()));
  if (look_only) {
    if (::fstat(fd->get(), &st) != 0) return store_io_failure(errno, "cannot read a swap file's attributes");
    if (!posix::is_private(fd->get(), posix::Expect::File, st)) return store_fail(SwapKind::Corrupt);
  }
  auto bytes = posix::read_capped(fd->get(), swap::kMaxRecordFileBytes, &st);
  if (!bytes) {
    if (bytes.error().too_large_file()) return store_fail(SwapKind::Corrupt);
    return Err{EvmVaultSwapError::io(SwapIoFailure{bytes.error().error, posix::os_message(bytes.error())})};
  }
  if (bytes->empty()) return store_fail(SwapKind::Corrupt);
  if (opened != nullptr) *opened = st;
  return std::string(bytes->begin(), bytes->end());
}

Result<EvmVaultSwapRecord, EvmVaultSwapError> read_evm_vault_swap_file(const fs::path& path) {
  auto bytes = read_evm_vault_swap_bytes(path);
  if (!bytes) return Err{std::move(bytes).error()};
  auto record = parse_evm_vault_swap_record(*bytes);
  if (!record) return store_fail(SwapKind::Corrupt);
  return std::move(*record);
}

Result<std::string, EvmVaultSwapError> evm_vault_swap_owner(const UnlockedVault& vault) {
  auto address = account_eth_address(vault);
  if (!address) return Err{EvmVaultSwapError(address.error())};
  return evm_vault_swap_lowercase(*address);
}

Status<EvmVaultSwapError> check_evm_vault_swap_owner(const UnlockedVault& vault, std::string_view owner) {
  return owner_matches(evm_vault_swap_owner(vault), owner);
}

Result<EvmVaultSwapRecord, EvmVaultSwapError> read_evm_vault_swap(const UnlockedVault& vault,
                                                                 const fs::path& vault_path, std::string_view pay_tx) {
  // The hash is judged before the vault's directory is looked at.
  if (auto checked = evm_vault_swap_file_name(pay_tx, kSwapExtBin); !checked) return Err{checked.error()};
  auto dir = store::ensure_vault_dir(vault_path);
  if (!dir) return store_streaming(dir.error());
  return read_evm_vault_swap_in(EvmVaultSwapReadScope{std::move(*dir), evm_vault_swap_owner(vault)}, pay_tx);
}

Result<EvmVaultSwapRecord, EvmVaultSwapError> read_evm_vault_swap_in(const EvmVaultSwapReadScope& scope,
                                                                    std::string_view pay_tx) {
  auto candidates = evm_vault_swap_state_paths(scope.vault_dir / swap::kSwapDirectoryName, pay_tx);
  if (!candidates) return Err{candidates.error()};
  const std::vector<fs::path> found = existing_evm_vault_swap_paths(*candidates);
  if (found.empty()) return store_fail(SwapKind::NotFound);
  if (found.size() > 1) return store_fail(SwapKind::Corrupt);
  return read_found_swap(scope, pay_tx, *candidates, found.front());
}

Result<EvmVaultSwapRecord, EvmVaultSwapError> read_listed_evm_vault_swap(const EvmVaultSwapReadScope& scope,
                                                                        std::string_view pay_tx, std::string_view ext) {
  auto candidates = evm_vault_swap_state_paths(scope.vault_dir / swap::kSwapDirectoryName, pay_tx);
  if (!candidates) return Err{candidates.error()};
  const auto at = std::find(kSwapStateExtensions.begin(), kSwapStateExtensions.end(), ext);
  if (at == kSwapStateExtensions.end()) return store_fail(SwapKind::NotFound);
  return read_found_swap(scope, pay_tx, *candidates,
                         (*candidates)[static_cast<std::size_t>(at - kSwapStateExtensions.begin())]);
}

void remember_evm_vault_swap_file(const fs::path& path, std::string_view pay_tx, std::string_view ext,
                                  RecordMemo& memo) {
  const timespec started = record_read_started();
  struct stat opened {};
  // Only looked at: a file that is not private already is left to the next read, which makes it so.
  auto bytes = read_evm_vault_swap_bytes(path, &opened, /*look_only=*/true);
  if (!bytes) return;
  auto parsed = parse_evm_vault_swap_record(*bytes);
  if (!parsed || parsed->schema != swap::kRecordSchemaV3) return;
  auto record = verify_evm_vault_swap_record(std::move(*parsed));
  if (!record || record->pay_tx != pay_tx) return;
  remember_final_swap(memo, path, ext, *record, *bytes, opened, started);
}

Result<EvmVaultSwapRecord, EvmVaultSwapError> rewrite_evm_vault_swap_as_prepared(const fs::path& found,
                                                                                 const fs::path& bin,
                                                                                 const EvmVaultSwapRecord& record) {
  if (auto written = serialize_evm_vault_swap_record(record, found); !written) return Err{written.error()};
  swap_seams::reached("prepared_written");
  if (found != bin) {
    if (auto moved = store::replace_file_atomically(found, bin); !moved) return store_streaming(moved.error());
    swap_seams::reached("prepared_moved");
  }
  auto back = store_read_checked(bin);
  if (!back) return back;
  if (back->pay_tx != record.pay_tx || back->status != swap::kStatusPrepared) return store_fail(SwapKind::Corrupt);
  return back;
}

Result<EvmVaultSwapRecord, EvmVaultSwapError> move_evm_vault_swap_to_terminal(const fs::path& from,
                                                                              const fs::path& to,
                                                                              std::string_view status) {
  const std::optional<std::string_view> terminal = evm_vault_swap_terminal_extension(status);
  if (!terminal) return store_fail(SwapKind::Corrupt);
  const std::string_view ext = *terminal;
  if (store_extension_of(to) != ext) return store_fail(SwapKind::Corrupt);
  if (auto moved = store::replace_file_atomically(from, to); !moved) return store_streaming(moved.error());
  swap_seams::reached("terminal_moved");
  auto back = store_read_checked(to);
  if (!back) return back;
  const std::string& pay_tx = back->pay_tx;
  if (pay_tx.size() <= 2 || !pay_tx.starts_with("0x")) return store_fail(SwapKind::Corrupt);
  if (to.filename().string() != pay_tx.substr(2) + "." + std::string(ext)) return store_fail(SwapKind::Corrupt);
  if (back->status != status) return store_fail(SwapKind::Corrupt);
  return back;
}

EvmVaultSwapRecord upgrade_legacy_evm_vault_swap_record(LegacyEvmVaultSwapRecord legacy) {
  EvmVaultSwapRecord record;
  record.schema = swap::kRecordSchemaV3;
  record.status = swap::kStatusPrepared;
  record.created_at_unix_ms = legacy.created_at_unix_ms;
  record.pay_tx = std::move(legacy.pay_tx);
  record.raw_tx = std::move(legacy.raw_tx);
  record.raw_tx_sha256 = std::move(legacy.raw_tx_sha256);
  record.tx = std::move(legacy.tx);
  record.binding = std::move(legacy.binding);
  record.authorization = std::move(legacy.authorization);
  return record;
}

}  // namespace velk::swap_journal
