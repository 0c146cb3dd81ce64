/*
 * Creates, re-seals and removes a vault, turning a phrase or key text into a secret first where
 * one is given. A creation seals straight into place, while a restore goes through
 * replace_vault_from_secret, which settles earlier leftovers, picks the accounts to keep and hands
 * a context to commit_vault_replacement. The commit writes its journal before the live files
 * change, so its caller can roll a failure back. Each operation works under the vault-wide lock;
 * removal is split in two, with the lock carried from the authorization to the erasure.
 */
#include "vault/lifecycle/vault_lifecycle.hpp"

#include <algorithm>
#include <set>

#include "base/files/posix_file.hpp"
#include "base/common/text.hpp"
#include "vault/evm/evm.hpp"
#include "vault/lifecycle/account_ops.hpp"
#include "vault/lifecycle/seams.hpp"
#include "vault/lifecycle/unlock.hpp"
#include "vault/store/device_key.hpp"
#include "vault/store/private_files.hpp"
#include "vault/store/sealed_vault.hpp"
#include "vault/journal/outstanding.hpp"

namespace velk::lifecycle {
namespace {

// A missing address never matches. The size is compared first because std::equal reads as many
// bytes from `recorded` as `id` has.
bool same_id(const std::optional<Bytes>& recorded, const AccountId& id) {
  return recorded && recorded->size() == id.size() && std::equal(id.begin(), id.end(), recorded->begin());
}

// The outstanding-work check that takes the vault-wide lock for a creation, a replacement or
// a removal.
Result<store::RecoveryStoreLock, VaultError> lock_unless_outstanding(const fs::path& vault_path) {
  auto check = store::outstanding_recovery_check(vault_path, journal::journal_outstanding_queries());
  if (!check) return Err{VaultError(check.error())};
  if (check->is_outstanding()) return Err{VaultError(check->work())};
  // The lock handed on is the one the check was made under, so no gap opens between finding
  // nothing outstanding and starting the change.
  return std::move(*check).take_lock();
}

// A creation: refused when a vault exists, before and again once the vault-wide lock is held.
Result<store::RecoveryStoreLock, VaultError> lock_for_new_vault(const fs::path& vault_path) {
  if (posix::exists_following_links(vault_path)) return Err{VaultError(VaultError::Kind::VaultExists)};
  auto lock = lock_unless_outstanding(vault_path);
  if (!lock) return Err{std::move(lock).error()};
  // Another process may have created a vault between the first look and the lock; without this
  // second look the creation would go on over it.
  if (posix::exists_following_links(vault_path)) return Err{VaultError(VaultError::Kind::VaultExists)};
  return lock;
}

// Shared end of both creations; the caller holds the lock. Account 0 is derived before sealing, so
// a secret that cannot give it leaves no vault behind.
Status<VaultError> create_from_secret(ByteView secret, std::string_view password, const fs::path& vault_path,
                                      const char* label, const store::VaultDevice& device) {
  auto id0 = cosmos_address_at(secret, 0);
  if (!id0) return Err{std::move(id0).error()};
  if (auto sealed = store::seal_new_vault(secret, password, vault_path, *id0, device); !sealed)
    return Err{VaultError(sealed.error())};
  // A failure here does not undo the creation: the account is then written without an Ethereum
  // address.
  auto eth0 = eth_address_at(secret, 0);
  std::optional<std::string> eth;
  if (eth0) eth = std::move(*eth0);
  // The vault exists from here on; a missing accounts file is rebuilt at the next unlock.
  (void)write_accounts_file(vault_path, 0, {AccountMeta{0, label, to_hex(*id0), std::move(eth), false}});
  return ok_status;
}

// The accounts file for the re-sealed vault: the stored accounts when every one of them is
// derived from the new secret, else a fresh file with account 0 only.
AccountsFile replacement_accounts(const fs::path& vault_path, ByteView secret, const AccountId& id0,
                                  std::string_view first_label) {
  AccountsFile fresh;
  fresh.active = 0;
  {
    // The fallback is built first, so each check below can give up by returning it. It has one
    // visible account, index 0, and no `safe` entry.
    auto eth0 = eth_address_at(secret, 0);
    fresh.accounts.push_back(AccountMeta{0, std::string(first_label), to_hex(id0),
                                         eth0 ? std::optional<std::string>(std::move(*eth0)) : std::nullopt, false});
  }
  auto stored = read_accounts_file(vault_path);
  if (!stored) return fresh;
  if (std::none_of(stored->accounts.begin(), stored->accounts.end(), [](const AccountMeta& a) { return a.index == 0; }))
    return fresh;
  // One bad entry discards the whole stored list, not just that entry. Indexes 0, 2, 2 fail at the
  // second 2, since insert reports it as already seen.
  std::set<std::uint32_t> seen;
  std::vector<AccountMeta> accounts;
  for (const AccountMeta& a : stored->accounts) {
    if (!seen.insert(a.index).second) return fresh;
    auto id = cosmos_address_at(secret, a.index);
    auto eth = eth_address_at(secret, a.index);
    if (!id || !eth) return fresh;
    const std::string id_hex = to_hex(*id);
    if (!ascii_iequals(id_hex, a.cosmos_id_hex)) return fresh;
    // A stored account without an Ethereum address is no mismatch; the derived one is filled in
    // below. A stored address that differs in more than letter case is.
    if (a.eth_addr && !ascii_iequals(*eth, *a.eth_addr)) return fresh;
    // The label and hidden flag are carried over from the file, while both addresses are taken
    // from the derivation.
    accounts.push_back(AccountMeta{a.index, a.label, id_hex, std::move(*eth), a.hidden});
  }
  // Stored order is not kept: indexes 3, 0, 1 become 0, 1, 3.
  std::stable_sort(accounts.begin(), accounts.end(),
                   [](const AccountMeta& x, const AccountMeta& y) { return x.index < y.index; });
  AccountsFile kept;
  // The active index and the `safe` entry are both checked against the rebuilt list, so this has
  // to come before the list is moved into `kept`.
  kept.active = effective_active_index(stored->active, accounts);
  if (stored->safe) {
    // A `safe` entry that does not validate is dropped on its own; the accounts are still kept.
    auto checked = validate_safe_address(accounts, stored->safe->cosmos, stored->safe->eth);
    if (checked) kept.safe = std::move(*checked);
  }
  kept.accounts = std::move(accounts);
  return kept;
}

Result<std::string, VaultError> hash_of(const fs::path& path) { return store::file_sha256_hex(path); }

}  // namespace

// Turns typed hex into a checked 32-byte key; each way of failing gives the same
// InvalidRecoveryPhrase. The rules differ on repeated prefixes: "0x0x" and 64 digits leaves 66
// characters under Create and is refused, while Restore strips both prefixes and accepts the
// length.
Result<crypto::SecretBytes, VaultError> parse_private_key_text(std::string_view text, KeyPrefixRule rule) {
  std::string_view digits = trim_unicode_white_space(text);
  if (rule == KeyPrefixRule::Create) {
    if (digits.starts_with("0x") || digits.starts_with("0X")) digits.remove_prefix(2);
  } else {
    while (digits.starts_with("0x")) digits.remove_prefix(2);
    while (digits.starts_with("0X")) digits.remove_prefix(2);
  }
  // Every digit is checked first, so the decoder never stops half-way with key bytes in a
  // buffer that nothing wipes.
  const bool all_hex = std::all_of(digits.begin(), digits.end(), [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
  });
  if (digits.size() != 64 || !all_hex) return Err{VaultError(VaultError::Kind::InvalidRecoveryPhrase)};
  auto decoded = from_hex(digits);
  if (!decoded) return Err{VaultError(VaultError::Kind::InvalidRecoveryPhrase)};
  crypto::SecretBytes key = crypto::SecretBytes::take(*decoded);
  // 64 hex digits can still be a number outside the curve's private key range, such as zero, so
  // the form alone is not enough.
  if (!crypto::Secp256k1PrivateKey::from_bytes(key.view())) return Err{VaultError(VaultError::Kind::InvalidRecoveryPhrase)};
  return key;
}

// The lock and the existence check come before the phrase is looked at, so an existing vault is
// reported even when the phrase is wrong too.
Status<VaultError> create_vault_from_phrase(std::string_view phrase, std::string_view password,
                                            const fs::path& vault_path, const store::VaultDevice& device) {
  auto lock = lock_for_new_vault(vault_path);
  if (!lock) return Err{std::move(lock).error()};
  auto seed = seed_from_phrase(phrase);
  if (!seed) return Err{VaultError(VaultError::Kind::InvalidRecoveryPhrase)};
  return create_from_secret(seed->view(), password, vault_path, kFirstPhraseAccountLabel, device);
}

Status<VaultError> create_vault_from_private_key(std::string_view key_text, std::string_view password,
                                                 const fs::path& vault_path, const store::VaultDevice& device) {
  auto lock = lock_for_new_vault(vault_path);
  if (!lock) return Err{std::move(lock).error()};
  auto key = parse_private_key_text(key_text, KeyPrefixRule::Create);
  if (!key) return Err{std::move(key).error()};
  return create_from_secret(key->view(), password, vault_path, kImportedKeyAccountLabel, device);
}

// Unlike a creation, the phrase is parsed before any lock is taken, so a wrong one is refused
// without touching leftovers of an earlier replacement.
Result<UnlockedVault, VaultError> restore_vault_from_phrase(std::string_view phrase, std::string_view password,
                                                            const fs::path& vault_path,
                                                            const store::VaultDevice& device) {
  auto seed = seed_from_phrase(phrase);
  if (!seed) return Err{VaultError(VaultError::Kind::InvalidRecoveryPhrase)};
  return replace_vault_from_secret(std::move(*seed), password, vault_path, kFirstPhraseAccountLabel, device);
}

Result<UnlockedVault, VaultError> restore_vault_from_private_key(std::string_view key_text, std::string_view password,
                                                                 const fs::path& vault_path,
                                                                 const store::VaultDevice& device) {
  auto key = parse_private_key_text(key_text, KeyPrefixRule::Restore);
  if (!key) return Err{std::move(key).error()};
  return replace_vault_from_secret(std::move(*key), password, vault_path, kImportedKeyAccountLabel, device);
}

// Re-seals an existing vault under a new password from the secret it already holds. Leftovers are
// settled first, then the accounts are chosen and the address is compared, and after that the
// commit starts staging.
Result<UnlockedVault, VaultError> replace_vault_from_secret(crypto::SecretBytes secret, std::string_view password,
                                                            const fs::path& vault_path, std::string_view first_label,
                                                            const store::VaultDevice& device) {
  // `secret` is owned here and wiped when it drops, on every path.
  auto lock = lock_unless_outstanding(vault_path);
  if (!lock) return Err{std::move(lock).error()};
  auto paths = replacement_paths(vault_path);
  if (!paths) return Err{VaultError(paths.error())};
  // A journal means an earlier replacement stopped midway and must be finished one way or the
  // other, since its staging files may be the sole complete set. Without a journal they are mere
  // leftovers and can go.
  if (posix::exists_following_links(paths->journal)) {
    auto recovered = recover_vault_replacement(vault_path, RecoveryDirection::Decide);
    if (!recovered) return Err{std::move(recovered).error()};
  } else if (auto cleared = remove_stale_replacement_files(*paths); !cleared) {
    return Err{VaultError(cleared.error())};
  }
  // Asked after the recovery, which may itself have put the vault file back.
  if (!posix::exists_following_links(vault_path)) return Err{VaultError(VaultFileError::NoVault)};

  auto id0 = cosmos_address_at(secret.view(), 0);
  if (!id0) return Err{std::move(id0).error()};
  AccountsFile accounts = replacement_accounts(vault_path, secret.view(), *id0, first_label);

  auto check_id = cosmos_address_at(secret.view(), 0);
  if (!check_id) return Err{std::move(check_id).error()};
  // The secret must give the account 0 address recorded in the live vault, so a phrase or key of
  // another wallet cannot replace it. A vault whose address cannot be read is refused as well.
  if (!same_id(store::read_sealed_addr(vault_path), *check_id)) return Err{VaultError(VaultError::Kind::AddressEncoding)};

  // The context takes a view of `secret`, which therefore has to outlive the commit; the accounts
  // are moved in.
  ReplacementContext context{vault_path,
                             *paths,
                             accounts_path_of(vault_path),
                             store::default_device_key_path(vault_path),
                             secret.view(),
                             password,
                             *check_id,
                             std::move(accounts)};
  auto committed = commit_vault_replacement(context, device);
  if (committed) return committed;

  // Put the old files back. If that fails too, its error is the one reported and the journal
  // stays for the next start.
  if (posix::exists_following_links(paths->journal)) {
    auto undone = recover_vault_replacement(vault_path, RecoveryDirection::RollBack);
    if (!undone) return Err{std::move(undone).error()};
  } else if (auto cleared = remove_stale_replacement_files(*paths); !cleared) {
    return Err{VaultError(cleared.error())};
  }
  // The old set is back or was never touched, and the caller still gets the error that stopped the
  // commit.
  return committed;
}

// Runs the numbered steps under the caller's lock. An error return cleans up nothing here: staging
// files and perhaps a journal stay behind, and the caller must roll back or clear them.
Result<UnlockedVault, VaultError> commit_vault_replacement(const ReplacementContext& c,
                                                           const store::VaultDevice& device) {
  const ReplacementPaths& p = c.paths;
  const VaultError io(VaultFileError::Io);

  // 1-3: snapshots of the live files and their hashes.
  if (auto r = store::copy_file_securely(c.vault_path, p.old_vault); !r) return Err{std::move(r).error()};
  // The hash is taken from the snapshot, not the live file, so the journal describes the very
  // bytes a rollback has to work with.
  auto old_vault = hash_of(p.old_vault);
  if (!old_vault) return Err{std::move(old_vault).error()};
  seams::reached("commit:1");
  // Either one stays empty when its live file does not exist, and the journal then records that
  // absence as null.
  std::optional<std::string> old_accounts, old_key;
  if (posix::exists_following_links(c.accounts_path)) {
    if (auto r = store::copy_file_securely(c.accounts_path, p.old_accounts); !r) return Err{std::move(r).error()};
    auto h = hash_of(p.old_accounts);
    if (!h) return Err{std::move(h).error()};
    old_accounts = std::move(*h);
  }
  seams::reached("commit:2");
  const bool key_present = posix::exists_following_links(c.key_path);
  if (key_present) {
    if (auto r = store::copy_file_securely(c.key_path, p.old_key); !r) return Err{std::move(r).error()};
    auto h = hash_of(p.old_key);
    if (!h) return Err{std::move(h).error()};
    old_key = std::move(*h);
  }
  seams::reached("commit:3");

  // 4: from here a crash is rolled back.
  ReplacementJournal journal;
  journal.phase = ReplacementPhase::Preparing;
  journal.old_vault_sha256 = *old_vault;
  journal.old_accounts_sha256 = old_accounts;
  journal.old_key_sha256 = old_key;
  if (auto r = write_replacement_journal(p.journal, journal); !r) return Err{std::move(r).error()};
  seams::reached("commit:4");

  // 5-6: the new seal reuses this machine's device key while it is usable here.
  if (key_present && !machine_identity_uncertain(c.vault_path, device.protection)) {
    if (auto r = store::copy_file_securely(c.key_path, p.staged_key); !r) return Err{std::move(r).error()};
  }
  seams::reached("commit:5");
  // Sealing goes to the staged paths, so the live vault and key stay as they were. A key file has
  // to exist at the staged path afterwards, copied or new, because its hash is required below.
  if (auto r = store::seal_new_vault_with_key_path(c.secret, c.password, p.staged_vault, c.id0, p.staged_key,
                                                   device);
      !r)
    return Err{VaultError(r.error())};
  seams::reached("commit:6");

  // 7: the staged seal opens with the password and gives back the secret and account 0.
  {
    // Checked before anything is installed: a seal that did not open again would otherwise replace
    // a working vault.
    auto back = store::unseal_vault(c.password, p.staged_vault, p.staged_key, device);
    if (!back) return Err{VaultError(back.error())};
    if (!back->equals(c.secret)) return Err{io};
    if (!same_id(store::read_sealed_addr(p.staged_vault), c.id0)) return Err{io};
  }
  seams::reached("commit:7");

  // 8: the staged accounts file reads back as written.
  if (auto r = write_accounts_record(p.staged_accounts_base, c.accounts); !r) return Err{VaultError(r.error())};
  {
    auto back = read_accounts_file(p.staged_accounts_base);
    if (!back || !(*back == c.accounts)) return Err{io};
  }
  seams::reached("commit:8");

  // 9-10: the new hashes; from here recovery may go either way.
  auto new_vault = hash_of(p.staged_vault);
  if (!new_vault) return Err{std::move(new_vault).error()};
  auto new_accounts = hash_of(p.staged_accounts);
  if (!new_accounts) return Err{std::move(new_accounts).error()};
  auto new_key = hash_of(p.staged_key);
  if (!new_key) return Err{std::move(new_key).error()};
  seams::reached("commit:9");
  // The same journal is written again with the old hashes still in it, so both sets stay
  // described. The new hashes must be on disk before the first install, or recovery could not
  // recognise the new vault file.
  journal.phase = ReplacementPhase::Prepared;
  journal.new_vault_sha256 = *new_vault;
  journal.new_accounts_sha256 = *new_accounts;
  journal.new_key_sha256 = *new_key;
  if (auto r = write_replacement_journal(p.journal, journal); !r) return Err{std::move(r).error()};
  seams::reached("commit:10");

  // 11: the vault first, so that its content tells recovery which side a crash left it on.
  if (auto r = install_verified_file(p.staged_vault, c.vault_path, p.commit_vault, *new_vault); !r) return Err{std::move(r).error()};
  seams::reached("commit:11-vault");
  if (auto r = install_verified_file(p.staged_key, c.key_path, p.commit_key, *new_key); !r) return Err{std::move(r).error()};
  seams::reached("commit:11-key");
  if (auto r = install_verified_file(p.staged_accounts, c.accounts_path, p.commit_accounts, *new_accounts); !r)
    return Err{std::move(r).error()};
  seams::reached("commit:11-accounts");

  // 12: the installed set opens and reads back as staged.
  auto secret = store::unseal_vault_default_key(c.password, c.vault_path, device);
  if (!secret) return Err{VaultError(secret.error())};
  if (!secret->equals(c.secret)) return Err{io};
  if (!same_id(store::read_sealed_addr(c.vault_path), c.id0)) return Err{io};
  {
    auto back = read_accounts_file(c.vault_path);
    if (!back || !(*back == c.accounts)) return Err{io};
  }
  seams::reached("commit:12");

  // Derived while the journal still exists, so that a failure here can be rolled back like the
  // ones before it.
  auto binding = store::recovery_root_for_secret(c.vault_path, secret->view(), device.protection);
  if (!binding) return Err{VaultError(binding.error())};
  seams::reached("commit:13");

  // What is left is removed by the next replacement or start-up.
  (void)finish_vault_replacement(p);
  seams::reached("commit:14");
  return UnlockedVault(std::move(*secret), c.accounts.active, std::move(*binding));
}

// Re-seals in place without the replacement journal, and refuses rather than recovers when one is
// pending. The current password has to open the vault before anything is written, and the secret
// it yields is what gets sealed again.
Status<VaultError> change_vault_password(std::string_view current_password, std::string_view new_password,
                                         const fs::path& vault_path, const store::VaultDevice& device) {
  auto lock = store::lock_recovery_store(vault_path);
  if (!lock) return Err{VaultError(lock.error())};
  if (auto pending = lifecycle_recovery_pending(vault_path); !pending) return pending;
  auto secret =
      store::unseal_vault(current_password, vault_path, store::default_device_key_path(vault_path), device);
  if (!secret) return Err{VaultError(secret.error())};
  auto id0 = cosmos_address_at(secret->view(), 0);
  if (!id0) return Err{std::move(id0).error()};
  if (auto r = store::reseal_vault(secret->view(), new_password, vault_path, *id0, device); !r)
    return Err{VaultError(r.error())};
  return ok_status;
}

// Proves the password and returns a token that the removal consumes. An interrupted replacement is
// finished first, so that the password is tried against one complete set of files.
Result<VaultRemovalAuthorization, VaultError> authorize_vault_removal(std::string_view password,
                                                                      const fs::path& vault_path,
                                                                      const store::VaultDevice& device) {
  auto lock = lock_unless_outstanding(vault_path);
  if (!lock) return Err{std::move(lock).error()};
  auto recovered = recover_vault_replacement(vault_path, RecoveryDirection::Decide);
  if (!recovered) return Err{std::move(recovered).error()};
  {
    // The secret serves as proof alone and is dropped at the end of this block, before the
    // authorization is handed out.
    auto secret = store::unseal_vault(password, vault_path, store::default_device_key_path(vault_path), device);
    if (!secret) return Err{VaultError(secret.error())};
  }
  // The lock moves into the authorization, so the vault stays locked between the password check
  // and the erasure.
  return VaultRemovalAuthorization(vault_path, std::move(*lock));
}

// Taking the authorization by value uses it up and keeps its lock until the erasure has returned,
// on failure too.
Status<VaultError> remove_local_vault(VaultRemovalAuthorization authorization) {
  auto erased = store::erase_vault_files(authorization.vault_path());
  if (!erased) return Err{VaultError(erased.error())};
  return ok_status;
}

}  // namespace velk::lifecycle
