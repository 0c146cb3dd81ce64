#pragma once
// `sign_and_broadcast` and `emergency_sweep` as the page calls them: the vault commands' fixture
// with a dispatcher that serves the Cosmos commands and reaches the node stand-in, a token
// service of the test kit at "https://eth.velk.test/session-token", a bridge service at
// "https://bridge.velk.test", a scripted approval window
// and an inclusion poll that does not sleep.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/commands/cosmos_commands.hpp"
#include "tests/commands/fixture.hpp"
#include "tests/cosmos_net/node_fixture.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/testkit/server.hpp"
#include "vault/journal/records.hpp"
#include "vault/keys/keys.hpp"

namespace velk::cosmos::test {

inline constexpr const char* kEthHost = "eth.velk.test";
inline constexpr const char* kToken = "tok-1";
inline constexpr const char* kBridgeHost = "bridge.velk.test";

class SignCommands : public commands::test::Commands {
 protected:
  SignCommands() {
    dispatcher.reset();
    token_service = testkit::TestServer::https(testkit::TestCa::shared(), {kEthHost});
    token_service->on("/session-token", testkit::Reply::json(200, std::string(R"({"token":")") + kToken + "\"}"));
    bridge_service = testkit::TestServer::https(testkit::TestCa::shared(), {kBridgeHost});

    auto settings = std::make_shared<settings::Settings>(*node_settings());
    settings->eth_rpc_host = kEthHost;
    settings->eth_rpc_primary = std::string("https://") + kEthHost;
    settings->eth_session_url = std::string("https://") + kEthHost + "/session-token";
    settings->environment = [](const char*) -> const char* { return nullptr; };
    settings->bridge_origin = std::string("https://") + kBridgeHost;
    settings->transport.connect_to = {token_service->connect_to_entry(kEthHost),
                                      bridge_service->connect_to_entry(kBridgeHost)};

    auto table = std::make_shared<app::CommandTable>();
    commands::register_cosmos_commands(*table);
    auto registry = std::make_shared<app::StateRegistry>();
    registry->manage(state);
    services = app::services_at(root);
    services.protection = protection;
    services.vault_kdf = test_kdf::kCheap;
    services.dialogs = std::shared_ptr<const review::DialogHost>(std::shared_ptr<void>(), &dialogs.host);
    services.clock = clock;
    services.wall_clock = wall_clock;
    services.settings = settings;
    services.pause = [this](std::chrono::nanoseconds d) {
      std::lock_guard guard(pause_mu);
      pauses.push_back(d);
    };
    dispatcher = std::make_unique<app::Dispatcher>(table, app::ShellContext{registry, services}, runtime);
  }

  void SetUp() override {
    stand_in().reset(kChainId, "velk");
    make_phrase_vault();
    unlock();
    signer = state->with_session(
        [](std::optional<UnlockedVault>& session) { return active_cosmos_address(*session, "velk").value(); });
    stand_in().account(signer, kAccountNumber, 0, {{"uvelk", "100000000"}});
  }

  // Every approval window is approved.
  void approve_all() {
    dialogs.presenter->answer_with([](const review::NativeDialogRequest&) -> review::DialogOutcome {
      return review::DialogTexts{};
    });
  }

  // A send of 1234uvelk to `to` (the signer itself by default) at `sequence`; `change` edits it.
  Json request(std::uint64_t sequence = 0, const std::function<void(Json&)>& change = nullptr) const {
    Json req = {{"prefix", "velk"},
                {"rest", node_url()},
                {"chain_id", kChainId},
                {"account_number", std::to_string(kAccountNumber)},
                {"sequence", std::to_string(sequence)},
                {"fee_denom", "uvelk"},
                {"fee_amount", "500"},
                {"gas_limit", "200000"},
                {"memo", "rent"},
                {"intent", {{"kind", "send"}, {"to", signer}, {"denom", "uvelk"}, {"amount", "1234"}}}};
    if (change) change(req);
    return req;
  }
  app::CommandReply sign(const Json& req) { return call("sign_and_broadcast", Json{{"req", req}}); }

  // The records of the transaction journal, read straight from its directory.
  std::vector<journal::TransactionRecord> journaled() const {
    std::vector<journal::TransactionRecord> out;
    const std::filesystem::path dir = root / "app" / "vault.transactions";
    if (!std::filesystem::exists(dir)) return out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() != ".json") continue;
      auto record = journal::parse_transaction_record(commands::test::read_text(entry.path()));
      EXPECT_TRUE(record.ok()) << entry.path();
      if (record.ok()) out.push_back(std::move(*record));
    }
    return out;
  }

  // The broadcast requests the stand-in received (REST or Comet).
  std::vector<testkit::NodeRequest> broadcasts() const {
    std::vector<testkit::NodeRequest> out;
    for (auto& r : stand_in().requests()) {
      if (r.method == "POST" && r.target != "/cosmos/tx/v1beta1/simulate") out.push_back(std::move(r));
    }
    return out;
  }

  std::shared_ptr<test_clock::FakeWallClock> wall_clock = std::make_shared<test_clock::FakeWallClock>();
  std::unique_ptr<testkit::TestServer> token_service;
  std::unique_ptr<testkit::TestServer> bridge_service;
  app::Services services;
  std::string signer;
  std::mutex pause_mu;
  std::vector<std::chrono::nanoseconds> pauses;
};

// The signed bytes of a broadcast as the node received them (REST or Comet body), in base64.
inline std::string broadcast_tx_base64(const testkit::NodeRequest& request) {
  auto body = parse_json(request.body);
  if (!body || !body->is_object()) return "";
  if (body->contains("tx_bytes")) return (*body)["tx_bytes"].get<std::string>();
  if (body->contains("params")) return (*body)["params"]["tx"].get<std::string>();
  return "";
}

// The record's signed bytes in base64, as a broadcast carries them.
inline std::string record_tx_base64(const journal::TransactionRecord& record) {
  return to_base64(from_hex(record.raw_hex).value());
}

}  // namespace velk::cosmos::test
