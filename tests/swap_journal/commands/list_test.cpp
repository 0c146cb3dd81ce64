// evm_vault_swap_list through the dispatcher, and the list item of one journal entry.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/vault_swap/views.hpp"
#include "tests/swap_journal/commands/fixture.hpp"

namespace velk::swap_commands::test {
namespace {

// The row of a fixture record (tests/crosscheck/swap), read from the state file the independent
// writer made: its status, hash and creation time, and what the page shows of its binding.
std::string stage_item(const char* status, const std::string& name) {
  const Json record = Json::parse(fixture_file(name).bytes);
  const Json& binding = record["binding"];
  std::string row = std::string(R"({"status":")") + status + R"(","pay_tx":)" + record["pay_tx"].dump() +
                    R"(,"created_at_unix_ms":)" + record["created_at_unix_ms"].dump();
  for (const char* key : {"chain_id", "rail", "source_amount_base_units", "pay_denom", "target_asset", "recipient"}) {
    row += std::string(",\"") + key + "\":" + binding[key].dump();
  }
  return row + "}";
}

// A history of the owner's prepared, reverted and delivered swaps (the delivered one under "bin":
// the list moves it to "settled" on the way), account 1's swap and a swap under two names.
class SwapList : public SwapCommands {
 protected:
  void put_history() {
    put(fixture_file("v3_prepared"), "bin");
    put(fixture_file("v3_source_reverted_manual"), "reverted");
    put(fixture_file("v3_delivered"), "bin");
    put(fixture_file("v3_source_succeeded"), "bin");  // account 1's: absent
    put(pair(), "bin");
    put(pair(), "settled");
  }
  static const FixtureFile& pair() { return fixture_file("v3_delivered_with_optional"); }
  static std::string ambiguous_item() {
    return R"({"status":"needs_reconcile","pay_tx":")" + pair().pay_tx +
           R"(","detail":"corrupt or ambiguous EVM vault-swap recovery state"})";
  }
};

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

