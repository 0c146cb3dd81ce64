#pragma once
// Where the Ethereum side may send a request: one policy for every URL, by the role it is used in.
//
// The policy is a pure function of the URL text, the role and the host names in the settings. It
// returns the parsed URL, which is then the only form of the endpoint a caller uses, or one of
// four fixed refusal texts. Beside it: the reading of the three WALLET_ETH_* variables that
// replace the built-in endpoints (read at every use), and the test that decides whether the
// access token may go to an endpoint. No state, no network.

#include <string_view>

#include "base/common/result.hpp"
#include "app/net/url.hpp"
#include "app/settings/settings.hpp"

namespace velk::eth_rpc {

enum class EthEndpointRole {
  SessionToken,  // the access-token service
  Primary,       // the maker's Ethereum JSON-RPC endpoint
  Backup,        // the public Ethereum JSON-RPC endpoint
  Override,      // an endpoint a command names in its "rpc" argument
};

inline constexpr const char* kPrimaryVariable = "WALLET_ETH_RPC_PRIMARY";
inline constexpr const char* kBackupVariable = "WALLET_ETH_RPC_BACKUP";
inline constexpr const char* kSessionUrlVariable = "WALLET_ETH_SESSION_URL";

// The parsed URL when `text`, exactly as given (not trimmed), may be used in `role`; else one of
// "malformed ETH endpoint URL", "ETH endpoint credentials or fragments are not allowed", "ETH
// endpoint URL has no host" or "ETH endpoint URL is not approved for this role".
//
// Accepted: https on port 443 at the role's host with the root path and no query
// (SessionToken: the path "/session-token"); for Override, any host of the stack domain or the
// public Polygon host. Every role but Override also takes plain http to "localhost" or
// "127.0.0.1" with the port written out, any path and query.
Result<net::ParsedUrl> check_eth_endpoint(const settings::Settings& settings, std::string_view text, EthEndpointRole role);

// `check_eth_endpoint` of the variable's value, read now through the settings' environment, when
// it is set, valid UTF-8 and not white space alone (the value itself goes to the policy
// untrimmed); otherwise of `built_in`.
Result<net::ParsedUrl> eth_endpoint_from_env(const settings::Settings& settings, const char* variable,
                                             std::string_view built_in, EthEndpointRole role);

// True when the access token may be sent to this endpoint: https, the maker's Ethereum RPC host,
// port 443, path "/" and no query.
bool is_primary_eth_rpc(const settings::Settings& settings, const net::ParsedUrl& url);

}  // namespace velk::eth_rpc
