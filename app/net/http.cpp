#include "app/net/http.hpp"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "base/common/text.hpp"
#include "app/net/url.hpp"

namespace velk::net {

namespace {

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The request URL for libcurl, set part by part from the wallet's own URL reader, the one the
// endpoint checks use: a text that two readers would split differently (a backslash before an
// "@", say) can then not pass a check for one host and be sent to another.
struct Target {
  CURLU* url = nullptr;
  std::string origin;  // "https://host:port", which picks the idle connections to try first
};

Result<Target, HttpError> curl_url_from(std::string_view text) {
  std::optional<ParsedUrl> url = parse_url(text);
  if (!url || (url->host_kind != HostKind::Domain && url->host_kind != HostKind::Ipv4 &&
               url->host_kind != HostKind::Ipv6))
    return Err<HttpError>{HttpError{curl_easy_strerror(CURLE_URL_MALFORMAT), false}};
  if (url->scheme != "http" && url->scheme != "https")
    return Err<HttpError>{HttpError{curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL), false}};
  CURLU* handle = curl_url();
  if (handle == nullptr) return Err<HttpError>{HttpError{"failed to initialise the HTTP client", false}};
  bool ok = curl_url_set(handle, CURLUPART_SCHEME, url->scheme.c_str(), 0) == CURLUE_OK &&
            curl_url_set(handle, CURLUPART_HOST, url->host.c_str(), 0) == CURLUE_OK &&
            curl_url_set(handle, CURLUPART_PATH, percent_encode(url->path, "\"<>`{}").c_str(), 0) == CURLUE_OK;
  if (ok && url->port) ok = curl_url_set(handle, CURLUPART_PORT, std::to_string(*url->port).c_str(), 0) == CURLUE_OK;
  if (ok && url->query)
    ok = curl_url_set(handle, CURLUPART_QUERY, percent_encode(*url->query, "\"<>").c_str(), 0) == CURLUE_OK;
  // User information comes percent-encoded from the reader.
  if (ok && !url->username.empty()) ok = curl_url_set(handle, CURLUPART_USER, url->username.c_str(), 0) == CURLUE_OK;
  if (ok && !url->password.empty())
    ok = curl_url_set(handle, CURLUPART_PASSWORD, url->password.c_str(), 0) == CURLUE_OK;
  if (!ok) {
    curl_url_cleanup(handle);
    return Err<HttpError>{HttpError{curl_easy_strerror(CURLE_URL_MALFORMAT), false}};
  }
  std::uint16_t port = url->port.value_or(url->scheme == "https" ? 443 : 80);
  return Target{handle, url->scheme + "://" + url->host + ":" + std::to_string(port)};
}

// Hosts that are never reached through a proxy: what the environment lists, read as libcurl reads
// it ("no_proxy", else "NO_PROXY"), and the loopback names and addresses, which a proxy could
// only see in the clear or answer for.
std::string no_proxy_list() {
  static constexpr std::string_view kLoopback = "localhost,127.0.0.0/8,::1";
  const char* listed = std::getenv("no_proxy");
  if (listed == nullptr) listed = std::getenv("NO_PROXY");
  std::string_view env = listed == nullptr ? std::string_view() : std::string_view(listed);
  if (env == "*") return "*";  // no proxy for any host; in a longer list "*" means nothing
  if (env.empty()) return std::string(kLoopback);
  return std::string(env) + "," + std::string(kLoopback);
}

bool is_token(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

bool is_safe_header_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

CURLcode global_init() {
  static std::once_flag once;
  static CURLcode rc = CURLE_OK;
  std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return rc;
}

}  // namespace

// libcurl's descriptions can quote what the peer sent (a certificate's names, a status line).
std::string http_error_text(const HttpError& error) { return peer_text(error.text); }

std::vector<std::string> unreachable_peer_texts() {
  static constexpr CURLcode kUnreachable[] = {
      CURLE_COULDNT_RESOLVE_PROXY, CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_CONNECT, CURLE_SSL_CONNECT_ERROR,
      CURLE_SEND_ERROR,            CURLE_RECV_ERROR,
  };
  std::vector<std::string> texts;
  for (const CURLcode code : kUnreachable) texts.emplace_back(curl_easy_strerror(code));
  return texts;
}

HttpRequest HttpRequest::get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

HttpRequest HttpRequest::post_json(std::string url, std::string json_text) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(json_text);
  return r;
}

