#pragma once
// The error of the EVM vault-swap journal, and the hexadecimal text test its checks share.
// Commands show evm_vault_swap_error_message().

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "vault/errors/streaming_error.hpp"
#include "vault/errors/vault_error.hpp"

namespace velk::swap_journal {

// A failure of the operating system: its errno (0 when it has none) and its description.
struct SwapIoFailure {
  int error = 0;
  std::string text;
  friend bool operator==(const SwapIoFailure&, const SwapIoFailure&) = default;
};

class EvmVaultSwapError {
 public:
  enum class Kind : std::uint8_t {
    InvalidBinding,
    Corrupt,
    NotFound,
    WrongOwner,
    NonceTaken,  // may carry the text that names the nonce and its holder
    SourceOutcomeConflict,
    DeliveryConflict,
    BadTransition,
    OutcomeOutsideReopening,  // an outcome in another block than the swap's reopening names
    Streaming,  // carries a StreamingRecoveryError
    Io,         // carries a SwapIoFailure
    Json,       // carries the JSON writer's message
    Vault,      // carries a VaultError
  };

  // The eight kinds without data. A kind that carries data, built this way, carries a plain io
  // failure of its inner type.
  EvmVaultSwapError(Kind kind);                     // NOLINT(google-explicit-constructor): used as an error value
  EvmVaultSwapError(StreamingRecoveryError inner);  // NOLINT(google-explicit-constructor)
  EvmVaultSwapError(VaultError inner);              // NOLINT(google-explicit-constructor)
  static EvmVaultSwapError io(SwapIoFailure failure);
  static EvmVaultSwapError json(std::string message);
  // NonceTaken with a plain text that names the nonce and what holds it.
  static EvmVaultSwapError nonce_taken(std::string text);

  Kind kind() const { return kind_; }
  const StreamingRecoveryError* streaming() const { return std::get_if<StreamingRecoveryError>(&inner_); }
  const VaultError* vault() const { return std::get_if<VaultError>(&inner_); }
  const SwapIoFailure* io_failure() const { return std::get_if<SwapIoFailure>(&inner_); }
  const std::string* json_message() const { return std::get_if<std::string>(&inner_); }
  const std::string* nonce_text() const { return kind_ == Kind::NonceTaken ? std::get_if<std::string>(&inner_) : nullptr; }

  friend bool operator==(const EvmVaultSwapError& a, const EvmVaultSwapError& b);

 private:
  Kind kind_;
  std::variant<std::monostate, StreamingRecoveryError, VaultError, SwapIoFailure, std::string> inner_;
};

// The fixed text of the eight own kinds, else the carried error's text.
std::string evm_vault_swap_error_message(const EvmVaultSwapError& error);

// True when `text` is `byte_count` bytes in lower-case hexadecimal digits, after "0x" when
// `prefixed`, and, when `nonzero`, not all zero.
bool is_canonical_hex(std::string_view text, std::size_t byte_count, bool prefixed, bool nonzero);

}  // namespace velk::swap_journal
