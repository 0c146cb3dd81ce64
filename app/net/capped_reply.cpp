#include "app/net/capped_reply.hpp"

#include <utility>

#include "base/common/text.hpp"

namespace velk::net {
namespace {

std::string response_text(std::string_view service, std::string_view rest) {
  return std::string(service) + " response " + std::string(rest);
}

// The body as one JSON object, or why it is none.
Result<Json> object_of(std::string_view body) {
  if (body.empty()) return err("was empty");
  if (!is_valid_utf8(body)) return err("was not UTF-8 JSON");
  // A key twice in one object would leave the member kept to the reader's choice, while the
  // text that is journaled or hashed holds both: such a reply is refused at any depth.
  auto value = parse_json(body, {.refuse_duplicate_keys = true});
  if (!value) return err("was not valid JSON");
  if (!value->is_object()) return err("was not a JSON object");
  return std::move(*value);
}

}  // namespace

Result<CappedJsonReply> capped_json_reply_from_body(std::string body, std::uint16_t status, std::string_view service) {
  auto object = object_of(body);
  if (!object) {
    // A redirect is not followed; without a readable body its status is all it says.
    if (is_redirect_status(status)) return err(response_text(service, "was " + unfollowed_redirect_text(status)));
    return err(response_text(service, object.error()));
  }
  CappedJsonReply reply{std::move(body), status, std::move(*object)};
  return reply;
}

Result<CappedJsonReply> read_capped_json_reply(HttpResponse response, std::string_view service) {
  std::uint16_t status = response.status();
  // A declared length over the cap is refused before any body byte is taken; a body that grows
  // past it is dropped with the piece that crossed it.
  auto body = response.read_body(kServiceReplyCap);
  if (!body) {
    if (body.error().kind == BodyError::Kind::TooLarge) return err(response_text(service, "exceeds the 48KiB limit"));
    return err(response_text(service, "failed: " + http_error_text(body.error().http)));
  }
  return capped_json_reply_from_body(std::move(body).value(), status, service);
}

}  // namespace velk::net
