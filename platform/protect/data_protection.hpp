#pragma once
// Data protection for the device key on Linux: protect / unprotect with a user scope and a
// machine scope and caller-given entropy, in place of the Windows data-protection calls.
//
// - User scope: AES-256-GCM under a 32-byte per-user key kept in a 0600 file inside a 0700
//   directory under the user's configuration directory ($XDG_CONFIG_HOME, else ~/.config),
//   never beside the vault, so a copied vault directory does not carry it. The effective user
//   id is part of the authenticated data.
// - Machine scope: AES-256-GCM under a key derived from the machine identity file
//   ("/etc/machine-id", ASCII white space removed). Any user of the same machine can open it.
// The entropy is authenticated data of both scopes. A blob that this user, this machine or
// this entropy cannot open fails with `ProtectError::Unavailable`.

#include <filesystem>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "vault/store/data_protection.hpp"

namespace velk::protect {

namespace fs = std::filesystem;

struct ProtectionOptions {
  fs::path key_dir;                           // directory of the per-user key file
  fs::path machine_id_path = "/etc/machine-id";
};

inline constexpr const char* kUserKeyDirName = "org.uvelk.wallet-device";
inline constexpr const char* kUserKeyFileName = "user.key";

// Key directory under $XDG_CONFIG_HOME (when absolute), else $HOME/.config, else the home
// directory of the effective user; empty when none can be found.
fs::path default_user_key_dir();

// The machine identity bytes: the file's content with every ASCII white-space byte (tab, line
// feed, form feed, carriage return, space) removed; a missing or unreadable file gives none.
Bytes read_machine_identity(const fs::path& machine_id_path);

class LinuxDataProtection final : public DataProtection {
 public:
  explicit LinuxDataProtection(ProtectionOptions options) : options_(std::move(options)) {}

  // The process's own options: default key directory and "/etc/machine-id".
  static ProtectionOptions system_options();

  // User scope creates the user key on first use.
  Result<Bytes, ProtectError> protect(ByteView data, ByteView entropy, Scope scope) const override;
  Result<Bytes, ProtectError> unprotect(ByteView blob, ByteView entropy) const override;
  Bytes machine_identity() const override;

  const ProtectionOptions& options() const { return options_; }

 private:
  ProtectionOptions options_;
};

}  // namespace velk::protect
