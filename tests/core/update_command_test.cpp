/*
 * Runs the `update_notice` command through a real dispatcher and task runtime, with the manifest
 * served by a local HTTPS test server. The fixture points the settings at that server; each test
 * sets the server's answer first and then makes the call.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/commands/core_commands.hpp"
#include "app/core/dispatcher.hpp"
#include "tests/core/test_support.hpp"
#include "app/update/update_notice.hpp"
#include "tests/testkit/server.hpp"

namespace velk::app {
namespace {

using namespace std::chrono_literals;

class UpdateCommand : public ::testing::Test {
 protected:
  UpdateCommand() {
    auto table = std::make_shared<CommandTable>();
    register_core_commands(*table);
    auto settings = std::make_shared<settings::Settings>(settings::built_in_settings());
    // The server already exists here, because member initializers run before the constructor body.
    settings->update_manifest_url = server_->url("/latest.json");
    settings->download_page_url = "https://uvelk.test/download";
    settings->update_timeout = 8s;
    settings->transport.ca_pem = testkit::TestCa::shared().pem();
    Services app = services_at(dir_.path());
    app.settings = settings;
    settings_ = settings;
    // The registry is left empty, so a passing call shows that the command needs no wallet state.
    dispatcher_ = std::make_unique<Dispatcher>(table, ShellContext{std::make_shared<StateRegistry>(), app}, runtime_);
  }

  // The log is local, so the reply is awaited before returning. If none came, `at(0)` throws and
  // the test fails.
  CommandReply call() {
    ReplyLog log;
    EXPECT_TRUE(dispatcher_->dispatch_command("update_notice", Json::object(), log.channel()));
    EXPECT_TRUE(log.wait_for(1));
    return log.replies().at(0);
  }

  TempDir dir_;
  std::shared_ptr<const settings::Settings> settings_;
  std::unique_ptr<testkit::TestServer> server_ = testkit::TestServer::https();
  std::shared_ptr<TaskRuntime> runtime_ = std::make_shared<TaskRuntime>();
  std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(UpdateCommand, AnswersTheNoticeInItsMemberOrder) {
  server_->on("/latest.json", testkit::Reply::json(200, R"({"version":"1.4.0","notes":"Faster sync","url":"x"})"));
  CommandReply reply = call();
  ASSERT_TRUE(reply.ok) << reply.text;
  // The manifest's own `url` is not passed on; the download page comes from the settings.
  EXPECT_EQ(reply.text, R"({"version":"1.4.0","notes":"Faster sync","download_page":"https://uvelk.test/download"})");
}

TEST_F(UpdateCommand, NeedsNoStateAndPassesFailuresOn) {
  server_->on("/latest.json", testkit::Reply::json(200, R"({"notes":"no version"})"));
  CommandReply reply = call();
  EXPECT_FALSE(reply.ok);
  // Asks again without the dispatcher, to compare error texts without spelling one out.
  auto direct = update::update_notice(*settings_, kAppVersion);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(reply.text, direct.error());
}

}  // namespace
}  // namespace velk::app
