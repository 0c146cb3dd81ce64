#pragma once
// The project's one JSON layer: the value tree, the reader and the writers.
//
// The tree is nlohmann::json with std::map objects, so keys are always held in byte order.
// Numbers keep three kinds: unsigned 64-bit, signed 64-bit (negative values only) and double
// (a fraction, an exponent, or an integer outside both 64-bit ranges).
// nlohmann's accessors (get, at, value) and its dump() are not used on values from outside:
// their failure texts and float output are not ours. Read with parse_json, write with the
// writers below.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/result.hpp"

namespace velk {

using Json = nlohmann::json;
// A tree whose objects keep their members in insertion order (records with a fixed member order).
using OrderedJson = nlohmann::ordered_json;

// The member under `key` (exact, case-sensitive), or nullptr when it is absent or `object` is not
// an object.
inline const Json* json_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto& members = object.get_ref<const Json::object_t&>();
  const auto it = members.find(key);
  return it == members.end() ? nullptr : &it->second;
}

// Nesting depth the reader accepts (arrays and objects); one more is refused with
// "recursion limit exceeded".
inline constexpr int kJsonMaxDepth = 127;

// A key that occurred twice in one object.
struct JsonDuplicateKey {
  std::string object_pointer;  // JSON pointer (RFC 6901) of the object, "" for the top level
  std::string key;
  std::size_t offset = 0;      // where a refusing read stops: after the key and the white space behind it
};

struct JsonParseOptions {
  bool refuse_duplicate_keys = false;  // else the last member of a repeated key wins
  // When set and duplicates are not refused, every repeated key is noted here in text order
  // (the last member still wins). Record readers use it to refuse repeats of their own fields
  // while values inside them keep the last member.
  std::vector<JsonDuplicateKey>* duplicate_keys = nullptr;
  // Levels of arrays and objects allowed, the outermost counting as one.
  int max_depth = kJsonMaxDepth;
  // When set, the levels of a value the cursor skips count towards max_depth too.
  bool count_skipped_depth = false;
};

// Reads exactly one value, with only JSON white space after it. Errors carry
// " at line L column C".
//
// Texts: "EOF while parsing a value|list|object|string", "expected value", "expected ident",
// "expected `:`", "expected `,` or `]`", "expected `,` or `}`", "key must be a string",
// "trailing comma", "trailing characters", "invalid number", "number out of range",
// "invalid escape", "invalid unicode code point", "lone leading surrogate in hex escape",
// "unexpected end of hex escape", "control character (\u0000-\u001F) found while parsing a
// string", "recursion limit exceeded", and with refuse_duplicate_keys "duplicate field `k`".
// Lines count from 1; the column is the byte offset in the line of the place where reading
// stopped, so the first byte of a line is column 1 (an empty text stops at column 0).
// Strings must be valid UTF-8; a \u escape of a lone surrogate is refused.
Result<Json> parse_json(std::string_view text, const JsonParseOptions& options = {});

// " at line L column C" for a byte offset of the text, counted as parse_json counts: lines from
// 1, the column is the number of bytes between the start of the line and the offset.
std::string json_position_text(std::string_view text, std::size_t offset);

// Compact text with keys in byte order and the project's number and string forms.
std::string canonical_json_text(const Json& value);
// Lower-case hex SHA-256 of canonical_json_text.
std::string canonical_json_sha256_hex(const Json& value);
// No double anywhere, and no string or key with a byte >= 128.
bool json_is_ascii(const Json& value);
// As canonical_json_sha256_hex, with object keys ordered after ASCII lower-casing (ties by bytes).
std::string folded_canonical_json_sha256_hex(const Json& value);
// Two-space indented text (approval texts): one member or element per line, ": " after a key,
// "[]" and "{}" for empty containers, no final line break.
std::string indented_json_text(const Json& value);

// Compact text of a tree whose objects keep insertion order (number and string forms as above).
std::string ordered_json_text(const OrderedJson& value);

// Pieces of the canonical writer, for writers of fixed-order records.
void append_canonical_json(std::string& out, const Json& value);
// A JSON string: quotation marks, the escapes of the canonical form, other bytes unchanged.
void append_json_string(std::string& out, std::string_view text);
std::string json_string_text(std::string_view text);
// A double as the writer prints it: "1.0", "0.00001", "1e-6", "1e+16"; non-finite values "null".
std::string json_double_text(double value);

// Structural equality: the same type and value all the way down, object members compared key by
// key whatever their order. Numbers are equal only within one sort, non-negative integer,
// negative integer or float (a fraction or an exponent), so 1 and 1.0 differ, and 0.0 equals
// -0.0. A non-negative integer held signed (a tree built in memory) is of the first sort.
bool json_structurally_equal(const Json& a, const Json& b);

// Compact object whose members appear in the order they are added:
//   JsonObjectWriter w; w.member("version", Json(1)).member_text("outcome", "null");
//   std::string text = w.finish();
class JsonObjectWriter {
 public:
  JsonObjectWriter() : text_("{") {}
  // The value in canonical form.
  JsonObjectWriter& member(std::string_view key, const Json& value);
  // A string value.
  JsonObjectWriter& member_string(std::string_view key, std::string_view value);
  // Text that is already JSON (for example a nested fixed-order record); copied unchanged.
  JsonObjectWriter& member_text(std::string_view key, std::string_view json_text);
  // Closes the object; the writer is left empty.
  std::string finish();

 private:
  void key(std::string_view key);
  std::string text_;
  bool first_ = true;
};

}  // namespace velk
