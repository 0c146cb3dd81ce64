#pragma once
// Records read from and written to JSON value trees, declared as tables.
//
// A record is a plain struct plus one constant descriptor that lists its fields in declaration
// order: key, member, kind (kinds.hpp; taken from the member's type when not named) and presence.
// The descriptor reads the object form (keys visited in byte order) and the array form (values by
// position), produces the exact failure texts, and writes the record back as a JSON object.
//
//   struct Context {
//     OperationKind kind{};
//     Json intent;
//     bool operator==(const Context&) const = default;
//   };
//   inline constexpr auto kContext = record::define_strict<Context>("Context",  // refuses other keys
//       record::required("kind", &Context::kind, kOperationKindField),          // a named kind
//       record::required("intent", &Context::intent));                          // any JSON value
//
//   struct SetSafeRequest {
//     std::optional<std::string> cosmos;  // absent or null: none
//     std::optional<std::string> eth;
//   };
//   inline constexpr auto kSetSafeRequest = record::define<SetSafeRequest>("SetSafeRequest",
//       record::optional("cosmos", &SetSafeRequest::cosmos),
//       record::optional("eth", &SetSafeRequest::eth));
//
//   Result<SetSafeRequest> req = kSetSafeRequest.read(value);   // object, array, else
//                                                                // "invalid type: ..., expected struct SetSafeRequest"
//   Json back = kSetSafeRequest.write(req.value());              // every key; none as null
//   std::string text = kSetSafeRequest.write_text(req.value());  // compact, declared key order
//
// Presence:
//   required(key, &R::m [, kind])   absent key or missing array value fails; null is read by the kind.
//   optional(key, &R::m [, kind])   member is std::optional<T>; absent, null, or past the array's
//                                   end reads as none; written as null, or left out when declared
//                                   optional(...).omitted_when_none().
//   defaulted(key, &R::m [, kind])  absent or past the array's end keeps the value-initialised
//                                   member (empty text, empty list); null is read by the kind.
// A record descriptor is itself a kind, so records nest (required("ctx", &R::ctx, kContext)) and go
// into lists (record::list(kSweepLeg)). Internally tagged variants (one JSON member names the
// alternative) are declared with define_variant and alternative; see Variant below.
//
// Records must be default-constructible; a failed read hands back no partial record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "base/record/kinds.hpp"
#include "base/record/texts.hpp"

namespace velk::record {

enum class Presence : std::uint8_t { Required, Optional, Defaulted };

// What the object form does with a key the record does not declare.
enum class UnknownKeys : std::uint8_t {
  Ignore,  // skipped with its value, which is not examined
  Refuse,  // "unknown field `{key}`, expected {declared keys}"
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class R, class M, FieldKind K>
struct Field {
  using record_type = R;
  using member_type = M;
  std::string_view key;
  M R::*member;
  K kind;
  Presence presence;
  bool omit_when_none = false;

  // An optional field whose key the writer leaves out, rather than writing null, when it has no
  // value: record::optional("delivery", &R::delivery, kDelivery).omitted_when_none().
  constexpr Field omitted_when_none() const {
    static_assert(is_optional_v<M>, "only an optional field can be left out");
    Field copy = *this;
    copy.omit_when_none = true;
    return copy;
  }
};

template <class R, class M>
constexpr auto required(std::string_view key, M R::*member) {
  static_assert(!is_optional_v<M>, "a std::optional member is declared with optional()");
  return Field<R, M, decltype(default_kind<M>())>{key, member, default_kind<M>(), Presence::Required};
}
template <class R, class M, FieldKind K>
constexpr auto required(std::string_view key, M R::*member, K kind) {
  static_assert(std::is_same_v<M, typename K::value_type>, "the kind reads another type than the member's");
  return Field<R, M, K>{key, member, kind, Presence::Required};
}

template <class R, class T>
constexpr auto optional(std::string_view key, std::optional<T> R::*member) {
  return Field<R, std::optional<T>, decltype(default_kind<T>())>{key, member, default_kind<T>(),
                                                                  Presence::Optional};
}
template <class R, class T, FieldKind K>
constexpr auto optional(std::string_view key, std::optional<T> R::*member, K kind) {
  static_assert(std::is_same_v<T, typename K::value_type>, "the kind reads another type than the member's");
  return Field<R, std::optional<T>, K>{key, member, kind, Presence::Optional};
}

template <class R, class M>
constexpr auto defaulted(std::string_view key, M R::*member) {
  static_assert(!is_optional_v<M>, "a std::optional member is declared with optional()");
  return Field<R, M, decltype(default_kind<M>())>{key, member, default_kind<M>(), Presence::Defaulted};
}
template <class R, class M, FieldKind K>
constexpr auto defaulted(std::string_view key, M R::*member, K kind) {
  static_assert(std::is_same_v<M, typename K::value_type>, "the kind reads another type than the member's");
  return Field<R, M, K>{key, member, kind, Presence::Defaulted};
}

// How the array form names a short array and surplus values.
struct SequenceWording {
  // Empty: a plain record ("struct X with N elements" / "fewer elements in array").
  // Otherwise the enumeration an alternative belongs to
  // ("struct variant E::X with N elements" / "N elements in sequence").
  std::string_view variant_of;
};

template <class R, class... Fs>
class Record {
 public:
  using value_type = R;
  static constexpr std::size_t kFieldCount = sizeof...(Fs);
  static_assert((std::is_same_v<typename Fs::record_type, R> && ...), "a field of another record");

