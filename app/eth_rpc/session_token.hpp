#pragma once
// The access token of the maker's Ethereum RPC endpoint.
//
// The token service is asked with a short text that the active account signs with its Cosmos key,
// posted with the account's address and public key. A token is cached in the application state
// until shortly before it expires; a failed fetch is remembered for 60 s, during which none is
// asked for. A token fetched while the session changed (unlock, lock, account switch) is wiped
// and dropped. Nothing here fails: without a token the caller goes on without one.

#include <cstdint>
#include <optional>
#include <string>

#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"

namespace velk::eth_rpc {

inline constexpr const char* kSessionTokenDomain = "uvelk/eth-rpc-session/v1";
// How long a failed fetch is remembered.
inline constexpr std::uint64_t kNegativeEntrySecs = 60;
// A token is given up this long before its expiry.
inline constexpr std::uint64_t kTokenExpiryMarginSecs = 60;
// The longest a token is kept, and the expiry assumed when the service names none.
inline constexpr std::uint64_t kTokenMaxLifetimeSecs = 86'400;
inline constexpr std::uint64_t kTokenDefaultLifetimeSecs = 3'600;

// The token for the current session: the cached one while it is fresh, else a new fetch. None
// when no token can be had (locked vault, refused service URL, failed fetch, changed session).
// The returned text is the caller's copy; the caller wipes it. Blocks on the network; run it on
// a task.
std::optional<std::string> eth_rpc_session_token(const app::Services& services, app::WalletState& state);

// Stores the entry when the session epoch still equals `epoch_at_fetch`, wiping the token it
// replaces; otherwise wipes the entry's own token and leaves the cache as it is. True when stored.
bool store_eth_session_token(app::WalletState& state, std::uint64_t epoch_at_fetch, app::EthSessionCache entry);

}  // namespace velk::eth_rpc
