#pragma once
// Calls through the dispatcher as the page makes them, and assertions on their replies:
//   app::CommandReply reply = call_command(*dispatcher, "vault_status", Json::object());
//   EXPECT_TRUE(Replied(reply, R"({"ok":true})"));
//   EXPECT_TRUE(Refused(reply, "vault is locked"));

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/json/json.hpp"
#include "app/core/dispatcher.hpp"
#include "app/core/reply.hpp"
#include "tests/core/test_support.hpp"

namespace velk::test_replies {

// One call; waits for its reply ("(no reply)" refused when none came).
inline app::CommandReply call_command(app::Dispatcher& dispatcher, const std::string& name, const Json& args) {
  app::ReplyLog log;
  dispatcher.dispatch_command(name, args, log.channel());
  EXPECT_TRUE(log.wait_for(1)) << name;
  return log.replies().empty() ? app::CommandReply{false, "(no reply)"} : log.replies()[0];
}

// An asynchronous call left running; `wait()` gives its reply.
struct PendingCall {
  std::shared_ptr<app::ReplyLog> log = std::make_shared<app::ReplyLog>();
  app::CommandReply wait() {
    EXPECT_TRUE(log->wait_for(1));
    return log->replies().empty() ? app::CommandReply{false, "(no reply)"} : log->replies()[0];
  }
};
inline PendingCall start_command(app::Dispatcher& dispatcher, const std::string& name, const Json& args) {
  PendingCall pending;
  dispatcher.dispatch_command(name, args, pending.log->channel());
  return pending;
}

inline ::testing::AssertionResult Replied(const app::CommandReply& reply, const std::string& json_text) {
  if (reply.ok && reply.text == json_text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << (reply.ok ? "ok " : "refused ") << reply.text << " (expected " << json_text
                                       << ")";
}
inline ::testing::AssertionResult Refused(const app::CommandReply& reply, const std::string& reason) {
  if (!reply.ok && reply.text == reason) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << (reply.ok ? "ok " : "refused ") << reply.text << " (expected refusal "
                                       << reason << ")";
}

}  // namespace velk::test_replies
