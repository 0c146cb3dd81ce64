#include "app/core/dispatcher.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace velk::app {

std::string command_not_found_text(std::string_view name) {
  std::string text = "Command ";
  text += name;
  text += " not found";
  return text;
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

bool CommandTable::add(CommandSpec spec) {
  if (!spec.body || commands_.count(spec.name) != 0) {
    refused_.push_back(spec.name);
    return false;
  }
  std::string name = spec.name;
  commands_.emplace(std::move(name), std::move(spec));
  return true;
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<const CommandSpec*> CommandTable::commands() const {
  std::vector<const CommandSpec*> out;
  out.reserve(commands_.size());
  for (const auto& [name, spec] : commands_) out.push_back(&spec);
  return out;
}

Result<std::shared_ptr<WalletState>> CommandCall::state() const {
  std::shared_ptr<WalletState> state = shell_.registry ? shell_.registry->wallet_state() : nullptr;
  if (!state) {
    return err(state_not_managed_text(spec_.name));
  }
  if (spec_.idle_check == IdleCheck::before_body) state->expire_idle_session();
  return state;
}

namespace {

// The argument text read into its value (once all of it has come); the text is released here,
// before the body runs.
Result<Json> read_argument_text(ArgumentText text) {
  std::optional<std::string_view> whole = text.wait_whole();
  if (!whole) return err(kInvalidMessageText);
  JsonParseOptions options;
  options.max_depth = kJsonMaxDepth - 1;  // the page's message around the arguments is one level
  Result<Json> value = parse_json(*whole, options);
  if (!value) return err(kInvalidMessageText);
  return value;
}

// Reads the arguments where they are still text, runs the body and settles the call. A body that
// throws still answers, so the page never waits for a call that can no longer end.
void run_call(const CommandSpec& spec, Json args, std::optional<ArgumentText> text, bool bytes_payload,
              const ShellContext& shell, ReplyChannel& reply) {
  CommandResult outcome = err(kNoReplyText);
  try {
    if (text) {
      Result<Json> read = read_argument_text(std::move(*text));
      if (!read) {
        reply.reject(std::move(read).error());
        return;
      }
      args = std::move(read).value();
    }
    CommandCall call(spec, std::move(args), bytes_payload, shell);
    outcome = spec.body(call);
  } catch (const std::exception&) {
    outcome = err(kNoReplyText);
  }
  reply.settle(std::move(outcome));
}

}  // namespace

Dispatcher::Dispatcher(std::shared_ptr<const CommandTable> table, ShellContext shell,
                       std::shared_ptr<TaskRuntime> runtime)
    : table_(std::move(table)),
      shell_(std::make_shared<const ShellContext>(std::move(shell))),
      runtime_(runtime ? std::move(runtime) : std::make_shared<TaskRuntime>()) {}

bool Dispatcher::dispatch_command(std::string_view name, Json args, ReplyChannel reply) {
  return dispatch(name, Arguments{std::move(args), std::nullopt, false}, std::move(reply));
}

bool Dispatcher::dispatch_command_text(std::string_view name, ArgumentText args, ReplyChannel reply) {
  return dispatch(name, Arguments{Json(), std::move(args), false}, std::move(reply));
}

bool Dispatcher::dispatch_command_bytes(std::string_view name, ReplyChannel reply) {
  return dispatch(name, Arguments{Json(), std::nullopt, true}, std::move(reply));
}

std::future<CommandReply> Dispatcher::call(std::string_view name, Json args) {
  auto promise = std::make_shared<std::promise<CommandReply>>();
  std::future<CommandReply> reply = promise->get_future();
  dispatch_command(name, std::move(args),
                   ReplyChannel([promise](CommandReply outcome) { promise->set_value(std::move(outcome)); }));
  return reply;
}

bool Dispatcher::dispatch(std::string_view name, Arguments args, ReplyChannel reply) {
  const CommandSpec* spec = table_ ? table_->find(name) : nullptr;
  if (spec == nullptr) {
    reply.reject(command_not_found_text(name));
    return false;
  }
  // The call owns everything it needs; the dispatcher keeps no handle to it. The channel is
  // shared so that a call no thread could take is still refused, with its reason; the arguments
  // are shared because their text is move-only.
  auto channel = std::make_shared<ReplyChannel>(std::move(reply));
  auto call = std::make_shared<Arguments>(std::move(args));
  auto run = [table = table_, shell = shell_, spec, call, channel] {
    run_call(*spec, std::move(call->json), std::move(call->text), call->bytes_payload, *shell, *channel);
  };
  std::function<void()> job;
  if (spec->kind == CommandKind::sync) {
    job = std::move(run);
  } else {
    job = [runtime = runtime_, run = std::move(run), channel]() mutable {
      if (!runtime->spawn(std::move(run))) channel->reject(kNoThreadText);
    };
  }
  if (!commands_.post(std::move(job))) channel->reject(kNoThreadText);
  return true;
}

}  // namespace velk::app
