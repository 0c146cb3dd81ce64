#include "vault/lifecycle/accounts_file.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "base/files/posix_file.hpp"
#include "base/json/json.hpp"
#include "vault/evm/evm.hpp"
#include "vault/keys/keys.hpp"
#include "vault/store/device_key.hpp"
#include "vault/store/private_files.hpp"
#include "vault/store/sealed_vault.hpp"
#include "vault/lifecycle/seams.hpp"

namespace velk::lifecycle {
namespace {

// ---- reading -------------------------------------------------------------------------------

bool read_u32(const Json& v, std::uint32_t& out) {
  if (!v.is_number_unsigned()) return false;
  const auto n = *v.get_ptr<const Json::number_unsigned_t*>();
  if (n > std::numeric_limits<std::uint32_t>::max()) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

bool read_string(const Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = *v.get_ptr<const std::string*>();
  return true;
}

bool read_optional_string(const Json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  std::string text;
  if (!read_string(v, text)) return false;
  out = std::move(text);
  return true;
}

bool read_bool(const Json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = *v.get_ptr<const Json::boolean_t*>();
  return true;
}

std::optional<SafeAddress> parse_safe(const Json& v) {
  SafeAddress safe;
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "cosmos") {
        if (!read_optional_string(*it, safe.cosmos)) return std::nullopt;
      } else if (it.key() == "eth") {
        if (!read_optional_string(*it, safe.eth)) return std::nullopt;
      }
    }
    return safe;
  }
  if (v.is_array()) {
    if (v.size() > 2) return std::nullopt;
    std::size_t i = 0;
    for (const Json& item : v) {
      if (!read_optional_string(item, i == 0 ? safe.cosmos : safe.eth)) return std::nullopt;
      ++i;
    }
    return safe;
  }
  return std::nullopt;
}

std::optional<AccountMeta> parse_account(const Json& v) {
  AccountMeta account;
  if (v.is_object()) {
    bool has_index = false, has_label = false, has_id = false;
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      if (key == "index") {
        if (!read_u32(*it, account.index)) return std::nullopt;
        has_index = true;
      } else if (key == "label") {
        if (!read_string(*it, account.label)) return std::nullopt;
        has_label = true;
      } else if (key == "cosmos_id_hex") {
        if (!read_string(*it, account.cosmos_id_hex)) return std::nullopt;
        has_id = true;
      } else if (key == "eth_addr") {
        if (!read_optional_string(*it, account.eth_addr)) return std::nullopt;
      } else if (key == "hidden") {
        if (!read_bool(*it, account.hidden)) return std::nullopt;
      }
    }
    if (!has_index || !has_label || !has_id) return std::nullopt;
    return account;
  }
  if (v.is_array()) {
    if (v.size() < 3 || v.size() > 5) return std::nullopt;
    std::size_t i = 0;
    for (const Json& item : v) {
      bool good = false;
      switch (i++) {
        case 0: good = read_u32(item, account.index); break;
        case 1: good = read_string(item, account.label); break;
        case 2: good = read_string(item, account.cosmos_id_hex); break;
        case 3: good = read_optional_string(item, account.eth_addr); break;
        default: good = read_bool(item, account.hidden); break;
      }
      if (!good) return std::nullopt;
    }
    return account;
  }
  return std::nullopt;
}

bool parse_account_list(const Json& v, std::vector<AccountMeta>& out) {
  if (!v.is_array()) return false;
  for (const Json& item : v) {
    auto account = parse_account(item);
    if (!account) return false;
    out.push_back(std::move(*account));
  }
  return true;
}

bool parse_optional_safe(const Json& v, std::optional<SafeAddress>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  out = parse_safe(v);
  return out.has_value();
}

// ---- the checked read ----------------------------------------------------------------------

enum class ReadEnd { Missing, Unusable, ReadFailed, Malformed };

