#include <gtest/gtest.h>

#include <string>

#include "app/eth_rpc/endpoint_policy.hpp"
#include "app/eth_rpc/rpc_client.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "tests/eth_rpc/eth_fixture.hpp"
#include "tests/eth_rpc/ganache.hpp"

namespace velk::eth_rpc {
namespace {

// The wallet's accounts 0 and 1 of the known phrase (tests/crosscheck/keys). Ganache funds the
// first (m/44'/60'/0'/0/0, its own account 0 too) and holds its key; the second starts empty.
constexpr const char* kAccount0 = "0x58a57ed9d8d624cbd12e2c467d34787555bb1b25";
constexpr const char* kAccount1 = "0x44f649fc8dc77694e6abef1aa966983dd6ed7c64";

// The readers on the replies of a real node, reached as the backup (no token) or as the primary
// (with a token, through the loopback rule, so without the header).
class GanacheRpc : public testing::EthNetFixture {
 protected:
  void SetUp() override {
    const auto& node = testing::ganache();
    ASSERT_TRUE(node.error.empty()) << node.error;
    env_[kBackupVariable] = node.url;
  }
  Result<Json> rpc(const char* method, Json params, std::optional<std::string_view> token = std::nullopt) {
    return eth_rpc_call(services_, method, params, token, std::nullopt);
  }
  // Sends value from account 0 (ganache holds its key) and returns the transaction hash.
  std::string send(Json tx) {
    auto reply = rpc("eth_sendTransaction", Json::array({std::move(tx)}));
    EXPECT_TRUE(reply) << (reply ? "" : reply.error());
    if (!reply) return {};
    auto hash = eth_rpc_result_string(*reply);
    EXPECT_TRUE(hash) << hash.error();
    return hash ? *hash : std::string();
  }
};

TEST_F(GanacheRpc, ChainIdAsBackupAndAsPrimary) {
  auto reply = rpc("eth_chainId", Json::array());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(check_eth_chain_id(1, *reply));
  EXPECT_EQ(check_eth_chain_id(137, *reply).error(), "ETH RPC chain-id mismatch: expected 137, got 1");

  env_[kPrimaryVariable] = env_[kBackupVariable];
  env_.erase(kBackupVariable);  // the built-in backup: the test kit's server, which is not asked
  backup_->on("/", testkit::Reply::text(500, "unused"));
  auto as_primary = rpc("eth_chainId", Json::array(), "tok");
  ASSERT_TRUE(as_primary) << as_primary.error();
  EXPECT_TRUE(check_eth_chain_id(1, *as_primary));
  EXPECT_EQ(backup_->request_count(), 0u);
}

TEST_F(GanacheRpc, BalancesAndFeesReadLeniently) {
  auto balance = rpc("eth_getBalance", Json::array({kAccount0, "pending"}));
  ASSERT_TRUE(balance) << balance.error();
  ASSERT_TRUE(check_eth_rpc_envelope(*balance));
  auto wei = parse_hex_quantity(*eth_rpc_result_string(*balance));
  ASSERT_TRUE(wei) << wei.error();
  EXPECT_TRUE(*wei >= U128{1'000'000'000'000'000'000ULL});  // the funded account holds ether

  auto tip = rpc("eth_maxPriorityFeePerGas", Json::array());
  ASSERT_TRUE(tip) << tip.error();
  auto fee = parse_hex_quantity(*eth_rpc_result_string(*tip));
  ASSERT_TRUE(fee) << fee.error();
  EXPECT_TRUE(*fee > 0);

  auto error = rpc("eth_getBalance", Json::array({"zz"}));
  ASSERT_TRUE(error) << error.error();  // a JSON-RPC error is an answer, not a failed call
  ASSERT_TRUE(check_eth_rpc_envelope(*error));
  EXPECT_FALSE(eth_rpc_result(*error));
}

TEST_F(GanacheRpc, ReceiptsAndBlocks) {
  auto balance = [&] {
    auto reply = rpc("eth_getBalance", Json::array({kAccount1, "pending"}));
    auto wei = reply ? parse_hex_quantity(*eth_rpc_result_string(*reply)) : Result<U128>(err(reply.error()));
    EXPECT_TRUE(wei) << wei.error();
    return wei ? *wei : U128{0};
  };
  const U128 before = balance();
  const std::string paid = send({{"from", kAccount0}, {"to", kAccount1}, {"value", "0x1"}});
  ASSERT_FALSE(paid.empty());
  EXPECT_TRUE(balance() == before + 1);
  // Contract creation whose code reverts (PUSH1 0 PUSH1 0 REVERT): mined with status 0x0.
  const std::string reverted = send({{"from", kAccount0}, {"data", "0x60006000fd"}, {"gas", "0x30000"}});
  ASSERT_FALSE(reverted.empty());

  auto receipt = rpc("eth_getTransactionReceipt", Json::array({paid}));
  ASSERT_TRUE(receipt) << receipt.error();
  auto read = parse_eth_receipt(*receipt, paid);
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->outcome, EthReceiptOutcome::Success);
  EXPECT_NE((*read)->block_number, "0");
  EXPECT_EQ((*read)->block_hash, *decode_prefixed_hex((*receipt)["result"]["blockHash"].get<std::string>(), "h"));

  // The requested hash in another case and without its prefix names the same transaction.
  std::string upper = paid.substr(2);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(parse_eth_receipt(*receipt, upper));
  EXPECT_EQ(parse_eth_receipt(*receipt, reverted).error(),
            "eth transaction receipt hash does not match the requested transaction");

  auto failed = rpc("eth_getTransactionReceipt", Json::array({reverted}));
  ASSERT_TRUE(failed) << failed.error();
  auto read_failed = parse_eth_receipt(*failed, reverted);
  ASSERT_TRUE(read_failed) << read_failed.error();
  ASSERT_TRUE(read_failed->has_value());
  EXPECT_EQ((*read_failed)->outcome, EthReceiptOutcome::Reverted);

  auto unknown = rpc("eth_getTransactionReceipt", Json::array({"0x" + std::string(64, '1')}));
  ASSERT_TRUE(unknown) << unknown.error();
  auto not_mined = parse_eth_receipt(*unknown, "0x" + std::string(64, '1'));
  ASSERT_TRUE(not_mined) << not_mined.error();
  EXPECT_FALSE(not_mined->has_value());

  for (const char* tag : {"latest", "finalized"}) {
    SCOPED_TRACE(tag);
    auto block = rpc("eth_getBlockByNumber", Json::array({tag, false}));
    ASSERT_TRUE(block) << block.error();
    EXPECT_FALSE(finalized_tag_unsupported(*block));
    auto header = parse_rpc_block(*block, "canonical source block");
    ASSERT_TRUE(header) << header.error();
    EXPECT_TRUE(header->number >= 2);
    EXPECT_EQ(header->hash.size(), 66u);
  }
  auto genesis = rpc("eth_getBlockByNumber", Json::array({"0x0", false}));
  ASSERT_TRUE(genesis) << genesis.error();
  EXPECT_EQ(parse_rpc_block(*genesis, "B").error(), "B has a zero block number");
  auto future = rpc("eth_getBlockByNumber", Json::array({"0xffffff", false}));
  ASSERT_TRUE(future) << future.error();
  EXPECT_EQ(parse_rpc_block(*future, "B").error(), "B is null");
}

}  // namespace
}  // namespace velk::eth_rpc
