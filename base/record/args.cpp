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

std::string bytes_payload_refusal(std::string_view command, std::string_view key) {
  std::string reason = "command ";
  reason += command;
  reason += " expected a value for key ";
  reason += key;
  reason += " but the IPC call used a bytes payload";
  return invalid_args_text(command, key, reason);
}

std::string state_not_managed_text(std::string_view command) {
  std::string out = "state not managed for field `state` on command `";
  out += command;
  out += "`. You must call `.manage()` before using this command";
  return out;
}

const Json* find_argument(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto& object = args.get_ref<const Json::object_t&>();
  const auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &it->second;
}

Result<const Json*> take_command_argument(std::string_view command, std::string_view key, const Json& args) {
  const Json* member = find_argument(args, key);
  if (member == nullptr) {
    std::string reason = "command ";
    reason += command;
    reason += " missing required key ";
    reason += key;
    return err(std::move(reason));
  }
  return member;
}

}  // namespace velk
