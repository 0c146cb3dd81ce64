// The LP delivery proof and the LP outcome search against two Cosmos node stand-ins: Sorvat
// answers the maker's locator, Osmosis holds bank sends signed with cosmjs and broadcast through
// its checks, grouped in blocks with the fixture's time and hash.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/chain_proofs/lp_outcome.hpp"
#include "tests/chain_proofs/osmosis_chain.hpp"

namespace velk::chain_proofs::lp_tests {
namespace {

using namespace osmosis_chain;

constexpr const char* kBinding = "LP locator does not bind the saved intent and own host account";
constexpr const char* kWindow = "LP transfer is outside this root's funding window";
constexpr const char* kFiller = "osmo1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq";

const Json& lp() { return lp_join_fixture()["lp"]; }
std::string lp_text(const char* key) { return lp()[key].get<std::string>(); }

Json coins(const std::string& amount, const std::string& denom) {
  return Json::array({Json{{"denom", denom}, {"amount", amount}}});
}
Json send_to(const std::string& to, const Json& amount) { return Json{{"type", "send"}, {"to", to}, {"amount", amount}}; }
Json delivery_send() { return send_to(lp_text("host_account"), coins(lp_text("amount"), lp_text("denom"))); }

// What the test puts on the two chains; each case bends one part.
struct LpChain {
  Json packet;
  Json reply;
  Json locator;  // null: the reply has no lp_operation
  // The block's transactions: signing key and messages, in block order.
  std::vector<std::pair<std::string, Json>> block;
  std::vector<std::pair<std::string, Json>> later_block;  // a second block when not empty
};

LpChain lp_chain() {
  LpChain chain;
  chain.packet = Json{{"SorvatWalletAddress", lp_join_fixture()["wallet"]}, {"ICAPrincipalUnits", 1000000U}, {"AssetDenom", "uatom"}};
  chain.reply = Json{{"resolved", true},
                     {"host_id", "osmosis-1"},
                     {"sorvat_wallet", lp_join_fixture()["wallet"]},
                     {"ica_address", lp()["host_account"]}};
  chain.locator = lp()["locator"];
  const Json filler = Json::array({send_to(kFiller, coins("1", "uosmo"))});
  chain.block = {{lp_text("filler_key"), filler}, {lp_text("filler_key"), filler},
                 {lp_text("sender_key"), Json::array({delivery_send()})}};
  return chain;
}

class LpOutcome : public TwoChains {
 protected:
  void SetUp() override {
    TwoChains::SetUp();
    osmosis_->account(lp_text("sender"), 41, 0, {{"uosmo", "10000000"}, {lp_text("denom"), "5000000"}});
    osmosis_->account(lp_text("filler"), 42, 0, {{"uosmo", "10000000"}});
    osmosis_->account(lp_text("other"), 43, 0, {{"uosmo", "10000000"}, {lp_text("denom"), "5000000"}});
  }

  void put_block(const std::vector<std::pair<std::string, Json>>& txs, std::optional<std::string> time_ns,
                 std::optional<std::string> hash) {
    osmosis_->block(time_ns, hash);
    for (const auto& [key, messages] : txs) {
      const Json sent = osmosis_->sign_and_broadcast(key, messages);
      ASSERT_EQ(sent["code"], 0) << sent.dump();
    }
    osmosis_->end_block();
  }

  void seed(const LpChain& chain) {
    Json operations = Json::object();
    if (!chain.locator.is_null()) operations[lp_text("root")] = chain.locator;
    sorvat_->ica(lp_join_fixture()["wallet"].get<std::string>(), "osmosis-1", chain.reply, Json::object(), operations);
    put_block(chain.block, lp_text("block_time_ns"), lp_text("block_hash"));
    if (!chain.later_block.empty()) put_block(chain.later_block, lp_text("block_time_ns"), std::nullopt);
  }

  static journal::OperationRecord operation(const Json& packet) {
    journal::OperationRecord record;
    record.kind = requests::OperationKind::Lp;
    record.root = lp_text("root");
    record.intent = Json{{"message", {{"packet", packet}}}};
    return record;
  }

  // "evidence", "nothing" or the error text.
  std::string outcome_of(const LpChain& chain) {
    seed(chain);
    auto outcome = find_lp_outcome(services_, operation(chain.packet));
    if (!outcome) return outcome.error();
    return *outcome ? "evidence" : "nothing";
  }

