/*
 * Checks the text that sweep results and reply values become, and how a reply channel hands its
 * one reply to a callback. The channel tests collect replies in a vector and look at it after the
 * channel is gone, so a reply sent by its destruction would be counted too.
 */
#include "app/core/reply.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velk::app {
namespace {

TEST(SweepLegResult, WritesTheEightMembersInOrder) {
  struct Case {
    // Printed when the comparison fails, to tell which row it was.
    const char* what;
    SweepLegResult leg;
    const char* text;
  };
  const Case cases[] = {
      {"broadcast with code 5",
       {"velk", "uvelk", "velk1safe", false, "ABCD", 5u, false, "out of gas"},
       R"({"prefix":"velk","denom":"uvelk","to":"velk1safe","ok":false,"txhash":"ABCD","code":5,"pending":false,"error":"out of gas"})"},
      {"destination cannot be written",
       {"osmo", "uosmo", "", false, std::nullopt, std::nullopt, false, "address encoding failed"},
       R"({"prefix":"osmo","denom":"uosmo","to":"","ok":false,"txhash":null,"code":null,"pending":false,"error":"address encoding failed"})"},
      {"success",
       {"velk", "uvelk", "velk1safe", true, "FF00", 0u, false, std::nullopt},
       R"({"prefix":"velk","denom":"uvelk","to":"velk1safe","ok":true,"txhash":"FF00","code":0,"pending":false,"error":null})"},
      {"pending, largest code, escapes",
       {"a\"b", "c\\d", "\n", false, std::nullopt, 4294967295u, true, std::nullopt},
       R"({"prefix":"a\"b","denom":"c\\d","to":"\n","ok":false,"txhash":null,"code":4294967295,"pending":true,"error":null})"},
  };
  for (const Case& c : cases) EXPECT_EQ(serialize_sweep_leg_result(c.leg), c.text) << c.what;
}

TEST(ReplyChannel, SettlesExactlyOnce) {
  std::vector<CommandReply> seen;
  {
    ReplyChannel channel([&](CommandReply r) { seen.push_back(std::move(r)); });
    channel.resolve(ReplyValue::null());
    // The first settlement wins: this reject is dropped, and the callback sees just the null
    // reply.
    channel.reject("late");
    EXPECT_TRUE(channel.settled());
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].ok);
  EXPECT_EQ(seen[0].text, "null");
}

TEST(ReplyChannel, ADroppedChannelStillAnswers) {
  std::vector<CommandReply> seen;
  {
    ReplyChannel channel([&](CommandReply r) { seen.push_back(std::move(r)); });
    // Both objects die at the closing brace, but one reply may arrive: the moved-from channel has
    // to stay silent while the new owner sends the refusal.
    ReplyChannel moved = std::move(channel);
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].ok);
  EXPECT_EQ(seen[0].text, kNoReplyText);
}

TEST(ReplyValue, WritesCompactJson) {
  EXPECT_EQ(ReplyValue::text_value("1.3.0").text(), "\"1.3.0\"");
  EXPECT_EQ(ReplyValue::text_value("").text(), "\"\"");
  EXPECT_EQ(ReplyValue::boolean(false).text(), "false");
  // Object keys come out sorted: `b` is read before `a` but written after it.
  EXPECT_EQ(ReplyValue::from_json(Json::parse(R"({"b":1,"a":[true,null]})")).text(), R"({"a":[true,null],"b":1})");
}

}  // namespace
}  // namespace velk::app
