#pragma once
// A real Ethereum node for the tests: ganache (tests/peers/ethereum, installed by scripts/setup),
// started once per test binary and chain id on a free loopback port with a known phrase, and
// killed when the binary exits (also when it dies: the node gets SIGKILL with its parent).

#include <cstdint>
#include <string>

namespace velk::eth_rpc::testing {

// The phrase ganache derives its funded accounts from (and the key crosscheck's phrase).
inline constexpr const char* kGanachePhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

struct Ganache {
  std::uint16_t port = 0;
  std::string url;    // "http://127.0.0.1:PORT", a loopback endpoint the policy admits
  std::string error;  // why it could not be started; empty when it runs
};

// Starts the node of `chain_id` (1 unless asked: Ethereum; 137 for the Polygon rails) on first
// use and waits until it answers eth_chainId; later calls for that id return the same node.
const Ganache& ganache(std::uint64_t chain_id = 1);

}  // namespace velk::eth_rpc::testing
