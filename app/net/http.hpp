#pragma once
// The wallet's one HTTP client, on libcurl.
//
// Every outbound call builds its own client with an explicit total time-out (connection, request
// and the whole answer). Redirects are never followed unless the caller asks; TLS certificates
// and host names are always verified. A response is handed over as soon as its final status and
// headers are in; the body is then pulled chunk by chunk, so callers can refuse an oversized
// answer before it is read (see `HttpResponse::read_body`).
//
// Clients come from an `HttpTransport`, which holds what requests may share: TLS sessions and idle
// open connections. Loopback hosts are always reached directly, never through a proxy that the
// environment names.
//
// Calls block the calling thread; asynchronous callers run them on a worker.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/common/result.hpp"

namespace velk::net {

// A failure of the client itself (transport, TLS, time-out, refused redirect, set-up).
struct HttpError {
  std::string text;        // the client library's own description
  bool timed_out = false;  // the total time-out fired
};

// The client's own description of the error, through `peer_text` (it may quote the peer).
std::string http_error_text(const HttpError& error);

// The client library's own descriptions of a peer that could not be reached (no name, no
// connection, no TLS handshake, the connection lost). `http_error_text` gives one of them, or a
// longer text that ends with ": " and one of them.
std::vector<std::string> unreachable_peer_texts();

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Transport settings that only tests set, in process, to reach their local servers: the shipped
// binary never fills them, and nothing outside the process can.
struct TransportOverrides {
  // PEM certificates trusted instead of the system store (a test certificate authority).
  std::string ca_pem;
  // Host-to-address pins in libcurl's "HOST:PORT:ADDRESS" form, e.g. "wallet.test:4431:127.0.0.1".
  std::vector<std::string> resolve;
  // Connect directly even when the environment names a proxy, so test traffic stays on loopback.
  bool no_proxy = false;
  // Connect-to pins in libcurl's "HOST:PORT:CONNECT-HOST:CONNECT-PORT" form, e.g.
  // "eth.wallet.test:443:127.0.0.1:4431": a request for that host and port is sent to the other
  // address and port, and the certificate is still checked against the host the URL names.
  std::vector<std::string> connect_to = {};
};

struct HttpClientOptions {
  std::chrono::nanoseconds timeout{std::chrono::seconds(20)};
  bool follow_redirects = false;
  // Only used when redirects are followed: the schemes a redirect may lead to, and how many.
  std::string redirect_protocols = "https";
  long max_redirects = 10;
  TransportOverrides transport;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::optional<std::string> body;

  static HttpRequest get(std::string url);
  // A POST whose body is the given JSON text, sent as "application/json".
  static HttpRequest post_json(std::string url, std::string json_text);
};

// The standard reason phrase of a status code ("Internal Server Error"); "" when unknown.
std::string_view reason_phrase(unsigned status);
// "500 Internal Server Error"; "599 <unknown status code>" when the code has no standard phrase.
std::string status_text(unsigned status);
// A status that sends the client elsewhere: 301, 302, 303, 307, 308.
bool is_redirect_status(unsigned status);
// "a redirect (HTTP 307 Temporary Redirect), which the wallet does not follow".
std::string unfollowed_redirect_text(unsigned status);

struct BodyError {
  enum class Kind { TooLarge, Transport };
  Kind kind;
  HttpError http;  // set for Transport
};

class HttpResponse {
 public:
  struct Transfer;
  explicit HttpResponse(std::unique_ptr<Transfer> transfer);
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  std::uint16_t status() const;
  std::string status_text() const;  // "404 Not Found"
  // The final response's headers, names as sent.
  const HttpHeaders& headers() const;
  // First header of that name, compared without case.
  std::optional<std::string> header(std::string_view name) const;
  // The declared body length (Content-Length), when there is one.
  std::optional<std::uint64_t> content_length() const;

  // The next piece of the body as it arrives; nullopt at its end.
  Result<std::optional<std::string>, HttpError> next_chunk();

  // The whole body, refused with TooLarge as soon as it would exceed `cap` bytes: at once when the
  // declared length is larger, else when the bytes received pass it.
  Result<std::string, BodyError> read_body(std::size_t cap);

 private:
  std::unique_ptr<Transfer> transfer_;
};

class HttpTransport;

class HttpClient {
 public:
  const HttpClientOptions& options() const { return options_; }

  // Sends the request and waits for the final status and headers. A header whose name is not an
  // HTTP token or whose value holds CR, LF or NUL is refused before anything is sent.
  Result<HttpResponse, HttpError> send(const HttpRequest& request) const;

 private:
  friend class HttpTransport;
  HttpClient(std::shared_ptr<HttpTransport> transport, HttpClientOptions options);

  std::shared_ptr<HttpTransport> transport_;
  HttpClientOptions options_;
};

// What the requests of a process share, so that a request to a host just used skips the TCP and
// TLS handshakes: idle open connections, and TLS sessions that a new connection can resume. Each
// request still has its own handle with its own time-out, redirect rule and trust settings, and
// takes a connection or session only when its host, port, proxy and TLS settings match the ones it
// was made with. Name lookups are never kept from one request to the next. Safe to use from several
// threads at once; a connection is used by one request at a time.
class HttpTransport : public std::enable_shared_from_this<HttpTransport> {
 public:
  static Result<std::shared_ptr<HttpTransport>, HttpError> create();
  // The process's own transport, for callers that hold none; made on first use and kept until the
  // process ends.
  static Result<std::shared_ptr<HttpTransport>, HttpError> process_default();

  HttpTransport(const HttpTransport&) = delete;
  HttpTransport& operator=(const HttpTransport&) = delete;
  ~HttpTransport();

  // A client whose requests go through this transport (see `build_http_client`).
  Result<HttpClient, HttpError> build_client(std::chrono::nanoseconds timeout,
                                             const TransportOverrides& transport = {});
  Result<HttpClient, HttpError> build_client(HttpClientOptions options);

  struct Pool;

 private:
  friend class HttpClient;
  friend struct HttpResponse::Transfer;
  explicit HttpTransport(std::unique_ptr<Pool> pool);

  std::unique_ptr<Pool> pool_;
};

// A client with the library's defaults, except that redirects are never followed (a 3xx answer is
// returned unchanged) and every request has the given total time-out. Its requests go through the
// process's own transport.
Result<HttpClient, HttpError> build_http_client(std::chrono::nanoseconds timeout,
                                                const TransportOverrides& transport = {});
// A client with explicit options, on the process's own transport.
Result<HttpClient, HttpError> build_http_client(HttpClientOptions options);

}  // namespace velk::net
