#pragma once
// The operation context of a signing request ({kind, intent}) and the operation kind word.
//
// The kind is read from the word itself ("bond", "lp", "lp_join") or from an object with exactly
// that one key whose value is null; it is written as the word. The context refuses every key but
// "kind" and "intent"; its intent is any JSON value (null included), held unchanged.

#include <optional>
#include <string>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "base/record/record.hpp"

namespace velk::requests {

enum class OperationKind { Bond, Lp, LpJoin };

// The three words in declaration order.
inline constexpr std::string_view kOperationKindWords[] = {"bond", "lp", "lp_join"};

std::string_view operation_kind_word(OperationKind kind);

// The kind named by `word` (exact, case-sensitive), else
// "unknown variant `{word}`, expected one of `bond`, `lp`, `lp_join`". The word is judged first;
// then a value that came with it (`with`, nullptr for none) must be null, else
// "invalid type: {unexpected}, expected unit".
Result<OperationKind> visit_operation_kind(std::string_view word, const Json* with = nullptr);
// The same check under the name the stored path uses.
Result<OperationKind> operation_kind_variant_id(std::string_view word, const Json* with = nullptr);

// A string is the word; an object must hold exactly one key (the word, with its value), else
// "invalid value: map, expected map with a single key"; any other value
// "invalid type: {unexpected}, expected string or map".
Result<OperationKind> operation_kind_from_value(const Json& value);
// The value of "kind" in a context object (same rules).
Result<OperationKind> read_operation_kind_entry(const Json& value);

inline Json write_operation_kind(const OperationKind& kind) { return Json(std::string(operation_kind_word(kind))); }

inline constexpr auto kOperationKindField = record::custom<OperationKind>(&operation_kind_from_value, &write_operation_kind);

struct Context {
  OperationKind kind{};
  Json intent;  // the operation's intent as the page holds it
  bool operator==(const Context&) const = default;
};

inline constexpr auto kContext = record::define_strict<Context>(
    "Context", record::required("kind", &Context::kind, kOperationKindField), record::required("intent", &Context::intent));

// Object form and array form of the record.
Result<Context> read_operation_context(const Json& object);
Result<Context> visit_operation_context_seq(const Json& array);

// {"intent": <value unchanged>, "kind": "<word>"}.
Json serialize_operation_context(const Context& context);

}  // namespace velk::requests
