/*
 * Turns a command's outcome into the one CommandReply its sink receives. resolve and reject both
 * go through settle, which ignores an outcome that comes after the first. send empties sink_,
 * whose presence is the only record that a reply is still owed.
 */
#include "app/core/reply.hpp"

#include <utility>

namespace velk::app {

ReplyValue ReplyValue::from_json(const Json& value) { return ReplyValue(canonical_json_text(value)); }

ReplyValue ReplyValue::from_ordered(const OrderedJson& value) { return ReplyValue(ordered_json_text(value)); }

ReplyValue ReplyValue::text_value(std::string_view text) { return ReplyValue(json_string_text(text)); }

ReplyChannel& ReplyChannel::operator=(ReplyChannel&& other) noexcept {
  if (this != &other) {
    // Overwriting sink_ would lose the call held so far, so that call is refused first.
    if (sink_) send(CommandReply{false, kNoReplyText});
    sink_ = std::move(other.sink_);
    // The standard leaves a moved-from std::function unspecified; without this reset, other could
    // still look unsettled and reply again.
    other.sink_ = nullptr;
  }
  return *this;
}

ReplyChannel::~ReplyChannel() {
  if (sink_) send(CommandReply{false, kNoReplyText});
}

void ReplyChannel::send(CommandReply reply) {
  // sink_ is emptied before the call, so a sink that reenters this channel finds it settled.
  // Callers check sink_ first: calling an empty std::function throws.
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

std::string serialize_sweep_leg_result(const SweepLegResult& leg) {
  const auto optional_text = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  JsonObjectWriter out;
  out.member_string("prefix", leg.prefix)
      .member_string("denom", leg.denom)
      .member_string("to", leg.to)
      .member("ok", Json(leg.ok))
      .member("txhash", optional_text(leg.txhash))
      .member("code", leg.code ? Json(*leg.code) : Json(nullptr))
      .member("pending", Json(leg.pending))
      .member("error", optional_text(leg.error));
  return out.finish();
}

}  // namespace velk::app
