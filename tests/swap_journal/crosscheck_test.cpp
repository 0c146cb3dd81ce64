// State files written by an independent writer (tests/crosscheck/swap) read, and written back byte
// for byte; their payments are the signed forms of their stored transactions.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/json/json.hpp"
#include "vault/evm/evm.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_records.hpp"
#include "vault/swap_journal/swap_texts.hpp"

namespace velk::swap_journal {
namespace {

// Checks the record parsers and writers against a fixture of state files that another writer
// produced. Each test loads the fixture afresh and picks its files by schema: v2 and v3 go through
// the current reader, v1 through the older one. Parsed records are written back and compared with
// the original text, and their stored transactions are checked against the raw payment, its hash
// and the owner. The loops count the files they handle, and the final count keeps a test from
// passing on a fixture that lost some.
Json fixture() {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/swap/swap_fixture.json");
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

TEST(SwapCrosscheck, FixedValuesAgree) {
  const Json f = fixture();
  EXPECT_EQ(f["pool"].get<std::string>(), swap::kPoolAddress);
}

TEST(SwapCrosscheck, CurrentFilesReadAndWriteBack) {
  const Json f = fixture();
  int current = 0;
  for (const Json& c : f["files"]) {
    const std::string schema = c["schema"];
    if (schema == "v1") continue;
    SCOPED_TRACE(c["name"].get<std::string>());
    ++current;
    const std::string file = c["file"];
    const auto record = parse_evm_vault_swap_record(file);
    ASSERT_TRUE(record) << record.error();
    // Comparing text rather than parsed JSON also pins key order, spacing and number format.
    EXPECT_EQ(evm_vault_swap_record_json(*record), file);
    EXPECT_FALSE(record->closure);  // files from before closures read without one
    // With v1 skipped above, whatever is not v3 is expected to be v2.
    EXPECT_EQ(record->schema, schema == "v3" ? swap::kRecordSchemaV3 : swap::kRecordSchemaV2);
    // A record carries its binding twice, at the top level and inside the authorization, and the
    // two copies must agree.
    EXPECT_EQ(record->binding, record->authorization.binding);
    EXPECT_EQ(record->binding.owner, c["owner"].get<std::string>());
    if (c.contains("view")) {
      EXPECT_EQ(encode_evm_swap_record(evm_vault_swap_record_view(*record)), c["view"].get<std::string>());
    }
    // The stored form is converted to a typed transaction first, since the signature check works
    // on that.
    const auto tx = stored_tx_to_evm_tx(record->tx);
    ASSERT_TRUE(tx);
    EXPECT_TRUE(verify_signed_eip1559_tx(*tx, record->raw_tx, record->pay_tx, record->binding.owner));
  }
  EXPECT_EQ(current, 8);
}

// The independent writer knows no closures: a closure joins each current file as its last member,
// in its field order, and its signed text carries every field but the reference and signature.
TEST(SwapCrosscheck, ClosureJoinsEveryCurrentFileAsItsLastMember) {
  // The short hex values are enough here because only text conversion is exercised; the record
  // check is not run on this closure.
  EvmVaultSwapClosure closure{std::string(swap::kClosureSchema),
                              std::string(swap::kClosureVerification),
                              "137",
                              "0x0a",
                              "7",
                              "8",
                              2,
                              1800000000000,
                              "0x0b",
                              "0x0c",
                              "0x0d"};
  // Begins with the comma that follows the record's previous member and ends with two braces, one
  // for the closure and one for the whole record. endpoints_asked and observed_at_unix_ms are bare
  // numbers, the other values strings.
  const std::string member =
      R"(,"closure":{"schema":"wallet.evm_vault_swap.closure.v1",)"
      R"("verification":"native_rpc_nonce_used_without_receipt_signed_v1","chain_id":"137","pay_tx":"0x0a",)"
      R"("nonce":"7","observed_transaction_count":"8","endpoints_asked":2,"observed_at_unix_ms":1800000000000,)"
      R"("closure_ref":"0x0b","native_signer":"0x0c","native_signature":"0x0d"}})";
  // The schema stands alone on the first line, the rest are key=value lines, and the last line
  // also ends in a newline. The signer is part of the signed text.
  EXPECT_EQ(closure_text(closure),
            "wallet.evm_vault_swap.closure.v1\n"
            "verification=native_rpc_nonce_used_without_receipt_signed_v1\n"
            "chain_id=137\npay_tx=0x0a\nnonce=7\nobserved_transaction_count=8\nendpoints_asked=2\n"
            "observed_at_unix_ms=1800000000000\nnative_signer=0x0c\n");
  const Json f = fixture();
  int current = 0;
  for (const Json& c : f["files"]) {
    if (c["schema"] == "v1") continue;
    SCOPED_TRACE(c["name"].get<std::string>());
    ++current;
    const std::string file = c["file"];
    auto record = parse_evm_vault_swap_record(file).value();
    record.closure = closure;
    // Cuts the file's closing brace and lets the member supply it again: {...} becomes
    // {...,"closure":{...}}. This relies on the file ending in that brace, with no newline after
    // it.
    const std::string closed = file.substr(0, file.size() - 1) + member;
    EXPECT_EQ(evm_vault_swap_record_json(record), closed);
    EXPECT_EQ(parse_evm_vault_swap_record(closed).value(), record);
    const std::string view = encode_evm_swap_record(evm_vault_swap_record_view(record));
    EXPECT_TRUE(view.ends_with(member)) << view;
  }
  EXPECT_EQ(current, 8);
}

TEST(SwapCrosscheck, OlderFilesReadAsOlderRecords) {
  const Json f = fixture();
  int older = 0;
  for (const Json& c : f["files"]) {
    if (c["schema"] != "v1") continue;
    SCOPED_TRACE(c["name"].get<std::string>());
    ++older;
    const std::string file = c["file"];
    // The current reader takes the same keys, but the schema sends the file to the older reader.
    const auto as_current = parse_evm_vault_swap_record(file);
    // Parsing succeeds on an older file, so success alone does not mean a current record; a caller
    // has to look at the schema.
    ASSERT_TRUE(as_current);
    EXPECT_EQ(as_current->schema, swap::kRecordSchemaV1);
    const auto record = parse_legacy_evm_vault_swap_record(file);
    ASSERT_TRUE(record) << record.error();
    // A completion is present exactly when the status is completed: one without the other fails
    // here.
    EXPECT_EQ(record->completion.has_value(), record->status == swap::kLegacyStatusCompleted);
    if (record->completion) {
      // The completion repeats the payment hash and the authorization's reference, which tie it to
      // this record.
      EXPECT_EQ(record->completion->pay_tx, record->pay_tx);
      EXPECT_EQ(record->completion->authorization_evidence_ref, record->authorization.evidence_ref);
    }
    const auto tx = stored_tx_to_evm_tx(record->tx);
    ASSERT_TRUE(tx);
    EXPECT_TRUE(verify_signed_eip1559_tx(*tx, record->raw_tx, record->pay_tx, record->binding.owner));
  }
  EXPECT_EQ(older, 2);
}

}  // namespace
}  // namespace velk::swap_journal
