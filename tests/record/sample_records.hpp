/*
 * Ties plain structs to their JSON form through constexpr schemas, each built from a key, a member
 * pointer and, where needed, a nested schema. The schemas build on one another, so their order
 * matters: kOperationKind goes into kContext, kLeg into the join alternative of kIntent, and
 * kContext, kQuote and kIntent into kRequest. Every struct has a defaulted operator==, so a
 * decoded value can be compared as a whole. Only the operation kind has hand-written conversion
 * functions.
 */
#pragma once
// A representative set of record declarations used by the record tests and the record fuzzer:
// a strict record with a custom word kind, a strict record with integer fields, a wide record
// with optional fields before required ones, nested records, lists and an internally tagged
// variant with defaulted fields.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/record/record.hpp"

namespace velk::sample {

// The values 0, 1 and 2 index kOperationKindWords when writing, so both must keep the same order.
enum class OperationKind { Bond, Lp, LpJoin };

// Also listed in the unknown-variant error. The reader compares against its own literals, so a new
// word needs a line there too.
inline constexpr std::string_view kOperationKindWords[] = {"bond", "lp", "lp_join"};

// "bond", "lp", "lp_join", or an object of exactly one such key whose value is null.
inline Result<OperationKind> read_operation_kind(const Json& value) {
  std::string word;
  // Stays null for the string form, so the payload check at the end applies to the object form
  // only.
  const Json* with = nullptr;
  if (value.is_string()) {
    word = value.get_ref<const std::string&>();
  } else if (value.is_object()) {
    const auto& object = value.get_ref<const Json::object_t&>();
    // This must come before begin() is dereferenced, since an empty object has no first entry.
    if (object.size() != 1) return err(record::invalid_value(value, "map with a single key"));
    word = object.begin()->first;
    with = &object.begin()->second;
  } else {
    return err(record::invalid_type(value, "string or map"));
  }
  std::optional<OperationKind> kind;
  if (word == "bond") kind = OperationKind::Bond;
  if (word == "lp") kind = OperationKind::Lp;
  if (word == "lp_join") kind = OperationKind::LpJoin;
  // The word is judged before the payload: {"x": 5} fails as an unknown variant, not for its 5.
  if (!kind) return err(record::unknown_variant(word, kOperationKindWords));
  // {"lp": null} reads as Lp, while {"lp": 1} is an invalid type.
  if (with != nullptr && !with->is_null()) return err(record::invalid_type(*with, "unit"));
  return *kind;
}

inline Json write_operation_kind(const OperationKind& kind) {
  // Lp is 1 and gives "lp". The string form is the only one written, so {"lp": null} comes back as
  // "lp". The index is not range checked.
  return Json(std::string(kOperationKindWords[static_cast<int>(kind)]));
}

inline constexpr auto kOperationKind = record::custom<OperationKind>(&read_operation_kind, &write_operation_kind);

struct Context {
  OperationKind kind{};
  // Kept as raw JSON: kContext gives this field no schema of its own.
  Json intent;
  bool operator==(const Context&) const = default;
};
inline constexpr auto kContext = record::define_strict<Context>(
    "Context", record::required("kind", &Context::kind, kOperationKind), record::required("intent", &Context::intent));

struct Quote {
  std::string route_id;
  std::uint32_t source_decimals = 0;
  std::uint64_t expires_at_ms = 0;
  U128 amount = 0;
  bool operator==(const Quote&) const = default;
};
// The keys are camelCase while the members are not; the strings alone fix the JSON names, so
// renaming a member leaves the format unchanged.
inline constexpr auto kQuote = record::define_strict<Quote>(
    "Quote", record::required("routeId", &Quote::route_id), record::required("sourceDecimals", &Quote::source_decimals),
    record::required("expiresAtMs", &Quote::expires_at_ms), record::required("amount", &Quote::amount));

struct Send {
  std::string to, denom, amount;
  bool operator==(const Send&) const = default;
};
struct Claim {
  std::vector<std::string> validators;
  bool operator==(const Claim&) const = default;
};
struct ClaimYield {
  std::vector<std::string> denoms;
  bool operator==(const ClaimYield&) const = default;
};
struct Transfer {
  std::string channel, amount, packet_memo;
  bool operator==(const Transfer&) const = default;
};
struct Leg {
  std::string denom;
  std::optional<std::uint16_t> weight;
  bool operator==(const Leg&) const = default;
};
struct Join {
  std::string pool_id;
  std::vector<Leg> legs;
  bool operator==(const Join&) const = default;
};
using Intent = std::variant<Send, Claim, ClaimYield, Transfer, Join>;

inline constexpr auto kLeg =
    record::define<Leg>("Leg", record::required("denom", &Leg::denom), record::optional("weight", &Leg::weight));

// The alternatives follow the order of the types in Intent. The key "kind" selects one, as in
// {"kind":"claim","validators":[]}.
inline constexpr auto kIntent = record::define_variant<Intent>(
    "IntentPayload", "kind",
    record::alternative("send", record::define<Send>("Send", record::required("to", &Send::to),
                                                     record::required("denom", &Send::denom),
                                                     record::required("amount", &Send::amount))),
    record::alternative("claim", record::define<Claim>("Claim", record::required("validators", &Claim::validators))),
    record::alternative("claimyield",
                        record::define<ClaimYield>("ClaimYield", record::defaulted("denoms", &ClaimYield::denoms))),
    record::alternative("transfer", record::define<Transfer>("Transfer", record::required("channel", &Transfer::channel),
                                                             record::required("amount", &Transfer::amount),
                                                             record::defaulted("packet_memo", &Transfer::packet_memo))),
    record::alternative("join", record::define<Join>("Join", record::required("pool_id", &Join::pool_id),
                                                     record::defaulted("legs", &Join::legs, record::list(kLeg)))));

// Two optional fields ahead of the required ones, as the signing request has them.
struct Request {
  std::optional<Context> operation_context;
  std::optional<Quote> quote;
  std::string prefix;
  std::string memo;
  // A default-constructed Request holds an empty Send here, the first type of the variant.
  Intent intent;
  std::optional<std::string> rpc;
  bool operator==(const Request&) const = default;
};
inline constexpr auto kRequest = record::define<Request>(
    "Request", record::optional("operation_context", &Request::operation_context, kContext),
    record::optional("quote", &Request::quote, kQuote), record::required("prefix", &Request::prefix),
    record::required("memo", &Request::memo), record::required("intent", &Request::intent, kIntent),
    record::optional("rpc", &Request::rpc));

}  // namespace velk::sample