// Attributes without following a link, the file type, the owner (with the protection reset),
// then the whole contents.
Result<Bytes, ReadEnd> checked_bytes(const fs::path& path) {
  auto st = posix::lstat_path(path);
  if (!st) return Err{ReadEnd::Missing};
  if (!posix::is_plain_file(*st)) return Err{ReadEnd::Unusable};
  if (!store::restrict_to_current_user(path, false)) return Err{ReadEnd::Unusable};
  if (seams::accounts_read_fails()) return Err{ReadEnd::ReadFailed};
  auto bytes = store::read_file_securely(path);
  if (!bytes) return Err{ReadEnd::ReadFailed};
  return std::move(*bytes);
}

Result<AccountsFile, ReadEnd> checked_read(const fs::path& vault_path) {
  auto bytes = checked_bytes(accounts_path_of(vault_path));
  if (!bytes) return Err{bytes.error()};
  auto file = parse_accounts_file(*bytes);
  if (!file) return Err{ReadEnd::Malformed};
  return std::move(*file);
}

// ---- writing -------------------------------------------------------------------------------

void append_optional_string(JsonObjectWriter& w, std::string_view key, const std::optional<std::string>& v) {
  if (v) {
    w.member_string(key, *v);
  } else {
    w.member_text(key, "null");
  }
}

std::string account_text(const AccountMeta& a) {
  JsonObjectWriter w;
  w.member("index", Json(a.index)).member_string("label", a.label).member_string("cosmos_id_hex", a.cosmos_id_hex);
  append_optional_string(w, "eth_addr", a.eth_addr);
  w.member_text("hidden", a.hidden ? "true" : "false");
  return w.finish();
}

std::string safe_text(const SafeAddress& s) {
  JsonObjectWriter w;
  append_optional_string(w, "cosmos", s.cosmos);
  append_optional_string(w, "eth", s.eth);
  return w.finish();
}

// Encodes and writes; a text that would not read back (a string that is not UTF-8) is Corrupt.
Status<VaultFileError> encode_and_write(const fs::path& vault_path, const AccountsFile& file) {
  const std::string text = accounts_file_json_text(file);
  if (!parse_accounts_file(as_bytes(text))) return Err{VaultFileError::Corrupt};
  auto written = store::write_file_securely(accounts_path_of(vault_path), as_bytes(text));
  if (!written) return Err{VaultFileError::Io};
  return ok_status;
}

}  // namespace

fs::path accounts_path_of(const fs::path& vault_path) { return store::accounts_file_path(vault_path); }

fs::path quarantine_path_of(const fs::path& vault_path) {
  fs::path bad = accounts_path_of(vault_path);
  bad += ".bad";
  return bad;
}

std::optional<AccountsFile> parse_accounts_file(ByteView bytes) {
  auto parsed = store::json_from_slice_exact(bytes, /*refuse_duplicate_keys=*/true);
  if (!parsed) return std::nullopt;
  const Json& v = *parsed;
  AccountsFile file;
  if (v.is_object()) {
    bool has_active = false, has_accounts = false;
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      if (key == "active") {
        if (!read_u32(*it, file.active)) return std::nullopt;
        has_active = true;
      } else if (key == "accounts") {
        if (!parse_account_list(*it, file.accounts)) return std::nullopt;
        has_accounts = true;
      } else if (key == "safe") {
        if (!parse_optional_safe(*it, file.safe)) return std::nullopt;
      }
    }
    if (!has_active || !has_accounts) return std::nullopt;
    return file;
  }
  if (v.is_array()) {
    if (v.size() < 2 || v.size() > 3) return std::nullopt;
    std::size_t i = 0;
    for (const Json& item : v) {
      bool good = false;
      switch (i++) {
        case 0: good = read_u32(item, file.active); break;
        case 1: good = parse_account_list(item, file.accounts); break;
        default: good = parse_optional_safe(item, file.safe); break;
      }
      if (!good) return std::nullopt;
    }
    return file;
  }
  return std::nullopt;
}

std::string accounts_file_json_text(const AccountsFile& file) {
  std::string list = "[";
  for (std::size_t i = 0; i < file.accounts.size(); ++i) {
    if (i > 0) list += ',';
    list += account_text(file.accounts[i]);
  }
  list += ']';
  JsonObjectWriter w;
  w.member("active", Json(file.active)).member_text("accounts", list);
  w.member_text("safe", file.safe ? safe_text(*file.safe) : std::string("null"));
  return w.finish();
}

