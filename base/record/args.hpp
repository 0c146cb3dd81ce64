#pragma once
// Reading one command argument from the page's argument object.
//
// Every argument is one member of the argument object, found by its exact key; members no
// argument names are ignored. A failure refuses the call with
//   "invalid args `{key}` for command `{command}`: {reason}"
// where the reason is "command {command} missing required key {key}" for an absent member (or
// arguments that are not a JSON object), else the reader's own text.
//
//   auto index = read_argument("account_select", args, "index", record::u32);
//   auto rpc = read_optional_argument("eth_account_info", args, "rpc", record::text);
//   auto req = read_argument("sign_and_broadcast", args, "req", kSignRequest);   // a record
//   auto legs = read_argument("emergency_sweep", args, "legs", record::list(kSweepLeg));

#include <optional>
#include <string>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "base/record/kinds.hpp"

namespace velk {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);

// The member under `key` (exact, case-sensitive), or nullptr when it is absent or the arguments
// are not a JSON object.
const Json* find_argument(const Json& args, std::string_view key);

// The member under `key`, or "command {command} missing required key {key}" (unwrapped).
Result<const Json*> take_command_argument(std::string_view command, std::string_view key, const Json& args);

// A required argument read by `kind` (any kind of kinds.hpp, a record or a list of records).
template <record::FieldKind K>
Result<typename K::value_type> read_argument(std::string_view command, const Json& args, std::string_view key,
                                             const K& kind) {
  auto member = take_command_argument(command, key, args);
  if (!member) return err(invalid_args_text(command, key, member.error()));
  auto value = kind.read(*member.value());
  if (!value) return err(invalid_args_text(command, key, value.error()));
  return value;
}

// An optional argument: an absent member or null gives no value and no failure.
template <record::FieldKind K>
Result<std::optional<typename K::value_type>> read_optional_argument(std::string_view command, const Json& args,
                                                                     std::string_view key, const K& kind) {
  const Json* member = find_argument(args, key);
  if (member == nullptr || member->is_null()) return std::optional<typename K::value_type>();
  auto value = kind.read(*member);
  if (!value) return err(invalid_args_text(command, key, value.error()));
  return std::optional<typename K::value_type>(std::move(value).value());
}

// The plain argument kinds.
inline Result<std::string> read_text_argument(std::string_view command, const Json& args, std::string_view key) {
  return read_argument(command, args, key, record::text);
}
inline Result<std::optional<std::string>> read_optional_text_argument(std::string_view command, const Json& args,
                                                                      std::string_view key) {
  return read_optional_argument(command, args, key, record::text);
}
inline Result<bool> read_bool_argument(std::string_view command, const Json& args, std::string_view key) {
  return read_argument(command, args, key, record::boolean);
}
inline Result<std::uint32_t> read_u32_argument(std::string_view command, const Json& args, std::string_view key) {
  return read_argument(command, args, key, record::u32);
}
inline Result<std::int64_t> read_i64_argument(std::string_view command, const Json& args, std::string_view key) {
  return read_argument(command, args, key, record::i64);
}
inline Result<std::optional<std::uint64_t>> read_optional_count_argument(std::string_view command, const Json& args,
                                                                         std::string_view key) {
  return read_optional_argument(command, args, key, record::usize);
}

}  // namespace velk
