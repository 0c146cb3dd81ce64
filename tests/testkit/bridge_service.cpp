#include "tests/testkit/bridge_service.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "app/net/http.hpp"
#include "base/common/bytes.hpp"
#include "tests/testkit/server.hpp"

extern char** environ;

namespace velk::testkit {
namespace {

constexpr int kBridgeStartTimeoutMs = 20000;

std::string bridge_script_path() { return std::string(VELK_SOURCE_DIR) + "/tests/peers/bridge/server.py"; }

[[noreturn]] void bridge_fail(const std::string& why) { throw std::runtime_error("bridge stand-in: " + why); }

}  // namespace

std::unique_ptr<BridgeService> BridgeService::start(const TestCa& ca, const std::vector<std::string>& dns_names) {
  // A stand-in that ends early must not end the test process with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2];
  int out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) bridge_fail("pipe failed");
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    bridge_fail("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  std::string script = bridge_script_path();
  char python[] = "python3";
  std::vector<char*> argv{python, script.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    bridge_fail(std::string("cannot start python3: ") + std::strerror(rc));
  }
  std::unique_ptr<BridgeService> service(new BridgeService());
  service->pid_ = pid;
  service->to_service_ = in_pipe[1];
  service->from_service_ = out_pipe[0];
  service->ca_pem_ = ca.pem();

  const KeyCert leaf = ca.issue(dns_names);
  std::string line = canonical_json_text(Json{{"cert", leaf.cert_pem}, {"key", leaf.key_pem}}) + "\n";
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(service->to_service_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) bridge_fail("its input is closed");
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  auto answer = parse_json(service->read_line(kBridgeStartTimeoutMs));
  if (!answer || !answer->is_object() || !(*answer)["port"].is_number_unsigned()) bridge_fail("it did not start listening");
  service->port_ = static_cast<std::uint16_t>((*answer)["port"].get<std::uint64_t>());
  return service;
}

BridgeService& BridgeService::shared() {
  // Ended when the test process exits (its input closes).
  static std::unique_ptr<BridgeService> service = start(TestCa::shared(), {kBridgeHost});
  return *service;
}

BridgeService::~BridgeService() {
  if (to_service_ >= 0) ::close(to_service_);
  if (pid_ > 0) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (from_service_ >= 0) ::close(from_service_);
}

std::string BridgeService::read_line(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) bridge_fail("no answer in time");
    pollfd p{from_service_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(from_service_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) bridge_fail("it has ended");
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string BridgeService::connect_to_entry() const {
  return std::string(kBridgeHost) + ":443:127.0.0.1:" + std::to_string(port_);
}

Json BridgeService::control(std::string_view command, const Json& args) {
  net::TransportOverrides transport;
  transport.ca_pem = ca_pem_;
  transport.no_proxy = true;
  auto client = net::build_http_client(std::chrono::seconds(20), transport);
  if (!client) bridge_fail("no client: " + client.error().text);
  const std::string url = "https://127.0.0.1:" + std::to_string(port_) + "/_test/" + std::string(command);
  net::HttpRequest request = args.is_null() ? net::HttpRequest::get(url)
                                            : net::HttpRequest::post_json(url, canonical_json_text(args));
  auto response = client->send(request);
  if (!response) bridge_fail("control " + std::string(command) + ": " + response.error().text);
  const unsigned status = response->status();
  auto body = response->read_body(1 << 24);
  if (!body || status != 200) bridge_fail("control " + std::string(command) + " answered " + std::to_string(status));
  auto value = parse_json(*body);
  if (!value) bridge_fail("control " + std::string(command) + ": unreadable answer");
  return std::move(*value);
}

void BridgeService::reset() { control("reset", Json::object()); }
void BridgeService::reply(int status, std::string_view body, const Json& headers) {
  control("reply", Json{{"status", status}, {"body", std::string(body)}, {"headers", headers}});
}
void BridgeService::reply_bytes(int status, std::string_view bytes) {
  control("reply", Json{{"status", status}, {"body_hex", to_hex(as_bytes(bytes))}});
}
void BridgeService::status(int status) { control("status", Json{{"status", status}}); }
void BridgeService::change(std::string_view name) { control("change", Json{{"name", std::string(name)}}); }
void BridgeService::delay(int ms) { control("delay", Json{{"ms", ms}}); }
void BridgeService::hold() { control("hold", Json::object()); }
void BridgeService::release() { control("release", Json::object()); }
void BridgeService::release(std::size_t index) { control("release", Json{{"index", index}}); }
void BridgeService::pad(std::size_t size) { control("pad", Json{{"size", size}}); }
void BridgeService::no_padding() { control("pad", Json{{"size", nullptr}}); }
Json BridgeService::log() { return control("log", nullptr); }

bool BridgeService::wait_held(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::size_t held = 0;
    for (const Json& entry : log())
      if (entry["held"].get<bool>() && entry["status"].is_null() && !entry["released"].get<bool>()) ++held;
    if (held >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace velk::testkit