  constexpr Record(std::string_view name, UnknownKeys unknown, Fs... fields)
      : name_(name),
        unknown_(unknown),
        fields_(fields...),
        keys_{fields.key...},
        presence_{fields.presence...} {}

  std::string_view name() const { return name_; }
  // Declared keys in declaration order.
  std::span<const std::string_view> keys() const { return keys_; }
  // Calls `visit(field)` for every field in declaration order (for code that describes records,
  // such as the page's generated types).
  template <class Visit>
  constexpr void for_each_field(Visit&& visit) const {
    std::apply([&](const auto&... field) { (visit(field), ...); }, fields_);
  }

  // A JSON object by the object form, a JSON array by the array form; any other value fails
  // with "invalid type: {unexpected}, expected struct {name}".
  Result<R> read(const Json& value) const {
    if (value.is_object()) return read_object(value);
    if (value.is_array()) return read_array(value);
    return err(invalid_type(value, "struct " + std::string(name_)));
  }

  // Object form. Keys are visited in the tree's (byte) order; the first failing value ends the
  // reading; then the first required field that did not appear, in declaration order, fails
  // with "missing field `{key}`". `tag_key`, when given, is passed over (a variant's tag).
  Result<R> read_object(const Json& object, std::optional<std::string_view> tag_key = std::nullopt) const {
    R out{};
    std::array<bool, kFieldCount> seen{};
    for (const auto& [key, value] : object.get_ref<const Json::object_t&>()) {
      if (tag_key && key == *tag_key) continue;
      const std::size_t index = field_index(key);
      if (index == kFieldCount) {
        if (unknown_ == UnknownKeys::Refuse) return err(unknown_field(key, keys_));
        continue;
      }
      if (auto failure = read_field_at(index, value, out)) return err(std::move(*failure));
      seen[index] = true;
    }
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (!seen[i] && presence_[i] == Presence::Required) return err(missing_field(keys_[i]));
    }
    return out;
  }

  // Array form of a JSON array.
  Result<R> read_array(const Json& array) const {
    const auto& items = array.get_ref<const Json::array_t&>();
    return read_values(std::span<const Json>(items.data(), items.size()));
  }

  // Array form: value i is field i. The first failing value ends the reading; a required field
  // past the end fails with "invalid length {i}, expected ..."; values left after the last field
  // fail with "invalid length {count}, expected ..." and are not examined.
  Result<R> read_values(std::span<const Json> values, SequenceWording wording = {}) const {
    R out{};
    std::optional<std::string> failure;
    std::size_t i = 0;
    const auto step = [&](const auto& field) {
      if (failure) return;
      if (i < values.size()) {
        failure = read_field(field, values[i], out);
      } else if (field.presence == Presence::Required) {
        failure = invalid_length(i, short_text(wording));
      }
      ++i;
    };
    std::apply([&](const auto&... field) { (step(field), ...); }, fields_);
    if (failure) return err(std::move(*failure));
    if (values.size() > kFieldCount) {
      return err(invalid_length(values.size(), wording.variant_of.empty()
                                                   ? std::string("fewer elements in array")
                                                   : elements_in_sequence(kFieldCount)));
    }
    return out;
  }

  // A JSON object holding every declared key; an optional field without value is null (or left
  // out when so declared).
  Json write(const R& record) const {
    Json out = Json::object();
    write_into(record, out);
    return out;
  }
  void write_into(const R& record, Json& object) const {
    std::apply([&](const auto&... field) { (write_field(field, record, object), ...); }, fields_);
  }

