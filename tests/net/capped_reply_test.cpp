/*
 * Checks how a service's HTTP reply is turned into a JSON object or a single error text. The
 * fixture serves a prepared reply from a local HTTPS server, fetches it with the real client and
 * hands the response to the capped reader. A table covers the size limit, empty bodies, encoding,
 * syntax, repeated keys and redirects, and a few separate tests look at the parsed object and a
 * cut-off body. The last tests skip the network and pass a body text straight to the parser.
 */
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

// One row of the table: the reply the server gives, and the exact error text expected for it.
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
// A chunked reply announces no total length, so the reader can notice an oversized body only by
// counting what arrives. The table uses a chunk size of 0 for a body sent in one piece.
Reply chunked(std::string text, std::size_t chunk) {
  Reply r = body(std::move(text));
  r.framing = Reply::Framing::Chunked;
  r.chunk_size = chunk;
  return r;
}
// A redirect elsewhere with this body.
Reply redirect(int status, std::string text) {
  Reply r = body(std::move(text), status);
  r.headers.push_back({"Location", "https://elsewhere.example/next"});
  return r;
}
// Announces a length that need not match the text, to imitate an oversized or a truncated reply.
Reply declared(std::string text, std::uint64_t length) {
  Reply r = body(std::move(text));
  r.declared_length = length;
  return r;
}

// The texts name the service whose reply was read; these tests read as the intake.
constexpr const char* kTooLarge = "Sorvat intake response exceeds the 48KiB limit";
// Also expected for an empty 204 or 304: a 304 without a body is not reported as a redirect.
constexpr const char* kEmpty = "Sorvat intake response was empty";
constexpr const char* kNotUtf8 = "Sorvat intake response was not UTF-8 JSON";
// Covers more than broken syntax: an object that repeats a key, at whatever depth the table tries,
// and one nested too deeply get this text as well.
constexpr const char* kNotJson = "Sorvat intake response was not valid JSON";
constexpr const char* kNotObject = "Sorvat intake response was not a JSON object";
constexpr const char* kTemporaryRedirect =
    "Sorvat intake response was a redirect (HTTP 307 Temporary Redirect), which the wallet does not follow";
constexpr const char* kPermanentRedirect =
    "Sorvat intake response was a redirect (HTTP 308 Permanent Redirect), which the wallet does not follow";
constexpr const char* kFound =
    "Sorvat intake response was a redirect (HTTP 302 Found), which the wallet does not follow";

class CappedReply : public ::testing::TestWithParam<Case> {
 protected:
  // Reports failures with EXPECT and then returns an error, because the fatal ASSERT macros work
  // only in functions returning void.
  Result<CappedJsonReply> fetch(const Reply& reply) {
    server_->on("/reply", reply);
    auto client = build_http_client(10s, testkit::loopback_transport());
    EXPECT_TRUE(client);
    auto response = client->send(HttpRequest::get(server_->url("/reply")));
    EXPECT_TRUE(response) << response.error().text;
    if (!response) return err("no response");
    // The response is moved into the reader, which takes the body from it and puts the service
    // name into its texts.
    return read_capped_json_reply(std::move(response).value(), kSorvatIntakeService);
  }
  // GoogleTest builds a new fixture object for each test, so each one has its own server and no
  // replies left from another.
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
    // The body comes back byte for byte, including a trailing line break, next to the parsed
    // object.
    EXPECT_EQ(reply->body, c.reply.body);
    // The status is passed on, not judged: a 500 or 307 that carries a JSON object is still
    // accepted.
    EXPECT_EQ(reply->status, c.reply.status);
    EXPECT_TRUE(reply->object.is_object());
  }
}

// The limit is 48 * 1024 = 49152 bytes, and a body of exactly that size passes. The object's frame
// takes 8 bytes, so the largest accepted one holds 49144 letters. In chunks of 4000 it arrives as
// 12 full chunks, 48000 bytes, and a last one of 1152; one more byte in that last chunk must be
// refused, so the count has to run across chunks.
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
        Case{"ServerErrorWithObject", body(R"({"error":"x"})", 500), nullptr},
        Case{"RepeatedKey", body(R"({"status":"rejected","status":"accepted"})"), kNotJson},
        Case{"RepeatedKeyDeeper", body(R"({"a":[{"b":1,"b":1}]})"), kNotJson},
        // A redirect is never followed: with nothing readable it says so; its own JSON object
        // goes to the caller, who judges the status.
        Case{"TemporaryRedirectEmpty", redirect(307, ""), kTemporaryRedirect},
        Case{"PermanentRedirectEmpty", redirect(308, ""), kPermanentRedirect},
        Case{"FoundWithAPage", redirect(302, "<a href=\"/elsewhere\">moved</a>"), kFound},
        Case{"TemporaryRedirectWithObject", redirect(307, R"({"error":"moved"})"), nullptr},
        Case{"NotModifiedEmpty", body("", 304), kEmpty}),
    [](const auto& info) { return std::string(info.param.name); });

// TEST_F on a parameterised fixture runs once and has no parameter, so GetParam must not be called
// here.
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

// Six bytes arrive although 100 were announced. The reader must report a failed read and not try
// to parse the fragment.
TEST_F(CappedReply, TruncatedBodyIsAReadFailure) {
  auto reply = fetch(declared("{\"a\":1", 100));
  ASSERT_FALSE(reply);
  // Only the start of the text is compared, since the rest describes the transport error.
  EXPECT_EQ(reply.error().rfind("Sorvat intake response failed: ", 0), 0u) << reply.error();
}

// Each caller's texts name its own service.
TEST(CappedReplyBody, TextsNameTheServiceRead) {
  // The same empty body goes in each time, so the service argument alone accounts for the
  // different texts.
  for (const auto& [service, text] : {std::pair{kBridgeDeliveryService, "Bridge delivery response was empty"},
                                      {kBridgeQuoteService, "Bridge quote response was empty"},
                                      {kSorvatIntakeService, "Sorvat intake response was empty"},
                                      {kSorvatRestService, "Sorvat REST response was empty"},
                                      {kOsmosisRpcService, "Osmosis RPC response was empty"}}) {
    auto reply = capped_json_reply_from_body("", 200, service);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), text);
  }
}

TEST(CappedReplyBody, DeepNestingIsNotValidJson) {
  // The brackets balance and the text is only 406 bytes long, so neither syntax nor size explains
  // the refusal: the 200 nested arrays do.
  std::string deep = "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}";
  auto reply = capped_json_reply_from_body(deep, 200, kSorvatIntakeService);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), kNotJson);
}

}  // namespace
}  // namespace velk::net
