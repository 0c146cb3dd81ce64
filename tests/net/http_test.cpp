#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/net/http.hpp"
#include "tests/testkit/server.hpp"

namespace velk::net {
namespace {

using testkit::Reply;
using testkit::TestCa;
using testkit::TestServer;
using namespace std::chrono_literals;

TransportOverrides trust_test_ca() { return testkit::loopback_transport(); }

// Whether the page reads `text` as a peer out of reach: one of the client's own texts for that,
// alone or after ": ".
bool says_unreachable(const std::string& text) {
  for (const std::string& peer : unreachable_peer_texts()) {
    if (text == peer || (text.size() > peer.size() + 2 && text.ends_with(": " + peer))) return true;
  }
  return false;
}

HttpClient client(std::chrono::nanoseconds timeout = 5s, TransportOverrides transport = trust_test_ca()) {
  auto c = build_http_client(timeout, transport);
  EXPECT_TRUE(c);
  return std::move(c).value();
}

TEST(HttpClient, SendsJsonBodyAndHeadersAndReadsReply) {
  auto server = TestServer::https();
  server->on("/submit", Reply::json(201, R"({"ok":true})"));
  auto request = HttpRequest::post_json(server->url("/submit?x=1"), R"({"a":1})");
  request.headers.emplace_back("X-API-Key", "k123");
  auto response = client().send(request);
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status(), 201);
  EXPECT_EQ(response->status_text(), "201 Created");
  EXPECT_EQ(response->header("content-type"), "application/json");
  EXPECT_EQ(response->content_length(), 11u);
  auto body = response->read_body(1024);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, R"({"ok":true})");

  auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/submit?x=1");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[0].header("x-api-key"), "k123");
  EXPECT_FALSE(seen[0].header("Expect"));
}

TEST(HttpClient, RedirectIsReturnedNotFollowed) {
  auto server = TestServer::https();
  server->on("/old", Reply::redirect(301, "/new"));
  server->on("/new", Reply::json(200, "{}"));
  auto response = client().send(HttpRequest::get(server->url("/old")));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status(), 301);
  EXPECT_EQ(response->status_text(), "301 Moved Permanently");
  EXPECT_EQ(response->header("Location"), "/new");
  EXPECT_EQ(server->request_count(), 1u);
}