  std::size_t osmosis_requests() { return osmosis_->requests().size(); }
};

TEST_F(LpOutcome, DenominationTable) {
  EXPECT_EQ(lp_host_denom("uosmo").value(), "uosmo");
  EXPECT_EQ(lp_host_denom("uatom").value(), lp_text("denom"));
  EXPECT_EQ(lp_host_denom("ulava").value(), "ibc/1AEF145C549D4F9847C79E49710B198C294C7F4A107F4610DEE8E725FFC4B378");
  for (const char* asset : {"uakt", "UOSMO", "", "uosmo "}) EXPECT_EQ(lp_host_denom(asset).error(), "LP host denomination unavailable");
}

TEST_F(LpOutcome, ProvesTheDeliveryIntoTheGoldenEvidence) {
  const LpChain chain = lp_chain();
  seed(chain);
  auto outcome = find_lp_outcome(services_, operation(chain.packet));
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  ASSERT_TRUE(outcome->has_value());
  EXPECT_EQ(canonical_json_text(**outcome), lp_text("evidence"));

  const std::string wallet = lp_join_fixture()["wallet"].get<std::string>();
  const auto locator_requests = sorvat_->requests();
  ASSERT_EQ(locator_requests.size(), 1U);
  EXPECT_EQ(locator_requests[0].target,
            "/rest/native-yield/ica/" + wallet + "?host=osmosis-1&operation_root=" + lp_text("root"));
  const auto requests = osmosis_->requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(upper_hex_escapes(requests[0].target), lp_text("search_target"));
  EXPECT_EQ(requests[1].target, "/block?height=" + std::to_string(lp()["height"].get<int>()));
}

TEST_F(LpOutcome, EveryChainChange) {
  const std::string sender_key = lp_text("sender_key");
  const std::string other_key = lp_text("other_key");
  struct Case {
    const char* name;
    std::function<void(LpChain&)> bend;
    std::string expected;
    bool reaches_osmosis = true;
  };
  const Case cases[] = {
      {"as delivered", [](LpChain&) {}, "evidence"},
      {"pending", [](LpChain& c) { c.locator["status"] = "pending"; }, "nothing", false},
      {"no lp_operation", [](LpChain& c) { c.locator = nullptr; }, "nothing", false},
      {"pending with an unreadable packet",
       [](LpChain& c) {
         c.locator["status"] = "pending";
         c.packet["ICAPrincipalUnits"] = "x";
         c.packet.erase("AssetDenom");
       },
       "nothing", false},
      {"wallet missing", [](LpChain& c) { c.packet.erase("SorvatWalletAddress"); },
       "join SorvatWalletAddress missing or malformed", false},
      {"principal as text", [](LpChain& c) { c.packet["ICAPrincipalUnits"] = "1000000"; },
       "Bridge delivery receipt LP principal must be an integer", false},
      {"asset missing", [](LpChain& c) { c.packet.erase("AssetDenom"); }, "join AssetDenom missing or malformed", false},
      {"asset without a host denomination", [](LpChain& c) { c.packet["AssetDenom"] = "uakt"; },
       "LP host denomination unavailable", false},
      {"not resolved", [](LpChain& c) { c.reply["resolved"] = false; }, kBinding, false},
      {"other host", [](LpChain& c) { c.reply["host_id"] = "cosmoshub-4"; }, kBinding, false},
      {"other wallet", [](LpChain& c) { c.reply["sorvat_wallet"] = "sorvat1other"; }, kBinding, false},
      {"other root", [](LpChain& c) { c.locator["operation_root"] = std::string(64, 'a'); }, kBinding, false},
      {"host account not the ICA", [](LpChain& c) { c.reply["ica_address"] = "osmo1other"; }, kBinding, false},
      {"other sender", [](LpChain& c) { c.locator["sender"] = "osmo1other"; }, kBinding, false},
      {"other amount", [](LpChain& c) { c.locator["amount"] = "1000001"; }, kBinding, false},
      {"other denomination", [](LpChain& c) { c.locator["denom"] = "uatom"; }, kBinding, false},
      {"other asset", [](LpChain& c) { c.locator["asset"] = "uosmo"; }, kBinding, false},
      {"host account with a capital",
       [](LpChain& c) { c.locator["host_account"] = c.reply["ica_address"] = "osmo1Abc"; }, "LP host account malformed", false},
      {"host account too short", [](LpChain& c) { c.locator["host_account"] = c.reply["ica_address"] = "osmo"; },
       "LP host account malformed", false},
      {"no delivery in the block", [](LpChain& c) { c.block.pop_back(); }, "nothing"},
      {"two deliveries", [&](LpChain& c) { c.later_block = {{sender_key, Json::array({delivery_send()})}}; },
       "multiple LP transfers fit this root; completion remains unresolved"},
      {"delivery from another account",
       [&](LpChain& c) { c.block.back() = {other_key, Json::array({delivery_send()})}; }, "nothing"},
      {"delivery with a second message",
       [&](LpChain& c) {
         c.block.back() = {sender_key, Json::array({delivery_send(), send_to(kFiller, coins("1", "uosmo"))})};
       },
       "nothing"},
      {"delivery after the window",
       [](LpChain& c) {
         c.locator["observed_at_unix"] = "1714564169";  // the block is 61 s later
         c.locator["authorized_at_unix"] = "1714564100";
       },
       "nothing"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    sorvat_->reset("sorvat-1", "sorvat");
    osmosis_->reset("osmosis-1", "osmo");
    SetUp();
    LpChain chain = lp_chain();
    test.bend(chain);
    EXPECT_EQ(outcome_of(chain), test.expected);
    if (!test.reaches_osmosis) {
      EXPECT_EQ(osmosis_requests(), 0U);
    }
  }
}

}  // namespace
}  // namespace velk::chain_proofs::lp_tests
