/*
 * Runs a small HTTP/1.1 server on a loopback port, plain or over TLS, that records requests and
 * answers them from a table of handlers keyed by path. The constructor binds the socket and starts
 * an accepting thread, which gives each connection a thread of its own running serve. That thread
 * reads a request, looks up its handler, writes the reply with the framing it asks for, and
 * repeats while the connection is kept alive. The threads share routes, records, counters and open
 * descriptors under mutex_, and stop wakes and joins them before the listening socket closes.
 */
#include "tests/testkit/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "app/net/http.hpp"

namespace velk::testkit {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter because tolower is undefined for negative values other than EOF, which a
  // plain char above 0x7f can give.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The first match wins when a header is repeated.
std::optional<std::string> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

// One accepted connection, plain or TLS, with a read buffer.
struct Connection {
  int fd = -1;
  // Null for a plain connection; read_some and write_all choose their calls by it.
  SSL* ssl = nullptr;
  std::string buffer;

  // End of stream, an error and the receive timeout all come back as -1, so callers have a single
  // failure case.
  long read_some(char* out, std::size_t n) {
    if (ssl) {
      int r = SSL_read(ssl, out, static_cast<int>(n));
      return r > 0 ? r : -1;
    }
    ssize_t r = ::recv(fd, out, n, 0);
    return r > 0 ? static_cast<long>(r) : -1;
  }
  // Loops because a send may take just part of the data. TLS writes are capped at 1 MiB a call so
  // that the size fits SSL_write's int.
  bool write_all(std::string_view data) {
    while (!data.empty()) {
      long w;
      if (ssl) {
        int r = SSL_write(ssl, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)));
        w = r > 0 ? r : -1;
      } else {
        ssize_t r = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        w = r > 0 ? static_cast<long>(r) : -1;
      }
      if (w < 0) return false;
      data.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
  }
  // May read past n; the surplus stays in the buffer for the next line, body or pipelined request.
  bool fill(std::size_t n) {
    char tmp[16384];
    while (buffer.size() < n) {
      long r = read_some(tmp, sizeof tmp);
      if (r <= 0) return false;
      buffer.append(tmp, static_cast<std::size_t>(r));
    }
    return true;
  }
  std::optional<std::string> read_line() {
    char tmp[16384];
    while (true) {
      std::size_t eol = buffer.find("\r\n");
      if (eol != std::string::npos) {
        std::string line = buffer.substr(0, eol);
        buffer.erase(0, eol + 2);
        return line;
      }
      // Bounds a line that never ends: the limit is checked when the buffer holds no line end,
      // before more is read.
      if (buffer.size() > 65536) return std::nullopt;
      long r = read_some(tmp, sizeof tmp);
      if (r <= 0) return std::nullopt;
      buffer.append(tmp, static_cast<std::size_t>(r));
    }
  }
  std::optional<std::string> take(std::size_t n) {
    if (!fill(n)) return std::nullopt;
    std::string out = buffer.substr(0, n);
    buffer.erase(0, n);
    return out;
  }
};

// Gives nullopt when the peer closes, times out or sends a bad request line. A length that is not
// a number makes stoul throw, which serve catches and treats the same way.
std::optional<RecordedRequest> read_request(Connection& c) {
  RecordedRequest req;
  auto line = c.read_line();
  if (!line) return std::nullopt;
  std::size_t sp1 = line->find(' ');
  // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is "/a?b=1" and the path
  // used for routing is "/a".
  std::size_t sp2 = sp1 == std::string::npos ? std::string::npos : line->find(' ', sp1 + 1);
  if (sp2 == std::string::npos) return std::nullopt;
  req.method = line->substr(0, sp1);
  req.target = line->substr(sp1 + 1, sp2 - sp1 - 1);
  req.path = req.target.substr(0, req.target.find('?'));
  while (true) {
    auto h = c.read_line();
    if (!h) return std::nullopt;
    if (h->empty()) break;
    std::size_t colon = h->find(':');
    if (colon == std::string::npos) continue;
    req.headers.emplace_back(std::string(trim(std::string_view(*h).substr(0, colon))),
                             std::string(trim(std::string_view(*h).substr(colon + 1))));
  }
  // Chunked coding is tested first, so it takes precedence when a Content-Length is present too.
  auto te = find_header(req.headers, "Transfer-Encoding");
  if (te && iequals(*te, "chunked")) {
    while (true) {
      auto size_line = c.read_line();
      if (!size_line) return std::nullopt;
      // Hexadecimal: "1a" means 26 bytes. Parsing stops at the first other character, so an
      // extension after ";" is ignored.
      std::size_t size = std::stoul(*size_line, nullptr, 16);
      if (size == 0) {
        while (true) {
          auto trailer = c.read_line();
          if (!trailer) return std::nullopt;
          if (trailer->empty()) break;
        }
        break;
      }
      // The two extra bytes are the line end after the chunk's data; left in the buffer, they
      // would be read as the next size line.
      auto data = c.take(size + 2);
      if (!data) return std::nullopt;
      req.body += data->substr(0, size);
    }
  } else if (auto cl = find_header(req.headers, "Content-Length")) {
    auto data = c.take(std::stoul(*cl));
    if (!data) return std::nullopt;
    req.body = *data;
  }
  return req;
}

