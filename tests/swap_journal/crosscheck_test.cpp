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

namespace velk::journal {
namespace {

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
    EXPECT_EQ(evm_vault_swap_record_json(*record), file);
    EXPECT_FALSE(record->closure);  // files from before closures read without one
    EXPECT_EQ(record->schema, schema == "v3" ? swap::kRecordSchemaV3 : swap::kRecordSchemaV2);
    EXPECT_EQ(record->binding, record->authorization.binding);
    EXPECT_EQ(record->binding.owner, c["owner"].get<std::string>());
    if (c.contains("view")) {
      EXPECT_EQ(encode_evm_swap_record(evm_vault_swap_record_view(*record)), c["view"].get<std::string>());
    }
    const auto tx = stored_tx_to_evm_tx(record->tx);
    ASSERT_TRUE(tx);
    EXPECT_TRUE(verify_signed_eip1559_tx(*tx, record->raw_tx, record->pay_tx, record->binding.owner));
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
    ASSERT_TRUE(as_current);
    EXPECT_EQ(as_current->schema, swap::kRecordSchemaV1);
    const auto record = parse_legacy_evm_vault_swap_record(file);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->completion.has_value(), record->status == swap::kLegacyStatusCompleted);
    if (record->completion) {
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
}  // namespace velk::journal
