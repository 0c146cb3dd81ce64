// Reads arbitrary bytes with both duplicate-key modes. Whatever reads must write a canonical
// text that reads back to an equal value and writes identically, and nlohmann's own parser
// must agree on the value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto last_wins = velk::parse_json(text);
  auto strict = velk::parse_json(text, {.refuse_duplicate_keys = true});

  if (!last_wins.ok()) {
    check(!strict.ok());
    check(last_wins.error().find(" at line ") != std::string::npos);
    return 0;
  }
  if (strict.ok()) check(*strict == *last_wins);
  std::vector<velk::JsonDuplicateKey> noted;
  auto noting = velk::parse_json(text, {.duplicate_keys = &noted});
  check(noting.ok() && *noting == *last_wins);
  check(strict.ok() == noted.empty());
  if (!strict.ok()) {
    // The refusal names the first repeat, at the place where it was noted.
    const auto& first = noted.front();
    check(strict.error() == "duplicate field `" + first.key + "`" + velk::json_position_text(text, first.offset));
  }

  const velk::Json& value = *last_wins;
  const std::string canonical = velk::canonical_json_text(value);
  auto again = velk::parse_json(canonical, {.refuse_duplicate_keys = true});
  check(again.ok());
  check(*again == value);
  check(velk::canonical_json_text(*again) == canonical);
  check(velk::canonical_json_sha256_hex(*again) == velk::canonical_json_sha256_hex(value));

  auto indented = velk::parse_json(velk::indented_json_text(value));
  check(indented.ok());
  check(*indented == value);
  check(velk::folded_canonical_json_sha256_hex(value).size() == 64);
  (void)velk::json_is_ascii(value);

  // What we read, nlohmann reads too, to an equal value (it keeps the last of repeated keys).
  velk::Json theirs = velk::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  check(!theirs.is_discarded());
  check(theirs == value);
  return 0;
}