std::uint32_t effective_active_index(std::uint32_t stored_active, const std::vector<AccountMeta>& accounts) {
  std::optional<std::uint32_t> smallest_visible, smallest;
  for (const AccountMeta& a : accounts) {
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
  if (!file || file->accounts.empty()) return std::nullopt;
  return std::move(*file);
}

std::optional<std::pair<std::uint32_t, std::vector<AccountMeta>>> load_accounts(const fs::path& vault_path) {
  auto file = read_accounts_file(vault_path);
  if (!file) return std::nullopt;
  const std::uint32_t active = effective_active_index(file->active, file->accounts);
  return std::make_pair(active, std::move(file->accounts));
}

std::optional<SafeAddress> read_safe_address(const fs::path& vault_path) {
  auto file = checked_read(vault_path);
  if (!file) return std::nullopt;
  return file->safe;
}

std::optional<SafeAddress> load_safe_address(const fs::path& vault_path) { return read_safe_address(vault_path); }

std::optional<Bytes> active_account_id(const fs::path& vault_path) {
  auto file = read_accounts_file(vault_path);
  if (!file) return store::read_sealed_addr(vault_path);
  const std::uint32_t active = effective_active_index(file->active, file->accounts);
  for (const AccountMeta& a : file->accounts) {
    if (a.index == active) return from_hex(a.cosmos_id_hex);
  }
  return std::nullopt;
}

Status<VaultFileError> write_accounts_record(const fs::path& vault_path, const AccountsFile& file) {
  if (file.accounts.empty()) return Err{VaultFileError::Corrupt};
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
  return encode_and_write(vault_path, *file);
}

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
  return !parse_accounts_file(*bytes).has_value();
}

Status<VaultFileError> quarantine_accounts_file(const fs::path& vault_path) {
  const fs::path path = accounts_path_of(vault_path);
  if (!posix::stat_path(path)) return ok_status;
  const fs::path bad = quarantine_path_of(vault_path);
  (void)::unlink(bad.c_str());
  if (::rename(path.c_str(), bad.c_str()) != 0) return Err{VaultFileError::Io};
  store::sync_parent_dir(bad);
  return ok_status;
}

void repair_accounts_file(const fs::path& vault_path, ByteView secret) {
  if (accounts_file_needs_quarantine(vault_path) && !quarantine_accounts_file(vault_path)) return;

  auto read = checked_read(vault_path);
  // A file that is there but cannot be read right now keeps its labels, hidden flags and safe
  // address: rebuilding it would write them away.
  if (!read && read.error() == ReadEnd::ReadFailed) return;

  std::uint32_t stored_active = 0;
  std::vector<AccountMeta> accounts;
  if (read && !read->accounts.empty()) {
    stored_active = read->active;
    accounts = std::move(read->accounts);
  }
  bool changed = false;

  const bool has_first = std::any_of(accounts.begin(), accounts.end(), [](const AccountMeta& a) { return a.index == 0; });
  if (!has_first) {
    auto id = cosmos_address_at(secret, 0);
    auto eth = eth_address_at(secret, 0);
    if (id && eth) {
      accounts.push_back(AccountMeta{0, kFirstPhraseAccountLabel, to_hex(*id), std::move(*eth), false});
      changed = true;
    }
  }
  for (AccountMeta& a : accounts) {
    if (a.eth_addr) continue;
    if (auto eth = eth_address_at(secret, a.index)) {
      a.eth_addr = std::move(*eth);
      changed = true;
    }
  }
  const std::uint32_t active = effective_active_index(stored_active, accounts);
  if (active == stored_active && !changed) return;
  if (accounts.size() > 1) {
    std::stable_sort(accounts.begin(), accounts.end(),
                     [](const AccountMeta& x, const AccountMeta& y) { return x.index < y.index; });
  }
  (void)write_accounts_file(vault_path, active, accounts);
}

}  // namespace velk::lifecycle
