/*
 * Runs a Python HTTPS server as a child process and steers it from tests. start() passes the
 * certificate and key as one JSON line on the child's input and reads back one line with the port.
 * From then on the pipe is not used for commands: control() sends them over HTTPS to
 * /_test/<command> on that port, and the setters, log() and wait_held() go through it. Settings
 * live in the child, so with shared() they carry over from one test to the next until reset().
 */
#include "tests/testkit/bridge_service.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/net/http.hpp"
#include "base/common/bytes.hpp"
#include "tests/testkit/server.hpp"

namespace velk::testkit {
namespace {

constexpr int kBridgeStartTimeoutMs = 20000;

std::string bridge_script_path() { return std::string(VELK_SOURCE_DIR) + "/tests/peers/bridge/server.py"; }

[[noreturn]] void bridge_fail(const std::string& why) { throw std::runtime_error("bridge stand-in: " + why); }

}  // namespace

std::unique_ptr<BridgeService> BridgeService::start(const TestCa& ca, const std::vector<std::string>& dns_names) {
  std::unique_ptr<BridgeService> service(new BridgeService());
  service->process_ = LineProcess::start("bridge stand-in", {"python3", bridge_script_path()});
  service->ca_pem_ = ca.pem();
  const KeyCert leaf = ca.issue(dns_names);
  // JSON escapes the line breaks inside the PEM texts, so the whole message stays one line for the
  // child to read.
  service->process_->write_line(canonical_json_text(Json{{"cert", leaf.cert_pem}, {"key", leaf.key_pem}}));
  auto answer = parse_json(service->process_->read_line(kBridgeStartTimeoutMs));
  // is_object() comes before the lookup, which throws on an array or a number. An absent port
  // reads as null and fails the unsigned test, so {"port":40123} passes while {} and
  // {"port":"40123"} do not.
  if (!answer || !answer->is_object() || !(*answer)["port"].is_number_unsigned())
    service->process_->fail("it did not start listening");
  service->port_ = static_cast<std::uint16_t>((*answer)["port"].get<std::uint64_t>());
  return service;
}

// The static is built on the first call. If start() throws, it stays unbuilt and the next call
// tries again.
BridgeService& BridgeService::shared() {
  // Ended when the test process exits (its input closes).
  static std::unique_ptr<BridgeService> service = start(TestCa::shared(), {kBridgeHost});
  return *service;
}

BridgeService::~BridgeService() = default;

std::string BridgeService::connect_to_entry() const {
  return std::string(kBridgeHost) + ":443:127.0.0.1:" + std::to_string(port_);
}

// Null args give a GET, anything else a POST, so commands without parameters pass Json::object()
// to be posted. A failed send, a status other than 200 or an unparsable body throws, so a test
// stops at the command that failed.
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
  // An unreadable body shares this message, so "answered 200" means that the status was fine but
  // the body could not be read.
  if (!body || status != 200) bridge_fail("control " + std::string(command) + " answered " + std::to_string(status));
  auto value = parse_json(*body);
  if (!value) bridge_fail("control " + std::string(command) + ": unreadable answer");
  return std::move(*value);
}

void BridgeService::reset() { control("reset", Json::object()); }
void BridgeService::reply(int status, std::string_view body, const Json& headers) {
  control("reply", Json{{"status", status}, {"body", std::string(body)}, {"headers", headers}});
}
// The bytes travel as hex because a JSON string holds only Unicode text: the single byte 0xff is
// sent as "ff".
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
// Uses the same command as pad(), with null in place of a size.
void BridgeService::no_padding() { control("pad", Json{{"size", nullptr}}); }
Json BridgeService::log() { return control("log", nullptr); }

// Polls the log about every 20 ms and counts requests that were held, have no status yet and are
// not released. More than `count` also passes, and a count of 0 passes on the first poll. The
// deadline is checked only between polls, so a slow log() can run past it.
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
