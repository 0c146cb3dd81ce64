#pragma once
// Saved transactions of a real sealed vault (the phrase ganache funds), an unlocked WalletState,
// and the peers their status is asked of: the Cosmos node stand-in as "node.velk.test" on the
// stack domain "velk.test" (and as "home.velk.test", the settings' endpoints of the home and
// Sorvat chains), ganache as a loopback JSON-RPC endpoint, and a token service of the
// test kit at "https://eth.velk.test/session-token".

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "model/intents/signing.hpp"
#include "app/core/services.hpp"
#include "app/commands/recovery_commands.hpp"
#include "app/cosmos/broadcast.hpp"
#include "app/eth_rpc/endpoint_policy.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "app/settings/settings.hpp"
#include "tests/commands/fixture.hpp"
#include "tests/cosmos_net/node_fixture.hpp"
#include "tests/eth_rpc/ganache.hpp"
#include "tests/testkit/evm_node.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/testkit/server.hpp"
#include "vault/journal/journal_error.hpp"
#include "vault/journal/transaction_journal.hpp"
#include "vault/keys/keys.hpp"

namespace velk::recovery::test {

using testkit::FakeEvmNode;

namespace fs = std::filesystem;
using cosmos::test::kChainId;
using cosmos::test::kNodeHost;
using cosmos::test::node_url;
using cosmos::test::stand_in;

inline constexpr const char* kEthHost = "eth.velk.test";
inline constexpr const char* kPublicEthHost = "eth-public.example";
inline constexpr const char* kToken = "tok-1";
// An endpoint override that a saved EVM request may name (any host of the stack domain).
inline constexpr const char* kRpcHost = "rpc.velk.test";
// A host of the stack domain whose connections are refused (sent to port 1 of 127.0.0.1).
inline constexpr const char* kDownHost = "down.velk.test";
inline constexpr std::uint64_t kAccountNumber = 7;
// The wallet's account 1 of the phrase, which ganache does not fund.
inline constexpr const char* kEthRecipient = "0x44f649fc8dc77694e6abef1aa966983dd6ed7c64";

class Saved : public commands::test::Commands {
 protected:
  Saved() {
    const testkit::TestCa& ca = testkit::TestCa::shared();
    eth_host = testkit::TestServer::https(ca, {kEthHost, kPublicEthHost});
    rpc_host = testkit::TestServer::https(ca, {kRpcHost});
    evm_node = std::make_unique<FakeEvmNode>(*rpc_host);
    eth_host->on("/session-token", testkit::Reply::json(200, std::string(R"({"token":")") + kToken + "\"}"));

    settings::Settings s = settings::built_in_settings();
    s.stack_domain = cosmos::test::kStackDomain;
    s.eth_rpc_host = kEthHost;
    s.public_eth_rpc_host = kPublicEthHost;
    s.eth_rpc_primary = std::string("https://") + kEthHost;
    s.eth_rpc_backup = std::string("https://") + kPublicEthHost;
    s.eth_session_url = std::string("https://") + kEthHost + "/session-token";
    s.environment = [this](const char* name) -> const char* {
      auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    // The settings' own endpoints of the home and Sorvat chains lead to the stand-in under its
    // second name.
    const std::string second = stand_in().url("", cosmos::test::kSecondNodeHost);
    s.home_chain_rpc = second;
    s.sorvat_rpc_base = second + "/rpc";
    s.sorvat_rest_base = second + "/rest";
    s.transport = testkit::loopback_transport(
        ca, {stand_in().resolve_entry(kNodeHost), stand_in().resolve_entry("node.elsewhere.test"),
             stand_in().resolve_entry(cosmos::test::kSecondNodeHost)});
    s.transport.connect_to = {eth_host->connect_to_entry(kEthHost), eth_host->connect_to_entry(kPublicEthHost),
                              rpc_host->connect_to_entry(kRpcHost), std::string(kDownHost) + ":443:127.0.0.1:1"};
    services = app::services_at(root);
    services.protection = protection;
    services.vault_kdf = test_kdf::kCheap;
    services.dialogs = std::shared_ptr<const review::DialogHost>(std::shared_ptr<void>(), &dialogs.host);
    services.clock = clock;
    services.wall_clock = wall_clock;
    services.settings = std::make_shared<const settings::Settings>(std::move(s));
    auto transport = net::HttpTransport::create();
    if (transport) services.http = *transport;
    services.pause = [](std::chrono::nanoseconds) {};  // a broadcast's inclusion poll does not wait

    serve_commands();
  }

  // The page's way in: the account commands, the recovery commands and `more` on the services as
  // they now stand.
  void serve_commands(void (*more)(app::CommandTable&) = nullptr) {
    dispatcher.reset();
    auto table = std::make_shared<app::CommandTable>();
    commands::register_account_commands(*table);
    commands::register_recovery_commands(*table);
    if (more) more(*table);
    auto registry = std::make_shared<app::StateRegistry>();
    registry->manage(state);
    dispatcher = std::make_unique<app::Dispatcher>(table, app::ShellContext{registry, services}, runtime);
  }

  template <class F>
  auto with_vault(F&& fn) {
    return state->with_session([&](std::optional<UnlockedVault>& session) { return fn(*session); });
  }

  void SetUp() override {
    stand_in().reset(kChainId, "velk");
    make_phrase_vault();
    unlock();
    cosmos_signer = with_vault([](const UnlockedVault& v) { return active_cosmos_address(v, "velk").value(); });
    stand_in().account(cosmos_signer, kAccountNumber, 0, {{"uvelk", "100000000"}});
  }

  // A saved Cosmos request for a send of 1uvelk to the account itself; `change` edits it.
  Json cosmos_request(std::uint64_t sequence, const std::function<void(Json&)>& change = nullptr) const {
    Json req = {{"prefix", "velk"},
                {"rest", node_url()},
                {"chain_id", kChainId},
                {"account_number", std::to_string(kAccountNumber)},
                {"sequence", std::to_string(sequence)},
                {"fee_denom", "uvelk"},
                {"fee_amount", "500"},
                {"gas_limit", "200000"},
                {"memo", ""},
                {"intent", {{"kind", "send"}, {"to", cosmos_signer}, {"denom", "uvelk"}, {"amount", "1"}}},
                {"rpc", nullptr}};
    if (change) change(req);
    return req;
  }

  // Signs and journals a send with this sequence and saved request: the journal's answer.
  Result<journal::TransactionRecord, journal::JournalError> try_journal_cosmos(std::uint64_t sequence,
                                                                               const Json& request,
                                                                               std::string chain_id = kChainId) {
    requests::SignParams params;
    params.chain_id = std::move(chain_id);
    params.account_number = kAccountNumber;
    params.sequence = sequence;
    params.fee_denom = "uvelk";
    params.fee_amount = 500;
    params.gas_limit = 200000;
    cosmos::MessagePolicy policy{"", wall_clock};
    return state->with_session([&](std::optional<UnlockedVault>& session) {
      return journal::journal_cosmos_transaction(journal::JournalContext{*session, vault, *protection},
                                                 signing::Send{cosmos_signer, "uvelk", 1}, "velk", params, request,
                                                 policy);
    });
  }

  // The same, for a transaction the journal takes.
  journal::TransactionRecord journal_cosmos(std::uint64_t sequence, const Json& request,
                                            std::string chain_id = kChainId) {
    auto stored = try_journal_cosmos(sequence, request, std::move(chain_id));
    EXPECT_TRUE(stored.ok()) << (stored.ok() ? "" : journal::journal_error_message(stored.error()));
    return stored.ok() ? *stored : journal::TransactionRecord{};
  }

  // Hands the record's signed bytes to the stand-in, which includes them at once (or, with
  // `included` false, as its settings say).
  void broadcast(const journal::TransactionRecord& record, bool included = true) {
    cosmos::NodeAccess access;
    access.settings = services.settings;
    access.pause = [](std::chrono::nanoseconds) {};
    auto sent = cosmos::broadcast_via_rest(access, node_url(), *from_hex(record.raw_hex), std::nullopt);
    ASSERT_TRUE(sent) << sent.error();
    if (included) {
      ASSERT_FALSE(sent->pending) << sent->raw_log;
    }
  }

  // Ganache as the maker's endpoint and the public one alike (loopback http is admitted for both);
  // its URL.
  std::string use_ganache() {
    const auto& node = eth_rpc::testing::ganache();
    EXPECT_TRUE(node.error.empty()) << node.error;
    env[eth_rpc::kPrimaryVariable] = node.url;
    env[eth_rpc::kBackupVariable] = node.url;
    return node.url;
  }

  // Signs and journals an EIP-1559 transfer of 1 wei on chain 1 (or a contract creation whose
  // code reverts) with this nonce; the saved request names `rpc`.
  journal::TransactionRecord journal_evm(std::uint64_t nonce, const Json& rpc, bool reverting = false) {
    EvmTx tx;
    tx.chain_id = 1;
    tx.nonce = nonce;
    tx.max_priority_fee_per_gas = 1'000'000'000;
    tx.max_fee_per_gas = 100'000'000'000;
    tx.gas_limit = reverting ? 200'000 : 21'000;
    if (!reverting) tx.to = *eth_rpc::parse_eth_address(kEthRecipient);
    tx.value = reverting ? 0 : 1;
    if (reverting) tx.data = Bytes{0x60, 0x00, 0x60, 0x00, 0xfd};  // PUSH1 0 PUSH1 0 REVERT
    Json request = {{"chain_id", "1"},
                    {"nonce", std::to_string(nonce)},
                    {"max_priority_fee_per_gas", std::to_string(tx.max_priority_fee_per_gas)},
                    {"max_fee_per_gas", std::to_string(tx.max_fee_per_gas)},
                    {"gas_limit", std::to_string(tx.gas_limit)},
                    {"to", reverting ? "" : kEthRecipient},
                    {"value", std::to_string(tx.value)},
                    {"data", reverting ? "0x60006000fd" : ""},
                    {"rpc", rpc}};
    auto stored = state->with_session([&](std::optional<UnlockedVault>& session) {
      return journal::journal_evm_transaction(journal::JournalContext{*session, vault, *protection}, tx, request);
    });
    EXPECT_TRUE(stored.ok()) << (stored.ok() ? "" : journal::journal_error_message(stored.error()));
    return stored.ok() ? *stored : journal::TransactionRecord{};
  }

  journal::TransactionRecord abandon(const journal::TransactionRecord& record) {
    auto abandoned = state->with_session([&](std::optional<UnlockedVault>& session) {
      return journal::abandon_transaction_record(journal::JournalContext{*session, vault, *protection}, record.id,
                                                 record.hash, 1);
    });
    EXPECT_TRUE(abandoned.ok());
    return abandoned.ok() ? *abandoned : journal::TransactionRecord{};
  }

  // Records an outcome (code 0 at height 5) as another command would.
  journal::TransactionRecord record_outcome(const journal::TransactionRecord& record) {
    auto stored = state->with_session([&](std::optional<UnlockedVault>& session) {
      return journal::record_transaction_outcome(journal::JournalContext{*session, vault, *protection}, record.id,
                                                 record.hash, journal::TransactionOutcome{0, "5", std::nullopt});
    });
    EXPECT_TRUE(stored.ok());
    return stored.ok() ? *stored : record;
  }

  std::vector<journal::TransactionRecord> saved() {
    auto listed = state->with_session([&](std::optional<UnlockedVault>& session) {
      return journal::list_transaction_records(journal::JournalContext{*session, vault, *protection});
    });
    EXPECT_TRUE(listed.ok());
    return listed.ok() ? *listed : std::vector<journal::TransactionRecord>{};
  }

  std::map<std::string, std::string> env;
  std::shared_ptr<test_clock::FakeWallClock> wall_clock = std::make_shared<test_clock::FakeWallClock>();
  std::unique_ptr<FakeEvmNode> evm_node;  // outlives the server that calls it
  std::unique_ptr<testkit::TestServer> eth_host;
  std::unique_ptr<testkit::TestServer> rpc_host;
  app::Services services;
  std::string cosmos_signer;
};

}  // namespace velk::recovery::test
