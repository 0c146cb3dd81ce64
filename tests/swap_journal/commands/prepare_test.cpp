// evm_vault_swap_prepare through the dispatcher: the approval window, what is written, and the
// refusals before and after the window.

#include <functional>
#include <string>
#include <vector>

#include "app/eth_send/sign_and_send.hpp"
#include "app/vault_swap/views.hpp"
#include "base/common/bytes.hpp"
#include "base/common/text.hpp"
#include "tests/swap_journal/commands/fixture.hpp"
#include "tests/swap_journal/prepare_support.hpp"
#include "vault/swap_journal/swap_records.hpp"
#include "vault/swap_journal/swap_file.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace velk::swap_commands::test {
namespace {

using swap_journal::swap_test::eth_cosmos_binding;
using swap_journal::swap_test::payment_of;
using swap_journal::swap_test::review_of;
using swap_journal::swap_test::snapshot;

constexpr const char* kApprovalExpiredText = "native approval expired or the wallet/transaction changed; review again";

class SwapPrepare : public SwapCommands {
 protected:
  // The page's request for the fixture account's swap at `nonce` (by default the next one the
  // chain will mine): the builder's payment and its review.
  Json request(const std::string& nonce = "") {
    auto opened = lifecycle::unlock_vault(journal::fixture::kVaultPassword, vault, device());
    EXPECT_TRUE(opened.ok());
    std::string owner = account_eth_address(*opened).value();
    for (char& c : owner) c = ascii_lower(c);
    auto binding = eth_cosmos_binding(owner);
    binding.nonce = nonce.empty() ? std::to_string(count_of(owner, "latest")) : nonce;
    const EvmTx tx = payment_of(*opened, binding);
    prepared = swap_journal::swap_test::record_in(*opened, binding, std::string(swap_journal::swap::kStatusPrepared));
    prepared.created_at_unix_ms = clock_->unix_millis();
    requests::EvmVaultSwapPrepareRequest req{
        {std::to_string(tx.chain_id), std::to_string(tx.nonce), std::to_string(tx.max_priority_fee_per_gas),
         std::to_string(tx.max_fee_per_gas), std::to_string(tx.gas_limit), "0x" + to_hex(*tx.to),
         std::to_string(tx.value), "0x" + to_hex(tx.data), std::nullopt},
        review_of(binding)};
    Json args = Json::object();
    args["req"] = vault_swap::evm_vault_swap_prepare_request_to_value(req);
    return args;
  }

  // The page's view of `prepared`, written member by member in the view's order by another writer.
  std::string expected_view() const {
    const swap_journal::EvmVaultSwapBinding& b = prepared.binding;
    const OrderedJson binding = {
        {"chain_id", b.chain_id},         {"nonce", b.nonce},
        {"owner", b.owner},               {"source_amount_base_units", b.source_amount_base_units},
        {"rail", b.rail},                 {"route_id", b.route_id},
        {"target_asset", b.target_asset}, {"target_denom", b.target_denom},
        {"recipient", b.recipient},       {"min_output_base", b.min_output_base},
        {"pool", b.pool},                 {"tx_to", b.tx_to},
        {"account_id", b.account_id},     {"pay_denom", b.pay_denom}};
    const swap_journal::EvmVaultSwapStoredTx& t = prepared.tx;
    const swap_journal::EvmVaultSwapAuthorization& a = prepared.authorization;
    const OrderedJson view = {
        {"status", prepared.status},
        {"created_at_unix_ms", prepared.created_at_unix_ms},
        {"pay_tx", prepared.pay_tx},
        {"raw_tx_sha256", prepared.raw_tx_sha256},
        {"tx",
         {{"chain_id", t.chain_id}, {"nonce", t.nonce}, {"max_priority_fee_per_gas", t.max_priority_fee_per_gas},
          {"max_fee_per_gas", t.max_fee_per_gas}, {"gas_limit", t.gas_limit}, {"to", t.to}, {"value", t.value},
          {"data", t.data}}},
        {"binding", binding},
        {"authorization",
         {{"schema", a.schema}, {"proof_kind", a.proof_kind}, {"pay_tx", a.pay_tx}, {"evidence_ref", a.evidence_ref},
          {"binding", binding}}}};
    return view.dump();
  }

