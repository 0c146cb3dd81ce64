#pragma once
// The failure texts of record and argument reading. Every reader failure is one of these:
//
//   missing field `{key}`
//   unknown field `{key}`, expected {list}
//   invalid type: {unexpected}, expected {expected}
//   invalid value: {unexpected}, expected {expected}
//   invalid length {n}, expected {expected}
//   unknown variant `{value}`, expected {list}
//
// {unexpected} describes the JSON value found (describe_unexpected); {list} names keys or words:
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/json/json.hpp"

namespace velk::record {

// "null", "boolean `true`", "integer `5`", "integer `-5`", "floating point `1.5`",
// "string \"text\"" (escaped), "sequence", "map".
std::string describe_unexpected(const Json& value);

// A double as the shortest decimal that reads back as the same value, in positional notation,
// with ".0" added to a whole value: 1.5 -> "1.5", 2 -> "2.0", 1e21 -> "1000000000000000000000.0".
std::string float_text(double value);

// The names, each between backticks: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(std::span<const std::string_view> names);

std::string missing_field(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> keys);
std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);
std::string invalid_length(std::uint64_t n, std::string_view expected);
std::string unknown_variant(std::string_view value, std::span<const std::string_view> names);

// "struct {name} with {n} elements" ("with 1 element" for one field).
std::string struct_with_elements(std::string_view name, std::size_t n);
// "struct variant {enum_name}::{name} with {n} elements" ("1 element").
std::string struct_variant_with_elements(std::string_view enum_name, std::string_view name, std::size_t n);
// "{n} elements in sequence" ("1 element in sequence").
std::string elements_in_sequence(std::size_t n);

}  // namespace velk::record
