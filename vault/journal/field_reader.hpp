#pragma once
// The reading engine of the journals' record files: a record is read field by field from the
// text, in text order, with the cursor of the JSON layer, as an object (members by key, in any
// order) or as an array (values in field order). The reader stops at the first fault and keeps
// its text, with the place, for the caller.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/cursor.hpp"
#include "base/record/kinds.hpp"
#include "base/record/texts.hpp"

namespace velk::journal {

// When a field may be left out.
enum class Presence : std::uint8_t {
  Required,  // object form: the key must occur; array form: the value must be there
  Optional,  // object form: absent when the key does not occur; array form: the value must be there
  Trailing,  // as Optional, and the array may also end before it
  Annex,     // object form only, as Optional; not one of the array form's values (last in the table)
};

class FieldReader;

template <class R>
struct Field {
  std::string_view key;
  Presence presence;
  bool (*read)(FieldReader& reader, R& out);
  std::string_view second_key = {};  // a second name of the same field, when it has one
};

// Reads a record field by field from the text, in text order, with the cursor of the JSON
// layer. Every call returns false on the first fault, whose text the cursor holds.
class FieldReader {
  using Step = JsonCursor::Step;

 public:
  explicit FieldReader(std::string_view text, const JsonParseOptions& options = {}) : cursor_(text, options) {}

  // A JSON string, any content.
  bool text(std::string& out) {
    if (cursor_.peek() == '"') return cursor_.read_string(out);
    return invalid_type_here("a string");
  }

  // A JSON integer from 0 to `max`: a fraction or an exponent is the wrong type, a negative or
  // larger integer the wrong value.
  template <class T>
  bool unsigned_integer(T& out, std::string_view expected) {
    const auto next = cursor_.peek();
    if (next == '[' || next == '{') return invalid_type_here(expected);
    Json value;
    if (!cursor_.read_value(value)) return false;
    auto number = record::read_unsigned_integer(value, std::numeric_limits<T>::max(), expected);
    if (!number) return cursor_.fail(number.error());
    out = static_cast<T>(*number);
    return true;
  }
  bool u32(std::uint32_t& out) { return unsigned_integer(out, "u32"); }
  bool u64(std::uint64_t& out) { return unsigned_integer(out, "u64"); }

  // Any JSON value as a tree; its levels count towards the record's nesting limit.
  bool any(Json& out) { return cursor_.read_value(out); }

  // null reads as none, anything else by `read`.
  template <class T, class Read>
  bool optional(std::optional<T>& out, Read read) {
    if (cursor_.peek() == 'n') {
      Json null;
      if (!cursor_.read_value(null)) return false;  // "nul" and the like fail here
      out.reset();
      return true;
    }
    T value{};
    if (!read(value)) return false;
    out = std::move(value);
    return true;
  }
  bool optional_any(std::optional<Json>& out) {
    return optional(out, [this](Json& value) { return any(value); });
  }
  bool optional_u64(std::optional<std::uint64_t>& out) {
    return optional(out, [this](std::uint64_t& value) { return u64(value); });
  }
  bool optional_text(std::optional<std::string>& out) {
    return optional(out, [this](std::string& value) { return text(value); });
  }

  // An enumeration: its word as a string, or an object whose one member is named by the word
  // and holds null.
  template <class E, std::size_t N>
  bool kind(E& out, const std::string_view (&words)[N]) {
    const auto next = cursor_.peek();
    if (next == '"') return word(out, words);
    if (!next) return cursor_.fail_ahead(json_text::kEofValue);
    if (*next != '{') return cursor_.fail_ahead(json_text::kExpectedValue);
    if (!cursor_.enter()) return false;
    if (cursor_.peek() != '"') return invalid_type_here("variant identifier");
    if (!word(out, words) || !cursor_.colon()) return false;
    if (cursor_.peek() != 'n') return invalid_type_here("unit");
    Json null;
    if (!cursor_.read_value(null)) return false;
    const auto close = cursor_.peek();
    if (!close) return cursor_.fail(json_text::kEofObject);
    if (*close != '}') return cursor_.fail(json_text::kExpectedValue);  // a second member
    cursor_.bump();
    cursor_.leave();
    return true;
  }

