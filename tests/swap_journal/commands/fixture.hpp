#pragma once
// The swap journal as the shipped program reaches it: the whole command table behind one
// dispatcher, a WalletState on the journal tests' phrase (so the fixture's swaps are its
// accounts'), a scripted dialog host that approves, and ganache behind the forwarding proxy as
// the Ethereum endpoint.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/command_list.hpp"
#include "app/core/dispatcher.hpp"
#include "app/eth_rpc/endpoint_policy.hpp"
#include "base/common/decimal.hpp"
#include "platform/protect/data_protection.hpp"
#include "tests/eth_rpc/eth_fixture.hpp"
#include "tests/support/ganache_proxy.hpp"
#include "tests/journal/journal_fixture.hpp"
#include "tests/review/scripted_host.hpp"
#include "tests/support/cheap_kdf.hpp"
#include "tests/support/files.hpp"
#include "tests/support/replies.hpp"
#include "tests/swap_journal/swap_dir.hpp"
#include "vault/lifecycle/unlock.hpp"
#include "vault/lifecycle/vault_lifecycle.hpp"

namespace velk::swap_commands::test {

namespace fs = std::filesystem;
using app::CommandReply;
using swap_journal::swap_test::FixtureFile;
using swap_journal::swap_test::fixture_file;
using test_replies::Refused;
using test_replies::Replied;

class SwapCommands : public eth_rpc::testing::EthNetFixture {
 protected:
  SwapCommands() {
    fs::create_directories(root / "env");
    fs::create_directories(root / "app");
    test_files::write_text(root / "env" / "machine-id", "swap-commands-test-machine\n");
    protection = std::make_shared<protect::LinuxDataProtection>(
        protect::ProtectionOptions{root / "env" / "config", root / "env" / "machine-id"});
    state = std::make_shared<app::WalletState>(vault);
    build_dispatcher();
    primary_->on("/session-token", testkit::Reply::text(503, "no tokens here"));
    auto made = lifecycle::create_vault_from_phrase(journal::fixture::kVaultPhrase,
                                                    journal::fixture::kVaultPassword, vault, device());
    EXPECT_TRUE(made.ok());
  }
  ~SwapCommands() override {
    dispatcher.reset();
    runtime.reset();
    state.reset();
  }
  void SetUp() override {
    ganache = std::make_unique<test_ganache::GanacheProxy>();
    env_[eth_rpc::kBackupVariable] = ganache->url();
  }

  // The command table behind a dispatcher with the fixture's services; a fixture that changes
  // `services_` calls it again.
  void build_dispatcher() {
    dispatcher.reset();
    runtime.reset();
    auto registry = std::make_shared<app::StateRegistry>();
    registry->manage(state);
    auto table = commands::build_command_table();
    EXPECT_TRUE(table) << (table ? "" : table.error());
    app::Services services = command_services();
    services.dialogs = std::shared_ptr<const review::DialogHost>(std::shared_ptr<void>(), &dialogs.host);
    runtime = std::make_shared<app::TaskRuntime>();
    dispatcher = std::make_unique<app::Dispatcher>(*table, app::ShellContext{registry, services}, runtime);
  }
  // The services the commands see.
  app::Services command_services() const {
    app::Services services = services_;
    services.protection = protection;
    services.vault_kdf = test_kdf::kCheap;
    return services;
  }

  void unlock() {
    auto opened = lifecycle::unlock_vault(journal::fixture::kVaultPassword, vault, device());
    ASSERT_TRUE(opened.ok());
    auto held = state->lock_lifecycle();
    state->install_session(std::move(*opened), held);
  }
  store::VaultDevice device() const { return {*protection, test_kdf::kCheap}; }

  // Every dialog is answered with these texts.
  void answer_rows(std::vector<std::string> rows) {
    dialogs.presenter->answer_with([rows](const review::NativeDialogRequest&) -> review::DialogOutcome {
      review::DialogTexts out;
      for (const auto& r : rows) out.emplace_back(r);
      return out;
    });
  }

