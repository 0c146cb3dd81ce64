#pragma once
// The error of the operation and transaction journals; commands report journal_error_message().
// The two texts that name the record (Corrupt, NotFound) say which journal's record it is: an
// error of the operation journal speaks of an operation, every other of a transaction.

#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "vault/errors/streaming_error.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/errors/vault_file_error.hpp"

namespace velk::journal {

class JournalError {
 public:
  enum class Kind : std::uint8_t {
    Corrupt,
    ReconciliationRequired,
    SlotTaken,
    NotFound,
    OutcomeConflict,
    Streaming,  // carries a StreamingRecoveryError
    Vault,      // carries a VaultError
    VaultIo,    // carries a VaultFileError (a failed secure write: always its Io kind)
    Io,         // carries an operating-system error
    Json,       // carries the JSON reader's message
  };

  // The five kinds without data. A kind that carries data, built this way, carries the plain io
  // error of its inner type ("streaming recovery io error", "vault io error", ...).
  JournalError(Kind kind);                     // NOLINT(google-explicit-constructor): used as an error value
  JournalError(StreamingRecoveryError inner);  // NOLINT(google-explicit-constructor)
  JournalError(VaultError inner);              // NOLINT(google-explicit-constructor)
  static JournalError vault_io(VaultFileError inner);
  static JournalError io(std::error_code os_error);
  static JournalError io_errno(int errno_value);
  static JournalError json(std::string message);
  // SlotTaken with what holds the slot, said after the fixed text (". The vault swap ...").
  static JournalError slot_taken(std::string held_by);

  Kind kind() const { return kind_; }
  const StreamingRecoveryError* streaming() const { return std::get_if<StreamingRecoveryError>(&inner_); }
  const VaultError* vault() const { return std::get_if<VaultError>(&inner_); }
  // The kind of VaultIo, the error of Io, the message of Json; null for every other kind.
  const VaultFileError* vault_file_error() const { return std::get_if<VaultFileError>(&inner_); }
  const std::error_code* os_error() const { return std::get_if<std::error_code>(&inner_); }
  const std::string* json_message() const { return kind_ == Kind::Json ? std::get_if<std::string>(&inner_) : nullptr; }
  // What holds the slot of SlotTaken, when known; null otherwise.
  const std::string* slot_holder() const { return kind_ == Kind::SlotTaken ? std::get_if<std::string>(&inner_) : nullptr; }

  // The record the error is about; the operation journal marks its own errors.
  enum class Record : std::uint8_t { Transaction, Operation };
  Record record() const { return record_; }
  JournalError about_operation() && {
    record_ = Record::Operation;
    return std::move(*this);
  }

  friend bool operator==(const JournalError& a, const JournalError& b);

 private:
  Kind kind_;
  Record record_ = Record::Transaction;
  std::variant<std::monostate, StreamingRecoveryError, VaultError, VaultFileError, std::error_code, std::string>
      inner_;
};

// The error's text: the fixed text of the five own kinds (SlotTaken followed by what holds the
// slot, when known; Corrupt and NotFound naming the operation or transaction record), else the inner error's text (the
// operating system's description for Io, the reader's message for Json).
std::string journal_error_message(const JournalError& error);

}  // namespace velk::journal
