#include "src/net/capped_reply.hpp"

#include <utility>

namespace velk::net {
namespace {

constexpr const char* kTooLarge = "Bridge delivery response exceeds the 48KiB limit";

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool valid_utf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      unsigned char cc = p[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

Result<CappedJsonReply> capped_json_reply_from_body(std::string body, std::uint16_t status) {
  if (body.empty()) return err("Bridge delivery response was empty");
  if (!valid_utf8(body)) return err("Bridge delivery response was not UTF-8 JSON");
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
    if (piece.size() > kServiceReplyCap - buffer.size()) return err(kTooLarge);
    buffer += piece;
  }
  return capped_json_reply_from_body(std::move(buffer), status);
}

}  // namespace velk::net
