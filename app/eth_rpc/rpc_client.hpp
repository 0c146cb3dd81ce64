#pragma once
// The one way the wallet speaks Ethereum JSON-RPC 2.0.
//
// `eth_rpc_call` decides which endpoints are tried and in which order, attaches the access token of
// the maker's endpoint only where it belongs, fails over from one endpoint to the next on
// transport, HTTP and body faults, and returns the reply as JSON without judging its content (see
// rpc_readers.hpp). It blocks; asynchronous callers run it on a task. It keeps no state: every
// call reads the WALLET_ETH_* variables, builds its own client and its own endpoint list.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/core/services.hpp"
#include "app/net/url.hpp"

namespace velk::eth_rpc {

// A reply (JSON-RPC or token service) larger than this is refused while it is read.
inline constexpr std::size_t kEthReplyCap = 4'194'304;

// POSTs {"id":1,"jsonrpc":"2.0","method":method,"params":params} and returns the parsed reply of
// the first endpoint that answers 2xx with JSON, a JSON-RPC error included.
//
// Endpoints: with `override_url` (trimmed here), that endpoint alone, never with the token; else,
// with a token, the primary (carrying "X-API-Key" only when `is_primary_eth_rpc` holds for it) and
// then the backup; else the backup alone. The primary and backup variables are checked on every
// call, also with an override, and a refused one fails the call before any request.
Result<Json> eth_rpc_call(const app::Services& services, std::string_view method, const Json& params,
                          std::optional<std::string_view> token, std::optional<std::string_view> override_url);

// How a call failed: its text, and whether a request went out at all. A refused endpoint or a
// client that cannot be built sends nothing; every other failure comes from what an endpoint did
// (no reply, a status outside 2xx, a body that is not JSON).
struct EthCallFailure {
  std::string text;
  bool sent = false;
};

// `eth_rpc_call` with the kind of its failure.
Result<Json, EthCallFailure> eth_rpc_call_reporting(const app::Services& services, std::string_view method,
                                                    const Json& params, std::optional<std::string_view> token,
                                                    std::optional<std::string_view> override_url);

// One endpoint of the settings, asked on its own: for a rule that must hear two nodes, where a
// failover inside one asking would let one node answer for both.
struct EthEndpoint {
  net::ParsedUrl url;
  bool carries_token = false;
  std::string name;  // the URL as text, for the person
};

// The primary (carrying `token` when it is the maker's endpoint) and the backup, as the settings
// and the WALLET_ETH_* variables name them now; or why two distinct endpoints cannot be asked: a
// refused variable; the two on one server (the same scheme, host and port, whatever path or
// query, every loopback name and address being one host: "... both endpoints reach this
// machine's node"); or no token for the maker's endpoint, which answers only with one. A primary
// that is not the maker's endpoint needs no token and counts without one.
Result<std::array<EthEndpoint, 2>> eth_two_endpoints(const app::Services& services,
                                                     std::optional<std::string_view> token);

// One request to `endpoint` alone, with the client's texts for its failures; nothing is retried.
Result<Json> eth_rpc_call_at(const app::Services& services, const EthEndpoint& endpoint, std::string_view method,
                             const Json& params, std::optional<std::string_view> token);

}  // namespace velk::eth_rpc
