/*
 * Delivers a command's outcome to a sink as one CommandReply and builds JSON texts for replies.
 * resolve and reject both go through settle, which passes the text or the error to send; send
 * empties the channel, so the first settlement wins and later ones do nothing. A channel destroyed
 * or overwritten while unsettled answers with kNoReplyText.
 */
#include "src/app/reply.hpp"

#include <utility>

namespace velk::app {

ReplyValue ReplyValue::from_json(const Json& value) { return ReplyValue(canonical_json_text(value)); }

ReplyValue ReplyValue::text_value(std::string_view text) { return ReplyValue(canonical_json_text(Json(std::string(text)))); }

ReplyChannel& ReplyChannel::operator=(ReplyChannel&& other) noexcept {
  if (this != &other) {
    if (sink_) send(CommandReply{false, kNoReplyText});
    sink_ = std::move(other.sink_);
    // A moved-from sink need not test as empty; without this, the other channel's destructor could
    // answer as well.
    other.sink_ = nullptr;
  }
  return *this;
}

ReplyChannel::~ReplyChannel() {
  if (sink_) send(CommandReply{false, kNoReplyText});
}

void ReplyChannel::send(CommandReply reply) {
  // Taken out before the call, so settling again from inside the sink finds the channel empty.
  Sink sink = std::move(sink_);
  sink_ = nullptr;
  sink(std::move(reply));
}

void ReplyChannel::settle(CommandResult outcome) {
  if (!sink_) return;
  if (outcome.ok()) {
    send(CommandReply{true, std::move(outcome).value().text()});
  } else {
    send(CommandReply{false, std::move(outcome).error()});
  }
}

void ReplyChannel::resolve(ReplyValue value) { settle(std::move(value)); }

void ReplyChannel::reject(std::string reason) { settle(err(std::move(reason))); }

namespace {

// The key is written unescaped, and value_text must already be JSON.
void put_member(std::string& out, const char* key, const std::string& value_text, bool first = false) {
  if (!first) out.push_back(',');
  out.push_back('"');
  out += key;
  out += "\":";
  out += value_text;
}

std::string string_text(const std::string& s) { return canonical_json_text(Json(s)); }
std::string optional_string_text(const std::optional<std::string>& s) { return s ? string_text(*s) : "null"; }

}  // namespace

std::string serialize_sweep_leg_result(const SweepLegResult& leg) {
  std::string out = "{";
  put_member(out, "prefix", string_text(leg.prefix), true);
  put_member(out, "denom", string_text(leg.denom));
  put_member(out, "to", string_text(leg.to));
  put_member(out, "ok", leg.ok ? "true" : "false");
  put_member(out, "txhash", optional_string_text(leg.txhash));
  // Presence is tested, not the value: code 0 is written as 0, an absent one as null.
  put_member(out, "code", leg.code ? std::to_string(*leg.code) : "null");
  put_member(out, "pending", leg.pending ? "true" : "false");
  put_member(out, "error", optional_string_text(leg.error));
  out.push_back('}');
  return out;
}

}  // namespace velk::app
