/*
 * Loads, checks and rewrites the JSON accounts file kept beside a vault. The load functions and
 * the writers go through checked_bytes, which names the reason a read ended; public readers reduce
 * that reason to nullopt, while writers use it to decide whether the file may be replaced. Every
 * write ends in encode_and_write. Nothing is cached, so each update is a read, a change and a
 * whole-file write, which is why it depends on the lock held by the caller. repair_accounts_file
 * ties the parts together: it moves an unusable file aside, completes the account list and writes
 * it back.
 */
#include "vault/lifecycle/accounts_file.hpp"

#include <algorithm>
#include <cstdio>

#include "base/files/posix_file.hpp"
#include "base/json/json.hpp"
#include "base/record/record.hpp"
#include "vault/evm/evm.hpp"
#include "vault/keys/keys.hpp"
#include "vault/store/device_key.hpp"
#include "vault/store/private_files.hpp"
#include "vault/store/sealed_vault.hpp"
#include "vault/lifecycle/seams.hpp"

namespace velk::lifecycle {
namespace {

// ---- reading -------------------------------------------------------------------------------

// Each record is read from an object (any key order, other keys skipped) or from an array of
// its values in field order (optional trailing values left out).
constexpr auto kAccount = record::define<AccountMeta>(
    "AccountMeta", record::required("index", &AccountMeta::index), record::required("label", &AccountMeta::label),
    record::required("cosmos_id_hex", &AccountMeta::cosmos_id_hex), record::optional("eth_addr", &AccountMeta::eth_addr),
    record::defaulted("hidden", &AccountMeta::hidden));

constexpr auto kSafe = record::define<SafeAddress>("SafeAddress", record::optional("cosmos", &SafeAddress::cosmos),
                                                   record::optional("eth", &SafeAddress::eth));

constexpr auto kAccountsFile = record::define<AccountsFile>(
    "AccountsFile", record::required("active", &AccountsFile::active),
    record::required("accounts", &AccountsFile::accounts, record::list(kAccount)),
    record::optional("safe", &AccountsFile::safe, kSafe));

// ---- the checked read ----------------------------------------------------------------------

enum class ReadEnd { Missing, Unusable, ReadFailed, Malformed };

// Attributes without following a link, the file type, the owner (with the protection reset),
// then the whole contents.
Result<Bytes, ReadEnd> checked_bytes(const fs::path& path) {
  auto st = posix::lstat_path(path);
  if (!st) return Err{ReadEnd::Missing};
  if (!posix::is_plain_file(*st)) return Err{ReadEnd::Unusable};
  if (!store::restrict_to_current_user(path, false)) return Err{ReadEnd::Unusable};
  // When this seam reports true the read ends as ReadFailed before the file is opened, so callers
  // take the same path as for a real read failure.
  if (seams::accounts_read_fails()) return Err{ReadEnd::ReadFailed};
  auto bytes = store::read_file_securely(path);
  // ReadFailed is kept apart from the other endings because write_accounts_file and
  // repair_accounts_file stop on it, while a missing or malformed file lets them write.
  if (!bytes) return Err{ReadEnd::ReadFailed};
  return std::move(*bytes);
}

// Passes on the ending of checked_bytes and adds Malformed. An empty account list is not an error
// here; read_accounts_file filters that case.
Result<AccountsFile, ReadEnd> checked_read(const fs::path& vault_path) {
  auto bytes = checked_bytes(accounts_path_of(vault_path));
  if (!bytes) return Err{bytes.error()};
  auto file = parse_accounts_file(*bytes);
  if (!file) return Err{ReadEnd::Malformed};
  return std::move(*file);
}

// ---- writing -------------------------------------------------------------------------------

// Encodes and writes; a text that would not read back (a string that is not UTF-8) is Corrupt.
Status<VaultFileError> encode_and_write(const fs::path& vault_path, const AccountsFile& file) {
  const std::string text = accounts_file_json_text(file);
  // This runs before the write, so on Corrupt the file already on disk is unchanged.
  if (!parse_accounts_file(as_bytes(text))) return Err{VaultFileError::Corrupt};
  auto written = store::write_file_securely(accounts_path_of(vault_path), as_bytes(text));
  if (!written) return Err{VaultFileError::Io};
  return ok_status;
}

}  // namespace

fs::path accounts_path_of(const fs::path& vault_path) { return store::accounts_file_path(vault_path); }

fs::path quarantine_path_of(const fs::path& vault_path) {
  fs::path bad = accounts_path_of(vault_path);
  // The += operator adds raw text without a separator, so "vault.accounts.json" becomes
  // "vault.accounts.json.bad" in the same directory.
  bad += ".bad";
  return bad;
}

std::optional<AccountsFile> parse_accounts_file(ByteView bytes) {
  auto parsed = store::json_from_slice_exact(bytes, /*refuse_duplicate_keys=*/true);
  if (!parsed) return std::nullopt;
  auto file = kAccountsFile.read(*parsed);
  if (!file) return std::nullopt;
  return std::move(file).value();
}

std::string accounts_file_json_text(const AccountsFile& file) { return kAccountsFile.write_text(file); }

// One pass tracks both fallbacks. With stored index 5 and accounts 3 (hidden), 7 and 4, the
// smallest visible is 4 and the result is 4; if all three were hidden it would be 3.
std::uint32_t effective_active_index(std::uint32_t stored_active, const std::vector<AccountMeta>& accounts) {
  std::optional<std::uint32_t> smallest_visible, smallest;
  for (const AccountMeta& a : accounts) {
    // A hidden match does not end the scan, so hiding the selected account moves the selection to
    // a visible one when there is one.
    if (!a.hidden && a.index == stored_active) return stored_active;
    if (!a.hidden && (!smallest_visible || a.index < *smallest_visible)) smallest_visible = a.index;
    if (!smallest || a.index < *smallest) smallest = a.index;
  }
  if (smallest_visible) return *smallest_visible;
  if (smallest) return *smallest;
  return 0;
}

std::optional<AccountsFile> read_accounts_file(const fs::path& vault_path) {
  auto file = checked_read(vault_path);
  // An empty list counts as no file, so callers that get a value can rely on
  // effective_active_index naming an account in it.
  if (!file || file->accounts.empty()) return std::nullopt;
  return std::move(*file);
}

std::optional<std::pair<std::uint32_t, std::vector<AccountMeta>>> load_accounts(const fs::path& vault_path) {
  auto file = read_accounts_file(vault_path);
  if (!file) return std::nullopt;
  // Worked out before the return statement moves the account list away.
  const std::uint32_t active = effective_active_index(file->active, file->accounts);
  return std::make_pair(active, std::move(file->accounts));
}

std::optional<SafeAddress> read_safe_address(const fs::path& vault_path) {
  auto file = checked_read(vault_path);
  if (!file) return std::nullopt;
  // A nullopt result has two meanings for the caller: no usable file, or a usable file that stores
  // no safe address.
  return file->safe;
}

std::optional<SafeAddress> load_safe_address(const fs::path& vault_path) { return read_safe_address(vault_path); }

std::optional<Bytes> active_account_id(const fs::path& vault_path) {
  auto file = read_accounts_file(vault_path);
  // A file with an empty account list also lands here, because read_accounts_file reports it as
  // none.
  if (!file) return store::read_sealed_addr(vault_path);
  const std::uint32_t active = effective_active_index(file->active, file->accounts);
  for (const AccountMeta& a : file->accounts) {
    if (a.index == active) return from_hex(a.cosmos_id_hex);
  }
  return std::nullopt;
}

Status<VaultFileError> write_accounts_record(const fs::path& vault_path, const AccountsFile& file) {
  if (file.accounts.empty()) return Err{VaultFileError::Corrupt};
  // The index is corrected in a new record, leaving the caller's file as it was.
  AccountsFile out{effective_active_index(file.active, file.accounts), file.accounts, file.safe};
  return encode_and_write(vault_path, out);
}

Status<VaultFileError> write_accounts_file(const fs::path& vault_path, std::uint32_t active,
                                           const std::vector<AccountMeta>& accounts) {
  // A file that is there but cannot be read now may hold labels, hidden flags and the safe
  // address that exist nowhere else: never write over it.
  auto current = checked_read(vault_path);
  if (!current && current.error() == ReadEnd::ReadFailed) return Err{VaultFileError::Io};
  std::optional<SafeAddress> safe;
  // The file is rewritten whole, so leaving the safe address out here would erase it.
  if (current) safe = current->safe;
  return write_accounts_record(vault_path, AccountsFile{active, accounts, std::move(safe)});
}

Status<VaultFileError> write_safe_address(const fs::path& vault_path, const SafeAddress& safe) {
  auto bytes = checked_bytes(accounts_path_of(vault_path));
  if (!bytes) return Err{VaultFileError::Io};
  auto file = parse_accounts_file(*bytes);
  if (!file) return Err{VaultFileError::Corrupt};
  file->active = effective_active_index(file->active, file->accounts);
  file->safe = safe;
  // Calls encode_and_write directly because write_accounts_record refuses an empty list; a file
  // without accounts can still have its safe address replaced.
  return encode_and_write(vault_path, *file);
}

// Runs tests like those of checked_bytes but asks whether the failure is lasting. Returning false
// for a failed read matters, since true would make repair_accounts_file move a good file away.
bool accounts_file_needs_quarantine(const fs::path& vault_path) {
  const fs::path path = accounts_path_of(vault_path);
  if (!posix::stat_path(path)) return false;
  auto st = posix::lstat_path(path);
  if (!st) return true;
  if (!posix::is_plain_file(*st)) return true;
  // Only a link, a wrong type or a foreign owner makes the file unusable; a passing failure
  // (no descriptor left, an I/O error) leaves it to be read again later, never rebuilt.
  if (auto restricted = store::restrict_to_current_user(path, false); !restricted)
    return restricted.error().kind() == StreamingRecoveryError::Kind::Corrupt;
  if (seams::accounts_read_fails()) return false;
  auto bytes = store::read_file_securely(path);
  if (!bytes) return false;
  // The bytes were read, so a parse failure will not pass by itself. An empty account list parses
  // and is not quarantined; repair_accounts_file adds to it instead.
  return !parse_accounts_file(*bytes).has_value();
}

Status<VaultFileError> quarantine_accounts_file(const fs::path& vault_path) {
  const fs::path path = accounts_path_of(vault_path);
  if (!posix::stat_path(path)) return ok_status;
  const fs::path bad = quarantine_path_of(vault_path);
  (void)::unlink(bad.c_str());
  // On failure the unusable file stays under its own name, and the Io result makes
  // repair_accounts_file stop.
  if (::rename(path.c_str(), bad.c_str()) != 0) return Err{VaultFileError::Io};
  store::sync_parent_dir(bad);
  return ok_status;
}

void repair_accounts_file(const fs::path& vault_path, ByteView secret) {
  // Ends here when the unusable file cannot be moved aside, so the rebuild below does not replace
  // it.
  if (accounts_file_needs_quarantine(vault_path) && !quarantine_accounts_file(vault_path)) return;

  auto read = checked_read(vault_path);
  // A file that is there but cannot be read right now keeps its labels, hidden flags and safe
  // address: rebuilding it would write them away.
  if (!read && read.error() == ReadEnd::ReadFailed) return;

  std::uint32_t stored_active = 0;
  std::vector<AccountMeta> accounts;
  // With no file, or one without accounts, the list is rebuilt from nothing and the stored
  // selection is ignored.
  if (read && !read->accounts.empty()) {
    stored_active = read->active;
    accounts = std::move(read->accounts);
  }
  bool changed = false;

  const bool has_first = std::any_of(accounts.begin(), accounts.end(), [](const AccountMeta& a) { return a.index == 0; });
  if (!has_first) {
    auto id = cosmos_address_at(secret, 0);
    auto eth = eth_address_at(secret, 0);
    // Both derivations must succeed, so account 0 is not added with only one of its two addresses.
    if (id && eth) {
      accounts.push_back(AccountMeta{0, kFirstPhraseAccountLabel, to_hex(*id), std::move(*eth), false});
      changed = true;
    }
  }
  for (AccountMeta& a : accounts) {
    // Addresses already present are kept and not derived again; one that fails to derive stays
    // empty and is tried on the next run.
    if (a.eth_addr) continue;
    if (auto eth = eth_address_at(secret, a.index)) {
      a.eth_addr = std::move(*eth);
      changed = true;
    }
  }
  const std::uint32_t active = effective_active_index(stored_active, accounts);
  // If nothing could be derived for an empty list, both indexes are 0 and nothing changed, so this
  // return also avoids handing the writer an empty list.
  if (active == stored_active && !changed) return;
  if (accounts.size() > 1) {
    // Account 0 was appended at the end, so accounts 1 and 3 plus a new 0 are put back in the
    // order 0, 1, 3. Sorting after the active index is chosen is fine because that choice goes by
    // index value, not position.
    std::stable_sort(accounts.begin(), accounts.end(),
                     [](const AccountMeta& x, const AccountMeta& y) { return x.index < y.index; });
  }
  (void)write_accounts_file(vault_path, active, accounts);
}

}  // namespace velk::lifecycle
