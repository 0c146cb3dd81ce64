#pragma once
// Field kinds: how one JSON value becomes one C++ value and back.
//
// A kind is a small constant object with
//   using value_type = T;
//   Result<T> read(const Json& value) const;   // failure text as the record texts say
//   Json write(const T& value) const;          // never fails
// Records (record.hpp) and variants are kinds too, so they nest and go into lists.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/common/decimal.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "base/record/texts.hpp"

namespace velk::record {

template <class K>
concept FieldKind = requires(const K& kind, const Json& json, const typename K::value_type& value) {
  { kind.read(json) } -> std::same_as<Result<typename K::value_type>>;
  { kind.write(value) } -> std::same_as<Json>;
};

// Appends the compact JSON text of `value`. A kind with a text writer of its own
// (`void append_text(std::string&, const T&) const`: records and lists) writes through it, so
// records keep their declared member order at any depth; any other kind's written value goes in
// canonical form (the canonical writer's number and string forms in both cases).
template <FieldKind K>
void append_kind_text(std::string& out, const K& kind, const typename K::value_type& value) {
  if constexpr (requires { kind.append_text(out, value); }) {
    kind.append_text(out, value);
  } else {
    append_canonical_json(out, kind.write(value));
  }
}

// A JSON string, any content, taken as it is. Expected word "a string".
struct TextKind {
  using value_type = std::string;
  Result<std::string> read(const Json& value) const;
  Json write(const std::string& value) const { return Json(value); }
};
inline constexpr TextKind text{};

// true or false. Expected word "a boolean".
struct BooleanKind {
  using value_type = bool;
  Result<bool> read(const Json& value) const;
  Json write(bool value) const { return Json(value); }
};
inline constexpr BooleanKind boolean{};

// A JSON integer from 0 to `max`. A floating-point number (also 2.0) or another JSON type is the
// invalid-type error, an integer out of range (negative included) the invalid-value error.
Result<std::uint64_t> read_unsigned_integer(const Json& value, std::uint64_t max, std::string_view word);

template <class T>
struct UnsignedKind {
  using value_type = T;
  std::string_view word;
  Result<T> read(const Json& value) const {
    auto r = read_unsigned_integer(value, std::numeric_limits<T>::max(), word);
    if (!r) return Err{std::move(r).error()};
    return static_cast<T>(r.value());
  }
  Json write(T value) const { return Json(static_cast<std::uint64_t>(value)); }
};
inline constexpr UnsignedKind<std::uint8_t> u8{"u8"};
inline constexpr UnsignedKind<std::uint16_t> u16{"u16"};
inline constexpr UnsignedKind<std::uint32_t> u32{"u32"};
inline constexpr UnsignedKind<std::uint64_t> u64{"u64"};
// Counts and sizes: an unsigned 64-bit value whose texts say "usize".
inline constexpr UnsignedKind<std::uint64_t> usize{"usize"};

// A JSON integer from -2^63 to 2^63 - 1. Expected word "i64".
struct Int64Kind {
  using value_type = std::int64_t;
  Result<std::int64_t> read(const Json& value) const;
  Json write(std::int64_t value) const { return Json(value); }
};
inline constexpr Int64Kind i64{};

// Every JSON value, null included, held unchanged. Never fails.
struct AnyJsonKind {
  using value_type = Json;
  Result<Json> read(const Json& value) const { return value; }
  Json write(const Json& value) const { return value; }
};
inline constexpr AnyJsonKind any_json{};

// A JSON array whose elements are read in order by `element`; the first failing element ends the
// reading with its text (no position added). Expected word "a sequence".
template <FieldKind K>
struct ListKind {
  using value_type = std::vector<typename K::value_type>;
  K element;
  Result<value_type> read(const Json& value) const {
    if (!value.is_array()) return err(invalid_type(value, "a sequence"));
    value_type out;
    out.reserve(value.size());
    for (const Json& item : value.get_ref<const Json::array_t&>()) {
      auto r = element.read(item);
      if (!r) return Err{std::move(r).error()};
      out.push_back(std::move(r).value());
    }
    return out;
  }
  Json write(const value_type& values) const {
    Json out = Json::array();
    for (const auto& v : values) out.push_back(element.write(v));
    return out;
  }
  void append_text(std::string& out, const value_type& values) const {
    out.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out.push_back(',');
      append_kind_text(out, element, values[i]);
    }
    out.push_back(']');
  }
};
template <FieldKind K>
constexpr ListKind<K> list(K element) {
  return ListKind<K>{element};
}

// A JSON string whose text `parse` turns into the value (its failure text is the reader's); any
// other JSON type is "invalid type: ..., expected a string". Written back with `print`.
template <class T>
struct ParsedTextKind {
  using value_type = T;
  Result<T> (*parse)(const std::string& text);
  std::string (*print)(const T& value);
  Result<T> read(const Json& value) const {
    if (!value.is_string()) return err(invalid_type(value, "a string"));
    return parse(value.get_ref<const std::string&>());
  }
  Json write(const T& value) const { return Json(print(value)); }
};

// An unsigned 128-bit amount carried as a canonical decimal string (digits only, no sign, no
// leading zero). A text that is not canonical, or above 2^128 - 1, is
// "invalid value: string \"...\", expected a canonical decimal u128".
Result<U128> parse_u128_field_text(const std::string& text);
std::string print_u128_field_text(const U128& value);
inline constexpr ParsedTextKind<U128> u128_text{&parse_u128_field_text, &print_u128_field_text};

// A kind with its own reader and writer, for values whose forms no stock kind describes.
template <class T>
struct CustomKind {
  using value_type = T;
  Result<T> (*reader)(const Json& value);
  Json (*writer)(const T& value);
  Result<T> read(const Json& value) const { return reader(value); }
  Json write(const T& value) const { return writer(value); }
};
template <class T>
constexpr CustomKind<T> custom(Result<T> (*reader)(const Json&), Json (*writer)(const T&)) {
  return CustomKind<T>{reader, writer};
}

template <class T>
inline constexpr bool is_vector_v = false;
template <class T>
inline constexpr bool is_vector_v<std::vector<T>> = true;
template <class T>
inline constexpr bool no_default_kind_v = false;

// The kind a field gets when none is named, from the member's type: std::string -> text,
// bool -> boolean, std::uint8_t/uint16_t/uint32_t/uint64_t -> u8/u16/u32/u64, std::int64_t -> i64,
// Json -> any_json, U128 -> u128_text, std::vector<T> -> list of T's kind. Records, variants
// and every other type name their kind.
template <class T>
constexpr auto default_kind() {
  if constexpr (std::is_same_v<T, std::string>) return text;
  else if constexpr (std::is_same_v<T, bool>) return boolean;
  else if constexpr (std::is_same_v<T, std::uint8_t>) return u8;
  else if constexpr (std::is_same_v<T, std::uint16_t>) return u16;
  else if constexpr (std::is_same_v<T, std::uint32_t>) return u32;
  else if constexpr (std::is_same_v<T, std::uint64_t>) return u64;
  else if constexpr (std::is_same_v<T, std::int64_t>) return i64;
  else if constexpr (std::is_same_v<T, Json>) return any_json;
  else if constexpr (std::is_same_v<T, U128>) return u128_text;
  else if constexpr (is_vector_v<T>) return list(default_kind<typename T::value_type>());
  else static_assert(no_default_kind_v<T>, "this member type has no default kind: name the field's kind");
}

}  // namespace velk::record
