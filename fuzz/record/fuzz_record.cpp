// Feeds parsed JSON values to a representative set of record declarations (strict and lenient
// records, a custom word kind, nested records, optional and defaulted fields, u128 texts, lists and
// an internally tagged variant) through both the object and the array form.
// Checks: no crash; every failure text is non-empty; a record that reads, once written, reads back
// as the same record, also after printing and re-parsing the written value; the array form of the
// written record (its keys in declaration order) reads as the same record.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/json/json.hpp"
#include "base/record/record.hpp"
#include "tests/record/sample_records.hpp"

namespace {

using velk::Json;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_record: %s\n", what);
  std::abort();
}

template <class D>
void check_record(const D& descriptor, const Json& value) {
  auto read = descriptor.read(value);
  if (!read) {
    if (read.error().empty()) fail("empty failure text");
    return;
  }
  const Json written = descriptor.write(read.value());
  auto again = descriptor.read(written);
  if (!again || !(again.value() == read.value())) fail("written record does not read back");

  auto reparsed = velk::parse_json(velk::canonical_json_text(written));
  if (!reparsed) fail("written record does not print as JSON");
  auto third = descriptor.read(reparsed.value());
  if (!third || !(third.value() == read.value())) fail("printed record does not read back");

  if constexpr (requires { descriptor.keys(); }) {
    Json positional = Json::array();
    for (std::string_view key : descriptor.keys()) positional.push_back(written.at(std::string(key)));
    auto by_position = descriptor.read(positional);
    if (!by_position || !(by_position.value() == read.value())) fail("array form differs from object form");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = velk::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  const Json& value = parsed.value();
  check_record(velk::sample::kRequest, value);
  check_record(velk::sample::kContext, value);
  check_record(velk::sample::kQuote, value);
  check_record(velk::sample::kIntent, value);
  check_record(velk::record::list(velk::sample::kLeg), value);
  // Also every member and element one level down, so nested shapes are reached quickly.
  if (value.is_object() || value.is_array()) {
    for (const Json& inner : value) {
      check_record(velk::sample::kIntent, inner);
      check_record(velk::sample::kContext, inner);
      check_record(velk::sample::kRequest, inner);
    }
  }
  if (velk::record::describe_unexpected(value).empty()) fail("empty description");
  return 0;
}
