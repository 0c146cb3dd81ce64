/*
 * Builds fixed transaction and operation records from filler ids, signers and signatures, and
 * pairs them with verifiers that never read the record, so tests can use them without a key or a
 * real signature.
 */
#pragma once
// Records for the journal tests, and verify functions that stand in for a journal's own.

#include <string>

#include "base/json/json.hpp"
#include "vault/journal/journal_store.hpp"
#include "vault/journal/records.hpp"

namespace velk::journal::test {

inline const std::string kId(64, 'a');
// Differs from kId, so a test can hold two records whose ids do not collide.
inline const std::string kOtherId(64, 'b');
inline const std::string kSigner = "0x" + std::string(40, '1');
// 130 hex digits after the prefix spell 65 bytes.
inline const std::string kSignature = "0x" + std::string(130, '2');

// The id is taken as given, not derived from the other fields, so editing a field leaves it
// unchanged. No outcome or creation time is set.
inline TransactionRecord sample_transaction(const std::string& id = kId) {
  TransactionRecord r;
  r.version = 1;
  r.id = id;
  r.kind = TransactionKind::Cosmos;
  r.native_signer = kSigner;
  r.chain_id = "velk-1";
  // Decimal text without sign or leading zeros; forms such as "+7" or "07" are not canonical.
  r.sequence = "7";
  r.request = Json{{"memo", "hi"}, {"fee", Json::array({1, 2})}};
  r.raw_hex = "0a0b";
  r.hash = "ABCD";
  r.native_signature = kSignature;
  return r;
}

inline OperationRecord sample_operation(const std::string& id = kId) {
  OperationRecord r;
  r.version = 1;
  r.id = id;
  r.native_signer = kSigner;
  r.kind = OperationKind::Lp;
  r.root = std::string(64, 'c');
  r.intent = Json{{"amount", "5"}};
  r.native_signature = kSignature;
  return r;
}

// Verify functions that accept every record.
inline const TransactionVerifier kAnyTransaction = [](const TransactionRecord&) -> Status<JournalError> {
  return ok_status;
};
inline const OperationVerifier kAnyOperation = [](const OperationRecord&) -> Status<JournalError> {
  return ok_status;
};

}  // namespace velk::journal::test
