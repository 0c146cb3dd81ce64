// Journal record files made by independent libraries (tests/crosscheck/journal): our reader,
// writer, ids, hashes, verification and evidence signatures must agree with them byte for byte.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "vault/evm/evidence.hpp"
#include "vault/journal/operation_journal.hpp"
#include "vault/journal/transaction_journal.hpp"
#include "vault/keys/keys.hpp"

namespace velk::journal::crosscheck_tests {
namespace {

// Parsed afresh by each test. If the file cannot be opened the text stays empty, and Json::parse
// throws on empty input, so the test fails instead of running with no cases.
Json fixture() {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/journal/journal_fixture.json");
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// Selects account index 0 and carries no device binding; the fixture's signatures must therefore
// come from that account of the phrase.
UnlockedVault vault_of(const std::string& phrase) {
  return UnlockedVault(seed_from_phrase(phrase).value(), 0, std::nullopt);
}

// The offset 20 is the length of the searched text, up to and including the value's opening quote.
// The search runs from the end, so the last such key wins. Callers pass only files that have
// already parsed as records.
std::string signature_in(const std::string& file) {
  const auto at = file.rfind("\"native_signature\":\"") + 20;
  return file.substr(at, 132);
}

TEST(JournalCrosscheck, TransactionRecords) {
  const Json f = fixture();
  const UnlockedVault vault = vault_of(f["phrase"]);
  // Without this count an empty list would skip the loop and the test would pass having compared
  // nothing.
  ASSERT_EQ(f["transactions"].size(), 2u);
  for (const Json& c : f["transactions"]) {
    const std::string file = c["file"];
    auto record = parse_transaction_record(file);
    ASSERT_TRUE(record.ok()) << record.error();
    // Reading and writing back must restore the exact text, which pins key order, spacing and
    // number forms as well as the values.
    EXPECT_EQ(serialize_transaction_record(*record), file);
    EXPECT_EQ(transaction_record_signing_bytes(*record), c["signing_bytes"].get<std::string>());
    // The id and the hash are recomputed from the other fields, so a reader that merely copies
    // them through does not satisfy the test.
    EXPECT_EQ(record->id, transaction_record_id(record->kind, record->native_signer, record->chain_id,
                                                record->sequence, record->hash));
    EXPECT_EQ(record->hash, transaction_hash_of(record->kind, from_hex(record->raw_hex).value()));
    EXPECT_TRUE(verify_transaction_record(*record).ok());
    // Signs the fixture's bytes, not the ones built from the record. Equality can hold only if
    // signing is deterministic.
    auto ours = sign_evidence_digest(vault, kTransactionJournalSchema, as_bytes(c["signing_bytes"].get<std::string>()));
    ASSERT_TRUE(ours.ok());
    EXPECT_EQ(*ours, signature_in(file));
  }
}

TEST(JournalCrosscheck, OperationRecords) {
  const Json f = fixture();
  const UnlockedVault vault = vault_of(f["phrase"]);
  ASSERT_EQ(f["operations"].size(), 2u);
  for (const Json& c : f["operations"]) {
    const std::string file = c["file"];
    auto record = parse_operation_record(file);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(serialize_operation_record(*record), file);
    EXPECT_EQ(operation_record_signing_bytes(*record), c["signing_bytes"].get<std::string>());
    // An operation's id depends on signer and root alone, not on its kind.
    EXPECT_EQ(record->id, operation_record_id(record->native_signer, record->root));
    EXPECT_TRUE(verify_operation_record(*record).ok());
    auto ours = sign_evidence_digest(vault, kOperationJournalSchema, as_bytes(c["signing_bytes"].get<std::string>()));
    ASSERT_TRUE(ours.ok());
    EXPECT_EQ(*ours, signature_in(file));
  }
}

}  // namespace
}  // namespace velk::journal::crosscheck_tests
