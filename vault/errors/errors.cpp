/*
 * Turns vault failures into comparable values and those values into fixed English text. A
 * streaming error holds a kind plus the cause, system error or description that some kinds carry,
 * and a VaultError wraps a streaming error, a file error or a count of unfinished work. The
 * constructors keep the wrapped payload in step with the kind, and vault_error_message depends on
 * that when it hands Streaming and File over to the message function of the inner error. Only the
 * unfinished-work count adds variable text to a message.
 */
#include <cerrno>

#include "vault/errors/streaming_error.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/errors/vault_file_error.hpp"

namespace velk {

// The view refers to string literals, so it stays valid after the call and callers need not copy
// it.
std::string_view vault_file_error_message(VaultFileError error) {
  switch (error) {
    case VaultFileError::NoVault: return "no vault on this device";
    case VaultFileError::WrongPassword: return "wrong password";
    case VaultFileError::Corrupt: return "vault file is corrupt";
    case VaultFileError::DeviceKeyUnavailable:
      return "the device key cannot be opened by this Windows user and machine";
    case VaultFileError::Io: return "vault io error";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer; it then
  // reads as a plain io failure.
  return "vault io error";
}

StreamingRecoveryError::StreamingRecoveryError(Kind kind) : kind_(kind) {}

StreamingRecoveryError StreamingRecoveryError::device_binding_unavailable(VaultFileError cause) {
  StreamingRecoveryError e(Kind::DeviceBindingUnavailable);
  e.cause_ = cause;
  return e;
}

StreamingRecoveryError StreamingRecoveryError::io(std::error_code os_error) {
  StreamingRecoveryError e(Kind::Io);
  e.os_error_ = os_error;
  return e;
}

StreamingRecoveryError StreamingRecoveryError::io(std::string description) {
  StreamingRecoveryError e(Kind::Io);
  e.io_description_ = std::move(description);
  return e;
}

StreamingRecoveryError StreamingRecoveryError::io_errno(int errno_value) {
  // errno values belong to the generic category, which makes the result comparable with std::errc:
  // ENOENT equals std::errc::no_such_file_or_directory. Under the system category on Windows the
  // number would be read as a Win32 code instead.
  return io(std::error_code(errno_value, std::generic_category()));
}

std::optional<VaultFileError> StreamingRecoveryError::device_binding_cause() const {
  // cause_ always holds a value, Io by default, so without this test every other kind would appear
  // to have a device binding cause.
  if (kind_ != Kind::DeviceBindingUnavailable) return std::nullopt;
  return cause_;
}

// Carried data is compared only for the kind that owns it. Two std::error_code values are equal
// only when number and category both match, so 5 in the generic category differs from 5 in the
// system category.
bool operator==(const StreamingRecoveryError& a, const StreamingRecoveryError& b) {
  if (a.kind_ != b.kind_) return false;
  if (a.kind_ == StreamingRecoveryError::Kind::DeviceBindingUnavailable) return a.cause_ == b.cause_;
  if (a.kind_ == StreamingRecoveryError::Kind::Io) {
    return a.os_error_ == b.os_error_ && a.io_description_ == b.io_description_;
  }
  return true;
}

std::string streaming_error_message(const StreamingRecoveryError& error) {
  using K = StreamingRecoveryError::Kind;
  switch (error.kind()) {
    case K::NonCanonicalSessionId: return "streaming session id is not canonical";
    case K::EmptyRecord: return "streaming recovery record is empty";
    case K::RecordTooLarge:
      // The limit is printed as plain digits: "exceeds the 33816576-byte limit".
      return "streaming recovery record exceeds the " +
             std::to_string(StreamingRecoveryError::kRecordLimit) + "-byte limit";
    case K::RevisionExhausted: return "streaming recovery revision is exhausted";
    case K::Corrupt: return "streaming recovery record is corrupt";
    case K::Unauthenticated: return "streaming recovery record could not be authenticated";
    case K::LegacyVault:
      return "streaming recovery is unavailable for this legacy vault until it is re-sealed";
    case K::GenerationMismatch: return "the unlocked vault no longer matches the sealed vault generation";
    case K::DeviceBindingUnavailable: return "streaming recovery device binding is unavailable";
    case K::UnsupportedPlatform: return "streaming recovery store is unsupported on this platform";
    case K::LockTimeout: return "timed out waiting for the streaming recovery store lock";
    case K::Io: return "streaming recovery io error";
  }
  return "streaming recovery io error";
}

// Streaming and File need a payload even when built from the bare kind, because
// vault_error_message dereferences streaming() and file() without a null test. RecoveryOutstanding
// built here keeps the empty alternative, so outstanding() returns null for it.
VaultError::VaultError(Kind kind) : kind_(kind) {
  if (kind == Kind::Streaming) inner_ = StreamingRecoveryError(StreamingRecoveryError::Kind::Io);
  if (kind == Kind::File) inner_ = VaultFileError::Io;
}

VaultError::VaultError(StreamingRecoveryError inner) : kind_(Kind::Streaming), inner_(std::move(inner)) {}

VaultError::VaultError(VaultFileError inner) : kind_(Kind::File), inner_(inner) {}

// A count of zero is stored as well: outstanding() is then non-null while any() is false, which is
// why the message tests both.
VaultError::VaultError(OutstandingWork work) : kind_(Kind::RecoveryOutstanding), inner_(work) {}

std::string outstanding_work_sentence(const OutstandingWork& work) {
  // The row order sets the order of the sentence, which differs from the field order of
  // OutstandingWork: streaming records are named last here.
  const struct {
    std::size_t count;
    const char* one;
    const char* many;
  } kinds[] = {
      {work.transactions, "saved transaction", "saved transactions"},
      {work.operations, "operation", "operations"},
      {work.evm_vault_swaps, "EVM vault swap", "EVM vault swaps"},
      {work.other_evm_vault_swap_files, "other file in the EVM vault-swap folder",
       "other files in the EVM vault-swap folder"},
      {work.streaming_records, "streaming recovery record", "streaming recovery records"},
  };
  std::string sentence;
  for (const auto& kind : kinds) {
    if (kind.count == 0) continue;
    // An empty sentence marks the first kind present, so the lead-in appears once and later kinds
    // get a comma. With 1 transaction, 0 operations and 2 swaps the result is "Unfinished: 1 saved
    // transaction, 2 EVM vault swaps."
    sentence += sentence.empty() ? "Unfinished: " : ", ";
    sentence += std::to_string(kind.count) + " " + (kind.count == 1 ? kind.one : kind.many);
  }
  // The full stop is added only when something was counted, so that zero work yields an empty
  // string.
  if (!sentence.empty()) sentence += ".";
  return sentence;
}

std::string vault_error_message(const VaultError& error) {
  using K = VaultError::Kind;
  switch (error.kind()) {
    case K::InvalidRecoveryPhrase: return "invalid recovery phrase";
    case K::VaultExists: return "a vault already exists on this device";
    case K::KeyDerivation: return "key derivation failed";
    case K::AddressEncoding: return "address encoding failed";
    case K::Signing: return "could not build or sign the transaction";
    case K::AccountNotFound: return "account not found";
    case K::ImportedKeyVault:
      return "this vault holds a single imported private key, which has no further accounts to derive";
    case K::SafeAddressIsOwn: return "the safe address must not be one of your own accounts";
    case K::RecoveryOutstanding: {
      std::string text = "streaming recovery is still outstanding; this vault cannot be removed or replaced yet";
      const OutstandingWork* work = error.outstanding();
      // The fixed text ends without a full stop, so the joining ". " supplies it. Testing any()
      // avoids a dangling ". " when all counts are zero.
      if (work != nullptr && work->any()) text += ". " + outstanding_work_sentence(*work);
      return text;
    }
    case K::LifecyclePending:
      return "vault lifecycle recovery is pending; restart the wallet before changing it";
    // The dereference relies on the constructors: each way to reach this kind stores a
    // StreamingRecoveryError.
    case K::Streaming: return streaming_error_message(*error.streaming());
    case K::File: return std::string(vault_file_error_message(*error.file()));
  }
  return "vault io error";
}

}  // namespace velk
