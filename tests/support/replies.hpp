#pragma once
// Assertions on a command's reply, for the tests that call commands through the dispatcher:
//   EXPECT_TRUE(Replied(reply, R"({"ok":true})"));
//   EXPECT_TRUE(Refused(reply, "vault is locked"));

#include <gtest/gtest.h>

#include <string>

#include "src/app/reply.hpp"

namespace velk::test_replies {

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
