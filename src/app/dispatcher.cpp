/*
 * Looks a command up by name in a table, runs its body and answers through the call's
 * ReplyChannel. Synchronous commands run on the calling thread, one at a time; the others go to
 * the task runtime, or run in place when there is none. Every path for a known command ends in
 * run_call, where the body gets a CommandCall and its outcome settles the reply. Table and shell
 * context are shared pointers, so a queued task can outlive the dispatcher.
 */
#include "src/app/dispatcher.hpp"

#include <exception>
#include <utility>

namespace velk::app {

std::string command_not_found_text(std::string_view name) {
  std::string text = "Command ";
  text += name;
  text += " not found";
  return text;
}

bool CommandTable::add(CommandSpec spec) {
  // A spec without a body or with a taken name is noted in refused_; the earlier registration
  // stays.
  if (!spec.body || commands_.count(spec.name) != 0) {
    refused_.push_back(spec.name);
    return false;
  }
  // Copied first, because the spec that holds the name is moved from in the next statement.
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
  // Expiry runs before the state is handed out, so the body sees the session as it stands after
  // the idle check.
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
      runtime_(std::move(runtime)) {}

bool Dispatcher::dispatch_command(std::string_view name, Json args, ReplyChannel reply) {
  return dispatch(name, std::move(args), false, std::move(reply));
}

bool Dispatcher::dispatch_command_bytes(std::string_view name, ReplyChannel reply) {
  return dispatch(name, Json(), true, std::move(reply));
}

bool Dispatcher::dispatch(std::string_view name, Json args, bool bytes_payload, ReplyChannel reply) {
  const CommandSpec* spec = table_ ? table_->find(name) : nullptr;
  if (spec == nullptr) {
    // False means an unknown name, and the reply has already been rejected; a known command whose
    // body fails still returns true.
    reply.reject(command_not_found_text(name));
    return false;
  }
  if (spec->kind == CommandKind::sync) {
    std::lock_guard one_at_a_time(sync_mu_);
    run_call(*spec, std::move(args), bytes_payload, *shell_, reply);
    return true;
  }
  if (!runtime_) {
    // No runtime (tools, benchmarks): the task runs in place.
    run_call(*spec, std::move(args), bytes_payload, *shell_, reply);
    return true;
  }
  // The task owns everything it needs; the dispatcher keeps no handle to it.
  auto task = [table = table_, shell = shell_, spec, args = std::move(args), bytes_payload,
               reply = std::make_shared<ReplyChannel>(std::move(reply))]() mutable {
    run_call(*spec, std::move(args), bytes_payload, *shell, *reply);
  };
  // spec points into the table, which the task's own table pointer keeps alive. The reply sits
  // behind a shared_ptr because std::function needs a copyable callable and the channel can only
  // be moved.
  runtime_->spawn(std::move(task));
  return true;
}

}  // namespace velk::app
