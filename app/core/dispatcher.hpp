#pragma once
// The command dispatcher: one entry point for every call of the page, and the command table
// that the code building each command body extends.
//
// Adding a command (in the module that builds its body; typed_command.hpp has the details):
//
//   void register_account_commands(velk::app::CommandTable& table) {
//     table.add(command("account_select", CommandKind::sync, IdleCheck::before_body,
//                       takes(args::u32("index")),  // the page's arguments, in table order
//                       replies::null,              // what the page receives on success
//                       [](CommandCall& call, std::uint32_t index) -> CommandResult {
//                         auto state = call.state();  // then the injected ones
//                         if (!state) return err(std::move(state).error());
//                         ...                         // the body
//                         return ReplyValue::null();
//                       }));
//   }
//
// and one line in the start-up code that builds the table. Results with a fixed member order
// are written with ReplyValue::from_text (JsonObjectWriter) or from_ordered; everything else
// with from_json. Arguments are read in the order of
// the command's row; the first refusal ends the call (return its text unchanged) and the body
// does not run. Asynchronous bodies are ordinary blocking functions: they run on their own
// worker of the task runtime and may wait on the network, a file lock or a dialog, but never
// while they hold a lock of WalletState; a body that needs the vault-wide lock under one of them
// only tries it there (app::without_lock_wait). Synchronous bodies run one at a time on the
// dispatcher's command thread; they may wait on the locks of WalletState, never on the vault-wide
// lock (a command that needs it runs as a task), the network or a dialog, so a Lock behind them
// never waits for a journal read. No body runs on the thread that dispatches, and no argument text
// is read there.

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/argument_text.hpp"
#include "app/core/command_signature.hpp"
#include "app/core/services.hpp"
#include "app/core/reply.hpp"
#include "app/core/task_runtime.hpp"
#include "app/core/wallet_state.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "base/record/args.hpp"
#include "base/record/kinds.hpp"

namespace velk::app {

// The dispatcher's own refusals, in the words of the shell the page was written against.
// A call that carried a raw byte payload instead of a JSON argument object:
std::string bytes_payload_refusal(std::string_view command, std::string_view key);
// A command whose application state is not registered (no "invalid args" prefix):
std::string state_not_managed_text(std::string_view command);

enum class CommandKind {
  sync,   // runs on the dispatcher's command thread, one call at a time, in the order of the calls
  async,  // runs as a task on the task runtime, in parallel with every other call
};

enum class IdleCheck {
  none,         // the command does not depend on the session
  before_body,  // the session expiry check runs when `state` is read, before the body
  in_body,      // the body runs the expiry check itself (under the lifecycle lock it holds)
};

class CommandCall;
using CommandBody = std::function<CommandResult(CommandCall&)>;

struct CommandSpec {
  std::string name;
  CommandKind kind = CommandKind::sync;
  IdleCheck idle_check = IdleCheck::none;
  CommandBody body;
  // The page's view of the command. Every command of the command list declares it (see
  // typed_command.hpp); rows made for tests alone may leave it out.
  std::optional<CommandSignature> signature = std::nullopt;
};

class CommandTable {
 public:
  // False (and the table unchanged) for a name that is already registered or has no body;
  // such a name is kept in `refused()`, which start-up checks before it serves any call.
  bool add(CommandSpec spec);
  const CommandSpec* find(std::string_view name) const;
  std::size_t size() const { return commands_.size(); }
  // Every registered command, in byte order of the names.
  std::vector<const CommandSpec*> commands() const;
  const std::vector<std::string>& refused() const { return refused_; }

 private:
  std::map<std::string, CommandSpec, std::less<>> commands_;
  std::vector<std::string> refused_;
};

// The refusal of a call whose message is not a name with a JSON argument object (the shell's own
// text, for its messages and for argument text that is not one JSON value).
inline constexpr const char* kInvalidMessageText = "invalid invoke message";

// What the shell carries into every call besides its name and arguments.
struct ShellContext {
  std::shared_ptr<StateRegistry> registry;
  Services services;
};

// One call as a command body sees it: its name, its argument object and the injected
// parameters. Every reader returns the value or the complete refusal text of the call.
class CommandCall {
 public:
  CommandCall(const CommandSpec& spec, Json args, bool bytes_payload, const ShellContext& shell)
      : spec_(spec), args_(std::move(args)), bytes_payload_(bytes_payload), shell_(shell) {}

