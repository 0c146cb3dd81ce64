#pragma once
// Local HTTP and HTTPS servers for network tests: 127.0.0.1 only, an ephemeral port each,
// scripted replies per path and a record of every request received.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/net/http.hpp"
#include "tests/testkit/tls.hpp"

namespace velk::testkit {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // target without the query
  Headers headers;
  std::string body;    // decoded when sent chunked
  std::optional<std::string> header(std::string_view name) const;  // without case
};

struct Reply {
  enum class Framing {
    Length,   // Content-Length (declared_length when set, else the body's size)
    Chunked,  // Transfer-Encoding: chunked, chunk_size bytes a chunk
    Close,    // no length; the connection closes after the body
  };
  int status = 200;
  std::string reason;  // empty: the standard phrase
  Headers headers;
  std::string body;
  Framing framing = Framing::Length;
  std::optional<std::uint64_t> declared_length;
  std::size_t chunk_size = 0;  // 0: the whole body in one piece
  std::chrono::milliseconds delay{0};       // before the status line
  std::chrono::milliseconds body_delay{0};  // after the headers, before the body
  bool close_without_reply = false;         // read the request, then close
  // Bytes sent 50 ms after the reply, past its framing, in a write of their own (a reply that runs
  // past its length, arriving once the client has read the reply); the connection stays open for
  // the next request.
  std::string trailing;

  static Reply json(int status, std::string body);
  static Reply text(int status, std::string body);
  static Reply redirect(int status, std::string location);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class TestServer {
 public:
  // HTTPS with a leaf of `ca` for `dns_names` and 127.0.0.1.
  static std::unique_ptr<TestServer> https(const TestCa& ca = TestCa::shared(),
                                           const std::vector<std::string>& dns_names = {"localhost"});
  // HTTPS with the given certificate and key.
  static std::unique_ptr<TestServer> https_with(const KeyCert& key_cert);
  // Plain HTTP.
  static std::unique_ptr<TestServer> http();

  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return port_; }
  bool tls() const { return tls_ != nullptr; }
  // "https://HOST:PORT/path"; HOST defaults to 127.0.0.1.
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;
  // A libcurl resolve pin that maps `host` on this port to 127.0.0.1.
  std::string resolve_entry(std::string_view host) const;
  // A libcurl connect-to pin that sends requests for `host` on `as_port` (443 by default) to this
  // server, for URLs that must name the standard port.
  std::string connect_to_entry(std::string_view host, std::uint16_t as_port = 443) const;

  // Replies by exact path (the target without its query); later calls replace earlier ones.
  // Unknown paths answer 404.
  void on(const std::string& path, Reply reply);
  void on(const std::string& path, Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // TCP connections accepted so far, and how many TLS handshakes resumed an earlier session.
  std::size_t connection_count() const;
  std::size_t resumed_session_count() const;

  // Stops accepting, wakes delayed replies and closes every connection. Idempotent.
  void stop();

 private:
  struct Tls;
  explicit TestServer(std::unique_ptr<Tls> tls);
  void accept_loop();
  void serve(int fd);
  bool wait_or_stop(std::chrono::milliseconds duration);

  std::unique_ptr<Tls> tls_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::map<std::string, Handler> routes_;
  std::vector<RecordedRequest> requests_;
  std::size_t connections_accepted_ = 0;
  std::size_t sessions_resumed_ = 0;
  std::vector<std::thread> connections_;
  std::vector<int> open_fds_;
};

// Client transport settings for local servers: trust `ca`, connect directly (no proxy from the
// environment), and pin the given "HOST:PORT:127.0.0.1" entries.
net::TransportOverrides loopback_transport(const TestCa& ca = TestCa::shared(),
                                           std::vector<std::string> resolve = {});

}  // namespace velk::testkit
