#pragma once
// The Ethereum commands as the page reaches them: a dispatcher with those commands, one
// WalletState holding an unlocked vault of a fresh random key, a scripted approval presenter,
// and the Ethereum endpoints of the client tests (test kit servers on the maker's and public
// host names, a map in place of the process environment).

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/common/bytes.hpp"
#include "platform/protect/data_protection.hpp"
#include "app/core/dispatcher.hpp"
#include "app/commands/eth_commands.hpp"
#include "tests/core/test_support.hpp"
#include "tests/eth_rpc/eth_fixture.hpp"
#include "tests/eth_rpc/rpc_script.hpp"
#include "tests/review/scripted_host.hpp"
#include "tests/support/cheap_kdf.hpp"
#include "tests/support/files.hpp"
#include "tests/support/replies.hpp"
#include "vault/evm/evm.hpp"
#include "vault/journal/transaction_journal.hpp"
#include "vault/lifecycle/accounts_file.hpp"
#include "vault/lifecycle/unlock.hpp"
#include "vault/lifecycle/vault_lifecycle.hpp"

namespace velk::eth_commands::test {

namespace fs = std::filesystem;
using app::CommandReply;
using eth_rpc::testing::RpcScript;

inline constexpr const char* kPassword = "correct horse battery";
inline constexpr const char* kSafe = "0x44F649FC8DC77694E6ABEF1AA966983DD6ED7C64";
inline constexpr const char* kSafeLower = "0x44f649fc8dc77694e6abef1aa966983dd6ed7c64";

// The hash of a raw transaction ("0x" and hex) as a node names it.
inline std::string hash_of_raw(const std::string& raw_text) {
  auto bytes = from_hex(std::string_view(raw_text).substr(2));
  auto digest = keccak256(*bytes);
  return "0x" + to_hex(ByteView(digest.data(), digest.size()));
}

class EthCommands : public eth_rpc::testing::EthNetFixture {
 protected:
  EthCommands() {
    fs::create_directories(root / "env");
    fs::create_directories(root / "app");
    test_files::write_text(root / "env" / "machine-id", "eth-commands-test-machine\n");
    vault = root / "app" / "vault.json";
    protection = std::make_shared<protect::LinuxDataProtection>(
        protect::ProtectionOptions{root / "env" / "config", root / "env" / "machine-id"});
    state = std::make_shared<app::WalletState>(vault);
    auto registry = std::make_shared<app::StateRegistry>();
    registry->manage(state);
    auto table = std::make_shared<app::CommandTable>();
    commands::register_eth_commands(*table);
    app::Services services = services_;
    services.protection = protection;
    services.vault_kdf = test_kdf::kCheap;
    services.dialogs = std::shared_ptr<const review::DialogHost>(std::shared_ptr<void>(), &dialogs.host);
    runtime = std::make_shared<app::TaskRuntime>();
    dispatcher = std::make_unique<app::Dispatcher>(table, app::ShellContext{registry, services}, runtime);
    // The maker's endpoint and its token service are never reached in these tests unless a test
    // says so: no token, so only the backup (or an override) is asked.
    primary_->on("/session-token", testkit::Reply::text(503, "no tokens here"));
  }
  ~EthCommands() override {
    dispatcher.reset();
    runtime.reset();
    state.reset();
  }

  // A vault of a fresh random key, unlocked; its address in checksummed form.
  void make_unlocked_vault() {
    std::array<std::uint8_t, 32> key{};
    ASSERT_EQ(RAND_bytes(key.data(), static_cast<int>(key.size())), 1);
    key[0] = 0x01;  // far below the group order
    auto made = lifecycle::create_vault_from_private_key(to_hex(ByteView(key.data(), key.size())), kPassword, vault,
                                                         device());
    ASSERT_TRUE(made.ok()) << vault_error_message(made.error());
    unlock();
  }
  void unlock() {
    auto opened = lifecycle::unlock_vault(kPassword, vault, device());
    ASSERT_TRUE(opened.ok()) << vault_error_message(opened.error());
    auto held = state->lock_lifecycle();
    state->install_session(std::move(*opened), held);
  }
  void set_safe(std::optional<std::string> eth, std::optional<std::string> cosmos = std::nullopt) {
    ASSERT_TRUE(lifecycle::write_safe_address(vault, lifecycle::SafeAddress{std::move(cosmos), std::move(eth)}).ok());
  }
  void use_other_machine() { test_files::write_text(root / "env" / "machine-id", "another-machine\n"); }
  store::VaultDevice device() const { return {*protection, test_kdf::kCheap}; }

  // The session's address: EIP-55 form, and lower case.
  std::string owner_checksummed() {
    return state->with_session([](std::optional<UnlockedVault>& s) { return *account_eth_address(*s); });
  }
  std::string owner() {
    std::string text = owner_checksummed();
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  // The session signer's journal records.
  std::vector<journal::TransactionRecord> records() {
    return state->with_session([&](std::optional<UnlockedVault>& s) {
      journal::JournalContext context{*s, vault, *protection};
      auto listed = journal::list_transaction_records(context);
      EXPECT_TRUE(listed) << (listed ? "" : journal::journal_error_message(listed.error()));
      return listed ? *listed : std::vector<journal::TransactionRecord>{};
    });
  }
  std::size_t journal_file_count() {
    const fs::path dir = root / "app" / "vault.transactions";
    if (!fs::exists(dir)) return 0;
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".json") ++n;
    return n;
  }
  // Any file of the journal directory holds the text.
  bool journal_holds(const std::string& text) {
    const fs::path dir = root / "app" / "vault.transactions";
    if (!fs::exists(dir)) return false;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (test_files::read_text(entry.path()).find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Every approval window is approved / cancelled.
  void approve_all() {
    dialogs.presenter->answer_with([](const review::NativeDialogRequest&) -> review::DialogOutcome {
      return review::DialogTexts{};
    });
  }
  void cancel_all() { dialogs.presenter->answer_with(nullptr); }
  std::vector<review::NativeDialogRequest> dialogs_seen() { return dialogs.presenter->seen; }

  CommandReply call(const std::string& name, const Json& args) {
    return test_replies::call_command(*dispatcher, name, args);
  }
  using Pending = test_replies::PendingCall;
  Pending start(const std::string& name, const Json& args) {
    return test_replies::start_command(*dispatcher, name, args);
  }

  test_files::TempDir tmp;
  fs::path root = tmp.path();
  fs::path vault;
  std::shared_ptr<protect::LinuxDataProtection> protection;
  review::testing::ScriptedHost dialogs;
  std::shared_ptr<app::WalletState> state;
  std::shared_ptr<app::TaskRuntime> runtime;
  std::unique_ptr<app::Dispatcher> dispatcher;
};

using test_replies::Refused;
using test_replies::Replied;

}  // namespace velk::eth_commands::test
