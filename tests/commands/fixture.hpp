#pragma once
// The command layer as the page reaches it: a dispatcher with the vault commands, one
// WalletState on a fake clock, a scripted dialog host, a private vault directory with its own
// device data protection, and a cheap vault key derivation.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/protect/data_protection.hpp"
#include "app/core/dispatcher.hpp"
#include "app/commands/vault_commands.hpp"
#include "base/json/json.hpp"
#include "app/review/native_review.hpp"
#include "tests/core/test_support.hpp"
#include "tests/keys/fixture.hpp"
#include "tests/review/scripted_host.hpp"
#include "vault/lifecycle/unlock.hpp"
#include "vault/lifecycle/vault_lifecycle.hpp"
#include "vault/store/sealed_vault.hpp"
#include "tests/support/cheap_kdf.hpp"
#include "tests/support/files.hpp"
#include "tests/support/replies.hpp"

namespace velk::commands::test {

using test_files::read_text;
using test_files::write_text;

namespace fs = std::filesystem;
using app::CommandReply;
using review::testing::texts;

inline constexpr const char* kPhrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
inline constexpr const char* kOtherPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline constexpr const char* kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
inline constexpr const char* kPassword = "correct horse battery";
inline constexpr const char* kNewPassword = "another long password";

// Values made once with published libraries (tests/crosscheck/keys).
using ::velk::testing::keys_fixture;

class Commands : public ::testing::Test {
 protected:
  Commands() {
    fs::create_directories(root / "env");
    fs::create_directories(root / "app");
    write_text(root / "env" / "machine-id", "commands-test-machine\n");
    vault = root / "app" / "vault.json";
    protection = std::make_shared<protect::LinuxDataProtection>(
        protect::ProtectionOptions{root / "env" / "config", root / "env" / "machine-id"});
    state = std::make_shared<app::WalletState>(vault, clock);
    auto registry = std::make_shared<app::StateRegistry>();
    registry->manage(state);
    auto table = std::make_shared<app::CommandTable>();
    register_account_commands(*table);
    register_secret_entry_commands(*table);
    app::Services services = fixture_services();
    runtime = std::make_shared<app::TaskRuntime>();
    dispatcher = std::make_unique<app::Dispatcher>(table, app::ShellContext{registry, services},
                                                   runtime);
  }
  ~Commands() override {
    dispatcher.reset();
    runtime.reset();  // lets every task end before the state and the host go away
    state.reset();
  }

  // The services of the fixture's dispatcher: its directory, device protection, cheap key
  // derivation, scripted dialogs and fake clock. Fixtures with a table of their own start here.
  app::Services fixture_services() {
    app::Services services = app::services_at(root);
    services.protection = protection;
    services.vault_kdf = test_kdf::kCheap;
    services.dialogs = std::shared_ptr<const review::DialogHost>(std::shared_ptr<void>(), &dialogs.host);
    services.clock = clock;
    return services;
  }

  // A call as the page makes it; waits for its reply.
  CommandReply call(const std::string& name, const Json& args = Json::object()) {
    return test_replies::call_command(*dispatcher, name, args);
  }

  // An asynchronous call left running; `wait()` gives its reply.
  using Pending = test_replies::PendingCall;
  Pending start(const std::string& name, const Json& args) {
    return test_replies::start_command(*dispatcher, name, args);
  }

  // Answers every dialog with these texts.
  void answer(review::DialogTexts (*make)()) {
    dialogs.presenter->answer_with([make](const review::NativeDialogRequest&) -> review::DialogOutcome { return make(); });
  }
  void answer_rows(std::vector<std::string> rows) {
    dialogs.presenter->answer_with([rows](const review::NativeDialogRequest&) -> review::DialogOutcome {
      review::DialogTexts out;
      for (const auto& r : rows) out.emplace_back(r);
      return out;
    });
  }

  void make_phrase_vault(const char* phrase = kPhrase) {
    auto made = lifecycle::create_vault_from_phrase(phrase, kPassword, vault, device());
    ASSERT_TRUE(made.ok()) << vault_error_message(made.error());
  }
  void make_key_vault() {
    auto made = lifecycle::create_vault_from_private_key(kKeyHex, kPassword, vault, device());
    ASSERT_TRUE(made.ok()) << vault_error_message(made.error());
  }
  void unlock() {
    auto opened = lifecycle::unlock_vault(kPassword, vault, device());
    ASSERT_TRUE(opened.ok()) << vault_error_message(opened.error());
    auto held = state->lock_lifecycle();
    state->install_session(std::move(*opened), held);
  }
  void use_other_machine() { write_text(root / "env" / "machine-id", "another-machine\n"); }

  test_files::TempDir tmp;  // removed after every other member has gone
  fs::path root = tmp.path();
  fs::path vault;
  std::shared_ptr<protect::LinuxDataProtection> protection;
  store::VaultDevice device() const { return {*protection, test_kdf::kCheap}; }
  std::shared_ptr<app::FakeClock> clock = std::make_shared<app::FakeClock>();
  review::testing::ScriptedHost dialogs;
  std::shared_ptr<app::WalletState> state;
  std::shared_ptr<app::TaskRuntime> runtime;
  std::unique_ptr<app::Dispatcher> dispatcher;
};

using test_replies::Refused;
using test_replies::Replied;

}  // namespace velk::commands::test