TEST_F(SwapList, ListAnswersTheOwnersSwapsInHashOrder) {
  unlock();
  put_history();
  // The items in the byte order of their payment hashes.
  std::vector<std::pair<std::string, std::string>> items = {
      {pair().pay_tx, ambiguous_item()},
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
  EXPECT_TRUE(Replied(call("evm_vault_swap_list", Json{{"unfinished", false}}), golden));
  EXPECT_TRUE(Replied(call("evm_vault_swap_list", Json{{"unfinished", nullptr}}), golden));
}

// A row is what a list shows, not the record: no evidence, no signed transaction, a small part of
// the state file's bytes however much evidence the swap gathered.
TEST_F(SwapCommands, ListRowsLeaveTheEvidenceOut) {
  unlock();
  put(fixture_file("v3_delivered"), "settled");
  const CommandReply listed = call("evm_vault_swap_list");
  ASSERT_TRUE(listed.ok) << listed.text;
  const Json rows = Json::parse(listed.text);
  ASSERT_EQ(rows.size(), 1u);
  for (const char* key : {"record", "raw_tx", "tx", "binding", "authorization", "delivery", "source_outcome", "schema"}) {
    EXPECT_FALSE(rows[0].contains(key)) << key;
  }
  EXPECT_LT(listed.text.size() * 4, fixture_file("v3_delivered").bytes.size());
}

// "unfinished": the swaps with something left to do, problems included, in the list's order;
// delivered, reverted and closed swaps are left out.
TEST_F(SwapList, UnfinishedListsOnlyTheSwapsLeftToDo) {
  unlock();
  EXPECT_TRUE(Replied(call("evm_vault_swap_list", Json{{"unfinished", true}}), "[]"));
  put_history();
  std::vector<std::pair<std::string, std::string>> items = {
      {pair().pay_tx, ambiguous_item()},
      {fixture_file("v3_prepared").pay_tx, stage_item("prepared", "v3_prepared")},
  };
  std::sort(items.begin(), items.end());
  const std::string golden = "[" + items[0].second + "," + items[1].second + "]";
  EXPECT_TRUE(Replied(call("evm_vault_swap_list", Json{{"unfinished", true}}), golden));
  // The flag is a boolean or nothing.
  EXPECT_FALSE(call("evm_vault_swap_list", Json{{"unfinished", "yes"}}).ok);
  EXPECT_TRUE(Replied(call("vault_lock"), "null"));
  EXPECT_TRUE(Refused(call("evm_vault_swap_list", Json{{"unfinished", true}}), "vault is locked"));
}

// A long history in parts: "limit" rows at most, after the hash "after"; another account's swap is
// passed over without counting, and the parts put together are the whole list.
TEST_F(SwapList, ListInPartsAddsUpToTheWholeList) {
  unlock();
  put_history();
  const Json whole = Json::parse(call("evm_vault_swap_list").text);
  ASSERT_EQ(whole.size(), 4u);
  for (std::uint64_t limit : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(limit);
    Json joined = Json::array();
    std::optional<std::string> after;
    for (int part = 0; part < 10; ++part) {
      Json args{{"limit", limit}};
      if (after) args["after"] = *after;
      const CommandReply reply = call("evm_vault_swap_list", args);
      ASSERT_TRUE(reply.ok) << reply.text;
      const Json rows = Json::parse(reply.text);
      ASSERT_LE(rows.size(), limit);
      for (const Json& row : rows) joined.push_back(row);
      if (rows.size() < limit) break;
      after = rows.back()["pay_tx"].get<std::string>();
    }
    EXPECT_EQ(joined, whole);
  }
  EXPECT_TRUE(Replied(call("evm_vault_swap_list", Json{{"limit", 0}}), "[]"));
  // The hash in capitals, or with "0X", finds the same place.
  const std::string first = whole[0]["pay_tx"].get<std::string>();
  std::string upper = "0X" + first.substr(2);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const Json rest = Json::parse(call("evm_vault_swap_list", Json{{"after", upper}}).text);
  EXPECT_EQ(rest, Json(std::vector<Json>(whole.begin() + 1, whole.end())));
  EXPECT_TRUE(Replied(call("evm_vault_swap_list", Json{{"after", "0x" + std::string(64, 'f')}}), "[]"));
  EXPECT_FALSE(call("evm_vault_swap_list", Json{{"limit", -1}}).ok);
  EXPECT_FALSE(call("evm_vault_swap_list", Json{{"after", 5}}).ok);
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
  const auto entry = [&record] { return std::make_shared<const swap_journal::EvmVaultSwapRecord>(record); };
  std::string out;
  vault_swap::write_evm_vault_swap_list_item(vault_swap::evm_vault_swap_list_item(entry()), out);
  EXPECT_EQ(out, R"({"status":"needs_reconcile","pay_tx":"0x)" + std::string(64, 'a') +
                     R"(","detail":"authenticated EVM vault-swap record has an invalid status"})");
  for (const char* word : {"Prepared", "prepared ", "needs_reconcile", ""}) {
    record.status = word;
    const auto item = vault_swap::evm_vault_swap_list_item(entry());
    EXPECT_EQ(item.status, "needs_reconcile") << word;
    EXPECT_TRUE(vault_swap::evm_vault_swap_item_unfinished(item)) << word;
  }
  // Finished: the three final words; every other stage is left to do.
  for (const auto& [word, unfinished] : std::vector<std::pair<std::string, bool>>{
           {"prepared", true}, {"source_succeeded", true}, {"delivered", false},
           {"source_reverted_manual", false}, {"closed_never_mined", false}}) {
    record.status = word;
    const auto item = vault_swap::evm_vault_swap_list_item(entry());
    EXPECT_EQ(item.status, word);
    EXPECT_EQ(vault_swap::evm_vault_swap_item_unfinished(item), unfinished) << word;
  }
  out.clear();
  vault_swap::write_evm_vault_swap_list_item(
      vault_swap::evm_vault_swap_list_item(swap_journal::EvmVaultSwapProblem{"0x\"", "a \\ reason"}), out);
  EXPECT_EQ(out, R"({"status":"needs_reconcile","pay_tx":"0x\"","detail":"a \\ reason"})");
}

}  // namespace
}  // namespace velk::swap_commands::test
