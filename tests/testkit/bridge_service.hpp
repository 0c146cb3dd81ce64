#pragma once
// The bridge service stand-in (tests/peers/bridge/server.py): a Python program that serves the
// bridge's delivery endpoints over HTTPS on 127.0.0.1 with a leaf of the test CA, checks each
// delivery request as the bridge does and answers it with the reply that tests/peers/bridge/
// delivery.py builds for the swap it names. Tests script it per case (a status and raw body, a
// named change of the reply, a delay, a held reply, padding) and read its request log.
//
// The wallet's bridge origin is built in ("https://bridge.uvelk.io"), so a client reaches the
// stand-in through the connect-to pin `connect_to_entry()` and trusts the test CA.
//
//   BridgeService& bridge = BridgeService::shared();
//   bridge.reset();
//   settings.transport.connect_to.push_back(bridge.connect_to_entry());
//   ... bridge.status(202); bridge.change("status_other_case"); bridge.log();

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.hpp"
#include "tests/testkit/line_process.hpp"
#include "tests/testkit/tls.hpp"

namespace velk::testkit {

inline constexpr const char* kBridgeHost = "bridge.uvelk.io";

class BridgeService {
 public:
  // Starts the stand-in with a leaf of `ca` for `dns_names` and 127.0.0.1; throws when python3
  // is missing or it does not come up within 20 s.
  static std::unique_ptr<BridgeService> start(const TestCa& ca, const std::vector<std::string>& dns_names);
  // One stand-in for the whole test process, with the shared test CA, for kBridgeHost.
  static BridgeService& shared();

  ~BridgeService();
  BridgeService(const BridgeService&) = delete;
  BridgeService& operator=(const BridgeService&) = delete;

  std::uint16_t port() const { return port_; }
  // "bridge.uvelk.io:443:127.0.0.1:PORT".
  std::string connect_to_entry() const;

  // Forgets every setting below and the request log; releases held requests.
  void reset();
  // The next delivery requests are answered with this status, raw body and extra headers.
  void reply(int status, std::string_view body, const Json& headers = Json::object());
  // The same with a body of any bytes (UTF-8 or not).
  void reply_bytes(int status, std::string_view bytes);
  // The built reply under this status.
  void status(int status);
  // The built reply changed by delivery.py's named change.
  void change(std::string_view name);
  void delay(int ms);
  // Delivery requests wait unanswered until `release`.
  void hold();
  void release();
  // Releases only the held request of this index in the log.
  void release(std::size_t index);
  // The built reply padded to exactly `size` bytes with characters a JSON text must escape.
  void pad(std::size_t size);
  void no_padding();
  // The delivery requests so far: [{path, headers: [[name, value]], body, status, error, held}].
  Json log();
  // Waits (up to 20 s) until `count` requests are held; false when they are not.
  bool wait_held(std::size_t count);

 private:
  BridgeService() = default;
  Json control(std::string_view command, const Json& args);

  std::unique_ptr<LineProcess> process_;
  std::uint16_t port_ = 0;
  std::string ca_pem_;
};

}  // namespace velk::testkit