  // A transfer of the open account's own at `nonce` on chain `chain_id`, signed here and sent to
  // the node outside the wallet (as another wallet on the same phrase would): the nonce is used.
  void send_outside(std::uint64_t nonce, std::uint64_t chain_id = 1) {
    const Json block = ganache->node_rpc("eth_getBlockByNumber", Json::array({"latest", false}));
    const std::uint64_t base_fee =
        static_cast<std::uint64_t>(eth_rpc::parse_hex_quantity(block["baseFeePerGas"].get<std::string>()).value());
    const std::string raw = state->with_session([&](std::optional<UnlockedVault>& s) {
      EvmTx tx;
      tx.chain_id = chain_id;
      tx.nonce = nonce;
      tx.max_priority_fee_per_gas = 1'000'000'000;
      tx.max_fee_per_gas = 2 * base_fee + 1'000'000'000;
      tx.gas_limit = 21000;
      tx.to = EvmAddress{};
      tx.to->fill(0x11);
      tx.value = 1;
      return sign_eip1559_tx(*s, tx).value().raw;
    });
    ganache->node_rpc("eth_sendRawTransaction", Json::array({raw}));
  }

  fs::path swap_dir() const { return root / "app" / "vault.evm-vault-swaps"; }
  // The fixture's state file under `ext`, mode 0600, in a private swap directory.
  void put(const FixtureFile& file, const std::string& ext) const { put_bytes(file.stem() + "." + ext, file.bytes); }
  void put_bytes(const std::string& name, const std::string& bytes) const {
    fs::create_directories(swap_dir());
    ::chmod(swap_dir().c_str(), 0700);
    test_files::write_text(swap_dir() / name, bytes);
    ::chmod((swap_dir() / name).c_str(), 0600);
  }

  CommandReply call(const std::string& name, const Json& args = Json::object()) {
    return test_replies::call_command(*dispatcher, name, args);
  }

  // eth_account_info of `address`.
  Json account_info(const std::string& address) {
    auto reply = call("eth_account_info", Json{{"address", address}});
    EXPECT_TRUE(reply.ok) << reply.text;
    return reply.ok ? *parse_json(reply.text) : Json::object();
  }
  // A small ETH transfer on chain 1 at `nonce` with the fees the node suggests now.
  Json eth_transfer(const std::string& address, const std::string& nonce) {
    const Json now = account_info(address);
    const U128 max_fee = *parse_canonical_u128(now["base_fee_wei"].get<std::string>(), "fee", false) * 2 +
                         *parse_canonical_u128(now["max_priority_wei"].get<std::string>(), "fee", false);
    return Json{{"chain_id", "1"}, {"nonce", nonce}, {"max_priority_fee_per_gas", now["max_priority_wei"]},
                {"max_fee_per_gas", u128_to_decimal(max_fee)}, {"gas_limit", "21000"},
                {"to", "0x" + std::string(40, '7')}, {"value", "1000"}, {"data", ""}};
  }
  // eth_sign_and_send of that transfer, the window approving it.
  CommandReply eth_send(const std::string& address, const std::string& nonce) {
    const Json req = eth_transfer(address, nonce);
    dialogs.presenter->answer_with([](const review::NativeDialogRequest&) -> review::DialogOutcome {
      return review::DialogTexts{};
    });
    return call("eth_sign_and_send", Json{{"req", req}});
  }

  test_files::TempDir tmp;
  fs::path root = tmp.path();
  fs::path vault = root / "app" / "vault.json";
  std::shared_ptr<protect::LinuxDataProtection> protection;
  review::testing::ScriptedHost dialogs;
  std::shared_ptr<app::WalletState> state;
  std::shared_ptr<app::TaskRuntime> runtime;
  std::unique_ptr<app::Dispatcher> dispatcher;
  // The node behind its proxy, the wallet's Ethereum endpoint.
  std::unique_ptr<test_ganache::GanacheProxy> ganache;
};

}  // namespace velk::swap_commands::test
