#pragma once
// What the JSON-RPC client and the token fetch share: their HTTP client and the capped reply read.

#include <string>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/core/services.hpp"
#include "app/net/http.hpp"

namespace velk::eth_rpc {

// A client for one call: the settings' time-out on each request (12 s as shipped), no redirects,
// the settings' transport settings, through the services' HTTP transport (the process's own when
// none is set).
Result<net::HttpClient, net::HttpError> build_eth_client(const app::Services& services, const settings::Settings& settings);

// Why a 2xx reply could not be read as JSON.
struct EthReplyError {
  bool transport = false;  // the body could not be received; else it was too large or not JSON
  std::string text;        // the HTTP client's or the JSON reader's text, or the cap refusal
};

// The body read through the 4,194,304-byte cap (a declared or received length over it is refused
// without reading on) and parsed as one JSON value. The body's buffer is wiped after parsing: a
// token service reply holds a secret. A key repeated in any object makes the reply unreadable:
// which of two "result" (or "token", "status", ...) members counts would be the reader's choice,
// and a node could show one reader one answer and another reader the other.
Result<Json, EthReplyError> read_eth_reply(net::HttpResponse response);

}  // namespace velk::eth_rpc
