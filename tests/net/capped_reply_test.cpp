#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "app/net/capped_reply.hpp"
#include "tests/testkit/server.hpp"

namespace velk::net {
namespace {

using namespace std::chrono_literals;
using testkit::Reply;
using testkit::TestCa;
using testkit::TestServer;

// A JSON object of exactly `size` bytes: {"a":"xxx..."}.
std::string object_of_size(std::size_t size) { return R"({"a":")" + std::string(size - 8, 'x') + R"("})"; }

struct Case {
  const char* name;
  Reply reply;
  const char* error;  // nullptr: accepted
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

Reply body(std::string text, int status = 200) {
  Reply r;
  r.status = status;
  r.body = std::move(text);
  return r;
}
Reply chunked(std::string text, std::size_t chunk) {
  Reply r = body(std::move(text));
  r.framing = Reply::Framing::Chunked;
  r.chunk_size = chunk;
  return r;
}
Reply declared(std::string text, std::uint64_t length) {
  Reply r = body(std::move(text));
  r.declared_length = length;
  return r;
}

constexpr const char* kTooLarge = "Bridge delivery response exceeds the 48KiB limit";
constexpr const char* kEmpty = "Bridge delivery response was empty";
constexpr const char* kNotUtf8 = "Bridge delivery response was not UTF-8 JSON";
constexpr const char* kNotJson = "Bridge delivery response was not valid JSON";
constexpr const char* kNotObject = "Bridge delivery response was not a JSON object";

class CappedReply : public ::testing::TestWithParam<Case> {
 protected:
  Result<CappedJsonReply> fetch(const Reply& reply) {
    server_->on("/reply", reply);
    auto client = build_http_client(10s, testkit::loopback_transport());
    EXPECT_TRUE(client);
    auto response = client->send(HttpRequest::get(server_->url("/reply")));
    EXPECT_TRUE(response) << response.error().text;
    if (!response) return err("no response");
    return read_capped_json_reply(std::move(response).value());
  }
  std::unique_ptr<TestServer> server_ = TestServer::https();
};

TEST_P(CappedReply, ReadsOrRefuses) {
  const Case& c = GetParam();
  auto reply = fetch(c.reply);
  if (c.error) {
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
  } else {
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->body, c.reply.body);
    EXPECT_EQ(reply->status, c.reply.status);
    EXPECT_TRUE(reply->object.is_object());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, CappedReply,
    ::testing::Values(
        Case{"DeclaredExactCap", body(object_of_size(49152)), nullptr},
        Case{"DeclaredOneOver", body(object_of_size(49153)), kTooLarge},
        // The declared length alone decides: the body is never waited for.
        Case{"DeclaredOverWithShortBody", declared("{}", 49153), kTooLarge},
        Case{"ChunkedExactCap", chunked(object_of_size(49152), 4000), nullptr},
        Case{"ChunkedOneOver", chunked(object_of_size(49153), 4000), kTooLarge},
        Case{"ChunkedOneOverInOnePiece", chunked(object_of_size(49153), 0), kTooLarge},
        Case{"Empty", body(""), kEmpty},
        Case{"EmptyNoContent", body("", 204), kEmpty},
        Case{"OneSpace", body(" "), kNotJson},
        Case{"Array", body("[]"), kNotObject},
        Case{"String", body(R"("s")"), kNotObject},
        Case{"TrailingLetter", body("{} a"), kNotJson},
        Case{"TrailingCrLf", body("{}\r\n"), nullptr},
        Case{"InvalidUtf8", body("{\"a\":\"\xff\"}"), kNotUtf8},
        Case{"ServerErrorWithObject", body(R"({"error":"x"})", 500), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CappedReply, EmptyObjectAfterCrLfIsEmpty) {
  auto reply = fetch(body("{}\r\n"));
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->object.empty());
  EXPECT_EQ(reply->body, "{}\r\n");
}

TEST_F(CappedReply, ObjectMembersAreRead) {
  auto reply = fetch(body(R"({"b":1,"a":{"c":[true]}})", 202));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 202);
  EXPECT_EQ(reply->object["a"]["c"][0], true);
  EXPECT_EQ(reply->object.begin().key(), "a");  // members in byte order of their keys
}

TEST_F(CappedReply, TruncatedBodyIsAReadFailure) {
  auto reply = fetch(declared("{\"a\":1", 100));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().rfind("Bridge delivery response failed: ", 0), 0u) << reply.error();
}

TEST(CappedReplyBody, DeepNestingIsNotValidJson) {
  std::string deep = "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}";
  auto reply = capped_json_reply_from_body(deep, 200);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), kNotJson);
}

}  // namespace
}  // namespace velk::net
