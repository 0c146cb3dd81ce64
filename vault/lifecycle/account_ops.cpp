/*
 * Changes the stored account list and safe address of a vault, and reads the account data back.
 * Each stored change runs inside guarded, which takes the lock and then lets the callback load the
 * current list, edit it in memory and write it whole; loading under the lock keeps one change from
 * overwriting another. Validation and derivation come before the write, so a failure there leaves
 * the stored data as it was. The two read functions take no lock here. An UnlockedVault keeps its
 * own active_index, which select_account does not touch.
 */
#include "vault/lifecycle/account_ops.hpp"

#include <algorithm>

#include "base/common/text.hpp"
#include "vault/evm/evm.hpp"
#include "vault/keys/keys.hpp"
#include "vault/lifecycle/replacement.hpp"
#include "vault/store/device_key.hpp"
#include "vault/store/recovery_store.hpp"
#include "vault/store/sealed_vault.hpp"

namespace velk::lifecycle {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Runs a change of the accounts file under the vault-wide lock, refused while a replacement is
// pending. The lock is released when `change` returns, whatever it returns.
template <class F>
auto guarded(const fs::path& vault_path, F&& change) -> decltype(change()) {
  // Held in a local until change has returned, so the callback's load and write fall under the
  // same lock.
  auto lock = store::lock_recovery_store(vault_path);
  if (!lock) return Err{VaultError(lock.error())};
  // Asked with the lock already held; asked earlier, the answer could be out of date by the time
  // the change runs. A success value means nothing blocks the change.
  if (auto pending = lifecycle_recovery_pending(vault_path); !pending) return Err{std::move(pending).error()};
  return change();
}

Status<VaultError> written(Status<VaultFileError> status) {
  // Turns the file layer's error into a VaultError so that callers handle one error type.
  if (!status) return Err{VaultError(status.error())};
  return ok_status;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::vector<AccountMeta>>> list_accounts(const fs::path& vault_path) {
  // The pair is the active index and the accounts; hidden ones are not filtered out here.
  return load_accounts(vault_path);
}

Result<std::string, VaultError> encode_active_account_address(const fs::path& vault_path, std::string_view prefix) {
  // The id comes from the vault path alone, so no secret or open vault is needed to show the
  // address.
  auto id = active_account_id(vault_path);
  if (!id) return Err{VaultError(VaultError::Kind::AddressEncoding)};
  return encode_bech32_account(*id, prefix);
}

Result<AccountMeta, VaultError> add_account(const fs::path& vault_path, ByteView secret, std::string_view label) {
  return guarded(vault_path, [&]() -> Result<AccountMeta, VaultError> {
    // A 32-byte secret is a single imported key serving account 0 only, so there is nothing to
    // derive for another account.
    if (secret.size() == 32) return Err{VaultError(VaultError::Kind::ImportedKeyVault)};
    std::uint32_t active = 0;
    std::vector<AccountMeta> accounts;
    // 64 bits wide so that the highest index plus one cannot wrap: 4294967295 gives 4294967296,
    // which is refused below, where 32 bits would give 0 again.
    std::uint64_t next = 0;
    if (auto loaded = load_accounts(vault_path)) {
      active = loaded->first;
      accounts = std::move(loaded->second);
      // Takes the highest index plus one, not the count: accounts 0 and 5 give 6. Hidden accounts
      // count too, so their indexes are not handed out again. With nothing loaded the new account
      // is 0.
      for (const AccountMeta& a : accounts) next = std::max<std::uint64_t>(next, std::uint64_t{a.index} + 1);
    }
    // Index 2^32 - 1 is the last one; nothing follows it.
    if (next > 0xFFFFFFFFu) return Err{VaultError(VaultError::Kind::KeyDerivation)};
    const auto n = static_cast<std::uint32_t>(next);
    auto id = cosmos_address_at(secret, n);
    if (!id) return Err{std::move(id).error()};
    auto eth = eth_address_at(secret, n);
    if (!eth) return Err{std::move(eth).error()};
    std::string name(trim_unicode_white_space(label));
    // Default names count from one: index 0 becomes "Account 1". The sum is done in 64 bits so the
    // last index does not wrap.
    if (name.empty()) name = "Account " + std::to_string(std::uint64_t{n} + 1);
    // The Cosmos id is kept as hex rather than bech32, so an address can be encoded under
    // whichever prefix is asked for. The final false means not hidden.
    AccountMeta account{n, std::move(name), to_hex(*id), std::move(*eth), false};
    accounts.push_back(account);
    if (accounts.size() > 1) {
      // The new account has the highest index, so this only reorders entries that were loaded out
      // of order.
      std::stable_sort(accounts.begin(), accounts.end(),
                       [](const AccountMeta& x, const AccountMeta& y) { return x.index < y.index; });
    }
    // The active index is written back unchanged: adding an account does not select it.
    if (auto w = write_accounts_file(vault_path, active, accounts); !w) return Err{VaultError(w.error())};
    return account;
  });
}

Status<VaultError> set_account_label(const fs::path& vault_path, std::uint32_t index, std::string_view label) {
  return guarded(vault_path, [&]() -> Status<VaultError> {
    auto loaded = load_accounts(vault_path);
    if (!loaded) return Err{VaultError(VaultError::Kind::AccountNotFound)};
    auto& accounts = loaded->second;
    auto it = std::find_if(accounts.begin(), accounts.end(), [&](const AccountMeta& a) { return a.index == index; });
    if (it == accounts.end()) return Err{VaultError(VaultError::Kind::AccountNotFound)};
    // Stored exactly as passed; the trimming and default name of add_account do not apply here.
    it->label = std::string(label);
    return written(write_accounts_file(vault_path, loaded->first, accounts));
  });
}

Status<VaultError> select_account(const fs::path& vault_path, std::uint32_t index) {
  return guarded(vault_path, [&]() -> Status<VaultError> {
    auto loaded = load_accounts(vault_path);
    if (!loaded) return Err{VaultError(VaultError::Kind::AccountNotFound)};
    const auto& accounts = loaded->second;
    // Hidden accounts cannot be selected. Together with the refusal in set_account_hidden to hide
    // the active one, this keeps the active account visible.
    if (std::none_of(accounts.begin(), accounts.end(),
                     [&](const AccountMeta& a) { return a.index == index && !a.hidden; }))
      return Err{VaultError(VaultError::Kind::AccountNotFound)};
    return written(write_accounts_file(vault_path, index, accounts));
  });
}

Status<VaultError> set_account_hidden(const fs::path& vault_path, std::uint32_t index, bool hidden) {
  return guarded(vault_path, [&]() -> Status<VaultError> {
    auto loaded = load_accounts(vault_path);
    if (!loaded) return Err{VaultError(VaultError::Kind::AccountNotFound)};
    const std::uint32_t active = loaded->first;
    auto& accounts = loaded->second;
    // Applies to hiding and showing alike, so an unknown index never leads to a write.
    if (std::none_of(accounts.begin(), accounts.end(), [&](const AccountMeta& a) { return a.index == index; }))
      return Err{VaultError(VaultError::Kind::AccountNotFound)};
    if (hidden) {
      // The caller has to select another account first; the refusal uses the same error as an
      // unknown index.
      if (index == active) return Err{VaultError(VaultError::Kind::AccountNotFound)};
      // At least one other account must stay visible. This matters when the stored active index
      // names an absent or hidden account, since a visible active one already satisfies it.
      if (std::none_of(accounts.begin(), accounts.end(),
                       [&](const AccountMeta& a) { return a.index != index && !a.hidden; }))
        return Err{VaultError(VaultError::Kind::AccountNotFound)};
    }
    // Visits the whole list, so entries sharing an index would change together.
    for (AccountMeta& a : accounts) {
      if (a.index == index) a.hidden = hidden;
    }
    return written(write_accounts_file(vault_path, active, accounts));
  });
}

Status<VaultError> store_safe_address(const fs::path& vault_path, std::string_view password,
                                      const std::optional<std::string>& cosmos, const std::optional<std::string>& eth,
                                      const store::VaultDevice& device) {
  return guarded(vault_path, [&]() -> Status<VaultError> {
    {
      // Proof of the password only; the secret is wiped as it drops.
      auto secret = store::unseal_vault(password, vault_path, store::default_device_key_path(vault_path), device);
      // A failed unseal ends the call before the addresses are looked at or anything is written.
      if (!secret) return Err{VaultError(secret.error())};
    }
    std::vector<AccountMeta> own;
    if (auto loaded = load_accounts(vault_path)) own = std::move(loaded->second);
    auto safe = validate_safe_address(own, cosmos, eth);
    if (!safe) return Err{std::move(safe).error()};
    // The record is built afresh from this call's arguments, so a chain left out or blank goes in
    // as empty, not carried over from an earlier record.
    return written(write_safe_address(vault_path, *safe));
  });
}

Result<SafeAddress, VaultError> validate_safe_address(const std::vector<AccountMeta>& own_accounts,
                                                      const std::optional<std::string>& cosmos,
                                                      const std::optional<std::string>& eth) {
  // A missing or blank value leaves its field empty and is not an error; both may be empty.
  SafeAddress safe;
  if (cosmos) {
    std::string_view text = trim_unicode_white_space(*cosmos);
    if (!text.empty()) {
      auto data = parse_cosmos_address(text);
      // parse_cosmos_address accepts other lengths, so the 20 bytes of an AccountId are required
      // here.
      if (!data || data->size() != 20) return Err{VaultError(VaultError::Kind::AddressEncoding)};
      const std::string id_hex = to_hex(*data);
      for (const AccountMeta& a : own_accounts) {
        // Compares ids, not address text, so an own account written under a different prefix is
        // still recognised.
        if (ascii_iequals(a.cosmos_id_hex, id_hex)) return Err{VaultError(VaultError::Kind::SafeAddressIsOwn)};
      }
      safe.cosmos = std::string(text);
    }
  }
  if (eth) {
    std::string_view text = trim_unicode_white_space(*eth);
    if (!text.empty()) {
      // 42 characters are "0x" plus 40 digits. The length test comes first, so skipping two
      // characters stays within the text.
      const bool shaped = text.size() == 42 && (text.starts_with("0x") || text.starts_with("0X")) &&
                          std::all_of(text.begin() + 2, text.end(), is_hex_digit);
      if (!shaped) return Err{VaultError(VaultError::Kind::AddressEncoding)};
      // Stored in one form whatever was typed: "0XAB..." becomes "0xab...".
      std::string lower = "0x";
      for (char c : text.substr(2)) lower += ascii_lower(c);
      for (const AccountMeta& a : own_accounts) {
        // Accounts without an Ethereum address are skipped.
        if (a.eth_addr && ascii_iequals(*a.eth_addr, lower))
          return Err{VaultError(VaultError::Kind::SafeAddressIsOwn)};
      }
      safe.eth = std::move(lower);
    }
  }
  return safe;
}

}  // namespace velk::lifecycle
