#include "app/core/dispatcher.hpp"

#include <exception>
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

// Runs the body and settles the call. A body that throws still answers, so the page never
// waits for a call that can no longer end.
void run_call(const CommandSpec& spec, Json args, bool bytes_payload, const ShellContext& shell,
              ReplyChannel& reply) {
  CommandResult outcome = err(kNoReplyText);
  try {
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
  return dispatch(name, std::move(args), false, std::move(reply));
}

bool Dispatcher::dispatch_command_bytes(std::string_view name, ReplyChannel reply) {
  return dispatch(name, Json(), true, std::move(reply));
}

std::future<CommandReply> Dispatcher::call(std::string_view name, Json args) {
  auto promise = std::make_shared<std::promise<CommandReply>>();
  std::future<CommandReply> reply = promise->get_future();
  dispatch_command(name, std::move(args),
                   ReplyChannel([promise](CommandReply outcome) { promise->set_value(std::move(outcome)); }));
  return reply;
}

bool Dispatcher::dispatch(std::string_view name, Json args, bool bytes_payload, ReplyChannel reply) {
  const CommandSpec* spec = table_ ? table_->find(name) : nullptr;
  if (spec == nullptr) {
    reply.reject(command_not_found_text(name));
    return false;
  }
  // The call owns everything it needs; the dispatcher keeps no handle to it. The channel is
  // shared so that a call no thread could take is still refused, with its reason.
  auto channel = std::make_shared<ReplyChannel>(std::move(reply));
  auto run = [table = table_, shell = shell_, spec, args = std::move(args), bytes_payload, channel]() mutable {
    run_call(*spec, std::move(args), bytes_payload, *shell, *channel);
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
