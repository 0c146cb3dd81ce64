// evm_vault_swap_prepare through the dispatcher: the approval window, what is written, and the
// refusals before and after the window.

#include <string>

#include "app/eth_send/sign_and_send.hpp"
#include "app/vault_swap/views.hpp"
#include "base/common/bytes.hpp"
#include "base/common/text.hpp"
#include "tests/swap/commands/fixture.hpp"
#include "tests/swap/prepare_support.hpp"

namespace velk::swap_commands::test {
namespace {

using journal::swap_test::eth_cosmos_binding;
using journal::swap_test::payment_of;
using journal::swap_test::review_of;
using journal::swap_test::snapshot;

// Runs evm_vault_swap_prepare the way the page does and checks three things after a call: the
// reply, how many approval windows the presenter has seen, and which files lie in the swap
// directory. Each test first builds its arguments with request(), which opens the vault on its own
// and leaves the dispatcher's session locked. unlock() and answer_rows() then bring the session to
// the point where a call can be approved. The tests change one condition at a time, so the window
// count tells whether a refusal came before or after the approval.
class SwapPrepare : public SwapCommands {
 protected:
  // The page's request for the fixture account's swap: the builder's payment and its review.
  Json request() {
    auto opened = lifecycle::unlock_vault(journal::fixture::kVaultPassword, vault, device());
    EXPECT_TRUE(opened.ok());
    std::string owner = account_eth_address(*opened).value();
    // The binding rules take an owner with lower-case hexadecimal digits only, so the account's
    // address is lowered before the binding and the payment are built from it.
    for (char& c : owner) c = ascii_lower(c);
    const auto binding = eth_cosmos_binding(owner);
    const EvmTx tx = payment_of(*opened, binding);
    // Members are given by position: numbers travel as decimal text, the address and the data as
    // 0x hexadecimal. The unset last member is what the window later shows as "rpc": null.
    requests::EvmVaultSwapPrepareRequest req{
        {std::to_string(tx.chain_id), std::to_string(tx.nonce), std::to_string(tx.max_priority_fee_per_gas),
         std::to_string(tx.max_fee_per_gas), std::to_string(tx.gas_limit), "0x" + to_hex(*tx.to),
         std::to_string(tx.value), "0x" + to_hex(tx.data), std::nullopt},
        review_of(binding)};
    Json args = Json::object();
    args["req"] = vault_swap::evm_vault_swap_prepare_request_to_value(req);
    return args;
  }
};

TEST_F(SwapPrepare, ApprovedPaymentIsStoredPreparedOnceAndAnsweredAsItsView) {
  const Json args = request();
  unlock();
  // Without this call the window ends as cancelled, as RefusalsWriteNothing shows.
  answer_rows({});
  const CommandReply first = call("evm_vault_swap_prepare", args);
  ASSERT_TRUE(first.ok) << first.text;
  ASSERT_EQ(dialogs.presenter->seen.size(), 1u);
  // The review lines, the notice, then the request and the lower-case owner, indented.
  const std::string& shown = dialogs.presenter->seen[0].message;
  const std::string owner = args["req"]["review"]["owner"].get<std::string>();
  const std::string details = Json{{"transaction", args["req"]}, {"wallet_owner", owner}}.dump(2);
  // The details must close the message, so they are compared from the end and the lines above them
  // may vary in length.
  const std::string tail = "\n\nCancel any request you did not initiate.\n\nExact transaction details (amounts in base units):\n" + details;
  // Stops the test here if the message is too short; the subtraction below would wrap around and
  // substr would throw.
  ASSERT_GE(shown.size(), tail.size());
  EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail);
  // rfind with position 0 tests for a prefix only: the three lines must open the message in this
  // order.
  EXPECT_EQ(shown.rfind("Wallet: " + owner + "\nChain: 1\nAction: Contract call\n", 0), 0u) << shown;
  for (const char* line : {"\nMethod: ", "\nMaximum network fee (base units): ", "\"rpc\": null"})
    EXPECT_NE(shown.find(line), std::string::npos) << line;

  const Json view = Json::parse(first.text);
  EXPECT_EQ(view["status"], "prepared");
  // These keys must be left out altogether; a null value would fail too.
  for (const char* absent : {"schema", "raw_tx", "source_outcome", "delivery"}) EXPECT_FALSE(view.contains(absent)) << absent;
  const auto files = snapshot(swap_dir());
  ASSERT_EQ(files.size(), 1u);
  // The file is named by the payment hash without its 0x, so "0xab12..." gives "ab12....bin".
  EXPECT_EQ(files.begin()->first, view["pay_tx"].get<std::string>().substr(2) + ".bin");

