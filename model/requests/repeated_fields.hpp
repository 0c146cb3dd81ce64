#pragma once
// Refusing a record field given twice, for the flows that read a record from JSON text of their
// own and must not let a repeated field pass. The value tree keeps the last member of a repeated
// key (the command arguments rely on that); such a flow parses with
// JsonParseOptions::duplicate_keys and checks the notes here before reading the record.
//
//   std::vector<JsonDuplicateKey> repeats;
//   auto tree = parse_json(text, {.duplicate_keys = &repeats});
//   if (auto s = refuse_repeated_fields(repeats, "/tx", kEthTxRequest.keys()); !s) return ...;

#include <span>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"

namespace velk::requests {

// The first note (in text order) of a repeated key of the object at `object_pointer` (JSON
// pointer, "" for the top level) that is one of `declared_keys` fails with
// "duplicate field `{key}`"; repeats of other keys and of other objects pass.
Status<> refuse_repeated_fields(std::span<const JsonDuplicateKey> repeats, std::string_view object_pointer,
                                std::span<const std::string_view> declared_keys);

}  // namespace velk::requests
