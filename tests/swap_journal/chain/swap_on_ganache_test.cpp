// A vault swap from its payment on a real node to its end: prepared through the journal, the
// journaled payment broadcast as the reconcile will send it, its outcome judged final on the
// node, then, after a success, the bridge's delivery.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "app/eth_rpc/endpoint_policy.hpp"
#include "app/eth_rpc/source_finality.hpp"
#include "platform/protect/data_protection.hpp"
#include "tests/eth_rpc/eth_fixture.hpp"
#include "tests/support/ganache_proxy.hpp"
#include "tests/swap_journal/prepare_support.hpp"
#include "vault/swap_journal/swap_queries.hpp"

namespace velk::swap_journal::swap_test {
namespace {

// Runtime code that reverts unless the call data is 100 bytes and starts with the vault call's
// selector, behind init code that copies it out.
constexpr const char* kVaultStandInInitCode =
    "0x601f600c600039601f6000f3"
    "3660641415601757600035" "60e01c63f4c6d9e014601d575b60006000fd5b00";
// A contract whose every call reverts: runtime PUSH1 0 PUSH1 0 REVERT, copied out by its init code.
constexpr const char* kRevertingInitCode = "0x6005600c60003960056000f360006000fd";

class SwapOnGanache : public eth_rpc::testing::EthNetFixture {
 protected:
  SwapOnGanache() {
    fs::create_directories(tmp / "env");
    test_files::write_text(tmp / "env" / "machine-id", "swap-chain-test-machine\n");
    EXPECT_TRUE(lifecycle::create_vault_from_phrase(journal::fixture::kVaultPhrase, journal::fixture::kVaultPassword, vault_path, device).ok());
    auto open = lifecycle::unlock_vault(journal::fixture::kVaultPassword, vault_path, device);
    EXPECT_TRUE(open.ok());
    vault = std::make_unique<UnlockedVault>(std::move(*open));
    owner = lower_case(account_eth_address(*vault).value());
  }
  void SetUp() override {
    node = std::make_unique<test_ganache::GanacheProxy>();
    node->fund(owner, U128{1'000'000'000'000'000'000ULL});
    // The wallet reaches the node as its fallback Ethereum endpoint.
    env_[eth_rpc::kBackupVariable] = node->url();
  }

  JournalContext context() const { return JournalContext{*vault, vault_path, protection}; }

  std::string deploy(const char* init_code) const {
    const Json deployed = node->node_send(Json{{"data", init_code}, {"gas", "0x186a0"}});
    return lower_case(deployed["contractAddress"].get<std::string>());
  }

  // The binding of a payment to `contract` at the account's next nonce on the node.
  EvmVaultSwapBinding binding_to(const std::string& contract) const {
    const Json count = node->node_rpc("eth_getTransactionCount", Json::array({owner, "latest"}));
    EvmVaultSwapBinding b = eth_cosmos_binding(owner);
    b.nonce = std::to_string(static_cast<std::uint64_t>(eth_rpc::parse_hex_quantity(count.get<std::string>()).value()));
    b.tx_to = contract;
    return b;
  }

  // The receipt read as the reconcile reads it, judged by the node until it is final.
  EvmVaultSwapSourceOutcome final_outcome(const std::string& pay_tx) {
    for (int mined = 0; mined < 20; ++mined) {
      const Json reply = {{"jsonrpc", "2.0"}, {"id", 1U},
                          {"result", node->node_rpc("eth_getTransactionReceipt", Json::array({pay_tx}))}};
      const auto receipt = eth_rpc::parse_eth_receipt(reply, pay_tx);
      EXPECT_TRUE(receipt.ok()) << (receipt ? "" : receipt.error()) << reply.dump();
      if (!receipt) break;
      const auto finality = eth_rpc::evm_source_finality(services_, {std::nullopt, std::nullopt}, pay_tx, 1, *receipt);
      EXPECT_TRUE(finality.ok()) << (finality ? "" : finality.error());
      if (!finality) break;
      if (const auto* final = std::get_if<eth_rpc::EvmFinalityFinal>(&*finality)) {
        EvmVaultSwapSourceOutcome o;
        o.schema = swap::kSourceOutcomeSchema;
        o.verification = swap::kSourceOutcomeVerification;
        o.chain_id = "1";
        o.pay_tx = pay_tx;
        o.outcome = (*receipt)->outcome == eth_rpc::EthReceiptOutcome::Success ? "success" : "reverted";
        o.finalized_block_number = final->finalized_block_number;
        o.finalized_block_hash = final->finalized_block_hash;
        o.finality_method = final->finality_method;
        o.finalized_head_number = final->finalized_head_number;
        o.finality_confirmations = final->finality_confirmations;
        o.observed_at_unix_ms = clock_->unix_millis();
        return o;
      }
      node->node_rpc("evm_mine", Json::array());
    }
    ADD_FAILURE() << "the payment never became final";
    return {};
  }

