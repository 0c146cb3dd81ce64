#pragma once
// Failure kinds of the sealed vault file and device key routines. A plain enumeration: Io keeps no
// operating-system code, so every open, read, write, rename, delete or verification failure shows
// the same text.

#include <cstdint>
#include <string_view>

namespace velk {

enum class VaultFileError : std::uint8_t {
  NoVault,
  WrongPassword,
  Corrupt,
  DeviceKeyUnavailable,
  Io,
};

// The fixed display text of the kind.
std::string_view vault_file_error_message(VaultFileError error);

}  // namespace velk
