#pragma once
// Command rows declared with their signature. The argument descriptors of a row both read the
// page's arguments for the body and describe them for the page's generated types, so what the
// page is told a command takes cannot drift from what its body reads:
//
//   table.add(command("account_retire", CommandKind::sync, IdleCheck::in_body,
//                     takes(args::u32("index"), args::boolean("hidden")), replies::null,
//                     [](CommandCall& call, std::uint32_t index, bool hidden) -> CommandResult {
//                       ...
//                     }));
//
// The body receives the call and one value per argument, in the order of `takes`; it runs only
// once every argument has been read, and the first refusal ends the call with its text (the
// same texts as CommandCall's readers). Injected parameters (`call.state()`,
// `call.services()`) are read by the body after its arguments.
//
// Argument descriptors (value handed to the body):
//   args::text(key)            std::string
//   args::optional_text(key)   std::optional<std::string>       absent or null: none
//   args::boolean(key)         bool
//   args::u32(key)             std::uint32_t
//   args::i64(key)             std::int64_t
//   args::optional_count(key)  std::optional<std::uint64_t>     absent or null: none
//   args::record(key, kRec)    the record of a record descriptor (base/record/record.hpp)
//   args::records(key, kRec)   std::vector of such records
//   args::decoded(key, kind, decode)  what the command's decoder reads (model/requests/decoders.hpp)
// Reply types: command_signature.hpp (replies::null, replies::named("AccountView"), ...).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/core/command_signature.hpp"
#include "app/core/dispatcher.hpp"
#include "base/record/kinds.hpp"
#include "base/record/record.hpp"