std::string hex(std::size_t n) {
  char tmp[32];
  std::snprintf(tmp, sizeof tmp, "%zx", n);
  return tmp;
}

}  // namespace

net::TransportOverrides loopback_transport(const TestCa& ca, std::vector<std::string> resolve) {
  net::TransportOverrides t;
  t.ca_pem = ca.pem();
  t.resolve = std::move(resolve);
  t.no_proxy = true;
  return t;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

Reply Reply::json(int status, std::string body) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

Reply Reply::text(int status, std::string body) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/plain");
  r.body = std::move(body);
  return r;
}

Reply Reply::redirect(int status, std::string location) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

struct TestServer::Tls {
  SSL_CTX* ctx = nullptr;
  // SSL_CTX_free accepts null, so a failed SSL_CTX_new in https_with needs no special case.
  ~Tls() { SSL_CTX_free(ctx); }
};

std::unique_ptr<TestServer> TestServer::https(const TestCa& ca, const std::vector<std::string>& dns_names) {
  return https_with(ca.issue(dns_names));
}

std::unique_ptr<TestServer> TestServer::https_with(const KeyCert& key_cert) {
  auto tls = std::make_unique<Tls>();
  tls->ctx = SSL_CTX_new(TLS_server_method());
  if (!tls->ctx) throw std::runtime_error("test server: SSL_CTX_new");
  SSL_CTX_set_min_proto_version(tls->ctx, TLS1_2_VERSION);
  BIO* cb = BIO_new_mem_buf(key_cert.cert_pem.data(), static_cast<int>(key_cert.cert_pem.size()));
  X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  BIO_free(cb);
  BIO* kb = BIO_new_mem_buf(key_cert.key_pem.data(), static_cast<int>(key_cert.key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  BIO_free(kb);
  // The context takes its own references to the certificate and key, so the local ones are
  // released below on success and failure alike.
  bool ok = cert && key && SSL_CTX_use_certificate(tls->ctx, cert) == 1 &&
            SSL_CTX_use_PrivateKey(tls->ctx, key) == 1;
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok) throw std::runtime_error("test server: certificate or key refused");
  return std::unique_ptr<TestServer>(new TestServer(std::move(tls)));
}

std::unique_ptr<TestServer> TestServer::http() { return std::unique_ptr<TestServer>(new TestServer(nullptr)); }

TestServer::TestServer(std::unique_ptr<Tls> tls) : tls_(std::move(tls)) {
  std::signal(SIGPIPE, SIG_IGN);  // TLS writes to a closed peer must fail, not kill the test
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("test server: socket");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below, so servers
  // running side by side do not collide.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0)
    throw std::runtime_error("test server: bind/listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("test server: pipe");
  // Started last, because the loop uses the listening socket and the wake pipe at once. The socket
  // already listens here, so a client may connect as soon as the constructor returns.
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestServer::~TestServer() { stop(); }

std::string TestServer::url(std::string_view path, std::string_view host) const {
  std::string out = tls_ ? "https://" : "http://";
  out += host;
  out += ":" + std::to_string(port_);
  out += path;
  return out;
}

std::string TestServer::resolve_entry(std::string_view host) const {
  return std::string(host) + ":" + std::to_string(port_) + ":127.0.0.1";
}

std::string TestServer::connect_to_entry(std::string_view host, std::uint16_t as_port) const {
  return std::string(host) + ":" + std::to_string(as_port) + ":127.0.0.1:" + std::to_string(port_);
}

void TestServer::on(const std::string& path, Reply reply) {
  on(path, Handler([reply = std::move(reply)](const RecordedRequest&) { return reply; }));
}

// Replaces an earlier handler for the path, also while the server runs; a request already being
// answered keeps the copy it took.
void TestServer::on(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t TestServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::size_t TestServer::connection_count() const {
  std::lock_guard lock(mutex_);
  return connections_accepted_;
}

std::size_t TestServer::resumed_session_count() const {
  std::lock_guard lock(mutex_);
  return sessions_resumed_;
}

// True when the full time has passed, false as soon as stop begins, so a long scripted delay does
// not hold up shutdown.
bool TestServer::wait_or_stop(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !stop_cv_.wait_for(lock, duration, [this] { return stopping_; });
}

void TestServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // Shutdown wakes threads blocked on these sockets but leaves the descriptors open; serve
    // closes them itself.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stop_cv_.notify_all();
  char b = 1;
  // The byte makes the wake pipe readable, which ends the accept loop's poll that has no timeout.
  [[maybe_unused]] auto w = ::write(wake_pipe_[1], &b, 1);
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    // The threads are moved out and joined without the lock, because serve takes mutex_ on its way
    // out and would otherwise deadlock.
    threads = std::move(connections_);
  }
  for (auto& t : threads) t.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

void TestServer::accept_loop() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Testing stopping_ and registering the descriptor under one lock leaves no gap: either stop
    // sees the new socket in open_fds_, or this loop sees stopping_ and closes it.
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_fds_.push_back(fd);
    ++connections_accepted_;
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void TestServer::serve(int fd) {
  // A read that gets nothing for 10 s fails, which also ends an idle kept-alive connection.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Connection c;
  c.fd = fd;
  // False after a failed handshake or a delay cut short by stop. It also decides whether TLS sends
  // its closing alert at the end.
  bool clean_close = true;
  if (tls_) {
    c.ssl = SSL_new(tls_->ctx);
    SSL_set_fd(c.ssl, fd);
    if (SSL_accept(c.ssl) != 1) {
      clean_close = false;
    } else if (SSL_session_reused(c.ssl) == 1) {
      std::lock_guard lock(mutex_);
      ++sessions_resumed_;
    }
  }
  while (clean_close) {
    std::optional<RecordedRequest> req;
    try {
      req = read_request(c);
    } catch (const std::exception&) {  // a malformed length or chunk size
      req.reset();
    }
    if (!req) break;
    // The handler is copied under the lock but called outside it, so it may block or call the
    // server's own methods without stalling other connections.
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the handler runs, so a request that is dropped without a reply is still
      // listed.
      requests_.push_back(*req);
      auto it = routes_.find(req->path);
      if (it != routes_.end()) handler = it->second;
    }
    Reply reply = handler ? handler(*req) : Reply::text(404, "not found");
    if (reply.close_without_reply) break;
    if (reply.delay.count() > 0 && !wait_or_stop(reply.delay)) {
      clean_close = false;
      break;
    }
    std::string reason = reply.reason.empty() ? std::string(net::reason_phrase(static_cast<unsigned>(reply.status)))
                                              : reply.reason;
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason + "\r\n";
    for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
    bool keep_alive = true;
    switch (reply.framing) {
      case Reply::Framing::Length: {
        std::uint64_t declared = reply.declared_length.value_or(reply.body.size());
        head += "Content-Length: " + std::to_string(declared) + "\r\n";
        // A false length is sent as given. With 10 declared and a body of 5, closing after the
        // body lets the client see that the reply was cut short.
        if (declared != reply.body.size()) keep_alive = false;
        break;
      }
      case Reply::Framing::Chunked:
        head += "Transfer-Encoding: chunked\r\n";
        break;
      // Without a length or chunks, the end of the connection marks the end of the body.
      case Reply::Framing::Close:
        head += "Connection: close\r\n";
        keep_alive = false;
        break;
    }
    auto conn_header = req->header("Connection");
    if (conn_header && iequals(*conn_header, "close")) keep_alive = false;
    head += "\r\n";
    if (!c.write_all(head)) break;
    // The head has already gone out, so the client waits in the middle of a reply.
    if (reply.body_delay.count() > 0 && !wait_or_stop(reply.body_delay)) {
      clean_close = false;
      break;
    }
    // A HEAD reply keeps the headers of the full answer, including its length, but sends no body.
    bool head_only = req->method == "HEAD";
    // Without a chunk size the body goes out in one piece. A body of 10 with size 4 goes out as 4,
    // 4 and 2, in separate writes even when the framing is not chunked.
    std::size_t piece = reply.chunk_size == 0 ? std::max<std::size_t>(reply.body.size(), 1) : reply.chunk_size;
    bool ok = true;
    if (!head_only) {
      for (std::size_t off = 0; ok && off < reply.body.size(); off += piece) {
        std::string_view part = std::string_view(reply.body).substr(off, piece);
        if (reply.framing == Reply::Framing::Chunked)
          ok = c.write_all(hex(part.size()) + "\r\n") && c.write_all(part) && c.write_all("\r\n");
        else
          ok = c.write_all(part);
      }
      if (ok && reply.framing == Reply::Framing::Chunked) ok = c.write_all("0\r\n\r\n");
    }
    if (ok && !reply.trailing.empty()) {
      // The pause makes it likely that the trailing bytes arrive apart from the finished reply.
      if (!wait_or_stop(std::chrono::milliseconds(50))) break;
      ok = c.write_all(reply.trailing);
    }
    if (!ok || !keep_alive) break;
  }
  {
    std::lock_guard lock(mutex_);
    // Removed before the close below: the kernel may reuse the number at once, and stop would then
    // shut down an unrelated descriptor.
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  }
  if (c.ssl) {
    if (clean_close) SSL_shutdown(c.ssl);
    // SSL_free leaves the socket open, since SSL_set_fd does not hand over ownership, so the
    // descriptor is closed separately.
    SSL_free(c.ssl);
  }
  ::close(fd);
}

}  // namespace velk::testkit