// A followed redirect's own body is never seen; a 3xx that libcurl does not follow (its Location
// is empty) is the reply, returned at once rather than after the time-out.
TEST(HttpClient, ARedirectThatCannotBeFollowedIsTheReply) {
  auto server = TestServer::https();
  server->on("/old", Reply::redirect(302, "/new"));
  server->on("/new", Reply::text(200, "new"));
  Reply empty = Reply::redirect(302, "");
  empty.body = "<html>moved</html>";
  server->on("/nowhere", empty);
  HttpClientOptions options;
  options.timeout = 5s;
  options.follow_redirects = true;
  options.transport = trust_test_ca();
  auto following = build_http_client(options);
  ASSERT_TRUE(following);

  auto followed = following->send(HttpRequest::get(server->url("/old")));
  ASSERT_TRUE(followed) << followed.error().text;
  EXPECT_EQ(followed->status(), 200);
  EXPECT_EQ(followed->read_body(100).value(), "new");

  auto started = std::chrono::steady_clock::now();
  auto stuck = following->send(HttpRequest::get(server->url("/nowhere")));
  ASSERT_TRUE(stuck) << stuck.error().text;
  EXPECT_EQ(stuck->status(), 302);
  EXPECT_EQ(stuck->read_body(100).value(), "<html>moved</html>");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

// The request goes to the host that the wallet's URL reader (the one the endpoint checks use)
// sees, also for texts that another reader would split differently; only http and https go out.
TEST(HttpClient, SendsToTheHostTheEndpointCheckSees) {
  auto good = TestServer::https(TestCa::shared(), {"good.test"});
  auto evil = TestServer::https(TestCa::shared(), {"evil.test"});
  auto plain = TestServer::http();
  auto transport = trust_test_ca();
  transport.resolve = {good->resolve_entry("good.test"), evil->resolve_entry("evil.test")};
  const std::string g = "good.test:" + std::to_string(good->port());
  const std::string e = "evil.test:" + std::to_string(evil->port());
  const std::string p = "127.0.0.1:" + std::to_string(plain->port());
  struct Case {
    std::string url;
    std::string target;  // what good.test receives
  };
  const Case cases[] = {
      {"https://" + g + "\\@" + e + "/x", "/@" + e + "/x"},
      {"https:\\\\" + g + "\\@" + p + "/x", "/@" + p + "/x"},
      {"https://goo\td.test:" + std::to_string(good->port()) + "/\nx", "/x"},
      // (libcurl writes the escapes in lower case)
      {"https://" + g + "/a b\"<>?c d\"<>", "/a%20b%22%3c%3e?c%20d%22%3c%3e"},
      {"https://user%40x:p@ss@" + g + "/auth", "/auth"},
  };
  std::size_t sent = 0;
  for (const Case& c : cases) {
    auto response = client(5s, transport).send(HttpRequest::get(c.url));
    ASSERT_TRUE(response) << c.url << ": " << response.error().text;
    ASSERT_EQ(good->request_count(), ++sent) << c.url;
    EXPECT_EQ(good->requests().back().target, c.target) << c.url;
  }
  EXPECT_EQ(good->requests().back().header("Authorization"), "Basic dXNlckB4OnBAc3M=");  // user@x : p@ss
  EXPECT_EQ(evil->request_count(), 0u);
  EXPECT_EQ(plain->request_count(), 0u);

  const std::pair<std::string, std::string> refused[] = {
      {"ftp://" + g + "/x", "Unsupported protocol"},
      {"not a url", "URL using bad/illegal format or missing URL"},
      {"https://[::1/x", "URL using bad/illegal format or missing URL"},
  };
  for (const auto& [url, text] : refused) {
    auto response = client(5s, transport).send(HttpRequest::get(url));
    ASSERT_FALSE(response) << url;
    EXPECT_EQ(response.error().text, text) << url;
  }
}

TEST(HttpClient, StatusTextCarriesTheStandardReason) {
  auto server = TestServer::http();
  Reply reply = Reply::text(500, "boom");
  reply.reason = "Something Else";  // the phrase on the wire is not what is reported
  server->on("/", reply);
  auto response = client().send(HttpRequest::get(server->url("/")));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status_text(), "500 Internal Server Error");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(999), "999 <unknown status code>");
}

// The total time-out covers the whole answer: a server that sends its headers and then stalls
// fails the body read about one time-out after the request started.
TEST(HttpClient, TotalTimeoutCoversTheBody) {
  auto server = TestServer::https();
  Reply reply = Reply::json(200, "{}");
  reply.body_delay = 30s;
  server->on("/slow", reply);
  auto started = std::chrono::steady_clock::now();
  auto response = client(1s).send(HttpRequest::get(server->url("/slow")));
  ASSERT_TRUE(response);
  auto body = response->read_body(1024);
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, BodyError::Kind::Transport);
  EXPECT_TRUE(body.error().http.timed_out);
  EXPECT_NE(http_error_text(body.error().http).find("timed out"), std::string::npos)
      << http_error_text(body.error().http);
  EXPECT_GE(elapsed, 900ms);
  EXPECT_LT(elapsed, 10s);
}

TEST(HttpClient, TotalTimeoutCoversTheHeaders) {
  auto server = TestServer::https();
  Reply reply = Reply::json(200, "{}");
  reply.delay = 30s;
  server->on("/slow", reply);
  auto started = std::chrono::steady_clock::now();
  auto response = client(1s).send(HttpRequest::get(server->url("/slow")));
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().timed_out);
  EXPECT_GE(elapsed, 900ms);
  EXPECT_LT(elapsed, 10s);
}

