// The capped receipt fetch against a local HTTPS server: status, size cap, JSON framing, the
// time-out, and the Comet "/tx" lookup that reads a node's not-found error as a reply.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/chain_proofs/receipt_fetch.hpp"
#include "tests/testkit/server.hpp"
#include "tests/support/outcome.hpp"

namespace velk::chain_proofs {
namespace {

// Sixty-four upper-case hex digits, the text form of a SHA-256 hash. The not-found replies below
// quote a hash in this form, and the lookup accepts such a reply when the quoted hash is this one.
constexpr const char* kHash = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

class ReceiptFetch : public ::testing::Test {
 protected:
  // Starts from the built-in settings and swaps only the transport, so requests reach the local
  // server while the other settings keep their defaults.
  ReceiptFetch() {
    auto settings = std::make_shared<settings::Settings>(settings::built_in_settings());
    settings->transport = testkit::loopback_transport();
    services.settings = settings;
  }

  // Registers the reply under one fixed path and then fetches it. A test can call this in a loop
  // because the latest registration for "/r" is the one that has to be served.
  Result<Json> fetch(const testkit::Reply& reply, ReceiptFetchLimits limits = {}) {
    server->on("/r", reply);
    return fetch_receipt_json(services, server->url("/r"), limits);
  }

  std::unique_ptr<testkit::TestServer> server = testkit::TestServer::https();
  app::Services services;
};

// A JSON string of `size` bytes in all: quotes and letters.
std::string json_string_of_size(std::size_t size) { return "\"" + std::string(size - 2, 'a') + "\""; }

// Sends a JSON body in chunks, which declare no total length, so the size cap can act only while
// the body is being read. With 65,536-byte chunks a body of 2,000,000 bytes takes 31 chunks, the
// last holding 33,920 bytes.
testkit::Reply chunked(std::string body) {
  testkit::Reply reply = testkit::Reply::json(200, std::move(body));
  reply.framing = testkit::Reply::Framing::Chunked;
  reply.chunk_size = 65536;
  return reply;
}

TEST_F(ReceiptFetch, StatusSizeAndFraming) {
  // The body is two bytes and well under the cap, so a "too large" error for this reply can come
  // only from the declared length.
  testkit::Reply declared_too_long = testkit::Reply::json(200, "{}");
  declared_too_long.declared_length = 2'000'001;
  struct Case {
    const char* name;
    testkit::Reply reply;
    std::string error;  // empty: accepted
  } cases[] = {
      {"json", testkit::Reply::json(200, R"({"result":{"height":"5"}})"), ""},
      {"json then white space", testkit::Reply::json(200, "{} \r\n\t"), ""},
      {"201", testkit::Reply::json(201, "[]"), ""},
      {"white space only", testkit::Reply::json(200, " \n "), "receipt JSON malformed"},
      {"empty", testkit::Reply::json(200, ""), "receipt JSON malformed"},
      {"json then junk", testkit::Reply::json(200, "{} x"), "receipt JSON malformed"},
      {"two values", testkit::Reply::json(200, "{}{}"), "receipt JSON malformed"},
      {"301 not followed", testkit::Reply::redirect(301, "/elsewhere"), "host receipt request returned 301 Moved Permanently"},
      {"404", testkit::Reply::json(404, "{}"), "host receipt request returned 404 Not Found"},
      {"unknown code", testkit::Reply::json(599, "{}"), "host receipt request returned 599 <unknown status code>"},
      {"declared 2,000,001", declared_too_long, "receipt response too large"},
      {"chunked 2,000,000", chunked(json_string_of_size(2'000'000)), ""},
      {"chunked 2,000,001", chunked(json_string_of_size(2'000'001)), "receipt response too large"},
  };
  // The redirect target answers with valid JSON. A client that followed the 301 would therefore
  // succeed, fail the expected error, and leave a request for this path in the log.
  server->on("/elsewhere", testkit::Reply::json(200, "{}"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = fetch(c.reply);
    test_outcome::expect_outcome(reply, c.error);
  }
  for (const auto& request : server->requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_NE(request.path, "/elsewhere");
    EXPECT_TRUE(request.body.empty());
  }
}

// The server holds the body back for 2,000 ms against a limit of 200 ms. The message is matched by
// a fragment because its full wording belongs to the HTTP client.
TEST_F(ReceiptFetch, TimeOutIsTheClientsError) {
  testkit::Reply slow = testkit::Reply::json(200, "{}");
  slow.body_delay = std::chrono::milliseconds(2000);
  auto reply = fetch(slow, ReceiptFetchLimits{std::chrono::milliseconds(200)});
  ASSERT_FALSE(reply.ok());
  EXPECT_NE(reply.error().find("timed out"), std::string::npos) << reply.error();
}

TEST_F(ReceiptFetch, CometTxLookupReadsTheNotFoundErrorOfItsHash) {
  const std::string not_found = std::string(R"({"jsonrpc":"2.0","id":-1,"error":{"code":-32603,"message":"Internal error",)") +
                                R"("data":"tx ()" + kHash + R"() not found"}})";
  // Differs from kHash in the first two digits alone, FF for 01, so the lookup has to compare the
  // hash and not just recognise the shape of a not-found error.
  const std::string other_hash = std::string(R"({"jsonrpc":"2.0","id":-1,"error":{"code":-32603,"message":"Internal error",)") +
                                 R"("data":"tx (FF23456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF) not found"}})";
  struct Case {
    const char* name;
    testkit::Reply reply;
    std::string error;
  } cases[] = {
      {"unknown hash", testkit::Reply::json(500, not_found), ""},
      {"found", testkit::Reply::json(200, R"({"result":{"hash":"x"}})"), ""},
      {"not found for another hash", testkit::Reply::json(500, other_hash),
       "host receipt request returned 500 Internal Server Error"},
      {"another 500 JSON error",
       testkit::Reply::json(500, R"({"jsonrpc":"2.0","id":-1,"error":{"code":-32603,"message":"Internal error","data":"db closed"}})"),
       "host receipt request returned 500 Internal Server Error"},
      {"502 page", testkit::Reply::text(502, "<html><body>Bad Gateway</body></html>"),
       "host receipt request returned 502 Bad Gateway"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server->on("/tx", c.reply);
    auto reply = fetch_comet_tx_json(services, server->url("/tx"), kHash);
    test_outcome::expect_outcome(reply, c.error);
  }
  // The plain fetch judges the status first: the same not-found reply is an error there.
  server->on("/tx", testkit::Reply::json(500, not_found));
  EXPECT_EQ(fetch_receipt_json(services, server->url("/tx")).error(),
            "host receipt request returned 500 Internal Server Error");
}

// The path is appended to the base's own "/rpc" instead of replacing it. In the query value "="
// becomes %3D and each quote becomes %27, while the dot and underscores stay as they are.
TEST(EndpointUrl, BaseAndPathWithAFormEncodedQuery) {
  auto url = endpoint_url("https://rpc.example/rpc", "/tx_search");
  ASSERT_TRUE(url.ok());
  net::append_query_pair(*url, "query", "recv_packet.packet_sequence='7'");
  EXPECT_EQ(net::serialize_url(*url), "https://rpc.example/rpc/tx_search?query=recv_packet.packet_sequence%3D%277%27");
  EXPECT_EQ(endpoint_url("not a url", "/tx").error(), "receipt endpoint is not a valid URL");
}

}  // namespace
}  // namespace velk::chain_proofs