std::string_view reason_phrase(unsigned status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

std::string status_text(unsigned status) {
  std::string_view reason = reason_phrase(status);
  return std::to_string(status) + " " + std::string(reason.empty() ? "<unknown status code>" : reason);
}

bool is_redirect_status(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string unfollowed_redirect_text(unsigned status) {
  return "a redirect (HTTP " + status_text(status) + "), which the wallet does not follow";
}

// True when an idle connection has something to read: bytes the peer sent past the end of its
// last reply, or its end. Either way the next request must not be sent on it: what it read first
// would be the rest of the old reply, not the start of its own.
bool has_pending_input(curl_socket_t socket) {
  if (socket == CURL_SOCKET_BAD) return false;
  pollfd fd{socket, POLLIN, 0};
  return ::poll(&fd, 1, 0) != 0;
}

// The TLS session share and the idle multi handles with the connection each keeps open.
//
// Connections are kept by multi handles, not in a share: libcurl's shared connection cache lets a
// thread looking for a connection read the state of one that another thread is using, which its
// manual rules out for concurrent threads. A multi handle here serves one request at a time and
// goes back to the idle list when that request is over, so a connection is only ever touched by
// the thread whose request holds it. Each keeps one connection, the last request's, whose socket
// is known: a handle whose connection has input waiting, when it is given back or taken again, is
// closed with it. TLS sessions are shared under a lock of their own.
struct HttpTransport::Pool {
  static constexpr std::size_t kIdleMultis = 8;
  static constexpr long kConnectionsPerMulti = 1;

  struct Idle {
    std::string origin;  // of the last request the multi handle served
    CURLM* multi;
    curl_socket_t socket;  // of the connection it keeps, CURL_SOCKET_BAD when it keeps none
  };

  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;  // one per kind of shared data
  std::mutex idle_mutex;
  std::vector<Idle> idle;  // oldest first

  ~Pool() {
    for (const Idle& i : idle) curl_multi_cleanup(i.multi);
    if (share != nullptr) curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Pool*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Pool*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }

  // An idle multi handle that last served `origin`, else the newest idle one, else a new one. A
  // handle whose connection has input waiting is closed instead.
  CURLM* take(std::string_view origin) {
    while (true) {
      Idle taken{};
      {
        std::lock_guard guard(idle_mutex);
        if (idle.empty()) break;
        std::size_t index = idle.size() - 1;
        for (std::size_t i = idle.size(); i-- > 0;) {
          if (idle[i].origin == origin) {
            index = i;
            break;
          }
        }
        taken = std::move(idle[index]);
        idle.erase(idle.begin() + static_cast<std::ptrdiff_t>(index));
      }
      if (!has_pending_input(taken.socket)) return taken.multi;
      curl_multi_cleanup(taken.multi);
    }
    CURLM* multi = curl_multi_init();
    if (multi != nullptr) curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kConnectionsPerMulti);
    return multi;
  }

  // Keeps the handle for a later request, unless its connection already has input waiting; the
  // oldest idle one goes when too many are kept.
  void give_back(CURLM* multi, std::string origin, curl_socket_t socket) {
    if (has_pending_input(socket)) {
      curl_multi_cleanup(multi);
      return;
    }
    CURLM* dropped = nullptr;
    {
      std::lock_guard guard(idle_mutex);
      idle.push_back(Idle{std::move(origin), multi, socket});
      if (idle.size() > kIdleMultis) {
        dropped = idle.front().multi;
        idle.erase(idle.begin());
      }
    }
    if (dropped != nullptr) curl_multi_cleanup(dropped);
  }
};

HttpTransport::HttpTransport(std::unique_ptr<Pool> pool) : pool_(std::move(pool)) {}
HttpTransport::~HttpTransport() = default;

Result<std::shared_ptr<HttpTransport>, HttpError> HttpTransport::create() {
  if (CURLcode rc = global_init(); rc != CURLE_OK)
    return Err<HttpError>{HttpError{curl_easy_strerror(rc), false}};
  auto pool = std::make_unique<Pool>();
  pool->share = curl_share_init();
  if (pool->share == nullptr) return Err<HttpError>{HttpError{"failed to initialise the HTTP client", false}};
  CURLSHcode rc = curl_share_setopt(pool->share, CURLSHOPT_LOCKFUNC, &Pool::lock);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(pool->share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
  if (rc == CURLSHE_OK) rc = curl_share_setopt(pool->share, CURLSHOPT_USERDATA, pool.get());
  if (rc == CURLSHE_OK) rc = curl_share_setopt(pool->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  if (rc != CURLSHE_OK) return Err<HttpError>{HttpError{curl_share_strerror(rc), false}};
  return std::shared_ptr<HttpTransport>(new HttpTransport(std::move(pool)));
}

Result<std::shared_ptr<HttpTransport>, HttpError> HttpTransport::process_default() {
  static std::mutex mutex;
  // Never destroyed: requests may still run on other threads while the process exits.
  static std::shared_ptr<HttpTransport>* instance = nullptr;
  std::lock_guard guard(mutex);
  if (instance == nullptr) {
    auto made = create();
    if (!made) return Err<HttpError>{std::move(made).error()};
    instance = new std::shared_ptr<HttpTransport>(std::move(made).value());
  }
  return *instance;
}

Result<HttpClient, HttpError> HttpTransport::build_client(std::chrono::nanoseconds timeout,
                                                          const TransportOverrides& transport) {
  HttpClientOptions options;
  options.timeout = timeout;
  options.transport = transport;
  return build_client(std::move(options));
}

Result<HttpClient, HttpError> HttpTransport::build_client(HttpClientOptions options) {
  if (options.timeout <= std::chrono::nanoseconds::zero())
    return Err<HttpError>{HttpError{"the request time-out must be positive", false}};
  return HttpClient(shared_from_this(), std::move(options));
}

// One request on a multi handle of its own for as long as it runs. The body is pulled: the write
// callback takes pieces only when the reader asks for one and pauses the transfer otherwise. What
// arrives while the reader waits is gathered into that one piece up to kPieceHold bytes (a pause
// and resume for every network read costs more than the reading), so no more than kPieceHold
// bytes and one network read are ever held here.
struct HttpResponse::Transfer {
  static constexpr std::size_t kPieceHold = 64 * 1024;

  std::shared_ptr<HttpTransport> transport;
  std::string origin;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_slist* resolve_list = nullptr;
  curl_slist* connect_to_list = nullptr;
  CURLU* url = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::string request_body;
  bool follow_redirects = false;

  HttpHeaders headers;
  bool headers_complete = false;
  std::uint16_t status = 0;

  bool want = false;
  bool paused = false;
  bool body_started = false;
  std::optional<std::string> pending;

  bool done = false;
  CURLcode result = CURLE_OK;
  std::string multi_error;

  ~Transfer() {
    // A transfer that has not ended closes its connection here; a finished one leaves it idle in
    // the multi handle for the next request, and its socket tells whether anything followed the
    // reply.
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (multi && easy && done && result == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket);
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) {
      // Host pins stay in a multi handle's name cache for good, and a connection made through a
      // connect-to pin serves its host name: such a handle is not kept, nor one that has failed
      // in itself or whose transfer failed (a malformed reply).
      if (resolve_list == nullptr && connect_to_list == nullptr && multi_error.empty() && result == CURLE_OK)
        transport->pool_->give_back(multi, std::move(origin), socket);
      else curl_multi_cleanup(multi);
    }
    // Header lines may carry access tokens: wipe them before they are freed.
    for (curl_slist* node = header_list; node != nullptr; node = node->next)
      explicit_bzero(node->data, std::strlen(node->data));
    curl_slist_free_all(header_list);
    curl_slist_free_all(resolve_list);
    curl_slist_free_all(connect_to_list);
    curl_url_cleanup(url);
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t length = size * count;
    std::string_view line = trim_ows(std::string_view(data, length));
    if (line.substr(0, 5) == "HTTP/") {
      t->headers.clear();
      return length;
    }
    if (line.empty()) {
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      bool informational = code < 200;
      // libcurl follows a 3xx only when its Location is not empty.
      bool followed = t->follow_redirects && code >= 300 && code < 400 &&
                      std::any_of(t->headers.begin(), t->headers.end(), [](const auto& h) {
                        return ascii_iequals(h.first, "location") && !h.second.empty();
                      });
      if (!informational && !followed) {
        t->headers_complete = true;
        t->status = static_cast<std::uint16_t>(code);
      }
      return length;
    }
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      t->headers.emplace_back(std::string(line.substr(0, colon)),
                              std::string(trim_ows(line.substr(colon + 1))));
    }
    return length;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t length = size * count;
    // libcurl passes on no body of a redirect it follows: a body belongs to the final reply.
    if (!t->headers_complete) {
      long code = 0;
      curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
      t->status = static_cast<std::uint16_t>(code);
      t->headers_complete = true;
    }
    t->body_started = true;
    if (!t->want || (t->pending && t->pending->size() >= kPieceHold)) {
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (t->pending) t->pending->append(data, length);
    else t->pending = std::string(data, length);
    return length;
  }

  HttpError error() const {
    HttpError e;
    if (!multi_error.empty()) {
      e.text = multi_error;
      return e;
    }
    e.timed_out = result == CURLE_OPERATION_TIMEDOUT;
    e.text = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(result));
    return e;
  }

  // Drives the transfer until `ready` holds or it has ended.
  template <class Ready>
  void pump(Ready ready) {
    while (!done && !ready()) {
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi, &running);
      if (mc != CURLM_OK) {
        multi_error = curl_multi_strerror(mc);
        result = CURLE_FAILED_INIT;
        done = true;
        break;
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          done = true;
          result = msg->data.result;
        }
      }
      if (done || ready()) break;
      curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    if (done && !headers_complete && result == CURLE_OK) {
      long code = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
      status = static_cast<std::uint16_t>(code);
      headers_complete = true;
    }
  }
};

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

