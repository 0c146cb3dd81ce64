/*
 * Finds command arguments by key and words the refusals; take_command_argument gives the bare
 * reason, which read_argument wraps through invalid_args_text.
 */
#include "base/record/args.hpp"

namespace velk {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += reason;
  return out;
}

const Json* find_argument(const Json& args, std::string_view key) { return json_member(args, key); }

Result<const Json*> take_command_argument(std::string_view command, std::string_view key, const Json& args) {
  const Json* member = find_argument(args, key);
  if (member == nullptr) {
    std::string reason = "command ";
    reason += command;
    reason += " missing required key ";
    reason += key;
    return err(std::move(reason));
  }
  // A member holding null counts as present, leaving the kind's reader to accept or refuse it.
  return member;
}

}  // namespace velk