  // The open account's address in lower case.
  std::string session_owner() {
    return state->with_session([](std::optional<UnlockedVault>& s) {
      std::string address = *account_eth_address(*s);
      for (char& c : address) c = ascii_lower(c);
      return address;
    });
  }
  std::uint64_t count_of(const std::string& owner, const char* tag) const {
    const Json count = ganache->node_rpc("eth_getTransactionCount", Json::array({owner, tag}));
    return static_cast<std::uint64_t>(eth_rpc::parse_hex_quantity(count.get<std::string>()).value());
  }

  // The builder's record of the last request, stamped with the fixture clock.
  swap_journal::EvmVaultSwapRecord prepared;
};

TEST_F(SwapPrepare, ApprovedPaymentIsStoredPreparedOnceAndAnsweredAsItsView) {
  const Json args = request();
  unlock();
  answer_rows({});
  const CommandReply first = call("evm_vault_swap_prepare", args);
  ASSERT_TRUE(first.ok) << first.text;
  ASSERT_EQ(dialogs.presenter->seen.size(), 1u);
  // The review lines, the notice, then the request and the lower-case owner, indented.
  const review::NativeDialogRequest& window = dialogs.presenter->seen[0];
  const std::string owner = args["req"]["review"]["owner"].get<std::string>();
  // What leaves (the call data's amount word) and what the swap must deliver, in words first.
  const std::string paid = "0.001 ETH (1000000000000000 wei)";
  const std::string received = "0.99 ATOM (990000 uatom) at cosmos1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5lzv7xu";
  const std::string golden =
      "Ethereum mainnet (chain 1)\nPay " + paid + " into the bridge vault through contract " +
      std::string(swap_journal::swap_test::kVaultAddress) + "; receive at least " + received +
      "\nFee at most 0.0072 ETH\n\n"
      "Wallet: " + owner + "\nChain: 1\nAction: Contract call\nDestination: " + std::string(swap_journal::swap_test::kVaultAddress) +
      "\nValue (base units): 0\nMethod: 0xf4c6d9e0\nMaximum network fee (base units): 7200000000000000"
      "\n\nCancel any request you did not initiate.\n\nExact transaction details (amounts in base units):\n" +
      Json{{"transaction", args["req"]}, {"wallet_owner", owner}}.dump(2);
  EXPECT_EQ(window.message, golden);
  EXPECT_NE(golden.find("\"rpc\": null"), std::string::npos);
  EXPECT_EQ(window.title, "VELK Wallet - approve transaction");
  EXPECT_EQ(window.confirm_label, "Approve transaction");
  EXPECT_TRUE(window.fields.empty());

  // Members in the view's order, the time a number, no "schema", "raw_tx", "source_outcome" or "delivery".
  EXPECT_EQ(first.text, expected_view());
  const Json view = Json::parse(first.text);
  const auto files = snapshot(swap_dir());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->first, view["pay_tx"].get<std::string>().substr(2) + ".bin");

  const CommandReply again = call("evm_vault_swap_prepare", args);
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ(again.text, first.text);
  EXPECT_EQ(snapshot(swap_dir()), files);

  // The page may leave "rpc" out and add keys of its own: the window shows the same request, and
  // the answer is the same record.
  Json extras = args;
  extras["req"]["tx"].erase("rpc");
  extras["req"]["note"] = "page's own";
  extras["req"]["review"]["quote_id"] = "q-1";
  const CommandReply third = call("evm_vault_swap_prepare", extras);
  ASSERT_TRUE(third.ok) << third.text;
  EXPECT_EQ(third.text, first.text);
  ASSERT_EQ(dialogs.presenter->seen.size(), 3u);
  EXPECT_EQ(dialogs.presenter->seen[2].message, golden);
  EXPECT_EQ(snapshot(swap_dir()), files);