  // The same members as compact JSON text in declaration order (nested records and lists of
  // them too; values of other kinds in canonical form), for files whose member order is fixed.
  std::string write_text(const R& record) const {
    std::string out;
    append_text(out, record);
    return out;
  }
  void append_text(std::string& out, const R& record) const {
    out.push_back('{');
    bool first = true;
    std::apply([&](const auto&... field) { (append_field_text(field, record, out, first), ...); }, fields_);
    out.push_back('}');
  }

 private:
  std::size_t field_index(std::string_view key) const {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (keys_[i] == key) return i;
    }
    return kFieldCount;
  }

  std::string short_text(SequenceWording wording) const {
    if (wording.variant_of.empty()) return struct_with_elements(name_, kFieldCount);
    return struct_variant_with_elements(wording.variant_of, name_, kFieldCount);
  }

  template <class F>
  static std::optional<std::string> read_field(const F& field, const Json& value, R& out) {
    using M = typename F::member_type;
    if constexpr (is_optional_v<M>) {
      if (value.is_null()) {
        (out.*field.member).reset();
        return std::nullopt;
      }
    }
    auto r = field.kind.read(value);
    if (!r) return std::move(r).error();
    out.*field.member = std::move(r).value();
    return std::nullopt;
  }

  template <std::size_t I = 0>
  std::optional<std::string> read_field_at(std::size_t index, const Json& value, R& out) const {
    if constexpr (I < kFieldCount) {
      if (index == I) return read_field(std::get<I>(fields_), value, out);
      return read_field_at<I + 1>(index, value, out);
    } else {
      return std::nullopt;
    }
  }

  template <class F>
  static void write_field(const F& field, const R& record, Json& object) {
    using M = typename F::member_type;
    const auto& member = record.*field.member;
    if constexpr (is_optional_v<M>) {
      if (!member && field.omit_when_none) return;
      object[std::string(field.key)] = member ? field.kind.write(*member) : Json(nullptr);
    } else {
      object[std::string(field.key)] = field.kind.write(member);
    }
  }

  template <class F>
  static void append_field_text(const F& field, const R& record, std::string& out, bool& first) {
    using M = typename F::member_type;
    const auto& member = record.*field.member;
    if constexpr (is_optional_v<M>) {
      if (!member && field.omit_when_none) return;
    }
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, field.key);
    out.push_back(':');
    if constexpr (is_optional_v<M>) {
      if (member) {
        append_kind_text(out, field.kind, *member);
      } else {
        out += "null";
      }
    } else {
      append_kind_text(out, field.kind, member);
    }
  }

  std::string_view name_;
  UnknownKeys unknown_;
  std::tuple<Fs...> fields_;
  std::array<std::string_view, kFieldCount> keys_;
  std::array<Presence, kFieldCount> presence_;
};

// A record that skips undeclared keys.
template <class R, class... Fs>
constexpr Record<R, Fs...> define(std::string_view name, Fs... fields) {
  return Record<R, Fs...>(name, UnknownKeys::Ignore, fields...);
}
// A record that refuses undeclared keys.
template <class R, class... Fs>
constexpr Record<R, Fs...> define_strict(std::string_view name, Fs... fields) {
  return Record<R, Fs...>(name, UnknownKeys::Refuse, fields...);
}

// One alternative of an internally tagged variant: its tag text and its record.
template <class Rec>
struct Alternative {
  using value_type = typename Rec::value_type;
  std::string_view tag;
  Rec record;
};
template <class Rec>
constexpr Alternative<Rec> alternative(std::string_view tag, Rec record) {
  return Alternative<Rec>{tag, record};
}

// An internally tagged variant: a std::variant whose alternatives are records, told apart by one
// JSON member (the tag key) holding the alternative's tag text.
//
//   using Intent = std::variant<Send, Claim>;
//   inline constexpr auto kIntent = record::define_variant<Intent>("IntentPayload", "kind",
//       record::alternative("send", record::define<Send>("Send", record::required("to", &Send::to))),
//       record::alternative("claim", record::define<Claim>("Claim",
//           record::required("validators", &Claim::validators))));
//
// Object form: no tag member gives "missing field `{tag key}`"; a tag that is not a string gives
// "invalid type: ..., expected variant identifier"; an unknown tag the unknown-variant error
// listing every tag; then the other members are read by the alternative's record. Array form: the
// first value is the tag (an empty array is "missing field `{tag key}`"), the rest are the
// alternative's fields ("struct variant {name}::{alt} with N elements" when short,
// "N elements in sequence" when long). Any other value fails with
// "invalid type: ..., expected internally tagged enum {name}". Written as the alternative's object
// plus the tag member.
template <class V, class... Alts>
class Variant {
 public:
  using value_type = V;
  static constexpr std::size_t kAlternativeCount = sizeof...(Alts);
  static_assert(std::variant_size_v<V> == kAlternativeCount, "one alternative per variant member");

