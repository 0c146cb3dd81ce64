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

#include <string>
#include <string_view>

#include "src/common/result.hpp"

namespace velk {

using Json = nlohmann::json;

// Nesting depth the reader accepts (arrays and objects); one more is refused with
// "recursion limit exceeded".
inline constexpr int kJsonMaxDepth = 127;

struct JsonParseOptions {
  bool refuse_duplicate_keys = false;  // else the last member of a repeated key wins
};

// Reads exactly one value, with only JSON white space after it. Errors carry
// " at line L column C".
Result<Json> parse_json(std::string_view text, const JsonParseOptions& options = {});

// Compact text with keys in byte order and the project's number and string forms.
std::string canonical_json_text(const Json& value);
// Lower-case hex SHA-256 of canonical_json_text.
std::string canonical_json_sha256_hex(const Json& value);
// No double anywhere, and no string or key with a byte >= 128.
bool json_is_ascii(const Json& value);
// As canonical_json_sha256_hex, with object keys ordered after ASCII lower-casing (ties by bytes).
std::string folded_canonical_json_sha256_hex(const Json& value);
// Two-space indented text (approval texts).
std::string indented_json_text(const Json& value);

}  // namespace velk
