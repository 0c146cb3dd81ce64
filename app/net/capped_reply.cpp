#include "app/net/capped_reply.hpp"

#include <utility>

#include "base/common/text.hpp"

namespace velk::net {
namespace {

constexpr const char* kTooLarge = "Bridge delivery response exceeds the 48KiB limit";

}  // namespace

Result<CappedJsonReply> capped_json_reply_from_body(std::string body, std::uint16_t status) {
  if (body.empty()) return err("Bridge delivery response was empty");
  if (!is_valid_utf8(body)) return err("Bridge delivery response was not UTF-8 JSON");
  // A key twice in one object would leave the member kept to the reader's choice, while the
  // text that is journaled or hashed holds both: such a reply is refused at any depth.
  auto value = parse_json(body, {.refuse_duplicate_keys = true});
  if (!value) return err("Bridge delivery response was not valid JSON");
  if (!value->is_object()) return err("Bridge delivery response was not a JSON object");
  CappedJsonReply reply{std::move(body), status, std::move(*value)};
  return reply;
}

Result<CappedJsonReply> read_capped_json_reply(HttpResponse response) {
  std::uint16_t status = response.status();
  // A declared length over the cap is refused before any body byte is taken; a body that grows
  // past it is dropped with the piece that crossed it.
  auto body = response.read_body(kServiceReplyCap);
  if (!body) {
    if (body.error().kind == BodyError::Kind::TooLarge) return err(kTooLarge);
    return err("Bridge delivery response failed: " + http_error_text(body.error().http));
  }
  return capped_json_reply_from_body(std::move(body).value(), status);
}

}  // namespace velk::net
