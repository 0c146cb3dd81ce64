/*
 * Builds journal errors and turns them into text. An error pairs a kind with a variant holding
 * that kind's data; the constructors and factories set the two together, and journal_error_message
 * later picks the text by kind and reads the data through the matching accessor.
 */
#include "vault/journal/journal_error.hpp"

#include <utility>

namespace velk::journal {

JournalError::JournalError(Kind kind) : kind_(kind) {
  // journal_error_message dereferences the data of these kinds without a null check, so each gets
  // a value of its own type here even though the caller gave none. The other kinds keep the empty
  // variant.
  switch (kind) {
    case Kind::Streaming: inner_ = StreamingRecoveryError(StreamingRecoveryError::Kind::Io); break;
    case Kind::Vault: inner_ = VaultError(VaultFileError::Io); break;
    case Kind::VaultIo: inner_ = VaultFileError::Io; break;
    case Kind::Io: inner_ = std::make_error_code(std::errc::io_error); break;
    case Kind::Json: inner_ = std::string(); break;
    default: break;
  }
}

JournalError::JournalError(StreamingRecoveryError inner) : kind_(Kind::Streaming), inner_(std::move(inner)) {}

JournalError::JournalError(VaultError inner) : kind_(Kind::Vault), inner_(std::move(inner)) {}

JournalError JournalError::vault_io(VaultFileError inner) {
  JournalError e(Kind::VaultIo);
  e.inner_ = inner;
  return e;
}

JournalError JournalError::io(std::error_code os_error) {
  JournalError e(Kind::Io);
  e.inner_ = os_error;
  return e;
}

JournalError JournalError::io_errno(int errno_value) {
  // The system category makes message() describe the errno value in the operating system's words.
  return io(std::error_code(errno_value, std::system_category()));
}

JournalError JournalError::json(std::string message) {
  JournalError e(Kind::Json);
  e.inner_ = std::move(message);
  return e;
}

// An error built from Kind::SlotTaken alone has no holder, and slot_holder() is then null.
JournalError JournalError::slot_taken(std::string held_by) {
  JournalError e(Kind::SlotTaken);
  e.inner_ = std::move(held_by);
  return e;
}

// The record counts too: Corrupt about an operation differs from Corrupt about a transaction.
bool operator==(const JournalError& a, const JournalError& b) {
  return a.kind_ == b.kind_ && a.record_ == b.record_ && a.inner_ == b.inner_;
}

namespace {

// The record the two texts that name one speak of.
std::string record_word(const JournalError& error) {
  return error.record() == JournalError::Record::Operation ? "operation" : "transaction";
}

}  // namespace

std::string journal_error_message(const JournalError& error) {
  using K = JournalError::Kind;
  switch (error.kind()) {
    case K::Corrupt: return record_word(error) + " recovery record is corrupt or unauthenticated";
    case K::ReconciliationRequired:
      return "another signed transaction requires reconciliation before a new transaction on this account and chain";
    case K::SlotTaken: {
      std::string text = "a different signed transaction already owns this account sequence or nonce";
      // Appended with no separator, so the holder's text must bring its own punctuation and space.
      if (const std::string* held_by = error.slot_holder()) text += *held_by;
      return text;
    }
    case K::NotFound: return record_word(error) + " recovery record was not found for this account";
    case K::OutcomeConflict: return "transaction outcome conflicts with retained chain evidence";
    case K::Streaming: return streaming_error_message(*error.streaming());
    case K::Vault: return vault_error_message(*error.vault());
    case K::VaultIo: return std::string(vault_file_error_message(*error.vault_file_error()));
    case K::Io: return error.os_error()->message();
    case K::Json: return *error.json_message();
  }
  // Reached only by a value outside the enumerators, which then reads as Corrupt.
  return record_word(error) + " recovery record is corrupt or unauthenticated";
}

}  // namespace velk::journal