  constexpr Variant(std::string_view name, std::string_view tag_key, Alts... alts)
      : name_(name), tag_key_(tag_key), alts_(alts...), tags_{alts.tag...} {
    check_order(std::make_index_sequence<kAlternativeCount>{});
  }

  std::string_view name() const { return name_; }
  std::span<const std::string_view> tags() const { return tags_; }

  // The alternative's index for an exact tag text, else the unknown-variant error.
  Result<std::size_t> index_from_tag(std::string_view tag) const {
    for (std::size_t i = 0; i < kAlternativeCount; ++i) {
      if (tags_[i] == tag) return i;
    }
    return err(unknown_variant(tag, tags_));
  }

  Result<V> read(const Json& value) const {
    if (value.is_object()) {
      const auto& object = value.get_ref<const Json::object_t&>();
      const auto tag = object.find(std::string(tag_key_));
      if (tag == object.end()) return err(missing_field(tag_key_));
      auto index = tag_index(tag->second);
      if (!index) return Err{std::move(index).error()};
      return read_object_at(index.value(), value);
    }
    if (value.is_array()) {
      const auto& items = value.get_ref<const Json::array_t&>();
      if (items.empty()) return err(missing_field(tag_key_));
      auto index = tag_index(items.front());
      if (!index) return Err{std::move(index).error()};
      return read_values_at(index.value(), std::span<const Json>(items.data() + 1, items.size() - 1));
    }
    return err(invalid_type(value, "internally tagged enum " + std::string(name_)));
  }

  Json write(const V& value) const {
    Json out = Json::object();
    write_at(value.index(), value, out);
    out[std::string(tag_key_)] = std::string(tags_[value.index()]);
    return out;
  }

 private:
  template <std::size_t... I>
  static constexpr void check_order(std::index_sequence<I...>) {
    static_assert((std::is_same_v<std::variant_alternative_t<I, V>, typename Alts::value_type> && ...),
                  "alternatives must follow the variant's member order");
  }

  Result<std::size_t> tag_index(const Json& tag) const {
    if (!tag.is_string()) return err(invalid_type(tag, "variant identifier"));
    return index_from_tag(tag.get_ref<const std::string&>());
  }

  template <std::size_t I = 0>
  Result<V> read_object_at(std::size_t index, const Json& object) const {
    if constexpr (I + 1 < kAlternativeCount) {
      if (index != I) return read_object_at<I + 1>(index, object);
    }
    auto r = std::get<I>(alts_).record.read_object(object, tag_key_);
    if (!r) return Err{std::move(r).error()};
    return V(std::in_place_index<I>, std::move(r).value());
  }

  template <std::size_t I = 0>
  Result<V> read_values_at(std::size_t index, std::span<const Json> values) const {
    if constexpr (I + 1 < kAlternativeCount) {
      if (index != I) return read_values_at<I + 1>(index, values);
    }
    auto r = std::get<I>(alts_).record.read_values(values, SequenceWording{name_});
    if (!r) return Err{std::move(r).error()};
    return V(std::in_place_index<I>, std::move(r).value());
  }

  template <std::size_t I = 0>
  void write_at(std::size_t index, const V& value, Json& out) const {
    if constexpr (I + 1 < kAlternativeCount) {
      if (index != I) return write_at<I + 1>(index, value, out);
    }
    std::get<I>(alts_).record.write_into(std::get<I>(value), out);
  }

  std::string_view name_;
  std::string_view tag_key_;
  std::tuple<Alts...> alts_;
  std::array<std::string_view, kAlternativeCount> tags_;
};

template <class V, class... Alts>
constexpr Variant<V, Alts...> define_variant(std::string_view name, std::string_view tag_key, Alts... alts) {
  return Variant<V, Alts...>(name, tag_key, alts...);
}

}  // namespace velk::record
