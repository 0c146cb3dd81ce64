#pragma once
// Service replies read as one JSON object through a 48 KiB cap.
//
// The reader refuses an oversized reply before reading it in full: a declared length over the cap
// is refused unread, and the body is pulled chunk by chunk and dropped as soon as it would pass
// the cap. A key repeated in any object of the reply makes it unreadable. Its error texts name the
// service whose reply it read ("Sorvat intake response was empty"); callers pass them on unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/net/http.hpp"

namespace velk::net {

inline constexpr std::size_t kServiceReplyCap = 49152;  // 48 KiB

// The services whose replies go through the reader, as its texts name them.
inline constexpr std::string_view kBridgeDeliveryService = "Bridge delivery";
inline constexpr std::string_view kBridgeQuoteService = "Bridge quote";
inline constexpr std::string_view kSorvatIntakeService = "Sorvat intake";
inline constexpr std::string_view kSorvatRestService = "Sorvat REST";
inline constexpr std::string_view kOsmosisRpcService = "Osmosis RPC";

struct CappedJsonReply {
  std::string body;      // the whole reply as received, 1 to 49,152 bytes of UTF-8
  std::uint16_t status;  // the HTTP status; judging it is the caller's task
  Json object;           // `body` parsed; always a JSON object
};

// Consumes the response in every case. Texts, with the service's name first:
// "<service> response exceeds the 48KiB limit", "<service> response failed: <client's text>",
// "<service> response was empty", "<service> response was not UTF-8 JSON", "<service> response was
// not valid JSON", "<service> response was not a JSON object"; and for a redirect status whose body
// is empty or unreadable, "<service> response was a redirect (HTTP 307 Temporary Redirect), which
// the wallet does not follow".
Result<CappedJsonReply> read_capped_json_reply(HttpResponse response, std::string_view service);

// The reader's steps after the body is in hand (UTF-8, one JSON value, an object), for callers
// and tests that already hold the bytes.
Result<CappedJsonReply> capped_json_reply_from_body(std::string body, std::uint16_t status, std::string_view service);

}  // namespace velk::net