std::uint16_t HttpResponse::status() const { return transfer_->status; }
std::string HttpResponse::status_text() const { return net::status_text(transfer_->status); }
const HttpHeaders& HttpResponse::headers() const { return transfer_->headers; }

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : transfer_->headers)
    if (ascii_iequals(key, name)) return value;
  return std::nullopt;
}

std::optional<std::uint64_t> HttpResponse::content_length() const {
  curl_off_t length = -1;
  if (curl_easy_getinfo(transfer_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

Result<std::optional<std::string>, HttpError> HttpResponse::next_chunk() {
  Transfer& t = *transfer_;
  if (!t.pending) {
    t.want = true;
    if (t.paused) {
      t.paused = false;
      curl_easy_pause(t.easy, CURLPAUSE_CONT);
    }
    t.pump([&] { return t.pending.has_value(); });
  }
  if (t.pending) {
    std::optional<std::string> chunk = std::move(t.pending);
    t.pending.reset();
    t.want = false;
    return chunk;
  }
  t.want = false;
  if (t.result != CURLE_OK) return Err<HttpError>{t.error()};
  return std::optional<std::string>{};
}

Result<std::string, BodyError> HttpResponse::read_body(std::size_t cap) {
  const auto declared = content_length();
  if (declared && *declared > cap) return Err<BodyError>{BodyError{BodyError::Kind::TooLarge, {}}};
  // The declared length (at most the cap) is the buffer's size from the start: the pieces are
  // appended in place, not moved to an ever larger buffer.
  std::string body;
  if (declared) body.reserve(static_cast<std::size_t>(*declared));
  while (true) {
    auto chunk = next_chunk();
    if (!chunk) return Err<BodyError>{BodyError{BodyError::Kind::Transport, chunk.error()}};
    if (!chunk->has_value()) return body;
    const std::string& piece = **chunk;
    if (piece.size() > cap - body.size()) return Err<BodyError>{BodyError{BodyError::Kind::TooLarge, {}}};
    body += piece;
  }
}

HttpClient::HttpClient(std::shared_ptr<HttpTransport> transport, HttpClientOptions options)
    : transport_(std::move(transport)), options_(std::move(options)) {}

Result<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
  if (CURLcode rc = global_init(); rc != CURLE_OK)
    return Err<HttpError>{HttpError{curl_easy_strerror(rc), false}};
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_safe_header_value(value))
      return Err<HttpError>{HttpError{"invalid HTTP header " + (is_token(name) ? name : std::string("name")), false}};
  }
  auto target = curl_url_from(request.url);
  if (!target) return Err<HttpError>{std::move(target).error()};
  auto t = std::make_unique<HttpResponse::Transfer>();
  t->url = target->url;
  t->transport = transport_;
  t->origin = std::move(target->origin);
  t->follow_redirects = options_.follow_redirects;
  t->multi = transport_->pool_->take(t->origin);
  t->easy = curl_easy_init();
  if (!t->multi || !t->easy) return Err<HttpError>{HttpError{"failed to initialise the HTTP client", false}};
  CURL* e = t->easy;

  auto timeout_ms = std::chrono::ceil<std::chrono::milliseconds>(options_.timeout).count();
  if (timeout_ms < 1) timeout_ms = 1;

  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_buffer);
  curl_easy_setopt(e, CURLOPT_CURLU, t->url);
  curl_easy_setopt(e, CURLOPT_SHARE, transport_->pool_->share);
  // Every request looks its host up afresh.
  curl_easy_setopt(e, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
  if (options_.follow_redirects) {
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, options_.redirect_protocols.c_str());
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, options_.max_redirects);
  }
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpResponse::Transfer::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpResponse::Transfer::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());

  if (!options_.transport.ca_pem.empty()) {
    curl_blob blob{const_cast<char*>(options_.transport.ca_pem.data()), options_.transport.ca_pem.size(),
                   CURL_BLOB_COPY};
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
  }
  for (const auto& entry : options_.transport.resolve)
    t->resolve_list = curl_slist_append(t->resolve_list, entry.c_str());
  if (t->resolve_list) curl_easy_setopt(e, CURLOPT_RESOLVE, t->resolve_list);
  for (const auto& entry : options_.transport.connect_to)
    t->connect_to_list = curl_slist_append(t->connect_to_list, entry.c_str());
  if (t->connect_to_list) curl_easy_setopt(e, CURLOPT_CONNECT_TO, t->connect_to_list);
  if (options_.transport.no_proxy) curl_easy_setopt(e, CURLOPT_PROXY, "");
  else curl_easy_setopt(e, CURLOPT_NOPROXY, no_proxy_list().c_str());

  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    t->header_list = curl_slist_append(t->header_list, line.c_str());
    explicit_bzero(line.data(), line.size());
  }
  // A body is sent at once, without waiting for "100 Continue".
  t->header_list = curl_slist_append(t->header_list, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);

  if (request.body) {
    t->request_body = *request.body;
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request_body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
    if (request.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  if (curl_multi_add_handle(t->multi, e) != CURLM_OK)
    return Err<HttpError>{HttpError{"failed to initialise the HTTP client", false}};

  HttpResponse::Transfer& ref = *t;
  ref.pump([&] { return ref.headers_complete; });
  if (!ref.headers_complete) return Err<HttpError>{ref.error()};
  return HttpResponse(std::move(t));
}

Result<HttpClient, HttpError> build_http_client(std::chrono::nanoseconds timeout,
                                                const TransportOverrides& transport) {
  HttpClientOptions options;
  options.timeout = timeout;
  options.transport = transport;
  return build_http_client(std::move(options));
}

Result<HttpClient, HttpError> build_http_client(HttpClientOptions options) {
  auto transport = HttpTransport::process_default();
  if (!transport) return Err<HttpError>{std::move(transport).error()};
  return (*transport)->build_client(std::move(options));
}

}  // namespace velk::net
