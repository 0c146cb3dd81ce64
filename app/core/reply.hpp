#pragma once
// Replies of commands. Every call is settled exactly once: with a JSON value (carried as its
// compact text) or with a refusal text, which the page receives unchanged as the reason.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/common/result.hpp"
#include "base/json/json.hpp"

namespace velk::app {

// What the page receives. ok: `text` is compact JSON; else `text` is the refusal reason.
struct CommandReply {
  bool ok = false;
  std::string text;
};

// A successful result, already written as compact JSON. Records whose member order is fixed
// write their own text (from_text); plain values and maps are written with their keys in
// byte order (from_json).
class ReplyValue {
 public:
  static ReplyValue from_json(const Json& value);
  // A tree whose objects keep their members in insertion order.
  static ReplyValue from_ordered(const OrderedJson& value);
  static ReplyValue from_text(std::string compact_json) { return ReplyValue(std::move(compact_json)); }
  static ReplyValue null() { return ReplyValue("null"); }
  static ReplyValue boolean(bool value) { return ReplyValue(value ? "true" : "false"); }
  static ReplyValue text_value(std::string_view text);

  const std::string& text() const& { return text_; }
  std::string&& text() && { return std::move(text_); }

 private:
  explicit ReplyValue(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// A command body's outcome: the value, or the error text that refuses the call.
using CommandResult = Result<ReplyValue>;

// The page's pending call. Move-only; settles once. A channel dropped unsettled (a body that
// ended by an exception, a task that never ran) refuses the call, so the page never waits
// forever.
class ReplyChannel {
 public:
  using Sink = std::function<void(CommandReply)>;
  ReplyChannel() = default;
  explicit ReplyChannel(Sink sink) : sink_(std::move(sink)) {}
  ReplyChannel(ReplyChannel&& other) noexcept : sink_(std::move(other.sink_)) { other.sink_ = nullptr; }
  ReplyChannel& operator=(ReplyChannel&& other) noexcept;
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;
  ~ReplyChannel();

  void settle(CommandResult outcome);
  void resolve(ReplyValue value);
  void reject(std::string reason);
  bool settled() const { return !sink_; }

 private:
  void send(CommandReply reply);
  Sink sink_;
};

// The text a channel sends when it is dropped without a reply.
inline constexpr const char* kNoReplyText = "command ended without a reply";

// One entry of the reply of `emergency_sweep`.
struct SweepLegResult {
  std::string prefix;
  std::string denom;
  std::string to;
  bool ok = false;
  std::optional<std::string> txhash;
  std::optional<std::uint32_t> code;
  bool pending = false;
  std::optional<std::string> error;
};

// {"prefix","denom","to","ok","txhash","code","pending","error"} in this order, no white space.
std::string serialize_sweep_leg_result(const SweepLegResult& leg);

}  // namespace velk::app
