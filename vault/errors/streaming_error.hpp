#pragma once
// Errors of the streaming-recovery store and of everything sharing its checks: the vault-wide
// lock, the outstanding-work check, the private file and directory checks and the recovery keys.
// The message is fixed per kind and never shows the carried data.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "vault/errors/vault_file_error.hpp"

namespace velk {

class StreamingRecoveryError {
 public:
  enum class Kind : std::uint8_t {
    NonCanonicalSessionId,
    EmptyRecord,
    RecordTooLarge,
    RevisionExhausted,
    Corrupt,
    Unauthenticated,
    LegacyVault,
    GenerationMismatch,
    DeviceBindingUnavailable,  // carries the VaultFileError of the cause
    UnsupportedPlatform,
    LockTimeout,
    Io,  // carries the operating-system error or a described input/output error
  };

  // Largest streaming recovery record: 32 MiB + 256 KiB.
  static constexpr std::uint64_t kRecordLimit = 33816576;

  // Kinds without data. DeviceBindingUnavailable built this way carries VaultFileError::Io.
  StreamingRecoveryError(Kind kind);  // NOLINT(google-explicit-constructor): used as an error value

  static StreamingRecoveryError device_binding_unavailable(VaultFileError cause);
  static StreamingRecoveryError io(std::error_code os_error);
  static StreamingRecoveryError io(std::string description);
  // errno of a failed call.
  static StreamingRecoveryError io_errno(int errno_value);

  Kind kind() const { return kind_; }
  // The cause of DeviceBindingUnavailable; nullopt for every other kind.
  std::optional<VaultFileError> device_binding_cause() const;
  // The operating-system error of Io (empty when Io was described in words instead).
  std::error_code os_error() const { return os_error_; }
  // The described input/output error of Io; empty otherwise.
  const std::string& io_description() const { return io_description_; }

  // Same kind and same carried data.
  friend bool operator==(const StreamingRecoveryError& a, const StreamingRecoveryError& b);

 private:
  Kind kind_;
  VaultFileError cause_ = VaultFileError::Io;
  std::error_code os_error_;
  std::string io_description_;
};

// The fixed display text of the error; no prefix, suffix or kind name.
std::string streaming_error_message(const StreamingRecoveryError& error);

}  // namespace velk