  // A record: an object (members by key) or an array (values in field order). With
  // `refuse_any_repeat` a key that stands twice in the object is refused even when it names no
  // field.
  template <class R, std::size_t N>
  bool read_record(R& out, std::string_view name, const std::array<Field<R>, N>& fields,
                   bool refuse_any_repeat = false) {
    const auto next = cursor_.peek();
    if (next == '{') return object_form(out, fields, refuse_any_repeat);
    if (next == '[') return array_form(out, name, fields);
    return invalid_type_here("struct " + std::string(name));
  }

  // Only white space after the record.
  bool finish() { return cursor_.finish(); }
  std::string take_error() { return cursor_.take_error(); }

 private:
  // "invalid type: ..., expected ..." for the value that starts here. A scalar is read to be
  // described (and its own syntax faults win); an array or object is not entered.
  bool invalid_type_here(std::string_view expected) {
    const auto next = cursor_.peek();
    if (next == '[') return cursor_.fail(record::invalid_type(Json::array(), expected));
    if (next == '{') return cursor_.fail(record::invalid_type(Json::object(), expected));
    Json found;
    if (!cursor_.read_value(found)) return false;
    return cursor_.fail(record::invalid_type(found, expected));
  }

  template <class E, std::size_t N>
  bool word(E& out, const std::string_view (&words)[N]) {
    std::string text;
    if (!cursor_.read_string(text)) return false;
    for (std::size_t i = 0; i < N; ++i) {
      if (text == words[i]) {
        out = static_cast<E>(i);
        return true;
      }
    }
    return cursor_.fail(record::unknown_variant(text, std::span<const std::string_view>(words, N)));
  }

  template <class R, std::size_t N>
  bool object_form(R& out, const std::array<Field<R>, N>& fields, bool refuse_any_repeat) {
    if (!cursor_.enter()) return false;
    std::array<bool, N> seen{};
    std::vector<std::string> unknown_keys;
    for (bool first = true;; first = false) {
      std::string key;
      const Step step = cursor_.next_key(first, key);
      if (step == Step::Failed) return false;
      if (step == Step::End) break;
      std::size_t index = 0;
      while (index < N && fields[index].key != key && (fields[index].second_key.empty() || fields[index].second_key != key)) {
        ++index;
      }
      if (index == N) {
        if (refuse_any_repeat) {
          if (std::find(unknown_keys.begin(), unknown_keys.end(), key) != unknown_keys.end()) {
            return cursor_.fail("duplicate field `" + key + "`");
          }
          unknown_keys.push_back(key);
        }
        // Not a field: skipped (its levels count only where the options say so).
        if (!cursor_.colon() || !cursor_.skip_value()) return false;
        continue;
      }
      if (seen[index]) return cursor_.fail("duplicate field `" + key + "`");
      seen[index] = true;
      if (!cursor_.colon() || !fields[index].read(*this, out)) return false;
    }
    cursor_.bump();  // '}'
    cursor_.leave();
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i] && fields[i].presence == Presence::Required) return cursor_.fail(record::missing_field(fields[i].key));
    }
    return true;
  }

  template <class R, std::size_t N>
  bool array_form(R& out, std::string_view name, const std::array<Field<R>, N>& fields) {
    if (!cursor_.enter()) return false;
    const auto values = static_cast<std::size_t>(std::count_if(
        fields.begin(), fields.end(), [](const Field<R>& field) { return field.presence != Presence::Annex; }));
    bool ended = false;
    for (std::size_t i = 0; i < values; ++i) {
      if (!ended) {
        const Step step = cursor_.next_element(i == 0);
        if (step == Step::Failed) return false;
        if (step == Step::Item) {
          if (!fields[i].read(*this, out)) return false;
          continue;
        }
        ended = true;  // ']' comes next
      }
      if (fields[i].presence == Presence::Trailing) continue;
      cursor_.bump();
      return cursor_.fail(record::invalid_length(i, record::struct_with_elements(name, values)));
    }
    if (ended) {
      cursor_.bump();
    } else if (!cursor_.close_array()) {
      return false;
    }
    cursor_.leave();
    return true;
  }

  JsonCursor cursor_;
};

}  // namespace velk::journal
