#pragma once
// Service replies read as one JSON object through a 48 KiB cap.
//
// The reader refuses an oversized reply before reading it in full: a declared length over the cap
// is refused unread, and the body is pulled chunk by chunk and dropped as soon as it would pass
// the cap. Its error texts are the same for every caller, who passes them on unchanged.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/net/http.hpp"

namespace velk::net {

inline constexpr std::size_t kServiceReplyCap = 49152;  // 48 KiB

struct CappedJsonReply {
  std::string body;      // the whole reply as received, 1 to 49,152 bytes of UTF-8
  std::uint16_t status;  // the HTTP status; judging it is the caller's task
  Json object;           // `body` parsed; always a JSON object
};

// Consumes the response in every case.
Result<CappedJsonReply> read_capped_json_reply(HttpResponse response);

// The reader's steps after the body is in hand (UTF-8, one JSON value, an object), for callers
// and tests that already hold the bytes.
Result<CappedJsonReply> capped_json_reply_from_body(std::string body, std::uint16_t status);

}  // namespace velk::net
