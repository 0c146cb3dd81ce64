/*
 * Builds, compares and words the errors of the swap journal. An error pairs a kind with an
 * optional inner value, and the constructors and factories keep the two in step, because the
 * message function dereferences the inner value of a carrying kind without testing it. The strict
 * hexadecimal test used by the record checks is here too.
 */
#include "vault/swap_journal/swap_error.hpp"

#include <cstring>
#include <utility>

namespace velk::swap_journal {

// Gives each carrying kind a default inner value, so that a bare Kind::Io or Kind::Vault still has
// something for the message function to read. The remaining kinds keep the empty alternative.
EvmVaultSwapError::EvmVaultSwapError(Kind kind) : kind_(kind) {
  switch (kind) {
    case Kind::Streaming: inner_ = StreamingRecoveryError(StreamingRecoveryError::Kind::Io); break;
    case Kind::Vault: inner_ = VaultError(VaultFileError::Io); break;
    case Kind::Io: inner_ = SwapIoFailure{EIO, std::strerror(EIO)}; break;
    case Kind::Json: inner_ = std::string(); break;
    default: break;
  }
}

EvmVaultSwapError::EvmVaultSwapError(StreamingRecoveryError inner) : kind_(Kind::Streaming), inner_(std::move(inner)) {}

EvmVaultSwapError::EvmVaultSwapError(VaultError inner) : kind_(Kind::Vault), inner_(std::move(inner)) {}

EvmVaultSwapError EvmVaultSwapError::io(SwapIoFailure failure) {
  // The kind constructor first sets a default failure, which the next line replaces with the
  // caller's.
  EvmVaultSwapError e(Kind::Io);
  e.inner_ = std::move(failure);
  return e;
}

EvmVaultSwapError EvmVaultSwapError::json(std::string message) {
  EvmVaultSwapError e(Kind::Json);
  e.inner_ = std::move(message);
  return e;
}

EvmVaultSwapError EvmVaultSwapError::nonce_taken(std::string text) {
  // Kind and json errors share the string alternative, so nonce_text() looks at the kind before it
  // hands out this text.
  EvmVaultSwapError e(Kind::NonceTaken);
  e.inner_ = std::move(text);
  return e;
}

// The carried data counts as well: two NonceTaken errors with different texts are not equal.
bool operator==(const EvmVaultSwapError& a, const EvmVaultSwapError& b) {
  return a.kind_ == b.kind_ && a.inner_ == b.inner_;
}

std::string evm_vault_swap_error_message(const EvmVaultSwapError& error) {
  using Kind = EvmVaultSwapError::Kind;
  switch (error.kind()) {
    case Kind::InvalidBinding: return "invalid EVM vault-swap binding";
    case Kind::Corrupt: return "EVM vault-swap recovery record is corrupt or unauthenticated";
    case Kind::NotFound: return "EVM vault-swap recovery record was not found";
    case Kind::WrongOwner: return "EVM vault-swap recovery record belongs to a different wallet owner";
    case Kind::NonceTaken:
      // Without a carried text, control goes on to the general sentence below.
      if (const std::string* text = error.nonce_text()) return *text;
      return "another authenticated EVM vault swap already owns this chain nonce";
    case Kind::SourceOutcomeConflict: return "a different native source outcome is already bound to this EVM vault swap";
    case Kind::OutcomeOutsideReopening:
      return "the EVM vault swap was opened again on a receipt in another block than this outcome's";
    case Kind::DeliveryConflict: return "a different native Bridge delivery is already bound to this EVM vault swap";
    case Kind::BadTransition: return "the EVM vault swap cannot make that lifecycle transition";
    // A new carrying kind must get its inner value in the constructor, or a dereference like this
    // one would read through a null pointer.
    case Kind::Streaming: return streaming_error_message(*error.streaming());
    case Kind::Io: return error.io_failure()->text;
    case Kind::Json: return *error.json_message();
    case Kind::Vault: return vault_error_message(*error.vault());
  }
  return {};
}

bool is_canonical_hex(std::string_view text, std::size_t byte_count, bool prefixed, bool nonzero) {
  std::string_view digits = text;
  if (prefixed) {
    if (text.size() < 2 || text[0] != '0' || text[1] != 'x') return false;
    digits.remove_prefix(2);
  }
  // 32 bytes need 64 digits, so a prefixed hash is 66 characters long. Upper-case digits are
  // refused below, which leaves one spelling for each value and lets callers compare texts
  // directly.
  if (digits.size() != 2 * byte_count) return false;
  bool any_nonzero = false;
  for (const char c : digits) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    any_nonzero = any_nonzero || c != '0';
  }
  return !nonzero || any_nonzero;
}

}  // namespace velk::swap_journal
