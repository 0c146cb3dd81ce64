// The swap journal's two questions as the shipped program asks them: the transaction journal
// before an EVM payment on ganache, and the vault's check before the vault is removed.

#include "base/common/decimal.hpp"
#include "tests/swap_journal/commands/fixture.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::swap_commands::test {
namespace {

constexpr const char* kSlotTakenText = "a different signed transaction already owns this account sequence or nonce";
constexpr const char* kOutstandingPrefix =
    "streaming recovery is still outstanding; this vault cannot be removed or replaced yet. Unfinished: ";

class SwapWiring : public SwapCommands {
 protected:
  void SetUp() override {
    SwapCommands::SetUp();
    unlock();
    owner = state->with_session([](std::optional<UnlockedVault>& s) { return *account_eth_address(*s); });
    for (char& c : owner) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ganache->hook("eth_sendRawTransaction", [this](const Json&) -> std::optional<testkit::Reply> {
      ++raw_sent;
      return std::nullopt;
    });
  }

  Json info() { return account_info(owner); }
  CommandReply send(const std::string& nonce) { return eth_send(owner, nonce); }
  std::string node_nonce() { return info()["nonce"].get<std::string>(); }

  std::string owner;
  std::atomic<int> raw_sent{0};
};

// The refusal names the swap, its state and the step that frees the account's payments, and where.
TEST_F(SwapWiring, ALiveSwapHoldsEveryNonceOfItsOwnerOnItsChain) {
  const FixtureFile& live = fixture_file("v3_prepared");  // account 0, chain 1, nonce 5
  put(live, "bin");
  ganache->fund(owner, U128{1'000'000'000'000'000'000ULL});
  for (const std::string& nonce : {node_nonce(), std::string("5"), std::string("6")}) {
    SCOPED_TRACE(nonce);
    EXPECT_TRUE(Refused(send(nonce), std::string(kSlotTakenText) + ". The vault swap " + live.pay_tx +
                                         " (prepared, its payment not yet confirmed) holds this account's payments on "
                                         "this chain: send or follow its payment with \"Send payment\" on its row under Vault "
                                         "swaps."));
  }
  EXPECT_EQ(raw_sent.load(), 0);
  EXPECT_FALSE(fs::exists(root / "app" / "vault.transactions"));
}

// The nonce of an ended swap stays its own: with the swap's payment mined at nonce 7, a new
// payment at 7 is refused and one at 8 is mined.
TEST_F(SwapWiring, AnEndedSwapKeepsItsNonce) {
  const FixtureFile& ended = fixture_file("v3_delivered");  // account 0, nonce 7
  put(ended, "settled");
  ganache->fund(owner, U128{1'000'000'000'000'000'000ULL});
  // Bring the account to nonce 7 with payments of its own, then let the swap's payment take 7.
  while (std::stoi(node_nonce()) < 7) {
    const std::string nonce = node_nonce();
    ASSERT_TRUE(send(nonce).ok) << nonce;
  }
  ASSERT_EQ(node_nonce(), "7") << "the node's account was used before this test";
  const auto record = swap_journal::parse_evm_vault_swap_record(ended.bytes);
  ASSERT_TRUE(record);
  ASSERT_TRUE(ganache->node_rpc("eth_sendRawTransaction", Json::array({record->raw_tx})).is_string());
  ASSERT_EQ(node_nonce(), "8");

  const int before = raw_sent.load();
  EXPECT_TRUE(Refused(send("7"), std::string(kSlotTakenText) + ". The vault swap " + ended.pay_tx +
                                     " (delivered) used nonce 7: refresh the account, so that the payment takes the "
                                     "next nonce."));
  EXPECT_EQ(raw_sent.load(), before);
  auto mined = send("8");
  ASSERT_TRUE(mined.ok) << mined.text;
  EXPECT_EQ(raw_sent.load(), before + 1);
  EXPECT_EQ(node_nonce(), "9");
}

TEST_F(SwapWiring, VaultRemovalWaitsForEverySwap) {
  struct Row {
    const char* what;
    std::function<void()> add;
    const char* unfinished;  // null: removable
  };
  // Swaps are counted as swaps; what names no swap (a stray file, a write's leftover) apart.
  const Row rows[] = {
      {"a \"bin\" file of account 1", [&] { put(fixture_file("v3_source_succeeded"), "bin"); }, "1 EVM vault swap."},
      {"a stray file", [&] { put_bytes("notes.txt", "x"); }, "1 other file in the EVM vault-swap folder."},
      {"a write's leftover and a live swap",
       [&] {
         put_bytes(".evm-swap-0123456789abcdef0123456789abcdef.tmp", "x");
         put(fixture_file("v3_prepared"), "bin");
       },
       "1 EVM vault swap, 1 other file in the EVM vault-swap folder."},
      {"a terminal file the record check refuses",
       [&] { put(fixture_file("v3_delivered_without_optional"), "settled"); }, "1 EVM vault swap."},
      {"verified terminal files only", [] {}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(swap_dir());
    put(fixture_file("v3_delivered"), "settled");
    put(fixture_file("v3_source_reverted_manual"), "reverted");
    put(fixture_file("v3_delivered_with_optional"), "settled");
    row.add();
    answer_rows({journal::fixture::kVaultPassword, "FORGET"});
    const CommandReply reply = call("vault_secure", Json{{"action", "forget"}});
    if (row.unfinished == nullptr) {
      EXPECT_TRUE(Replied(reply, "null"));
      EXPECT_FALSE(fs::exists(vault));
    } else {
      EXPECT_TRUE(Refused(reply, kOutstandingPrefix + std::string(row.unfinished)));
      EXPECT_TRUE(fs::exists(vault));
    }
  }
}

}  // namespace
}  // namespace velk::swap_commands::test