namespace velk::app {

// ---- describing kinds ---------------------------------------------------------------------------
// The page type of a field kind; the records met on the way are added to `records` once each.
// Kinds without a page form of their own (variants, custom kinds) are any JSON value.

namespace signature_detail {

inline void add_record(RecordShape shape, std::vector<RecordShape>& records) {
  for (const RecordShape& known : records) {
    if (known.name == shape.name) return;
  }
  records.push_back(std::move(shape));
}

template <class K>
PageType describe(const K& kind, std::vector<RecordShape>& records);
template <class T>
PageType describe(const record::UnsignedKind<T>& kind, std::vector<RecordShape>& records);
template <class T>
PageType describe(const record::ParsedTextKind<T>& kind, std::vector<RecordShape>& records);
template <record::FieldKind K>
PageType describe(const record::ListKind<K>& kind, std::vector<RecordShape>& records);
template <class R, class... Fs>
PageType describe(const record::Record<R, Fs...>& kind, std::vector<RecordShape>& records);
inline PageType describe(const record::TextKind&, std::vector<RecordShape>&) { return {PageType::Form::text}; }
inline PageType describe(const record::BooleanKind&, std::vector<RecordShape>&) { return {PageType::Form::boolean}; }
inline PageType describe(const record::Int64Kind&, std::vector<RecordShape>&) { return {PageType::Form::number}; }

template <class K>
PageType describe(const K&, std::vector<RecordShape>&) {
  return {PageType::Form::any};
}
template <class T>
PageType describe(const record::UnsignedKind<T>&, std::vector<RecordShape>&) {
  return {PageType::Form::number};
}
template <class T>
PageType describe(const record::ParsedTextKind<T>&, std::vector<RecordShape>&) {
  return {PageType::Form::text};
}
template <record::FieldKind K>
PageType describe(const record::ListKind<K>& kind, std::vector<RecordShape>& records) {
  PageType element = describe(kind.element, records);
  if (element.list) return {PageType::Form::any};  // no lists of lists in the page's types
  element.list = true;
  return element;
}
template <class R, class... Fs>
PageType describe(const record::Record<R, Fs...>& kind, std::vector<RecordShape>& records) {
  RecordShape shape{kind.name(), {}};
  kind.for_each_field([&](const auto& field) {
    shape.fields.push_back(FieldShape{field.key, describe(field.kind, records), field.presence});
  });
  add_record(std::move(shape), records);
  return {PageType::Form::named, kind.name()};
}

}  // namespace signature_detail

// ---- argument descriptors -------------------------------------------------------------------------

namespace args {

// An argument the call must carry.
template <velk::record::FieldKind K>
struct Required {
  using value_type = typename K::value_type;
  std::string_view key;
  K kind;
  Result<value_type> read(const CommandCall& call) const { return call.arg(key, kind); }
  ArgSignature describe(std::vector<RecordShape>& records) const {
    return {key, signature_detail::describe(kind, records), false};
  }
};

// An argument that may be absent or null (no value).
template <velk::record::FieldKind K>
struct Optional {
  using value_type = std::optional<typename K::value_type>;
  std::string_view key;
  K kind;
  Result<value_type> read(const CommandCall& call) const { return call.optional_arg(key, kind); }
  ArgSignature describe(std::vector<RecordShape>& records) const {
    return {key, signature_detail::describe(kind, records), true};
  }
};

// A record argument read by its command's decoder (model/requests/decoders.hpp), which names the
// key in its refusals as `key` does; `kind` describes the record to the page.
template <velk::record::FieldKind K>
struct Decoded {
  using value_type = typename K::value_type;
  using Decoder = Result<value_type> (*)(std::string_view command, const Json& args);
  std::string_view key;
  K kind;
  Decoder decode;
  Result<value_type> read(const CommandCall& call) const {
    if (call.bytes_payload()) return err(bytes_payload_refusal(call.name(), key));
    return decode(call.name(), call.args());
  }
  ArgSignature describe(std::vector<RecordShape>& records) const {
    return {key, signature_detail::describe(kind, records), false};
  }
};

// The descriptors are made at compile time, so their keys are literals that outlive every call.
consteval Required<velk::record::TextKind> text(std::string_view key) { return {key, velk::record::text}; }
consteval Optional<velk::record::TextKind> optional_text(std::string_view key) { return {key, velk::record::text}; }
consteval Required<velk::record::BooleanKind> boolean(std::string_view key) { return {key, velk::record::boolean}; }
consteval Optional<velk::record::BooleanKind> optional_boolean(std::string_view key) {
  return {key, velk::record::boolean};
}
consteval Required<velk::record::UnsignedKind<std::uint32_t>> u32(std::string_view key) {
  return {key, velk::record::u32};
}
consteval Required<velk::record::Int64Kind> i64(std::string_view key) { return {key, velk::record::i64}; }
consteval Optional<velk::record::UnsignedKind<std::uint64_t>> optional_count(std::string_view key) {
  return {key, velk::record::usize};
}
template <class R, class... Fs>
consteval Required<velk::record::Record<R, Fs...>> record(std::string_view key,
                                                          const velk::record::Record<R, Fs...>& descriptor) {
  return {key, descriptor};
}
template <velk::record::FieldKind K>
consteval Decoded<K> decoded(std::string_view key, const K& kind, typename Decoded<K>::Decoder decode) {
  return {key, kind, decode};
}
template <class R, class... Fs>
consteval Required<velk::record::ListKind<velk::record::Record<R, Fs...>>> records(
    std::string_view key, const velk::record::Record<R, Fs...>& descriptor) {
  return {key, velk::record::list(descriptor)};
}

}  // namespace args

// ---- rows -----------------------------------------------------------------------------------------

// The argument descriptors of a row, in reading order.
template <class... A>
struct Params {
  std::tuple<A...> items;
};
template <class... A>
constexpr Params<A...> takes(A... params) {
  return Params<A...>{{params...}};
}

namespace signature_detail {

// Reads argument I and the ones after it, then runs the body with every value.
template <std::size_t I, class Tuple, class Body, class... Values>
CommandResult read_then_run(CommandCall& call, const Tuple& params, const Body& body, Values&&... values) {
  if constexpr (I == std::tuple_size_v<Tuple>) {
    return body(call, std::forward<Values>(values)...);
  } else {
    auto value = std::get<I>(params).read(call);
    if (!value) return err(std::move(value).error());
    return read_then_run<I + 1>(call, params, body, std::forward<Values>(values)..., std::move(value).value());
  }
}

}  // namespace signature_detail

// A row of the command table whose body reads its arguments through `params` and whose
// signature they describe.
template <class... A, class Body>
CommandSpec command(std::string name, CommandKind kind, IdleCheck idle_check, Params<A...> params, PageType reply,
                    Body body) {
  static_assert(std::is_invocable_r_v<CommandResult, const Body&, CommandCall&, typename A::value_type&&...>,
                "the body takes the call and then one value per argument, in the order of takes(...)");
  CommandSignature signature;
  signature.reply = reply;
  std::apply([&](const auto&... param) { (signature.args.push_back(param.describe(signature.records)), ...); },
             params.items);
  CommandBody run = [params = std::move(params), body = std::move(body)](CommandCall& call) -> CommandResult {
    return signature_detail::read_then_run<0>(call, params.items, body);
  };
  return CommandSpec{std::move(name), kind, idle_check, std::move(run), std::move(signature)};
}

}  // namespace velk::app
