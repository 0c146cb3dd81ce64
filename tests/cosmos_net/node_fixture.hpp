#pragma once
// The Cosmos node stand-in of this test binary, reached as "node.velk.test" on the stack domain
// "velk.test", and the settings a client needs to reach it (the test CA, the host pinned to
// 127.0.0.1).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/settings/settings.hpp"
#include "tests/testkit/cosmos_node.hpp"
#include "tests/testkit/server.hpp"

namespace velk::cosmos::test {

inline constexpr const char* kStackDomain = "velk.test";
inline constexpr const char* kNodeHost = "node.velk.test";
// A second name of the same stand-in on the stack domain.
inline constexpr const char* kSecondNodeHost = "home.velk.test";
inline constexpr const char* kChainId = "velk-test-1";
// The test signer's account number on the stand-in.
inline constexpr std::uint64_t kAccountNumber = 7;

// Started on first use, ended when the test process exits.
inline testkit::CosmosNode& stand_in() {
  return testkit::CosmosNode::shared({kNodeHost, "node.elsewhere.test", kSecondNodeHost});
}

inline std::shared_ptr<const settings::Settings> node_settings() {
  auto settings = std::make_shared<settings::Settings>(settings::built_in_settings());
  settings->stack_domain = kStackDomain;
  settings->transport = testkit::loopback_transport(testkit::TestCa::shared(),
                                                    {stand_in().resolve_entry(kNodeHost),
                                                     stand_in().resolve_entry("node.elsewhere.test")});
  return settings;
}

// "https://node.velk.test:PORT" followed by `path`.
inline std::string node_url(const std::string& path = "") { return stand_in().url(path, kNodeHost); }

}  // namespace velk::cosmos::test