  // Another binding, or another payment, on the nonce the stored swap holds.
  const struct {
    const char* name;
    const char* pointer;
    Json value;
  } others[] = {
      {"a higher minimum output", "/req/review/min_output_base", "990001"},
      {"another fee cap", "/req/tx/max_fee_per_gas", "40000000001"},
  };
  for (const auto& c : others) {
    SCOPED_TRACE(c.name);
    Json edited = args;
    edited[Json::json_pointer(c.pointer)] = c.value;
    const std::size_t windows = dialogs.presenter->seen.size();
    EXPECT_TRUE(Refused(call("evm_vault_swap_prepare", edited),
                        "Nonce " + view["tx"]["nonce"].get<std::string>() + " on chain 1 is already used by vault swap " +
                            view["pay_tx"].get<std::string>() +
                            " (prepared, its payment not yet confirmed). Send its payment first, with \"Send payment\" "
                            "on its row under Vault swaps; once that payment is in a block, refresh the account and "
                            "prepare this swap again."));
    EXPECT_EQ(dialogs.presenter->seen.size(), windows);
    EXPECT_EQ(snapshot(swap_dir()), files);
  }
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

  // Refused before any window: the conversion's and the journal's rules.
  answer_rows({});
  // The vault call's data with `hex` in place of the hex digits at `at` (after "0x"): the pool's
  // address is the second word's last 20 bytes, the amount the third word.
  const std::string data = args["req"]["tx"]["data"].get<std::string>();
  const auto data_with = [&](std::size_t at, const std::string& hex) {
    return std::string(data).replace(2 + at, hex.size(), hex);
  };
  const struct {
    const char* name;
    const char* pointer;
    Json value;
    std::string error;
  } cases[] = {
      {"chain id not decimal", "/req/tx/chain_id", "abc", "invalid number: abc"},
      {"right-to-left mark is shown", "/req/review/recipient", "cosmos1\xE2\x80\x8F" "abc",
       "invalid EVM vault-swap binding"},
      {"native value", "/req/tx/value", "1", "invalid EVM vault-swap binding"},
      {"blank recipient", "/req/tx/to", "", "invalid EVM vault-swap binding"},
      {"call data naming another pool", "/req/tx/data", data_with(32, std::string(40, '9')),
       "invalid EVM vault-swap binding"},
      {"call data for another amount", "/req/tx/data", data_with(134, "01"), "invalid EVM vault-swap binding"},
      {"call data a byte short", "/req/tx/data", data.substr(0, data.size() - 2), "invalid EVM vault-swap binding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json edited = args;
    edited[Json::json_pointer(c.pointer)] = c.value;
    const std::size_t before = dialogs.presenter->seen.size();
    EXPECT_TRUE(Refused(call("evm_vault_swap_prepare", edited), c.error));
    EXPECT_EQ(dialogs.presenter->seen.size(), before);
  }
  EXPECT_TRUE(snapshot(swap_dir()).empty());
}

// Every directional control of the refused set, in any string the window would show, ends the
// command before the window; a key the window does not show may hold one.
TEST_F(SwapPrepare, DirectionalControlInAnyShownStringIsRefusedBeforeTheWindow) {
  const Json args = request();
  unlock();
  answer_rows({});
  std::vector<std::string> shown;
  for (const char* part : {"tx", "review"}) {
    for (const auto& member : args["req"][part].items()) shown.push_back(std::string("/req/") + part + "/" + member.key());
  }
  ASSERT_EQ(shown.size(), 9u + 11u);
  const char* const controls[] = {"\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",
                                  "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9"};
  for (const std::string& pointer : shown) {
    for (const char* control : controls) {
      SCOPED_TRACE(pointer + " " + to_hex(as_bytes(control)));
      Json edited = args;
      const Json& was = edited[Json::json_pointer(pointer)];
      edited[Json::json_pointer(pointer)] = (was.is_string() ? was.get<std::string>() : std::string()) + control;
      EXPECT_TRUE(Refused(call("evm_vault_swap_prepare", edited), "transaction contains misleading directional text"));
    }
  }
  EXPECT_TRUE(dialogs.presenter->seen.empty());

  dialogs.presenter->answer_with({});
  Json unshown = args;
  unshown["req"]["note"] = "\xE2\x80\xAE";
  unshown["req"]["review"]["note"] = "\xE2\x80\xAE";
  EXPECT_TRUE(Refused(call("evm_vault_swap_prepare", unshown), review::kDialogCancelledText));
  EXPECT_EQ(dialogs.presenter->seen.size(), 1u);
  EXPECT_TRUE(snapshot(swap_dir()).empty());
}

// No lock is held while the window is open; a lock, an unlock or an account selection meanwhile
// ends the command after the window, even with the same account selected again.
TEST_F(SwapPrepare, WindowHeldOpenHoldsNoLockAndAChangedSessionExpiresTheApproval) {
  const Json args = request();
  answer_rows({});
  const struct {
    const char* name;
    std::function<void()> meanwhile;
  } cases[] = {
      {"lock", [&] { EXPECT_TRUE(Replied(call("vault_lock"), "null")); }},
      {"lock and unlock",
       [&] {
         EXPECT_TRUE(Replied(call("vault_lock"), "null"));
         unlock();
       }},
      {"account selected", [&] { EXPECT_TRUE(Replied(call("account_select", Json{{"index", 0}}), "null")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unlock();
    dialogs.presenter->hold();
    auto held = test_replies::start_command(*dispatcher, "evm_vault_swap_prepare", args);
    dialogs.presenter->wait_until_open();
    EXPECT_TRUE(Replied(call("evm_vault_swap_list"), "[]"));
    c.meanwhile();
    dialogs.presenter->release();
    EXPECT_TRUE(Refused(held.wait(), kApprovalExpiredText));
    EXPECT_TRUE(snapshot(swap_dir()).empty());
  }
}

// A device whose machine identity changed after sealing may show the window but not sign.
TEST_F(SwapPrepare, ViewOnlyDeviceIsRefusedAfterTheApproval) {
  const Json args = request();
  unlock();
  answer_rows({});
  test_files::write_text(root / "env" / "machine-id", "another-machine\n");
  EXPECT_TRUE(Refused(call("evm_vault_swap_prepare", args), eth_send::kSignViewOnlyText));
  EXPECT_EQ(dialogs.presenter->seen.size(), 1u);
  EXPECT_TRUE(snapshot(swap_dir()).empty());
}

// The journaled payment as a real node judges it: accepted under the record's hash, sent by the
// swap's owner, its call data ending with the authorization's evidence reference. The request
// takes the nonce the node expects next and fees above the node's base fee.
TEST_F(SwapPrepare, JournaledPaymentIsAcceptedByTheNode) {
  unlock();
  const std::string owner = session_owner();
  ganache->fund(owner, U128{1'000'000'000'000'000'000ULL});
  const auto quantity = [&](const std::string& method, Json params) {
    const Json reply = ganache->node_rpc(method, std::move(params));
    return static_cast<std::uint64_t>(eth_rpc::parse_hex_quantity(reply.get<std::string>()).value());
  };
  const std::uint64_t nonce = quantity("eth_getTransactionCount", Json::array({owner, "latest"}));
  const Json block = ganache->node_rpc("eth_getBlockByNumber", Json::array({"latest", false}));
  const std::uint64_t base_fee =
      static_cast<std::uint64_t>(eth_rpc::parse_hex_quantity(block["baseFeePerGas"].get<std::string>()).value());
  const std::uint64_t tip = quantity("eth_maxPriorityFeePerGas", Json::array());
  Json args = request(std::to_string(nonce));
  args["req"]["tx"]["max_priority_fee_per_gas"] = std::to_string(tip);
  args["req"]["tx"]["max_fee_per_gas"] = std::to_string(2 * base_fee + tip);
  // The page's last word is replaced by the binding's digest when the payment is signed; the
  // window shows the page's data as sent.
  std::string page_data = args["req"]["tx"]["data"].get<std::string>();
  page_data.replace(page_data.size() - 64, 64, std::string(64, '0'));
  args["req"]["tx"]["data"] = page_data;
  answer_rows({});

  const CommandReply reply = call("evm_vault_swap_prepare", args);
  ASSERT_TRUE(reply.ok) << reply.text;
  const Json view = Json::parse(reply.text);
  const auto files = snapshot(swap_dir());
  ASSERT_EQ(files.size(), 1u);
  const auto record = swap_journal::parse_evm_vault_swap_record(files.begin()->second);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->pay_tx, view["pay_tx"]);

  EXPECT_EQ(ganache->node_rpc("eth_sendRawTransaction", Json::array({record->raw_tx})), record->pay_tx);
  const Json sent = ganache->node_rpc("eth_getTransactionByHash", Json::array({record->pay_tx}));
  EXPECT_EQ(sent["from"], owner);
  EXPECT_EQ(sent["input"], record->tx.data);
  const std::string input = sent["input"].get<std::string>();
  ASSERT_EQ(input.size(), 2u + 200u);
  EXPECT_EQ("0x" + input.substr(input.size() - 64), view["authorization"]["evidence_ref"]);
  EXPECT_EQ(input.substr(0, input.size() - 64), page_data.substr(0, page_data.size() - 64));
  ASSERT_EQ(dialogs.presenter->seen.size(), 1u);
  EXPECT_NE(dialogs.presenter->seen[0].message.find("\"data\": \"" + page_data + "\""), std::string::npos);
  const Json receipt = ganache->node_rpc("eth_getTransactionReceipt", Json::array({record->pay_tx}));
  EXPECT_EQ(receipt["status"], "0x1");
  EXPECT_EQ(quantity("eth_getTransactionCount", Json::array({owner, "latest"})), nonce + 1);
}

// A nonce that any payment of the owner on the chain already used is refused before any window
// opens, with a text that names the nonce and what used it: a swap whatever became of it, a saved
// transaction, or the chain's own count of the owner's transactions.
TEST_F(SwapPrepare, UsedNonceIsRefusedBeforeAnyWindow) {
  unlock();
  const std::string owner = session_owner();
  const auto swap_at_five = [&](const std::string& status) {
    auto record = state->with_session([&](std::optional<UnlockedVault>& s) {
      auto b = swap_journal::swap_test::eth_cosmos_binding(owner);
      b.recipient = "cosmos1zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz";
      return swap_journal::swap_test::record_in(*s, b, status);
    });
    fs::create_directories(swap_dir());
    ::chmod(swap_dir().c_str(), 0700);
    const std::string ext = status == "delivered" ? ".settled" : ".reverted";
    EXPECT_TRUE(swap_journal::serialize_evm_vault_swap_record(record, swap_dir() / (record.pay_tx.substr(2) + ext)));
    return record.pay_tx;
  };
  const auto journaled_at_five = [&] {
    return state->with_session([&](std::optional<UnlockedVault>& s) {
      const journal::JournalContext context{*s, vault, *protection};
      EvmTx tx;
      tx.chain_id = 1;
      tx.nonce = 5;
      tx.max_priority_fee_per_gas = 1;
      tx.max_fee_per_gas = 2;
      tx.gas_limit = 21000;
      tx.to = EvmAddress{};
      tx.value = 1;
      auto record = journal::journal_evm_transaction(context, tx, Json{{"nonce", "5"}});
      EXPECT_TRUE(record);
      EXPECT_TRUE(journal::record_transaction_outcome(context, record->id, record->hash,
                                                      journal::TransactionOutcome{0, "10", std::string(64, 'a')}));
      return record->hash;
    });
  };
  const std::string advice = ". Each payment needs a nonce of its own: refresh the account and prepare the swap again.";
  const struct {
    const char* name;
    std::function<std::string()> setup;  // answers what the refusal names
    std::string why;
  } cases[] = {
      {"a delivered swap", [&] { return swap_at_five("delivered"); }, " (delivered)"},
      {"a reverted swap", [&] { return swap_at_five("source_reverted_manual"); }, " (reverted on chain)"},
      {"a journaled transaction", journaled_at_five, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(swap_dir());
    fs::remove_all(root / "app" / "vault.transactions");
    const std::string holder = c.setup();
    const std::string what = std::string(c.name).find("swap") != std::string::npos ? "vault swap " : "saved transaction ";
    const auto before = snapshot(swap_dir());
    EXPECT_TRUE(Refused(call("evm_vault_swap_prepare", request("5")),
                        "Nonce 5 on chain 1 is already used by " + what + holder + c.why + advice));
    EXPECT_TRUE(dialogs.presenter->seen.empty());
    EXPECT_EQ(snapshot(swap_dir()), before);
  }
  fs::remove_all(root / "app" / "vault.transactions");
  fs::remove_all(swap_dir());

  // Below the chain's count: a transfer of the owner's own at nonce 0, sent outside the wallet.
  ganache->fund(owner, U128{1'000'000'000'000'000'000ULL});
  const std::uint64_t used = static_cast<std::uint64_t>(
      eth_rpc::parse_hex_quantity(ganache->node_rpc("eth_getTransactionCount", Json::array({owner, "latest"})).get<std::string>())
          .value());
  const std::string next = std::to_string(used + 1);
  send_outside(used);
  EXPECT_TRUE(Refused(call("evm_vault_swap_prepare", request(std::to_string(used))),
                      "Nonce " + std::to_string(used) + " on chain 1 was already used: this account has " + next +
                          " transactions on the chain, so a payment on that nonce could never be made. Refresh the "
                          "account and prepare the swap again."));
  EXPECT_TRUE(dialogs.presenter->seen.empty());
  EXPECT_TRUE(snapshot(swap_dir()).empty());

  // No endpoint to ask: said so, and refused.
  env_[eth_rpc::kBackupVariable] = "http://127.0.0.1:9/";
  const CommandReply unasked = call("evm_vault_swap_prepare", request(next));
  ASSERT_FALSE(unasked.ok);
  EXPECT_TRUE(unasked.text.starts_with("Could not ask chain 1 for this account's transaction count, so nonce " + next +
                                       " cannot be checked; nothing was signed: "))
      << unasked.text;
  EXPECT_TRUE(dialogs.presenter->seen.empty());
  EXPECT_TRUE(snapshot(swap_dir()).empty());

  // The next nonce goes through.
  env_[eth_rpc::kBackupVariable] = ganache->url();
  answer_rows({});
  EXPECT_TRUE(call("evm_vault_swap_prepare", request(next)).ok);
  EXPECT_EQ(dialogs.presenter->seen.size(), 1u);

  // The payment of a swap the journal holds delivered, sent again (a form sent twice): its record
  // is the answer, although the chain counts its nonce as used, and nothing is written.
  const Json twice = request(std::to_string(used));
  const auto delivered = state->with_session([&](std::optional<UnlockedVault>& s) {
    return swap_journal::swap_test::record_in(*s, prepared.binding, "delivered");
  });
  ASSERT_TRUE(swap_journal::serialize_evm_vault_swap_record(delivered,
                                                            swap_dir() / (delivered.pay_tx.substr(2) + ".settled")));
  const auto files = snapshot(swap_dir());
  EXPECT_TRUE(Replied(call("evm_vault_swap_prepare", twice),
                      swap_journal::encode_evm_swap_record(swap_journal::evm_vault_swap_record_view(delivered))));
  EXPECT_EQ(snapshot(swap_dir()), files);
}

// Only the next nonce the chain will mine is taken, before the window and again after it: a nonce
// above the latest count (which could not be mined while the nonces between stay unused), one on
// which another transaction of the account waits in the network, and a count that is no JSON-RPC
// quantity are refused, and nothing is written.
TEST_F(SwapPrepare, OnlyTheNextNonceTheChainWillMineIsTaken) {
  unlock();
  const std::string owner = session_owner();
  ganache->fund(owner, U128{1'000'000'000'000'000'000ULL});
  const std::uint64_t count = count_of(owner, "latest");
  const std::string next = std::to_string(count);
  answer_rows({});
  const auto refused_before_window = [&](const Json& args, const std::string& text) {
    const std::size_t windows = dialogs.presenter->seen.size();
    EXPECT_TRUE(Refused(call("evm_vault_swap_prepare", args), text));
    EXPECT_EQ(dialogs.presenter->seen.size(), windows);
    EXPECT_TRUE(snapshot(swap_dir()).empty());
  };
  for (const std::uint64_t above : {count + 1, count + 1000}) {
    const std::string nonce = std::to_string(above);
    SCOPED_TRACE(nonce);
    refused_before_window(request(nonce), "Nonce " + nonce + " on chain 1 is not the next one: this account has " +
                                              next + " transactions on the chain, so the next payment takes nonce " +
                                              next + ", and one on nonce " + nonce +
                                              " could not be mined before the nonces between are used. Refresh the "
                                              "account and prepare the swap again.");
  }
  for (const char* written : {"0x", "10", "0x010", "0X1"}) {
    SCOPED_TRACE(written);
    ganache->hook("eth_getTransactionCount", [written](const Json&) -> std::optional<testkit::Reply> {
      return testkit::Reply::json(200, std::string(R"({"id":1,"jsonrpc":"2.0","result":")") + written + "\"}");
    });
    refused_before_window(request(next), "Could not ask chain 1 for this account's transaction count, so nonce " + next +
                                             " cannot be checked; nothing was signed: transaction count is not a "
                                             "canonical EVM quantity");
  }
  ganache->hook("eth_getTransactionCount", {});

  // Another transaction of the account waits in the network on the next nonce: the node's
  // pending count stands one above the latest.
  ganache->hook("eth_getTransactionCount", [count](const Json& asked) -> std::optional<testkit::Reply> {
    if (asked["params"][1] != "pending") return std::nullopt;
    return testkit::Reply::json(
        200, R"({"id":1,"jsonrpc":"2.0","result":")" + eth_rpc::eth_quantity_text(U128{count + 1}) + "\"}");
  });
  refused_before_window(request(next), "Another transaction of this account is waiting in the network on nonce " +
                                           next + " of chain 1: a swap on that nonce would compete with it. Wait until "
                                           "it is mined, then refresh the account and prepare the swap again.");
  ganache->hook("eth_getTransactionCount", {});

  // The chain moves on while the window is open: refused after it.
  dialogs.presenter->answer_with([&](const review::NativeDialogRequest&) -> review::DialogOutcome {
    send_outside(count);
    return review::DialogTexts{};
  });
  const std::size_t windows = dialogs.presenter->seen.size();
  EXPECT_TRUE(Refused(call("evm_vault_swap_prepare", request(next)),
                      "Nonce " + next + " on chain 1 was already used: this account has " + std::to_string(count + 1) +
                          " transactions on the chain, so a payment on that nonce could never be made. Refresh the "
                          "account and prepare the swap again."));
  EXPECT_EQ(dialogs.presenter->seen.size(), windows + 1);
  EXPECT_TRUE(snapshot(swap_dir()).empty());
}

TEST_F(SwapPrepare, ArgumentErrors) {
  const Json args = request();
  Json no_tx = args;
  no_tx["req"].erase("tx");
  no_tx["req"].erase("review");
  EXPECT_TRUE(Refused(call("evm_vault_swap_prepare", no_tx),
                      "invalid args `req` for command `evm_vault_swap_prepare`: missing field `tx`"));
  const std::string prefix = "invalid args `req` for command `evm_vault_swap_prepare`: ";
  const Json tx = args["req"]["tx"];
  const Json review = args["req"]["review"];
  Json no_review = args;
  no_review["req"].erase("review");
  Json review_number = args;
  review_number["req"]["review"]["owner"] = 5;
  Json tx_text = args;
  tx_text["req"]["tx"] = "0xf8";
  // The page's text read as the shell reads it: of a key given twice, the later member counts.
  const auto page_text = [](const std::string& text) { return parse_json(text).value(); };
  const std::string members = R"("tx":)" + tx.dump() + R"(,"review":)" + review.dump();
  const struct {
    const char* name;
    Json args;
    std::string error;
  } cases[] = {
      {"review missing", no_review, prefix + "missing field `review`"},
      {"req missing", Json::object(), prefix + "command evm_vault_swap_prepare missing required key req"},
      {"array of one", Json{{"req", Json::array({tx})}},
       prefix + "invalid length 1, expected struct EvmVaultSwapPrepareRequest with 2 elements"},
      {"array of three", Json{{"req", Json::array({tx, review, review})}},
       prefix + "invalid length 3, expected fewer elements in array"},
      {"review member a number", review_number, prefix + "invalid type: integer `5`, expected a string"},
      {"tx a string", tx_text, prefix + R"(invalid type: string "0xf8", expected struct EthTxRequest)"},
      {"a key twice, the later wrong", page_text(R"({"req":{)" + members + R"(,"tx":5}})"),
       prefix + "invalid type: integer `5`, expected struct EthTxRequest"},
      {"a key twice, the earlier wrong", page_text(R"({"req":{"review":[],)" + members + "}}"),
       "vault is locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Refused(call("evm_vault_swap_prepare", c.args), c.error));
  }
  EXPECT_TRUE(dialogs.presenter->seen.empty());
}

}  // namespace
}  // namespace velk::swap_commands::test
