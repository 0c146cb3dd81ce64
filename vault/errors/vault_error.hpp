#pragma once
// The one error type of the vault key store. Callers that must tell cases apart match on kind();
// the page sees vault_error_message(), the variant's fixed English text.
//
//   Result<Sealed, VaultError> open(...) {
//     if (!exists) return Err{VaultError(VaultFileError::NoVault)};
//     if (bad_phrase) return Err{VaultError(VaultError::Kind::InvalidRecoveryPhrase)};
//     auto lock = take_lock();  // Result<..., StreamingRecoveryError>
//     if (!lock) return Err{VaultError(lock.error())};
//   }

#include <cstdint>
#include <string>
#include <variant>

#include "base/common/error_text.hpp"
#include "base/common/result.hpp"
#include "vault/errors/outstanding_work.hpp"
#include "vault/errors/streaming_error.hpp"
#include "vault/errors/vault_file_error.hpp"

namespace velk {

class VaultError {
 public:
  enum class Kind : std::uint8_t {
    InvalidRecoveryPhrase,
    VaultExists,
    KeyDerivation,
    AddressEncoding,
    Signing,
    AccountNotFound,
    ImportedKeyVault,
    SafeAddressIsOwn,
    RecoveryOutstanding,  // may carry the OutstandingWork that was found
    LifecyclePending,
    Streaming,  // carries a StreamingRecoveryError
    File,       // carries a VaultFileError
  };

  // Kinds without payload. Kind::Streaming and Kind::File must be built from their inner error;
  // given here they carry StreamingRecoveryError::Kind::Io and VaultFileError::Io.
  VaultError(Kind kind);                     // NOLINT(google-explicit-constructor)
  VaultError(StreamingRecoveryError inner);  // NOLINT(google-explicit-constructor)
  VaultError(VaultFileError inner);          // NOLINT(google-explicit-constructor)
  VaultError(StreamingRecoveryError::Kind inner) : VaultError(StreamingRecoveryError(inner)) {}  // NOLINT
  // Kind::RecoveryOutstanding, naming what was found.
  explicit VaultError(OutstandingWork work);

  Kind kind() const { return kind_; }
  // The inner error of Kind::Streaming; null for every other kind.
  const StreamingRecoveryError* streaming() const { return std::get_if<StreamingRecoveryError>(&inner_); }
  // The inner kind of Kind::File; null for every other kind.
  const VaultFileError* file() const { return std::get_if<VaultFileError>(&inner_); }
  // What Kind::RecoveryOutstanding found, when the check counted it; null otherwise.
  const OutstandingWork* outstanding() const { return std::get_if<OutstandingWork>(&inner_); }

  friend bool operator==(const VaultError& a, const VaultError& b) {
    return a.kind_ == b.kind_ && a.inner_ == b.inner_;
  }

 private:
  Kind kind_;
  std::variant<std::monostate, StreamingRecoveryError, VaultFileError, OutstandingWork> inner_;
};

// The fixed message of the variant, or of the inner error for Streaming and File. Never adds a
// prefix or variant name; RecoveryOutstanding adds, after its fixed text, the sentence that
// counts what was found ("... replaced yet. Unfinished: 2 operations.").
std::string vault_error_message(const VaultError& error);

// A vault failure becomes its message; a success passes through.
template <class T>
Result<T> vault_error_text(Result<T, VaultError> result) {
  return with_error_message(std::move(result), [](const VaultError& e) { return vault_error_message(e); });
}

}  // namespace velk
