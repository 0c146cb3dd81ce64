#pragma once
// Hands a signed Cosmos transaction to a chain endpoint and follows it into a block.
//
// `broadcast_via_comet` speaks Comet RPC (JSON-RPC `broadcast_tx_sync`, then the `/tx` query);
// `broadcast_via_rest` speaks the Cosmos SDK REST interface (a sync-mode broadcast on
// "/cosmos/tx/v1beta1/txs", then the query under the same path). Both refuse an endpoint off the
// maker's stack before anything is sent, strip every trailing "/" of the URL, send the bytes as
// padded standard base64 with the access token in "X-API-Key" on the broadcast only, and read
// every reply through a 1 MiB cap. An accepted transaction is then queried at most ten times,
// 1.2 s apart (the first query 1.2 s after the broadcast reply); a query that fails never fails
// the call, it only shapes the pending answer.
//
// Both block the calling thread (a task of the runtime): up to 20 s for the broadcast and ten
// waits plus ten queries of up to 20 s each for the poll. Nothing here touches the wallet state.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/net/http.hpp"
#include "app/settings/settings.hpp"

namespace velk::cosmos {

// Every Cosmos broadcast, inclusion query and simulation has this total time-out per request.
inline constexpr std::chrono::seconds kNodeRequestTimeout{20};
// Replies of a chain's endpoints are read up to this size; a larger one is refused unread.
inline constexpr std::size_t kNodeReplyCap = 1'048'576;
// The inclusion poll: this many queries, each after this pause.
inline constexpr int kInclusionQueries = 10;
inline constexpr std::chrono::nanoseconds kInclusionPause = std::chrono::seconds(1) + std::chrono::milliseconds(200);

// What a chain request needs from its caller: the settings (the stack domain that endpoints must
// belong to, and the transport settings), the transport its requests share, the time-out of each
// request and the way the poll waits between queries.
struct NodeAccess {
  // None: the shipped values.
  std::shared_ptr<const velk::settings::Settings> settings;
  // None: the process's own.
  std::shared_ptr<net::HttpTransport> transport;
  std::chrono::nanoseconds timeout = kNodeRequestTimeout;
  // Waits between inclusion queries; none: the calling thread sleeps.
  std::function<void(std::chrono::nanoseconds)> pause;
};

// The outcome of a broadcast.
//   refused at the node's check:   the upper-case hash, the node's code and log, not pending (a
//                                  refusal naming another hash fails the call instead)
//   found in a block:              the upper-case hash, the block's code and log, not pending
//   accepted, never found:         the upper-case hash, code 0, kPendingInclusionLog, pending
//   accepted, not found, a fault:  the upper-case hash, code 0, kQueryFaultLogPrefix + the last fault, pending
struct BroadcastResult {
  std::string txhash;
  std::uint32_t code = 0;
  std::string raw_log;
  bool pending = false;
  bool operator==(const BroadcastResult&) const = default;
};

inline constexpr const char* kPendingInclusionLog = "accepted \xE2\x80\x94 pending block inclusion";
inline constexpr const char* kQueryFaultLogPrefix = "accepted \xE2\x80\x94 inclusion query fault: ";
inline constexpr const char* kNonStackBroadcastText = "refusing to broadcast to a non-stack endpoint";

[[nodiscard]] Result<BroadcastResult> broadcast_via_comet(const NodeAccess& access, std::string_view endpoint_url,
                                                          ByteView signed_tx,
                                                          const std::optional<std::string>& api_token);
[[nodiscard]] Result<BroadcastResult> broadcast_via_rest(const NodeAccess& access, std::string_view endpoint_url,
                                                         ByteView signed_tx,
                                                         const std::optional<std::string>& api_token);

// ---- pieces shared with the other requests to a chain's endpoints -------------------------------

// The access's settings, or the shipped values when it has none.
std::shared_ptr<const settings::Settings> settings_of(const NodeAccess& access);

// The URL without any of its trailing "/".
std::string_view strip_trailing_slashes(std::string_view url);

// Standard base64 (RFC 4648 alphabet with "+" and "/"), padded with "=".
std::string base64_encode(ByteView bytes);

// A client of `access` that follows no redirects, each request bounded by the access's time-out.
Result<net::HttpClient, net::HttpError> node_client(const NodeAccess& access);

// A reply's status and its body decoded as JSON.
struct NodeReply {
  std::uint16_t status = 0;
  Json body;
  bool status_ok() const { return status >= 200 && status <= 299; }
};

// Reads the whole body through kNodeReplyCap and decodes it as one JSON value, whatever the
// status. The error is a short reason: the client's text, the JSON reader's text, or the cap.
Result<NodeReply> read_node_reply(net::HttpResponse response);

}  // namespace velk::cosmos
