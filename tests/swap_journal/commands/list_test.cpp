// evm_vault_swap_list through the dispatcher, and the list item of one journal entry.

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/vault_swap/views.hpp"
#include "tests/swap_journal/commands/fixture.hpp"

namespace velk::swap_commands::test {
namespace {

// The independent writer's view of a fixture record (tests/crosscheck/swap).
std::string view_of(const std::string& name) {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/swap/swap_fixture.json");
  std::stringstream text;
  text << in.rdbuf();
  const Json fixture = Json::parse(text.str());
  for (const Json& f : fixture["files"]) {
    if (f["name"] == name) return f["view"].get<std::string>();
  }
  ADD_FAILURE() << name;
  return {};
}

std::string stage_item(const char* status, const std::string& name) {
  return std::string(R"({"status":")") + status + R"(","record":)" + view_of(name) + "}";
}

TEST_F(SwapCommands, ListNeedsAnOpenVault) {
  put(fixture_file("v3_prepared"), "bin");
  EXPECT_TRUE(Refused(call("evm_vault_swap_list"), "vault is locked"));
  unlock();
  ASSERT_TRUE(call("evm_vault_swap_list").ok);
  EXPECT_TRUE(Replied(call("vault_lock"), "null"));
  EXPECT_TRUE(Refused(call("evm_vault_swap_list"), "vault is locked"));
}

TEST_F(SwapCommands, ListWithoutSwapsIsEmpty) {
  unlock();
  EXPECT_TRUE(Replied(call("evm_vault_swap_list"), "[]"));
  EXPECT_FALSE(fs::exists(swap_dir()));
  fs::create_directories(swap_dir());
  EXPECT_TRUE(Replied(call("evm_vault_swap_list"), "[]"));
}

TEST_F(SwapCommands, ListAnswersTheOwnersSwapsInHashOrder) {
  unlock();
  put(fixture_file("v3_prepared"), "bin");
  put(fixture_file("v3_source_reverted_manual"), "reverted");
  put(fixture_file("v3_delivered"), "bin");         // finished on the way: moved to "settled"
  put(fixture_file("v3_source_succeeded"), "bin");  // account 1's: absent
  const FixtureFile& pair = fixture_file("v3_delivered_with_optional");
  put(pair, "bin");
  put(pair, "settled");
  // The items in the byte order of their payment hashes.
  std::vector<std::pair<std::string, std::string>> items = {
      {pair.pay_tx, R"({"status":"needs_reconcile","pay_tx":")" + pair.pay_tx +
                        R"(","detail":"corrupt or ambiguous EVM vault-swap recovery state"})"},
      {fixture_file("v3_delivered").pay_tx, stage_item("delivered", "v3_delivered")},
      {fixture_file("v3_source_reverted_manual").pay_tx,
       stage_item("source_reverted_manual", "v3_source_reverted_manual")},
      {fixture_file("v3_prepared").pay_tx, stage_item("prepared", "v3_prepared")},
  };
  std::sort(items.begin(), items.end());
  std::string golden = "[";
  for (const auto& [pay_tx, item] : items) golden += (golden.size() > 1 ? "," : "") + item;
  golden += "]";
  EXPECT_TRUE(Replied(call("evm_vault_swap_list"), golden));
  EXPECT_TRUE(fs::exists(swap_dir() / (fixture_file("v3_delivered").stem() + ".settled")));
  // It takes no arguments: extra keys and null are passed over.
  EXPECT_TRUE(Replied(call("evm_vault_swap_list", Json{{"req", 1}, {"x", "y"}}), golden));
  EXPECT_TRUE(Replied(call("evm_vault_swap_list", Json(nullptr)), golden));
}

TEST_F(SwapCommands, ListFailureIsTheJournalsMessage) {
  unlock();
  fs::create_symlink(root / "app" / "gone", swap_dir());
  EXPECT_TRUE(Refused(call("evm_vault_swap_list"), "streaming recovery record is corrupt"));
}

TEST(SwapListItem, StatusDecidesTheItem) {
  swap_journal::EvmVaultSwapRecord record;
  record.pay_tx = "0x" + std::string(64, 'a');
  record.status = "settled";  // a word no stage has
  std::string out;
  vault_swap::write_evm_vault_swap_list_item(vault_swap::evm_vault_swap_list_item(record), out);
  EXPECT_EQ(out, R"({"status":"needs_reconcile","pay_tx":"0x)" + std::string(64, 'a') +
                     R"(","detail":"authenticated EVM vault-swap record has an invalid status"})");
  for (const char* word : {"Prepared", "prepared ", "needs_reconcile", ""}) {
    record.status = word;
    EXPECT_EQ(vault_swap::evm_vault_swap_list_item(record).status, "needs_reconcile") << word;
  }
  out.clear();
  vault_swap::write_evm_vault_swap_list_item(
      vault_swap::evm_vault_swap_list_item(swap_journal::EvmVaultSwapProblem{"0x\"", "a \\ reason"}), out);
  EXPECT_EQ(out, R"({"status":"needs_reconcile","pay_tx":"0x\"","detail":"a \\ reason"})");
}

}  // namespace
}  // namespace velk::swap_commands::test
