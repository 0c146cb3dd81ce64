/*
 * Gives each test three HTTPS servers under one shared test CA, plus settings whose host names,
 * default URLs and connect-to pins all lead to them. Tests edit env_ to redirect an endpoint,
 * script replies on the servers, and count requests to see which one was asked.
 */
#pragma once
// What the client and token tests share: host names of their own, a map in place of the process
// environment, HTTPS servers of the test kit reached on port 443 through connect-to pins, and the
// services built from them with a fake wall clock.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "app/core/services.hpp"
#include "app/settings/settings.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/testkit/server.hpp"

namespace velk::eth_rpc::testing {

inline constexpr const char* kStackDomain = "velk.test";
inline constexpr const char* kRpcHost = "eth.velk.test";
inline constexpr const char* kPublicEthHost = "eth-public.example";
inline constexpr const char* kPublicPolygonHost = "polygon-public.example";
inline constexpr const char* kOverrideHost = "rpc.velk.test";

class EthNetFixture : public ::testing::Test {
 protected:
  EthNetFixture() {
    const testkit::TestCa& ca = testkit::TestCa::shared();
    primary_ = testkit::TestServer::https(ca, {kRpcHost});
    backup_ = testkit::TestServer::https(ca, {kPublicEthHost});
    // One server answers for both override hosts, so its certificate must name both.
    override_ = testkit::TestServer::https(ca, {kOverrideHost, kPublicPolygonHost});

    settings::Settings s = settings::built_in_settings();
    s.stack_domain = kStackDomain;
    s.eth_rpc_host = kRpcHost;
    s.public_eth_rpc_host = kPublicEthHost;
    s.public_polygon_rpc_host = kPublicPolygonHost;
    s.eth_rpc_primary = std::string("https://") + kRpcHost;
    s.eth_rpc_backup = std::string("https://") + kPublicEthHost;
    s.eth_session_url = std::string("https://") + kRpcHost + "/session-token";
    // The returned pointer aims into env_, so it holds only until that entry is changed or erased.
    // A missing name gives null, unlike an entry set to an empty string.
    s.environment = [this](const char* name) -> const char* {
      auto it = env_.find(name);
      return it == env_.end() ? nullptr : it->second.c_str();
    };
    // This replaces the whole transport struct, so the pins must be set after it.
    s.transport = testkit::loopback_transport(ca);
    s.transport.connect_to = {primary_->connect_to_entry(kRpcHost), backup_->connect_to_entry(kPublicEthHost),
                              override_->connect_to_entry(kOverrideHost),
                              override_->connect_to_entry(kPublicPolygonHost)};
    services_.settings = std::make_shared<const settings::Settings>(std::move(s));
    services_.wall_clock = clock_;
    auto transport = net::HttpTransport::create();
    if (transport) services_.http = *transport;
  }

  // Declared before services_ and so destroyed after it, because the settings there hold a closure
  // that reads this map.
  std::map<std::string, std::string> env_;
  std::shared_ptr<test_clock::FakeWallClock> clock_ = std::make_shared<test_clock::FakeWallClock>();
  std::unique_ptr<testkit::TestServer> primary_, backup_, override_;
  app::Services services_;
};

}  // namespace velk::eth_rpc::testing
