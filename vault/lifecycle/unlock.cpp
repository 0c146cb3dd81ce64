#include "vault/lifecycle/unlock.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/files/posix_file.hpp"
#include "vault/lifecycle/accounts_file.hpp"
#include "vault/lifecycle/replacement.hpp"
#include "vault/store/device_key.hpp"
#include "vault/store/private_files.hpp"
#include "vault/store/recovery_store.hpp"
#include "vault/store/sealed_vault.hpp"

namespace velk::lifecycle {
namespace {

// The whole file, following links and without any ownership check.
std::optional<Bytes> read_plain(const fs::path& path) {
  if (posix::has_embedded_nul(path)) return std::nullopt;
  // Opened without waiting (a FIFO would wait for a writer), read blocking once it is known to
  // be a regular file.
  posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
  auto bytes = posix::read_all(fd.get());
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The device key file can give this user its key: present, a plain private file of this
// user, readable, and either an old 32-byte key or a wrapping that opens here.
bool device_key_usable(const fs::path& key_path, const protect::DataProtection& protection) {
  auto st = posix::lstat_path(key_path);
  if (!st) return false;
  if (S_ISDIR(st->st_mode) || S_ISLNK(st->st_mode)) return false;
  if (!store::restrict_to_current_user(key_path, false)) return false;
  auto bytes = store::read_file_securely(key_path);
  if (!bytes) return false;
  bool usable = bytes->size() == store::kDeviceKeySize;
  if (!usable) usable = store::unprotect_device_key(*bytes, protection).ok();  // the key is wiped as it drops
  crypto::wipe(*bytes);
  return usable;
}

}  // namespace

Result<UnlockedVault, VaultError> unlock_vault(std::string_view password, const fs::path& vault_path,
                                               const store::VaultDevice& device) {
  auto lock = store::lock_recovery_store(vault_path);
  if (!lock) return Err{VaultError(lock.error())};
  if (auto pending = lifecycle_recovery_pending(vault_path); !pending) return Err{std::move(pending).error()};

  auto secret = store::unseal_vault(password, vault_path, store::default_device_key_path(vault_path), device);
  if (!secret) return Err{VaultError(secret.error())};
  if (auto upgraded = store::upgrade_device_key_file(vault_path, device.protection); !upgraded)
    return Err{VaultError(upgraded.error())};

  auto binding = store::recovery_root_for_secret(vault_path, secret->view(), device.protection);
  if (!binding) return Err{VaultError(binding.error())};

  repair_accounts_file(vault_path, secret->view());
  // The selected account is read after the repair, so the session opens on the account the
  // accounts file now names as active.
  const std::uint32_t active = selected_account_index(vault_path);
  return UnlockedVault(std::move(*secret), active, std::move(*binding));
}

bool machine_identity_uncertain(const fs::path& vault_path, const protect::DataProtection& protection) {
  auto bytes = read_plain(vault_path);
  if (!bytes) return false;
  auto sealed = store::parse_sealed(*bytes);
  if (!sealed) return false;
  if (sealed->v < 2) return false;
  if (!device_key_usable(store::default_device_key_path(vault_path), protection)) return true;
  if (sealed->machine && !sealed->machine->empty()) return store::machine_fingerprint(protection) != *sealed->machine;
  return false;
}

bool vault_file_exists(const fs::path& vault_path) { return posix::stat_path(vault_path).ok(); }

std::uint32_t selected_account_index(const fs::path& vault_path) {
  auto file = read_accounts_file(vault_path);
  if (!file) return 0;
  return effective_active_index(file->active, file->accounts);
}

}  // namespace velk::lifecycle