  // Repeating the same request must give the same text and leave the snapshot unchanged, so a page
  // may safely ask again after losing a reply.
  const CommandReply again = call("evm_vault_swap_prepare", args);
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ(again.text, first.text);
  EXPECT_EQ(snapshot(swap_dir()), files);
}

TEST_F(SwapPrepare, RefusalsWriteNothing) {
  const Json args = request();
  // Locked: refused before any window.
  EXPECT_TRUE(Refused(call("evm_vault_swap_prepare", args), "vault is locked"));
  EXPECT_TRUE(dialogs.presenter->seen.empty());

  unlock();
  // Cancelled: the window's own text.
  EXPECT_TRUE(Refused(call("evm_vault_swap_prepare", args), review::kDialogCancelledText));
  EXPECT_EQ(dialogs.presenter->seen.size(), 1u);

  answer_rows({});
  const struct {
    const char* name;
    const char* pointer;
    // The literals below are split after the escapes because a hexadecimal escape takes every hex
    // digit that follows: "\xAE" "abc" would otherwise be read as one escape. The characters are
    // U+202E, U+2067 and U+200F.
    Json value;
    std::string error;
    // True when the refusal comes after the approval. Directional overrides and isolates are
    // caught before the window, while a bad number or a broken binding is found only once the user
    // has approved.
    bool window;
  } cases[] = {
      {"bidi in the review", "/req/review/recipient", "cosmos1\xE2\x80\xAE" "abc",
       "transaction contains misleading directional text", false},
      {"chain id not decimal", "/req/tx/chain_id", "abc", "invalid number: abc", true},
      {"bidi in the tx", "/req/tx/gas_limit", "12\xE2\x81\xA7" "0000", "transaction contains misleading directional text",
       false},
      {"right-to-left mark is shown", "/req/review/recipient", "cosmos1\xE2\x80\x8F" "abc",
       "invalid EVM vault-swap binding", true},
      {"native value", "/req/tx/value", "1", "invalid EVM vault-swap binding", true},
      {"blank recipient", "/req/tx/to", "", "invalid EVM vault-swap binding", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that an edit never carries over into the next one.
    Json edited = args;
    edited[Json::json_pointer(c.pointer)] = c.value;
    const std::size_t before = dialogs.presenter->seen.size();
    EXPECT_TRUE(Refused(call("evm_vault_swap_prepare", edited), c.error));
    EXPECT_EQ(dialogs.presenter->seen.size(), before + (c.window ? 1 : 0));
  }
  EXPECT_TRUE(snapshot(swap_dir()).empty());
}

// No lock is held while the window is open; a lock and unlock meanwhile ends the command after it.
TEST_F(SwapPrepare, WindowHeldOpenHoldsNoLockAndAChangedSessionExpiresTheApproval) {
  const Json args = request();
  unlock();
  answer_rows({});
  // Must come before the command starts, or the window could be answered before the calls below
  // are made.
  dialogs.presenter->hold();
  auto held = test_replies::start_command(*dispatcher, "evm_vault_swap_prepare", args);
  // Makes sure that the command has passed its first session check; a lock arriving earlier would
  // test another refusal.
  dialogs.presenter->wait_until_open();
  EXPECT_TRUE(Replied(call("evm_vault_swap_list"), "[]"));
  EXPECT_TRUE(Replied(call("vault_lock"), "null"));
  // With the vault open again, the refusal below can only come from the session having changed,
  // not from a locked vault.
  unlock();
  dialogs.presenter->release();
  EXPECT_TRUE(Refused(held.wait(), "native approval expired or the wallet/transaction changed; review again"));
  EXPECT_TRUE(snapshot(swap_dir()).empty());
}

// A device whose machine identity changed after sealing may show the window but not sign.
TEST_F(SwapPrepare, ViewOnlyDeviceIsRefusedAfterTheApproval) {
  const Json args = request();
  unlock();
  answer_rows({});
  test_files::write_text(root / "env" / "machine-id", "another-machine\n");
  EXPECT_TRUE(Refused(call("evm_vault_swap_prepare", args), eth_send::kSignViewOnlyText));
  // One window seen: the refusal belongs to the signing step, after the approval.
  EXPECT_EQ(dialogs.presenter->seen.size(), 1u);
  EXPECT_TRUE(snapshot(swap_dir()).empty());
}

// The vault stays locked throughout, yet the replies name the argument errors, so arguments are
// read before the lock is checked.
TEST_F(SwapPrepare, ArgumentErrors) {
  const Json args = request();
  Json no_tx = args;
  no_tx["req"].erase("tx");
  // Both members are gone, but the error names only `tx`, the first one.
  no_tx["req"].erase("review");
  EXPECT_TRUE(Refused(call("evm_vault_swap_prepare", no_tx),
                      "invalid args `req` for command `evm_vault_swap_prepare`: missing field `tx`"));
  const std::string prefix = "invalid args `req` for command `evm_vault_swap_prepare`: ";
  const Json tx = args["req"]["tx"];
  const Json review = args["req"]["review"];
  Json review_number = args;
  review_number["req"]["review"]["owner"] = 5;
  Json tx_text = args;
  tx_text["req"]["tx"] = "0xf8";
  // The array cases show that a request may also be read from an array, which must then hold
  // exactly two elements, the transaction and the review.
  const struct {
    const char* name;
    Json args;
    std::string error;
  } cases[] = {
      {"req missing", Json::object(), prefix + "command evm_vault_swap_prepare missing required key req"},
      {"array of one", Json{{"req", Json::array({tx})}},
       prefix + "invalid length 1, expected struct EvmVaultSwapPrepareRequest with 2 elements"},
      {"array of three", Json{{"req", Json::array({tx, review, review})}},
       prefix + "invalid length 3, expected fewer elements in array"},
      {"review member a number", review_number, prefix + "invalid type: integer `5`, expected a string"},
      {"tx a string", tx_text, prefix + R"(invalid type: string "0xf8", expected struct EthTxRequest)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Refused(call("evm_vault_swap_prepare", c.args), c.error));
  }
  EXPECT_TRUE(dialogs.presenter->seen.empty());
}

}  // namespace
}  // namespace velk::swap_commands::test