struct CapCase {
  const char* name;
  Reply::Framing framing;
  std::size_t body_size;
  std::size_t chunk_size;
  bool refused;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class HttpBodyCap : public ::testing::TestWithParam<CapCase> {};

TEST_P(HttpBodyCap, ExactCapPassesOneByteOverIsRefused) {
  constexpr std::size_t kCap = 20000;
  const CapCase& c = GetParam();
  auto server = TestServer::https();
  Reply reply = Reply::text(200, std::string(c.body_size, 'x'));
  reply.framing = c.framing;
  reply.chunk_size = c.chunk_size;
  server->on("/body", reply);
  auto response = client().send(HttpRequest::get(server->url("/body")));
  ASSERT_TRUE(response);
  auto body = response->read_body(kCap);
  if (c.refused) {
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().kind, BodyError::Kind::TooLarge);
  } else {
    ASSERT_TRUE(body);
    EXPECT_EQ(body->size(), c.body_size);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Framings, HttpBodyCap,
    ::testing::Values(CapCase{"LengthExact", Reply::Framing::Length, 20000, 0, false},
                      CapCase{"LengthOver", Reply::Framing::Length, 20001, 0, true},
                      CapCase{"ChunkedExact", Reply::Framing::Chunked, 20000, 999, false},
                      CapCase{"ChunkedOver", Reply::Framing::Chunked, 20001, 999, true},
                      CapCase{"ChunkedOverByLastByte", Reply::Framing::Chunked, 20001, 20000, true},
                      CapCase{"CloseDelimitedExact", Reply::Framing::Close, 20000, 4096, false},
                      CapCase{"CloseDelimitedOver", Reply::Framing::Close, 20001, 4096, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClient, DeclaredLengthOverCapIsRefusedUnread) {
  auto server = TestServer::https();
  Reply reply = Reply::text(200, "tiny");
  reply.declared_length = 1u << 30;  // the body never comes; the refusal must not wait for it
  server->on("/big", reply);
  auto started = std::chrono::steady_clock::now();
  auto response = client(20s).send(HttpRequest::get(server->url("/big")));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->content_length(), 1u << 30);
  auto body = response->read_body(1000);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, BodyError::Kind::TooLarge);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(HttpClient, TruncatedBodyIsATransportError) {
  auto server = TestServer::https();
  Reply reply = Reply::text(200, std::string(50, 'x'));
  reply.declared_length = 100;
  server->on("/cut", reply);
  auto response = client().send(HttpRequest::get(server->url("/cut")));
  ASSERT_TRUE(response);
  auto body = response->read_body(1000);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, BodyError::Kind::Transport);
  EXPECT_FALSE(http_error_text(body.error().http).empty());
}

TEST(HttpClient, CloseWithoutReplyIsAnError) {
  auto server = TestServer::https();
  Reply reply;
  reply.close_without_reply = true;
  server->on("/drop", reply);
  auto response = client().send(HttpRequest::get(server->url("/drop")));
  ASSERT_FALSE(response);
  EXPECT_FALSE(response.error().timed_out);
  EXPECT_FALSE(http_error_text(response.error()).empty());
  // The peer was reached and said nothing: not a peer out of reach.
  EXPECT_FALSE(says_unreachable(http_error_text(response.error()))) << http_error_text(response.error());
}

TEST(HttpClient, ConnectionRefusedIsAnError) {
  std::string url;
  {
    auto server = TestServer::http();
    url = server->url("/");
  }
  auto response = client().send(HttpRequest::get(url));
  ASSERT_FALSE(response);
  EXPECT_TRUE(says_unreachable(http_error_text(response.error()))) << http_error_text(response.error());
  // A reply the client read is not among them.
  EXPECT_FALSE(says_unreachable("host receipt request returned 503 Service Unavailable"));
}

// Certificate checks are always on: a leaf from another authority, a leaf for another name, and
// the test authority itself when the client does not trust it, are all refused.
TEST(HttpClient, UntrustedCertificatesAreRefused) {
  TestCa other("Other CA");
  auto foreign = TestServer::https(other, {"localhost"});
  foreign->on("/", Reply::json(200, "{}"));
  auto r1 = client().send(HttpRequest::get(foreign->url("/")));
  ASSERT_FALSE(r1);
  EXPECT_FALSE(http_error_text(r1.error()).empty());

  auto wrong_name = TestServer::https_with(TestCa::shared().issue({"other.test"}, {}));
  wrong_name->on("/", Reply::json(200, "{}"));
  EXPECT_FALSE(client().send(HttpRequest::get(wrong_name->url("/"))));

  auto ours = TestServer::https();
  ours->on("/", Reply::json(200, "{}"));
  EXPECT_FALSE(client(5s, TransportOverrides{{}, {}, true}).send(HttpRequest::get(ours->url("/"))));
  EXPECT_TRUE(client().send(HttpRequest::get(ours->url("/"))));
  EXPECT_EQ(foreign->request_count() + wrong_name->request_count(), 0u);
}

TEST(HttpClient, ResolvePinReachesANamedHostOnLoopback) {
  auto server = TestServer::https(TestCa::shared(), {"api.wallet.test"});
  server->on("/", Reply::json(200, "{}"));
  auto transport = trust_test_ca();
  transport.resolve.push_back(server->resolve_entry("api.wallet.test"));
  auto response = client(5s, transport).send(HttpRequest::get(server->url("/", "api.wallet.test")));
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(server->requests().at(0).header("Host"), "api.wallet.test:" + std::to_string(server->port()));
}

TEST(HttpClient, ChunksArriveInOrder) {
  auto server = TestServer::http();
  std::string text;
  for (int i = 0; i < 5000; ++i) text += std::to_string(i) + ",";
  Reply reply = Reply::text(200, text);
  reply.framing = Reply::Framing::Chunked;
  reply.chunk_size = 333;
  server->on("/", reply);
  auto response = client().send(HttpRequest::get(server->url("/")));
  ASSERT_TRUE(response);
  EXPECT_FALSE(response->content_length());
  std::string got;
  while (true) {
    auto chunk = response->next_chunk();
    ASSERT_TRUE(chunk);
    if (!chunk->has_value()) break;
    EXPECT_FALSE((*chunk)->empty());
    got += **chunk;
  }
  EXPECT_EQ(got, text);
}

TEST(HttpClient, HeaderInjectionIsRefusedBeforeSending) {
  auto server = TestServer::http();
  server->on("/", Reply::json(200, "{}"));
  for (auto header : {std::pair<std::string, std::string>{"X-API-Key", "k\r\nX-Evil: 1"},
                      {"X-API-Key", std::string("k\0x", 3)},
                      {"X Bad", "v"},
                      {"", "v"}}) {
    auto request = HttpRequest::get(server->url("/"));
    request.headers.push_back(header);
    auto response = client().send(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(http_error_text(response.error()).find("k"), std::string::npos);  // value not echoed
  }
  EXPECT_EQ(server->request_count(), 0u);
}

// Sets environment variables for one test and restores them after it (libcurl reads the proxy
// variables from the process environment itself).
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      if (value) ::setenv(name, value, 1);
      else ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// With every proxy variable pointing at a local proxy, loopback hosts are still reached directly,
// so plain HTTP to them never passes through the proxy in clear. Other hosts do use the proxy, and
// the environment's own no_proxy list still counts.
TEST(HttpClient, LoopbackIsNeverProxied) {
  auto proxy = TestServer::http();
  auto plain = TestServer::http();
  auto tls = TestServer::https();
  plain->on("/direct", Reply::text(200, "plain"));
  tls->on("/direct", Reply::text(200, "tls"));
  const std::string proxy_url = proxy->url("");
  ScopedEnvironment env{{"http_proxy", proxy_url.c_str()}, {"HTTPS_PROXY", proxy_url.c_str()},
                        {"https_proxy", proxy_url.c_str()}, {"ALL_PROXY", proxy_url.c_str()},
                        {"all_proxy", proxy_url.c_str()}, {"no_proxy", nullptr}, {"NO_PROXY", nullptr}};
  TransportOverrides through_environment = trust_test_ca();
  through_environment.no_proxy = false;

  const std::pair<std::string, std::string> cases[] = {
      {plain->url("/direct"), "plain"},
      {plain->url("/direct", "localhost"), "plain"},
      {plain->url("/direct", "127.1"), "plain"},
      {tls->url("/direct"), "tls"},
      {tls->url("/direct", "localhost"), "tls"},
  };
  for (const auto& [url, body] : cases) {
    auto response = client(5s, through_environment).send(HttpRequest::get(url));
    ASSERT_TRUE(response) << url << ": " << response.error().text;
    EXPECT_EQ(response->read_body(100).value(), body) << url;
  }
  // Nothing listens on [::1] here: the request fails, but it does not go to the proxy either.
  auto ipv6 = client(5s, through_environment)
                  .send(HttpRequest::get("http://[::1]:" + std::to_string(plain->port()) + "/direct"));
  EXPECT_FALSE(ipv6);
  EXPECT_EQ(proxy->request_count(), 0u);

  // The control: a remote name goes to the proxy, unless the environment exempts it.
  const std::string remote = "http://remote.test:" + std::to_string(plain->port()) + "/direct";
  proxy->on(remote, Reply::text(200, "proxied"));
  auto proxied = client(5s, through_environment).send(HttpRequest::get(remote));
  ASSERT_TRUE(proxied) << proxied.error().text;
  EXPECT_EQ(proxied->read_body(100).value(), "proxied");
  EXPECT_EQ(proxy->request_count(), 1u);

  ScopedEnvironment exempt{{"no_proxy", "example.org, remote.test"}};
  through_environment.resolve = {plain->resolve_entry("remote.test")};
  auto direct = client(5s, through_environment).send(HttpRequest::get(remote));
  ASSERT_TRUE(direct) << direct.error().text;
  EXPECT_EQ(direct->read_body(100).value(), "plain");
  EXPECT_EQ(proxy->request_count(), 1u);
}

HttpClient client_on(HttpTransport& transport, TransportOverrides overrides = trust_test_ca()) {
  auto c = transport.build_client(5s, overrides);
  EXPECT_TRUE(c);
  return std::move(c).value();
}

std::shared_ptr<HttpTransport> new_transport() {
  auto made = HttpTransport::create();
  EXPECT_TRUE(made) << made.error().text;
  return std::move(made).value();
}

// Each call builds its own client, as the flows do; a finished request leaves its connection open
// for the next one to the same server, on the process's transport and on one of its own.
TEST(HttpTransport, SequentialRequestsReuseTheConnection) {
  auto own = new_transport();
  for (bool process_default : {true, false}) {
    auto server = TestServer::https();
    server->on("/a", Reply::json(200, R"({"n":1})"));
    for (int i = 0; i < 3; ++i) {
      auto c = process_default ? client() : client_on(*own);
      auto response = c.send(HttpRequest::post_json(server->url("/a"), "{}"));
      ASSERT_TRUE(response) << response.error().text;
      EXPECT_EQ(response->read_body(100).value(), R"({"n":1})");
    }
    EXPECT_EQ(server->request_count(), 3u);
    EXPECT_EQ(server->connection_count(), 1u) << (process_default ? "process transport" : "own transport");
  }
}

// A connection that the server closes after its reply is gone; the next connection resumes the
// TLS session of the first instead of a full handshake.
TEST(HttpTransport, ANewConnectionResumesTheTlsSession) {
  auto transport = new_transport();
  auto server = TestServer::https();
  Reply closing = Reply::text(200, "once");
  closing.framing = Reply::Framing::Close;
  server->on("/", closing);
  for (int i = 0; i < 2; ++i) {
    auto response = client_on(*transport).send(HttpRequest::get(server->url("/")));
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->read_body(100).value(), "once");
  }
  EXPECT_EQ(server->connection_count(), 2u);
  EXPECT_EQ(server->resumed_session_count(), 1u);
}

// A request whose trust settings differ takes neither the open connection nor the TLS session of
// an earlier one: without the test authority it fails, as it would on a transport of its own.
TEST(HttpTransport, TrustSettingsAreNotShared) {
  auto transport = new_transport();
  auto server = TestServer::https();
  server->on("/", Reply::json(200, "{}"));
  auto trusted = client_on(*transport).send(HttpRequest::get(server->url("/")));
  ASSERT_TRUE(trusted);
  ASSERT_TRUE(trusted->read_body(100));

  auto untrusted = client_on(*transport, TransportOverrides{{}, {}, true}).send(HttpRequest::get(server->url("/")));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(server->request_count(), 1u);
  EXPECT_EQ(server->resumed_session_count(), 0u);
}

// A response dropped before its body was read closes its connection: the next request gets a
// connection of its own and its own reply, not the rest of the earlier body.
TEST(HttpTransport, AnUnreadBodyIsNotLeftForTheNextRequest) {
  auto transport = new_transport();
  auto server = TestServer::https();
  Reply big = Reply::text(200, std::string(300000, 'x'));
  big.framing = Reply::Framing::Chunked;
  big.chunk_size = 1000;
  server->on("/big", big);
  server->on("/small", Reply::text(200, "small"));
  {
    auto response = client_on(*transport).send(HttpRequest::get(server->url("/big")));
    ASSERT_TRUE(response);
    auto first = response->next_chunk();
    ASSERT_TRUE(first);
  }
  auto next = client_on(*transport).send(HttpRequest::get(server->url("/small")));
  ASSERT_TRUE(next) << next.error().text;
  EXPECT_EQ(next->read_body(100).value(), "small");
  EXPECT_EQ(server->connection_count(), 2u);
}

// A connection that delivered a reply running past its length, or a malformed one, is closed:
// the next request to the same server gets a connection of its own and its own reply, not the
// rest of the earlier one ("Received HTTP/0.9 when not allowed").
TEST(HttpTransport, AConnectionThatSentMoreThanItsReplyIsNotReused) {
  Reply overlong = Reply::json(200, R"({"n":1})");
  overlong.trailing = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n{\"n\":666}";
  Reply garbage = Reply::json(200, R"({"n":1})");
  garbage.trailing = "xyz";
  Reply cut = Reply::json(200, R"({"n":1})");
  cut.declared_length = 100;
  Reply bad_chunk = Reply::text(200, "abc");
  bad_chunk.framing = Reply::Framing::Chunked;
  bad_chunk.trailing = "zz\r\n";
  const std::pair<const char*, Reply> cases[] = {
      {"a reply after the reply", overlong}, {"bytes after the reply", garbage},
      {"a body cut short", cut}, {"a chunked body with a bad chunk after it", bad_chunk}};
  for (bool tls : {true, false}) {
    for (const auto& [name, first] : cases) {
      SCOPED_TRACE(std::string(name) + (tls ? " over TLS" : " in plain HTTP"));
      auto transport = new_transport();
      auto server = tls ? TestServer::https() : TestServer::http();
      server->on("/first", first);
      server->on("/next", Reply::json(200, R"({"n":2})"));
      {
        auto response = client_on(*transport).send(HttpRequest::get(server->url("/first")));
        ASSERT_TRUE(response) << response.error().text;
        (void)response->read_body(1000);
      }
      // What follows the reply has arrived before the next request is made.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      for (int i = 0; i < 2; ++i) {
        auto next = client_on(*transport).send(HttpRequest::get(server->url("/next")));
        ASSERT_TRUE(next) << next.error().text;
        auto body = next->read_body(100);
        ASSERT_TRUE(body) << body.error().http.text;
        EXPECT_EQ(*body, R"({"n":2})");
      }
      EXPECT_EQ(server->connection_count(), 2u) << "one new connection, then kept for the third request";
    }
  }
}

// Requests from several threads at once through one transport, to two servers: each gets its own
// reply.
TEST(HttpTransport, ConcurrentRequestsFromManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kRequests = 12;
  auto transport = new_transport();
  auto tls = TestServer::https();
  auto plain = TestServer::http();
  testkit::Handler echo = [](const testkit::RecordedRequest& r) { return Reply::text(200, r.target); };
  tls->on("/echo", echo);
  plain->on("/echo", echo);
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequests; ++i) {
        const TestServer& server = (t + i) % 2 == 0 ? *tls : *plain;
        const std::string target = "/echo?t=" + std::to_string(t) + "&i=" + std::to_string(i);
        auto response = client_on(*transport).send(HttpRequest::get(server.url(target)));
        if (!response) {
          failures[t] = response.error().text;
          return;
        }
        auto body = response->read_body(1000);
        if (!body || *body != target) {
          failures[t] = "wrong reply to " + target;
          return;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(tls->request_count() + plain->request_count(), std::size_t{kThreads * kRequests});
  EXPECT_LT(tls->connection_count() + plain->connection_count(), std::size_t{kThreads * kRequests});
}

TEST(HttpClient, BuildRefusesANonPositiveTimeout) {
  EXPECT_FALSE(build_http_client(std::chrono::nanoseconds::zero()));
  EXPECT_TRUE(build_http_client(std::chrono::nanoseconds(1)));
}

}  // namespace
}  // namespace velk::net
