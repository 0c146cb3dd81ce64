/*
 * Turns an HTTP response into a JSON object reply while holding the body to a fixed cap. The body
 * is gathered chunk by chunk, then checked in turn for being non-empty, UTF-8, JSON and an object.
 * The status is passed along without being judged.
 */
#include "src/net/capped_reply.hpp"

#include <utility>

#include "base/common/text.hpp"

namespace velk::net {
namespace {

constexpr const char* kTooLarge = "Bridge delivery response exceeds the 48KiB limit";

}  // namespace

Result<CappedJsonReply> capped_json_reply_from_body(std::string body, std::uint16_t status) {
  if (body.empty()) return err("Bridge delivery response was empty");
  if (!is_valid_utf8(body)) return err("Bridge delivery response was not UTF-8 JSON");
  auto value = parse_json(body);
  if (!value) return err("Bridge delivery response was not valid JSON");
  if (!value->is_object()) return err("Bridge delivery response was not a JSON object");
  CappedJsonReply reply{std::move(body), status, std::move(*value)};
  return reply;
}

Result<CappedJsonReply> read_capped_json_reply(HttpResponse response) {
  // A declared length over the cap is refused before any body byte is taken.
  if (auto declared = response.content_length(); declared && *declared > kServiceReplyCap)
    return err(kTooLarge);
  std::uint16_t status = response.status();
  std::string buffer;
  while (true) {
    auto chunk = response.next_chunk();
    if (!chunk) return err("Bridge delivery response failed: " + http_error_text(chunk.error()));
    if (!chunk->has_value()) break;
    const std::string& piece = **chunk;
    // The buffer never outgrows the cap, so the subtraction cannot wrap, and a piece that would
    // cross the cap is refused before it is copied. A body of exactly the cap still passes.
    if (piece.size() > kServiceReplyCap - buffer.size()) return err(kTooLarge);
    buffer += piece;
  }
  return capped_json_reply_from_body(std::move(buffer), status);
}

}  // namespace velk::net
