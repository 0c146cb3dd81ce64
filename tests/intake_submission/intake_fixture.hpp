#pragma once
// The intake commands on a vault of the test phrase, dispatched as the page calls them, with an
// intake stand-in on 127.0.0.1 (plain http, which the endpoint policy admits for loopback) whose
// URLs reach the commands through the injected environment `env`.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/commands/intake_commands.hpp"
#include "base/json/json.hpp"
#include "tests/commands/fixture.hpp"
#include "tests/support/environment.hpp"
#include "tests/testkit/server.hpp"
#include "vault/keys/keys.hpp"

namespace velk::intake_submission::test {

// The intake stand-in's accepting reply to the intent request `body`: what it received, the
// intent's roots, an id and a reason tag, and a receipt root over the rest. `change` runs before
// the root is computed.
inline Json accepting_reply(const Json& body, const std::function<void(Json&)>& change = nullptr) {
  const Json& intent = body.at("intent");
  Json reply = {{"status", "accepted"},
                {"chain_id", "sorvat-1"},
                {"intent", intent},
                {"wallet_signature", body.at("wallet_signature")},
                {"message_root", intent.at("messageRoot")},
                {"packet_root", intent.at("packetRoot")},
                {"receipt_id", "rcpt-1"},
                {"reason_tag", "tag-1"}};
  if (change) change(reply);
  reply["receipt_root"] = canonical_json_sha256_hex(reply);
  return reply;
}

// `reply` declaring `declared` bytes of body, whatever it sends.
inline testkit::Reply with_length(testkit::Reply reply, std::uint64_t declared) {
  reply.declared_length = declared;
  return reply;
}
// `reply` without a length: its end is the closing of the connection.
inline testkit::Reply closed(testkit::Reply reply) {
  reply.framing = testkit::Reply::Framing::Close;
  return reply;
}

class IntakeCommands : public commands::test::Commands {
 protected:
  IntakeCommands() {
    dispatcher.reset();
    intake = testkit::TestServer::http();
    services = fixture_services();
    auto settings = std::make_shared<settings::Settings>(settings::built_in_settings());
    settings->environment = test_environment::reader_of(env);
    services.settings = settings;
  }

  // The dispatcher of the account and intake commands, with `services` as the fixture made them.
  void start_dispatcher() {
    auto table = std::make_shared<app::CommandTable>();
    commands::register_account_commands(*table);
    commands::register_intake_commands(*table);
    auto registry = std::make_shared<app::StateRegistry>();
    registry->manage(state);
    dispatcher = std::make_unique<app::Dispatcher>(table, app::ShellContext{registry, services}, runtime);
  }

  void approve_all() {
    dialogs.presenter->answer_with(
        [](const review::NativeDialogRequest&) -> review::DialogOutcome { return review::DialogTexts{}; });
  }
  // The open account's address under `prefix`.
  std::string address(const char* prefix) {
    return state->with_session(
        [&](std::optional<UnlockedVault>& session) { return active_cosmos_address(*session, prefix).value(); });
  }
  // Account 1 becomes the open account.
  void select_account_one() {
    ASSERT_TRUE(call("account_add", {{"label", "Second"}}).ok);
    ASSERT_TRUE(call("account_select", {{"index", 1}}).ok);
  }
  // Fixture rows of accounts 0 and 1, those of account 0 first: the first row of account 1 opens
  // that account (true then).
  bool open_account_of_row(const Json& row) {
    const bool one = row.at("account").get<int>() == 1;
    const bool switched = one && !on_account_one_;
    if (switched) select_account_one();
    on_account_one_ = on_account_one_ || switched;
    EXPECT_EQ(one, on_account_one_) << "rows of account 0 come first";
    return switched;
  }
  // Back to an open vault on this machine, with `saved` as the environment, approving every window.
  void restore(const std::map<std::string, std::string>& saved) {
    env = saved;
    commands::test::write_text(root / "env" / "machine-id", "commands-test-machine\n");
    approve_all();
    if (!state->with_session([](std::optional<UnlockedVault>& s) { return s.has_value(); })) unlock();
    dialogs.presenter->seen.clear();
  }
  std::size_t dialogs_seen() const { return dialogs.presenter->seen.size(); }

  std::map<std::string, std::string> env;
  std::unique_ptr<testkit::TestServer> intake;
  app::Services services;

 private:
  bool on_account_one_ = false;
};

}  // namespace velk::intake_submission::test