  const std::string& name() const { return spec_.name; }
  // The argument object (any JSON value the page sent; only an object has members).
  const Json& args() const { return args_; }
  // True when the call carried a raw byte payload instead of a JSON argument object.
  bool bytes_payload() const { return bytes_payload_; }

  // An argument read by a kind of the record engine (a plain kind, a record, a list of
  // records): the value, or the complete refusal text.
  template <record::FieldKind K>
  Result<typename K::value_type> arg(std::string_view key, const K& kind) const {
    if (bytes_payload_) return err(bytes_payload_refusal(name(), key));
    return read_argument(name(), args_, key, kind);
  }
  // An optional argument: absent or null is no value.
  template <record::FieldKind K>
  Result<std::optional<typename K::value_type>> optional_arg(std::string_view key, const K& kind) const {
    if (bytes_payload_) return err(bytes_payload_refusal(name(), key));
    return read_optional_argument(name(), args_, key, kind);
  }

  // The registered WalletState (running the session expiry check first when the command's row
  // asks for it), or the state refusal.
  Result<std::shared_ptr<WalletState>> state() const;
  // Always present.
  const Services& services() const { return shell_.services; }

 private:
  const CommandSpec& spec_;
  Json args_;
  bool bytes_payload_;
  const ShellContext& shell_;
};

class Dispatcher {
 public:
  // Without a runtime the dispatcher makes its own.
  Dispatcher(std::shared_ptr<const CommandTable> table, ShellContext shell, std::shared_ptr<TaskRuntime> runtime);

  // Handles one call of the page and returns at once, without waiting on any body or lock of
  // the state. A registered name answers true, whatever the outcome; its reply comes later,
  // through `reply`, from another thread. Calls start in the order they were dispatched: a
  // synchronous body has ended before any later call starts, and an asynchronous call then
  // runs as a task of its own. When no thread can be made for the call, it is refused with
  // kNoThreadText. Any other name answers false, and the call is refused at once with
  // "Command <name> not found" (the shell's own refusal).
  bool dispatch_command(std::string_view name, Json args, ReplyChannel reply);
  // The same call with its argument object still as the page's JSON text. Only the name is
  // looked at here: the text is read on the thread that runs the call (the command thread for a
  // synchronous command, the task's worker for an asynchronous one), after waiting there for a
  // text that comes in pieces, and released once read, before the body starts. Text that is not
  // one JSON value (nested at most kJsonMaxDepth - 1 levels, as inside the page's message), or
  // whose writer gave up, refuses the call with kInvalidMessageText.
  bool dispatch_command_text(std::string_view name, ArgumentText args, ReplyChannel reply);
  // The same call carrying a raw byte payload instead of a JSON argument object.
  bool dispatch_command_bytes(std::string_view name, ReplyChannel reply);
  // The same call for a caller that waits for the reply itself (tools, benchmarks). Never
  // wait on it from a command body.
  std::future<CommandReply> call(std::string_view name, Json args);

  const ShellContext& shell() const { return *shell_; }

 private:
  struct Arguments {
    Json json;
    std::optional<ArgumentText> text;  // read into `json` by the thread that runs the call
    bool bytes_payload = false;
  };
  bool dispatch(std::string_view name, Arguments args, ReplyChannel reply);

  std::shared_ptr<const CommandTable> table_;
  std::shared_ptr<const ShellContext> shell_;
  std::shared_ptr<TaskRuntime> runtime_;
  // Last: joined first, once every call already dispatched has run or become a task.
  CommandThread commands_;
};

// The refusal of a call for which no thread could be made.
inline constexpr const char* kNoThreadText = "command could not be started: no thread available";

// "Command <name> not found"
std::string command_not_found_text(std::string_view name);

}  // namespace velk::app