  // Prepares the swap, checks the stored call data, and broadcasts the journaled payment.
  EvmVaultSwapRecord prepare_and_send(const EvmVaultSwapBinding& b, bool zero_last_word) {
    EvmTx tx = payment_of(*vault, b);
    if (zero_last_word) std::fill(tx.data.begin() + 68, tx.data.end(), 0);
    const auto prepared = prepare_evm_vault_swap(context(), *clock_, tx, review_of(b));
    EXPECT_TRUE(prepared.ok()) << kind_text(prepared);
    if (!prepared) return {};
    const Json sent = node->node_rpc("eth_sendRawTransaction", Json::array({prepared->raw_tx}));
    EXPECT_EQ(sent, prepared->pay_tx);
    const Json onchain = node->node_rpc("eth_getTransactionByHash", Json::array({prepared->pay_tx}));
    EXPECT_EQ(onchain["input"], "0x" + to_hex(vault_call_for(b)));
    EXPECT_EQ(onchain["input"], prepared->tx.data);
    EXPECT_TRUE(eth_rpc::parse_hex_quantity(onchain["value"].get<std::string>()).value() == U128{0});
    EXPECT_EQ(static_cast<std::uint64_t>(eth_rpc::parse_hex_quantity(onchain["nonce"].get<std::string>()).value()), std::stoull(b.nonce));
    EXPECT_EQ(lower_case(onchain["to"].get<std::string>()), b.tx_to);
    return *prepared;
  }

  std::vector<std::string> state_files() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(vault_path.parent_path() / swap::kSwapDirectoryName)) {
      out.push_back(entry.path().filename().string());
    }
    return out;
  }

  test_files::TempDir tmp;
  fs::path vault_path = tmp / "app" / "vault.json";
  protect::LinuxDataProtection protection{protect::ProtectionOptions{tmp / "env" / "config", tmp / "env" / "machine-id"}};
  store::VaultDevice device{protection, test_kdf::kCheap};
  std::unique_ptr<UnlockedVault> vault;
  std::string owner;
  std::unique_ptr<test_ganache::GanacheProxy> node;
};

TEST_F(SwapOnGanache, SucceededPaymentIsDelivered) {
  const EvmVaultSwapBinding b = binding_to(deploy(kVaultStandInInitCode));
  const EvmVaultSwapRecord prepared = prepare_and_send(b, /*zero_last_word=*/true);
  ASSERT_FALSE(prepared.pay_tx.empty());

  const EvmVaultSwapSourceOutcome outcome = final_outcome(prepared.pay_tx);
  ASSERT_EQ(outcome.outcome, "success");
  const auto succeeded = record_evm_vault_swap_source_outcome(context(), prepared.pay_tx, outcome);
  ASSERT_TRUE(succeeded.ok()) << kind_text(succeeded);
  EXPECT_EQ(succeeded->status, "source_succeeded");
  EXPECT_EQ(state_files(), std::vector<std::string>{prepared.pay_tx.substr(2) + ".bin"});
  EXPECT_EQ(*load_evm_vault_swap(context(), prepared.pay_tx), *succeeded);

  // The bridge's reply for this payment, its members taken from the record.
  const EvmVaultSwapRecord expected_delivery = record_in(*vault, b, "delivered");
  const auto delivered =
      record_evm_vault_swap_delivery(context(), prepared.pay_tx, unsigned_delivery(*expected_delivery.delivery));
  ASSERT_TRUE(delivered.ok()) << kind_text(delivered);
  EXPECT_EQ(delivered->status, "delivered");
  EXPECT_EQ(delivered->source_outcome, succeeded->source_outcome);
  EXPECT_EQ(delivered->delivery, expected_delivery.delivery);
  EXPECT_EQ(state_files(), std::vector<std::string>{prepared.pay_tx.substr(2) + ".settled"});
  EXPECT_EQ(*load_evm_vault_swap(context(), prepared.pay_tx), *delivered);
}

TEST_F(SwapOnGanache, RevertedPaymentEndsReverted) {
  const EvmVaultSwapBinding b = binding_to(deploy(kRevertingInitCode));
  const EvmVaultSwapRecord prepared = prepare_and_send(b, /*zero_last_word=*/false);
  ASSERT_FALSE(prepared.pay_tx.empty());

  const EvmVaultSwapSourceOutcome outcome = final_outcome(prepared.pay_tx);
  ASSERT_EQ(outcome.outcome, "reverted");
  const auto reverted = record_evm_vault_swap_source_outcome(context(), prepared.pay_tx, outcome);
  ASSERT_TRUE(reverted.ok()) << kind_text(reverted);
  EXPECT_EQ(reverted->status, "source_reverted_manual");
  EXPECT_EQ(state_files(), std::vector<std::string>{prepared.pay_tx.substr(2) + ".reverted"});
  EXPECT_EQ(*load_evm_vault_swap(context(), prepared.pay_tx), *reverted);
}

}  // namespace
}  // namespace velk::swap_journal::swap_test
