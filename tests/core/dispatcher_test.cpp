/*
 * Drives a Dispatcher as the page does: a call goes in by name with its arguments, and one reply
 * comes back through a ReplyChannel, mostly into a ReplyLog that the test waits on. Synchronous
 * commands run one after another on a single command thread; asynchronous ones become tasks of the
 * TaskRuntime once the synchronous bodies before them have ended. A command body reads its
 * arguments in order and then the managed state, so the first thing missing decides the refusal.
 * Tests with their own bodies declare what those bodies capture before the dispatcher, which is
 * therefore destroyed first.
 */
#include "app/core/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <latch>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/commands/core_commands.hpp"
#include "tests/core/test_support.hpp"

namespace velk::app {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Bodies that echo their decoded arguments, registered under the names and with the argument
// rows of commands whose real bodies live elsewhere: the page's calls are checked against the
// argument contract without those bodies.
template <class T>
Json to_json(const std::optional<T>& v) {
  // An empty optional becomes JSON null, so an echo shows an absent argument and a null one alike.
  return v ? Json(*v) : Json(nullptr);
}

// Stores the result of a read in var and, if it is a refusal, returns that refusal from the
// enclosing body at once. The order of these lines in a body is therefore the order in which
// problems are reported. It expands to two statements, so it needs a braced block, and the value
// is reached as *var.
#define READ_OR_REFUSE(var, expr) \
  auto var = (expr);              \
  if (!var) return err(std::move(var).error())

// Each echoing body reads its arguments first and the state last, and replies with what it
// decoded. A reply therefore proves how the arguments were read, and a missing state shows only
// when the arguments were good.
void register_echo_commands(CommandTable& table) {
  table.add({"account_set_label", CommandKind::sync, IdleCheck::before_body, [](CommandCall& c) -> CommandResult {
               READ_OR_REFUSE(index, c.arg("index", record::u32));
               READ_OR_REFUSE(label, c.arg("label", record::text));
               READ_OR_REFUSE(state, c.state());
               return ReplyValue::from_json(Json{{"index", *index}, {"label", *label}});
             }});
  table.add({"account_select", CommandKind::sync, IdleCheck::before_body, [](CommandCall& c) -> CommandResult {
               READ_OR_REFUSE(index, c.arg("index", record::u32));
               READ_OR_REFUSE(state, c.state());
               return ReplyValue::from_json(Json{{"index", *index}});
             }});
  table.add({"account_retire", CommandKind::sync, IdleCheck::before_body, [](CommandCall& c) -> CommandResult {
               READ_OR_REFUSE(index, c.arg("index", record::u32));
               READ_OR_REFUSE(hidden, c.arg("hidden", record::boolean));
               READ_OR_REFUSE(state, c.state());
               return ReplyValue::from_json(Json{{"index", *index}, {"hidden", *hidden}});
             }});
  table.add({"provider_onboard_material", CommandKind::sync, IdleCheck::in_body, [](CommandCall& c) -> CommandResult {
               READ_OR_REFUSE(ts, c.arg("ts", record::i64));
               READ_OR_REFUSE(state, c.state());
               return ReplyValue::from_json(Json{{"ts", *ts}});
             }});
  table.add({"vault_secure", CommandKind::async, IdleCheck::in_body, [](CommandCall& c) -> CommandResult {
               READ_OR_REFUSE(action, c.arg("action", record::text));
               READ_OR_REFUSE(words, c.optional_arg("words", record::usize));
               const Services& app = c.services();
               (void)app;
               READ_OR_REFUSE(state, c.state());
               return ReplyValue::from_json(Json{{"action", *action}, {"words", to_json(*words)}});
             }});
  table.add({"transaction_reconcile", CommandKind::async, IdleCheck::in_body, [](CommandCall& c) -> CommandResult {
               READ_OR_REFUSE(id, c.arg("id", record::text));
               READ_OR_REFUSE(resend, c.arg("resend", record::boolean));
               READ_OR_REFUSE(state, c.state());
               return ReplyValue::from_json(Json{{"id", *id}, {"resend", *resend}});
             }});
  table.add({"evm_vault_swap_reconcile", CommandKind::async, IdleCheck::in_body, [](CommandCall& c) -> CommandResult {
               READ_OR_REFUSE(pay_tx, c.arg("payTx", record::text));
               READ_OR_REFUSE(rpc, c.optional_arg("rpc", record::text));
               READ_OR_REFUSE(state, c.state());
               return ReplyValue::from_json(Json{{"payTx", *pay_tx}, {"rpc", to_json(*rpc)}});
             }});
  table.add({"operation_resume", CommandKind::async, IdleCheck::in_body, [](CommandCall& c) -> CommandResult {
               READ_OR_REFUSE(id, c.arg("id", record::text));
               READ_OR_REFUSE(state, c.state());
               // Reached once the id and the state are there. A well-formed call thus ends in an
               // error of the body itself, which other tests use as a sign that the body ran.
               return err("vault is locked");
             }});
  table.add({"operation_abandon", CommandKind::async, IdleCheck::in_body, [](CommandCall&) -> CommandResult {
               // The exception has to stop at the dispatcher: the caller gets kNoReplyText in its
               // place, as the test of failing bodies counts.
               throw std::runtime_error("body bug");
             }});
}

// Puts a dispatcher together over a fresh directory, with the core commands, the echoing ones and
// a managed WalletState on a fake clock. The table is filled through a local pointer because the
// member only gives const access afterwards.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    auto table = std::make_shared<CommandTable>();
    register_core_commands(*table);
    register_echo_commands(*table);
    table_ = table;
    registry_ = std::make_shared<StateRegistry>();
    state_ = std::make_shared<WalletState>(dir_.path() / "vault.json", clock_);
    registry_->manage(state_);
    runtime_ = std::make_shared<TaskRuntime>();
    dispatcher_ = std::make_unique<Dispatcher>(table_, ShellContext{registry_, services_at(dir_.path())}, runtime_);
  }

  // Calls as the page does and waits for the one reply.
  CommandReply call(std::string_view name, const std::string& args_json, bool* known = nullptr) {
    ReplyLog log;
    // The result tells whether the name is registered; the reply arrives through the channel
    // either way, so an unknown command is waited for like a known one.
    bool handled = dispatcher_->dispatch_command(name, Json::parse(args_json), log.channel());
    if (known) *known = handled;
    EXPECT_TRUE(log.wait_for(1));
    // Looks for a second reply that came along with the first.
    EXPECT_EQ(log.size(), 1u);
    auto replies = log.replies();
    // If the wait timed out there may be no reply, so an empty one is returned and the test goes
    // on to report a mismatch.
    return replies.empty() ? CommandReply{} : replies.front();
  }

  // Members are destroyed from the last to the first: the dispatcher goes before the runtime, the
  // state and the registry that it works with, and the directory goes last.
  TempDir dir_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::shared_ptr<const CommandTable> table_;
  std::shared_ptr<StateRegistry> registry_;
  std::shared_ptr<WalletState> state_;
  std::shared_ptr<TaskRuntime> runtime_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

// Names are compared by length and content, with no trimming and no folding of case. The row with
// \0 is a std::string literal, which keeps the null as an eleventh byte; as a plain C string it
// would equal vault_lock and be found.
TEST_F(DispatcherTest, NamesMatchExactlyByteForByte) {
  struct Case {
    std::string name;
    bool known;
  };
  const Case cases[] = {
      {"vault_lock", true},
      {"Vault_lock", false},
      {"vault_lock ", false},
      {" vault_lock", false},
      {"vault_loc", false},
      {"VAULT_LOCK", false},
      {"vault_lock\0"s, false},
      {"", false},
      {std::string(31, 'a'), false},
      {"vault_keep_alive_and_more_texts", false},  // 31 bytes
      {"app_version", true},
      {"sign_and_broadcast", false},  // not registered in this table
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a flag that was never written fails the
    // check.
    bool known = !c.known;
    CommandReply reply = call(c.name, "{}", &known);
    EXPECT_EQ(known, c.known) << c.name;
    if (!c.known) {
      EXPECT_FALSE(reply.ok);
      EXPECT_EQ(reply.text, "Command " + c.name + " not found");
    }
  }
}

// Fixes the exact wording of refusals together with the values that are accepted. The rows for u32
// sit on both sides of its limit, 4294967295 and 4294967296, and a number written as 2.0 is
// refused for its form though its value is whole. Member names are case-sensitive, so paytx does
// not supply payTx. Replies list their members by name, not in the order a body wrote them:
// account_retire builds index first and answers with hidden first.
TEST_F(DispatcherTest, ArgumentsAreReadInOrderWithExactRefusals) {
  struct Case {
    const char* command;
    const char* args;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      // First argument in table order is reported when several are missing.
      {"account_set_label", "{}", false,
       "invalid args `index` for command `account_set_label`: command account_set_label missing required key index"},
      {"account_set_label", R"({"label":"x"})", false,
       "invalid args `index` for command `account_set_label`: command account_set_label missing required key index"},
      {"account_set_label", R"({"index":3})", false,
       "invalid args `label` for command `account_set_label`: command account_set_label missing required key label"},
      {"account_set_label", R"({"label":"x","index":3})", true, R"({"index":3,"label":"x"})"},
      // Wrong JSON kinds; extra members ignored.
      {"account_retire", R"({"index":1,"hidden":"true"})", false,
       "invalid args `hidden` for command `account_retire`: invalid type: string \"true\", expected a boolean"},
      {"account_retire", R"({"index":1,"hidden":null})", false,
       "invalid args `hidden` for command `account_retire`: invalid type: null, expected a boolean"},
      {"account_retire", R"({"index":1,"hidden":true,"foo":1})", true, R"({"hidden":true,"index":1})"},
      // u32 range and form.
      {"account_select", R"({"index":-1})", false,
       "invalid args `index` for command `account_select`: invalid value: integer `-1`, expected u32"},
      {"account_select", R"({"index":1.5})", false,
       "invalid args `index` for command `account_select`: invalid type: floating point `1.5`, expected u32"},
      {"account_select", R"({"index":2.0})", false,
       "invalid args `index` for command `account_select`: invalid type: floating point `2.0`, expected u32"},
      {"account_select", R"({"index":4294967296})", false,
       "invalid args `index` for command `account_select`: invalid value: integer `4294967296`, expected u32"},
      {"account_select", R"({"index":"1"})", false,
       "invalid args `index` for command `account_select`: invalid type: string \"1\", expected u32"},
      {"account_select", R"({"index":4294967295})", true, R"({"index":4294967295})"},
      {"account_select", R"({"index":0})", true, R"({"index":0})"},
      // Arguments that are not an object: every lookup finds nothing.
      {"account_select", R"([1])", false,
       "invalid args `index` for command `account_select`: command account_select missing required key index"},
      {"account_select", R"(null)", false,
       "invalid args `index` for command `account_select`: command account_select missing required key index"},
      // i64.
      {"provider_onboard_material", R"({"ts":-9223372036854775808})", true, R"({"ts":-9223372036854775808})"},
      {"provider_onboard_material", R"({"ts":9223372036854775807})", true, R"({"ts":9223372036854775807})"},
      {"provider_onboard_material", R"({"ts":9223372036854775808})", false,
       "invalid args `ts` for command `provider_onboard_material`: invalid value: integer `9223372036854775808`, expected i64"},
      {"provider_onboard_material", R"({"ts":"5"})", false,
       "invalid args `ts` for command `provider_onboard_material`: invalid type: string \"5\", expected i64"},
      // Optional count: null and absent mean no value.
      {"vault_secure", R"({"action":"unlock","words":-12})", false,
       "invalid args `words` for command `vault_secure`: invalid value: integer `-12`, expected usize"},
      {"vault_secure", R"({"action":"unlock","words":null})", true, R"({"action":"unlock","words":null})"},
      {"vault_secure", R"({"action":"unlock"})", true, R"({"action":"unlock","words":null})"},
      {"vault_secure", R"({"action":"import","words":24})", true, R"({"action":"import","words":24})"},
      {"vault_secure", R"({"action":"import","words":18446744073709551615})", true,
       R"({"action":"import","words":18446744073709551615})"},
      {"vault_secure", R"({"action":"import","words":1.0})", false,
       "invalid args `words` for command `vault_secure`: invalid type: floating point `1.0`, expected usize"},
      {"vault_secure", R"({"words":12})", false,
       "invalid args `action` for command `vault_secure`: command vault_secure missing required key action"},
      // Optional text.
      {"evm_vault_swap_reconcile", R"({})", false,
       "invalid args `payTx` for command `evm_vault_swap_reconcile`: command evm_vault_swap_reconcile missing required key payTx"},
      {"evm_vault_swap_reconcile", R"({"payTx":"0xab","rpc":5})", false,
       "invalid args `rpc` for command `evm_vault_swap_reconcile`: invalid type: integer `5`, expected a string"},
      {"evm_vault_swap_reconcile", R"({"payTx":"0xab"})", true, R"({"payTx":"0xab","rpc":null})"},
      {"evm_vault_swap_reconcile", R"({"payTx":"0xab","rpc":null})", true, R"({"payTx":"0xab","rpc":null})"},
      {"evm_vault_swap_reconcile", R"({"payTx":"0xab","rpc":"https://x"})", true,
       R"({"payTx":"0xab","rpc":"https://x"})"},
      {"evm_vault_swap_reconcile", R"({"paytx":"0xab"})", false,
       "invalid args `payTx` for command `evm_vault_swap_reconcile`: command evm_vault_swap_reconcile missing required key payTx"},
      // Boolean.
      {"transaction_reconcile", R"({"id":"t1"})", false,
       "invalid args `resend` for command `transaction_reconcile`: command transaction_reconcile missing required key resend"},
      {"transaction_reconcile", R"({})", false,
       "invalid args `id` for command `transaction_reconcile`: command transaction_reconcile missing required key id"},
      {"transaction_reconcile", R"({"id":"t1","resend":false})", true, R"({"id":"t1","resend":false})"},
      // Body errors reach the page unchanged.
      {"operation_resume", R"({"id":"op"})", false, "vault is locked"},
      {"operation_resume", R"({})", false,
       "invalid args `id` for command `operation_resume`: command operation_resume missing required key id"},
  };
  for (const Case& c : cases) {
    bool known = false;
    CommandReply reply = call(c.command, c.args, &known);
    // A refused argument is no unknown command, so the dispatcher reports the name as found in
    // these rows too.
    EXPECT_TRUE(known) << c.command;
    EXPECT_EQ(reply.ok, c.ok) << c.command << " " << c.args << ": " << reply.text;
    EXPECT_EQ(reply.text, c.text) << c.command << " " << c.args;
  }
}

// The refusal arises when a body asks for its first argument, not when the call is dispatched.
// That is why it names the key, and why a command that asks for none answers as usual.
TEST_F(DispatcherTest, BytePayloadIsRefusedForTheFirstArgument) {
  struct Case {
    const char* command;
    std::string text;
  };
  const Case cases[] = {
      {"account_select",
       "invalid args `index` for command `account_select`: command account_select expected a value for key index "
       "but the IPC call used a bytes payload"},
      {"basis_load",
       "invalid args `key` for command `basis_load`: command basis_load expected a value for key key but the IPC "
       "call used a bytes payload"},
      {"vault_secure",
       "invalid args `action` for command `vault_secure`: command vault_secure expected a value for key action but "
       "the IPC call used a bytes payload"},
  };
  for (const Case& c : cases) {
    ReplyLog log;
    EXPECT_TRUE(dispatcher_->dispatch_command_bytes(c.command, log.channel()));
    ASSERT_TRUE(log.wait_for(1));
    EXPECT_EQ(log.replies().at(0).text, c.text);
  }
  // A command without arguments does not look at the payload.
  ReplyLog log;
  EXPECT_TRUE(dispatcher_->dispatch_command_bytes("miner_running", log.channel()));
  ASSERT_TRUE(log.wait_for(1));
  EXPECT_EQ(log.replies().at(0).text, "false");
}

TEST_F(DispatcherTest, MissingStateIsRefusedWithTheShellText) {
  auto empty = std::make_shared<StateRegistry>();
  // Shares the table and the runtime with the fixture and differs in its registry alone, so the
  // refusals can only come from the missing state.
  Dispatcher bare(table_, ShellContext{empty, services_at(dir_.path())}, runtime_);
  struct Case {
    const char* command;
    const char* args;
    std::string text;
  };
  const Case cases[] = {
      {"vault_lock", "{}",
       "state not managed for field `state` on command `vault_lock`. You must call `.manage()` before using this command"},
      {"vault_keep_alive", "{}",
       "state not managed for field `state` on command `vault_keep_alive`. You must call `.manage()` before using this "
       "command"},
      {"transaction_reconcile", R"({"id":"a","resend":true})",
       "state not managed for field `state` on command `transaction_reconcile`. You must call `.manage()` before using "
       "this command"},
      // The page's arguments are read first.
      {"account_select", "{}",
       "invalid args `index` for command `account_select`: command account_select missing required key index"},
  };
  for (const Case& c : cases) {
    ReplyLog log;
    EXPECT_TRUE(bare.dispatch_command(c.command, Json::parse(c.args), log.channel()));
    ASSERT_TRUE(log.wait_for(1));
    EXPECT_EQ(log.replies().at(0).text, c.text);
  }
  // Commands that take no state still answer.
  ReplyLog log;
  bare.dispatch_command("app_version", Json::object(), log.channel());
  ASSERT_TRUE(log.wait_for(1));
  // Replies are JSON, so the version is expected as a quoted string.
  EXPECT_EQ(log.replies().at(0).text, json_string_text(kWalletVersion));
}

TEST_F(DispatcherTest, AsynchronousRefusalArrivesFromTheTask) {
  // The dispatcher accepts at once; the reply comes later, from another thread.
  ReplyLog log;
  std::thread::id reply_thread;
  ReplyChannel channel([&](CommandReply r) {
    // The thread is noted before the reply is passed on to the log. The test reads it only after
    // wait_for has returned, so the value is there by then.
    reply_thread = std::this_thread::get_id();
    log.channel().settle(r.ok ? CommandResult(ReplyValue::from_text(r.text)) : CommandResult(err(r.text)));
  });
  // Two things are wrong here: action is missing and words is a string. The body reads action
  // first, so that is the refusal expected.
  EXPECT_TRUE(dispatcher_->dispatch_command("vault_secure", Json::parse(R"({"words":"x"})"), std::move(channel)));
  ASSERT_TRUE(log.wait_for(1));
  EXPECT_EQ(log.replies().at(0).text,
            "invalid args `action` for command `vault_secure`: command vault_secure missing required key action");
  EXPECT_NE(reply_thread, std::this_thread::get_id());
}

// Calls as the shell does, with the arguments still as text, and waits for the one reply; notes
// the thread the reply came from.
CommandReply call_with_text(Dispatcher& d, std::string_view name, ArgumentText text,
                            std::thread::id* reply_thread = nullptr) {
  ReplyLog log;
  // The callback refers to this function's own log, so the function waits for the reply before it
  // returns.
  d.dispatch_command_text(name, std::move(text), ReplyChannel([&](CommandReply r) {
                            if (reply_thread) *reply_thread = std::this_thread::get_id();
                            log.channel().settle(r.ok ? CommandResult(ReplyValue::from_text(r.text))
                                                      : CommandResult(err(r.text)));
                          }));
  EXPECT_TRUE(log.wait_for(1));
  auto replies = log.replies();
  return replies.empty() ? CommandReply{} : replies.front();
}

// Compares two routes instead of fixed texts: arguments handed over parsed and the same arguments
// handed over as text must get the same answer, refusals included. A repeated key is among the
// rows, so both routes have to agree on which of the two values counts.
TEST_F(DispatcherTest, ArgumentTextAnswersAsTheSameArgumentsWould) {
  struct Case {
    const char* command;
    const char* args;
  };
  const Case cases[] = {
      {"account_select", R"({"index":1})"},
      {"account_select", R"({"index":-1})"},
      {"account_select", R"({"index":1.5})"},
      {"account_select", "{}"},
      {"account_select", "[1]"},
      {"account_select", "5"},
      {"account_select", "null"},
      {"account_set_label", R"({"label":"x","index":2,"foo":[]})"},
      {"account_set_label", R"({"index":2,"index":3,"label":"dup"})"},
      {"vault_secure", R"({"words":"x"})"},
      {"vault_secure", R"({"action":"create","words":null})"},
      {"evm_vault_swap_reconcile", R"({"payTx":"0xab","rpc":5})"},
      {"app_version", "{}"},
  };
  for (const Case& c : cases) {
    CommandReply from_value = call(c.command, c.args);
    CommandReply from_text = call_with_text(*dispatcher_, c.command, ArgumentText(std::string(c.args)));
    EXPECT_EQ(from_text.ok, from_value.ok) << c.command << " " << c.args;
    EXPECT_EQ(from_text.text, from_value.text) << c.command << " " << c.args;
  }
}

// Text is parsed where the body would run: on the command thread for a synchronous command, on a
// task's worker for an asynchronous one. The threads of the bodies are collected in two sets, and
// the thread of each reply is checked against them.
TEST_F(DispatcherTest, ArgumentTextIsReadOnTheThreadThatRunsTheCall) {
  auto table = std::make_shared<CommandTable>();
  std::mutex mu;
  std::set<std::thread::id> sync_threads, async_threads;
  // Builds a body that notes its thread in the given set before it looks at the arguments, so a
  // call without a value is noted too. The body holds references to mu and to the set; both are
  // declared before d and outlive it.
  const auto echo = [&](std::set<std::thread::id>& threads) {
    return [&](CommandCall& c) -> CommandResult {
      {
        // Bodies of asynchronous calls run on other threads than the test, so the sets are touched
        // under the lock.
        std::lock_guard guard(mu);
        threads.insert(std::this_thread::get_id());
      }
      const Json* value = json_member(c.args(), "value");
      if (value == nullptr) return err("no value");
      return ReplyValue::from_json(*value);
    };
  };
  table->add({"probe_sync", CommandKind::sync, IdleCheck::none, echo(sync_threads)});
  table->add({"probe_async", CommandKind::async, IdleCheck::none, echo(async_threads)});
  Dispatcher d(table, ShellContext{registry_, services_at(dir_.path())}, runtime_);

  // Nested as deep as a member of the page's message may be, and one level deeper.
  const std::string deepest = "{\"value\":" + std::string(125, '[') + std::string(125, ']') + "}";
  // One array more than the deepest text accepted: 125 nested arrays inside the object pass, and
  // 126 are refused with the same text as broken JSON.
  const std::string too_deep = "{\"value\":" + std::string(126, '[') + std::string(126, ']') + "}";
  struct Case {
    std::string args;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {R"({"value":[1,"\u00e9"]})", true, "[1,\"\xc3\xa9\"]"},
      {R"({"value":1,"value":2})", true, "2"},
      {"{}", false, "no value"},
      {deepest, true, std::string(125, '[') + std::string(125, ']')},
      {too_deep, false, kInvalidMessageText},
      {R"({"value":)", false, kInvalidMessageText},
      {R"({"value":1} x)", false, kInvalidMessageText},
      {"", false, kInvalidMessageText},
      {"{\"value\":\"\xff\"}", false, kInvalidMessageText},
      {R"({"value":"\ud800"})", false, kInvalidMessageText},
  };
  // The synchronous command has to go first, because the asynchronous rows compare their threads
  // with the one it recorded.
  for (const char* command : {"probe_sync", "probe_async"}) {
    for (const Case& c : cases) {
      std::thread::id replied;
      CommandReply reply = call_with_text(d, command, ArgumentText(c.args), &replied);
      EXPECT_EQ(reply.ok, c.ok) << command << " " << c.args;
      EXPECT_EQ(reply.text, c.text) << command << " " << c.args;
      // Refused text was read, and its refusal sent, by the call's own thread, never this one.
      EXPECT_NE(replied, std::this_thread::get_id()) << command << " " << c.args;
      std::lock_guard guard(mu);
      if (std::string_view(command) == "probe_sync") {
        // Text that cannot be parsed never reaches a body, so its thread is known from the reply
        // alone. The first row succeeds and records the command thread, which gives the later
        // refusals something to be compared with.
        if (!c.ok && !sync_threads.empty()) {
          EXPECT_EQ(sync_threads.count(replied), 1u) << c.args;  // the command thread
        }
      } else {
        EXPECT_EQ(sync_threads.count(replied), 0u) << c.args;  // a task's worker, not the command thread
      }
    }
  }
  // One thread ran all the synchronous bodies, over the whole table of cases.
  EXPECT_EQ(sync_threads.size(), 1u);
}

// A call may be dispatched before its argument text is complete. The three blocks show what waits
// for such a text, what happens when its writer is dropped, and what becomes of pieces that have
// no reader.
TEST_F(DispatcherTest, ArgumentTextInPiecesKeepsTheOrderOfCalls) {
  auto table = std::make_shared<CommandTable>();
  register_core_commands(*table);
  const auto echo = [](CommandCall& c) -> CommandResult {
    const Json* value = json_member(c.args(), "value");
    if (value == nullptr) return err("no value");
    return ReplyValue::from_json(*value);
  };
  table->add({"probe_sync", CommandKind::sync, IdleCheck::none, echo});
  table->add({"probe_async", CommandKind::async, IdleCheck::none, echo});
  Dispatcher d(table, ShellContext{registry_, services_at(dir_.path())}, runtime_);

  // A synchronous call whose text is still coming holds the calls made after it...
  {
    ReplyLog log;
    auto [text, writer] = ArgumentText::in_pieces();
    // The first cut falls inside a string value, so the pieces are no JSON on their own. Joined
    // they read {"value":"abc"}.
    writer.append(TextPiece(std::string(R"({"value":"ab)")));
    d.dispatch_command_text("probe_sync", std::move(text), log.channel());
    d.dispatch_command("vault_unlocked", Json::object(), log.channel());
    // Gives the later call time to answer if it wrongly ran ahead; the log must still be empty
    // afterwards.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(log.size(), 0u);
    writer.append(TextPiece(std::string("c")));
    writer.append(TextPiece(std::string(R"("})")));
    // Ends the text. Only now can the synchronous call be read, and the two replies follow in the
    // order of the calls.
    writer.finish();
    ASSERT_TRUE(log.wait_for(2));
    EXPECT_EQ(log.replies().at(0).text, "\"abc\"");
    EXPECT_EQ(log.replies().at(1).text, "false");
  }
  // ...an asynchronous one does not, and a text given up refuses its call.
  {
    ReplyLog waiting, quick;
    auto [text, writer] = ArgumentText::in_pieces();
    writer.append(TextPiece(std::string(R"({"value":)")));
    d.dispatch_command_text("probe_async", std::move(text), waiting.channel());
    d.dispatch_command("vault_unlocked", Json::object(), quick.channel());
    ASSERT_TRUE(quick.wait_for(1));
    EXPECT_EQ(waiting.size(), 0u);
    { ArgumentWriter gone = std::move(writer); }
    // Destroying the writer without finish() gives the text up, and the waiting call is refused
    // with the text used for a message that cannot be read.
    ASSERT_TRUE(waiting.wait_for(1));
    EXPECT_EQ(waiting.replies().at(0).text, kInvalidMessageText);
  }
  // A text nobody reads any more (an unknown name) lets go of each further piece at once.
  {
    ReplyLog log;
    auto [text, writer] = ArgumentText::in_pieces();
    EXPECT_FALSE(d.dispatch_command_text("probe_nothing", std::move(text), log.channel()));
    // No wait is needed: the refusal of an unknown name is already in the log when the dispatch
    // returns.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.replies().at(0).text, "Command probe_nothing not found");
    int released = 0;
    static const char kPiece[] = "{}";
    // The third argument is run when the piece is let go of and gets the second one, here the
    // counter. The count is checked right after append, so the release must happen inside that
    // call.
    writer.append(TextPiece(kPiece, &released, [](void* count) { ++*static_cast<int*>(count); }));
    EXPECT_EQ(released, 1);
  }
}

// A text in pieces is joined as its pieces come: each piece is let go of once copied, while the
// reader still waits for the rest, so a long text is never held twice over; the reader still gets
// it whole. A text of one piece is kept as it came.
TEST(ArgumentTextPieces, EachPieceGoesOnceCopiedWhileTheRestIsStillComing) {
  std::atomic<int> released{0};
  // Makes a piece whose release can be counted. The piece only points at the characters, so the
  // string lives in a heap object that the release callback deletes after counting. The counter is
  // atomic because the test thread may read it while another thread lets a piece go.
  const auto counted = [&released](std::string text) {
    auto* owner = new std::pair<std::string, std::atomic<int>*>(std::move(text), &released);
    return TextPiece(owner->first, owner, [](void* held) {
      auto* piece = static_cast<std::pair<std::string, std::atomic<int>*>*>(held);
      ++*piece->second;
      delete piece;
    });
  };
  // Polls for up to 400 steps of 5 ms, about two seconds, since the copying may happen on the
  // reader's thread. It returns as soon as the count is reached.
  const auto released_reaches = [&released](int count) {
    for (int i = 0; i < 400 && released.load() < count; ++i) std::this_thread::sleep_for(5ms);
    return released.load() >= count;
  };
  auto [text, writer] = ArgumentText::in_pieces();
  std::promise<std::string> read;
  std::thread reader([&read, text = std::move(text)]() mutable {
    // The view points into text, which this lambda owns and which goes away with it, so the
    // characters are copied into a string before they are handed out.
    const std::optional<std::string_view> whole = text.wait_whole();
    read.set_value(whole ? std::string(*whole) : "<none>");
  });
  writer.append(counted(R"({"value":")"));
  writer.append(counted("ab"));
  // The reader cannot have finished, as the end of the text has not been written. Two releases at
  // this point show that joining does not wait for the last piece.
  EXPECT_TRUE(released_reaches(2)) << released.load();  // both copied before the text is whole
  writer.append(counted("cd"));
  EXPECT_TRUE(released_reaches(3)) << released.load();
  writer.append(counted(R"("})"));
  writer.finish();
  EXPECT_EQ(read.get_future().get(), R"({"value":"abcd"})");
  reader.join();
  EXPECT_EQ(released.load(), 4);

  // One piece, finished: handed over as it is, let go of with the text.
  {
    released = 0;
    auto [one, one_writer] = ArgumentText::in_pieces();
    one_writer.append(counted("[1]"));
    one_writer.finish();
    // With one piece there is nothing to join, so the view points at the piece's own characters.
    // It must therefore not be released while the text lives; the count rises only when the block
    // ends.
    const std::optional<std::string_view> whole = one.wait_whole();
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(*whole, "[1]");
    EXPECT_EQ(released.load(), 0);
  }
  EXPECT_EQ(released.load(), 1);

  // Given up after some pieces were joined: no text.
  {
    auto [gone, gone_writer] = ArgumentText::in_pieces();
    gone_writer.append(counted("a"));
    gone_writer.append(counted("b"));
    std::optional<std::string_view> whole;
    // Waits on a thread of its own while this one drops the writer. The result is written there
    // and read only after the join.
    std::thread waiting([&] { whole = gone.wait_whole(); });
    { ArgumentWriter dropped = std::move(gone_writer); }
    waiting.join();
    EXPECT_FALSE(whole.has_value());
  }
}

// Four kinds of failure take turns, ten calls each: an error from a body, an exception, a missing
// argument and an unknown name. They fail at different stages, yet each must give exactly one
// reply.
TEST_F(DispatcherTest, EveryCallIsAnsweredOnceEvenWhenItsBodyFails) {
  ReplyLog log;
  constexpr int kCalls = 40;
  for (int i = 0; i < kCalls; ++i) {
    switch (i % 4) {
      case 0: dispatcher_->dispatch_command("operation_resume", Json::parse(R"({"id":"x"})"), log.channel()); break;
      case 1: dispatcher_->dispatch_command("operation_abandon", Json::object(), log.channel()); break;
      case 2: dispatcher_->dispatch_command("operation_resume", Json::object(), log.channel()); break;
      case 3: dispatcher_->dispatch_command("nope", Json::object(), log.channel()); break;
    }
  }
  ASSERT_TRUE(log.wait_for(kCalls));
  runtime_.reset();  // waits for every task
  dispatcher_.reset();
  // Read only after the runtime and the dispatcher are gone, so a second reply to some call would
  // show up in the count.
  auto replies = log.replies();
  ASSERT_EQ(replies.size(), static_cast<std::size_t>(kCalls));
  int thrown = 0;
  for (const auto& r : replies) {
    EXPECT_FALSE(r.ok);
    // Only the throwing body leads to this text; the other three failures carry their own.
    if (r.text == kNoReplyText) ++thrown;
  }
  EXPECT_EQ(thrown, kCalls / 4);
}

// An asynchronous body may block for as long as it likes: it must hold up neither the other tasks
// nor the command thread.
TEST_F(DispatcherTest, BlockedTasksDoNotDelayASynchronousCommand) {
  auto table = std::make_shared<CommandTable>();
  register_core_commands(*table);
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  constexpr int kBlocked = 48;
  // Reaches zero once all 48 bodies are running at the same time. With a pool of fewer workers the
  // rest would stay queued behind blocked ones, and the wait below would not return.
  std::latch started(kBlocked);
  table->add({"eth_account_info", CommandKind::async, IdleCheck::in_body, [&](CommandCall&) -> CommandResult {
                started.count_down();
                std::unique_lock guard(mu);
                cv.wait(guard, [&] { return release; });
                return ReplyValue::null();
              }});
  Dispatcher d(table, ShellContext{registry_, services_at(dir_.path())}, runtime_);
  ReplyLog blocked;
  for (int i = 0; i < kBlocked; ++i) d.dispatch_command("eth_account_info", Json::object(), blocked.channel());
  // All blocked bodies run at once; none is queued behind another.
  started.wait();
  ReplyLog quick;
  EXPECT_TRUE(d.dispatch_command("vault_unlocked", Json::object(), quick.channel()));
  ASSERT_TRUE(quick.wait_for(1));  // answered while every task is still blocked
  EXPECT_EQ(quick.replies().at(0).text, "false");
  EXPECT_EQ(blocked.size(), 0u);
  {
    std::lock_guard guard(mu);
    // Set under the mutex that the waiting bodies test it with, so none of them can check the
    // flag, miss the change and then sleep through the notification.
    release = true;
  }
  cv.notify_all();
  // The blocked bodies use the mutex and the condition variable of this test, so their replies are
  // awaited before these go out of scope.
  ASSERT_TRUE(blocked.wait_for(kBlocked));
}

// Four threads dispatch at once, while the bodies record who ran them, in what order and whether
// two were ever active together. The second half checks the order between a synchronous call and
// the asynchronous one after it.
TEST_F(DispatcherTest, SynchronousBodiesRunOneAtATimeInCallOrderOnTheCommandThread) {
  auto table = std::make_shared<CommandTable>();
  std::mutex mu;
  std::map<std::uint32_t, std::vector<std::uint32_t>> seen;  // per caller, its call numbers in body order
  std::set<std::thread::id> body_threads;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  table->add({"probe_sync", CommandKind::sync, IdleCheck::none, [&](CommandCall& c) -> CommandResult {
                // fetch_add returns the count before this body entered; anything but 0 means that
                // another body was still inside.
                if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                READ_OR_REFUSE(caller, c.arg("caller", record::u32));
                READ_OR_REFUSE(n, c.arg("n", record::u32));
                // Stretches the body a little, so that two bodies running at once would be likely
                // to meet.
                std::this_thread::sleep_for(20us);
                {
                  std::lock_guard guard(mu);
                  seen[*caller].push_back(*n);
                  body_threads.insert(std::this_thread::get_id());
                }
                inside.fetch_sub(1);
                return ReplyValue::null();
              }});
  std::atomic<bool> marked{false};
  // Sets the flag only after 30 ms. probe_check sees it set only if it started after this body had
  // ended; started at dispatch, it would most likely report false.
  table->add({"probe_mark", CommandKind::sync, IdleCheck::none, [&](CommandCall&) -> CommandResult {
                std::this_thread::sleep_for(30ms);
                marked = true;
                return ReplyValue::null();
              }});
  table->add({"probe_check", CommandKind::async, IdleCheck::none,
              [&](CommandCall&) -> CommandResult { return ReplyValue::boolean(marked); }});
  Dispatcher d(table, ShellContext{registry_, services_at(dir_.path())}, runtime_);

  constexpr std::uint32_t kCallers = 4, kCalls = 100;
  ReplyLog log;
  std::set<std::thread::id> dispatching{std::this_thread::get_id()};
  std::vector<std::thread> callers;
  for (std::uint32_t caller = 0; caller < kCallers; ++caller) {
    // caller is captured by value because the loop changes it while the threads run; everything
    // else is shared.
    callers.emplace_back([&, caller] {
      {
        std::lock_guard guard(mu);
        dispatching.insert(std::this_thread::get_id());
      }
      for (std::uint32_t n = 0; n < kCalls; ++n) {
        EXPECT_TRUE(d.dispatch_command("probe_sync", Json{{"caller", caller}, {"n", n}}, log.channel()));
      }
    });
  }
  for (std::thread& t : callers) t.join();
  // 4 callers with 100 calls each make 400 replies. Once they are in, the bodies have written
  // their records and these can be read without the lock.
  ASSERT_TRUE(log.wait_for(kCallers * kCalls));
  EXPECT_EQ(overlaps.load(), 0);
  ASSERT_EQ(body_threads.size(), 1u);  // one thread ran every body...
  EXPECT_EQ(dispatching.count(*body_threads.begin()), 0u);  // ...and dispatched none
  for (std::uint32_t caller = 0; caller < kCallers; ++caller) {
    std::vector<std::uint32_t> want(kCalls);
    for (std::uint32_t n = 0; n < kCalls; ++n) want[n] = n;
    // Order is promised for the calls of one caller, 0 to 99. How the callers mix is left open,
    // which is why the numbers are kept apart.
    EXPECT_EQ(seen[caller], want) << "caller " << caller;
  }

  // A call starts only once every earlier synchronous body has ended, whatever its kind.
  ReplyLog ordered;
  d.dispatch_command("probe_mark", Json::object(), ordered.channel());
  d.dispatch_command("probe_check", Json::object(), ordered.channel());
  ASSERT_TRUE(ordered.wait_for(2));
  EXPECT_EQ(ordered.replies().at(0).text, "null");
  EXPECT_EQ(ordered.replies().at(1).text, "true");
}

TEST_F(DispatcherTest, DispatchingNeverWaitsOnTheLifecycleLock) {
  // Another flow holds the lifecycle lock, as vault_secure does while it seals, until the test
  // lets go (after 5 s at the latest).
  std::mutex mu;
  std::condition_variable cv;
  bool held = false, release = false, timed_out = false;
  std::atomic<bool> let_go{false};
  std::thread holder([&] {
    // Declared before the guard and so released after it, when the thread function ends. let_go is
    // set before that, so as long as it reads false the lifecycle lock is certainly still held.
    LifecycleLock lifecycle = state_->lock_lifecycle();
    std::unique_lock guard(mu);
    held = true;
    cv.notify_all();
    timed_out = !cv.wait_for(guard, 5s, [&] { return release; });
    let_go = true;
  });
  {
    std::unique_lock guard(mu);
    // Nothing is dispatched until the other thread really has the lock; otherwise the bodies could
    // run before it and prove nothing.
    cv.wait(guard, [&] { return held; });
  }
  ReplyLog log;
  for (const char* name : {"vault_keep_alive", "vault_unlocked", "vault_lock"}) {
    EXPECT_TRUE(dispatcher_->dispatch_command(name, Json::object(), log.channel())) << name;
  }
  EXPECT_FALSE(let_go.load());  // every dispatch returned while the lock was held
  EXPECT_EQ(log.size(), 0u);    // their bodies wait for it on the command thread
  {
    std::lock_guard guard(mu);
    release = true;
  }
  cv.notify_all();
  holder.join();
  // The holder was woken by the test and not by its 5 s limit, so the check on let_go was made in
  // good time.
  EXPECT_FALSE(timed_out);
  ASSERT_TRUE(log.wait_for(3));
  const auto replies = log.replies();
  // The bodies were queued behind the lock and still answer in the order of the calls.
  EXPECT_EQ(replies.at(0).text, "0");
  EXPECT_EQ(replies.at(1).text, "false");
  EXPECT_EQ(replies.at(2).text, "null");
}

TEST_F(DispatcherTest, DestroyingTheDispatcherAnswersEveryCallAlreadyMade) {
  ReplyLog log;
  // A runtime of its own: the dispatcher in the block goes first, and the reset below then drops
  // the last reference, at a moment the test chooses.
  auto runtime = std::make_shared<TaskRuntime>();
  constexpr int kSync = 30, kAsync = 10;
  {
    Dispatcher d(table_, ShellContext{registry_, services_at(dir_.path())}, runtime);
    for (int i = 0; i < kSync; ++i) {
      d.dispatch_command(i % 2 == 0 ? "app_version" : "miner_running", Json::object(), log.channel());
      // i runs from 0 to 29 and is divisible by 3 ten times, which is kAsync. The two synchronous
      // commands take turns, 15 calls each.
      if (i % 3 == 0) d.dispatch_command("operation_resume", Json::parse(R"({"id":"x"})"), log.channel());
    }
  }
  // Fetches the replies anew at each use, because tasks may still be adding to the log between the
  // checks.
  auto count = [&](const std::string& text) {
    int n = 0;
    for (const auto& r : log.replies()) n += r.text == text ? 1 : 0;
    return n;
  };
  // Every synchronous body has run, and every asynchronous call has become a task.
  EXPECT_EQ(count("\"1.3.0\""), kSync / 2);
  EXPECT_EQ(count("false"), kSync / 2);
  runtime.reset();  // waits for every task
  EXPECT_EQ(count("vault is locked"), kAsync);
  EXPECT_EQ(log.size(), static_cast<std::size_t>(kSync + kAsync));
}

// When no thread can be made, a call is refused with kNoThreadText. Running its body on the
// dispatching thread would break the promise that a dispatch does not wait for a body. The checks
// run in a child, where new threads can be forbidden, and the number the child returns tells which
// check failed.
TEST_F(DispatcherTest, ACallWithoutAThreadIsRefusedNotRunInPlace) {
  std::atomic<bool> ran{false};
  auto table = std::make_shared<CommandTable>();
  register_core_commands(*table);
  auto body = [&](CommandCall&) -> CommandResult {
    ran = true;
    return ReplyValue::null();
  };
  table->add({"probe_sync", CommandKind::sync, IdleCheck::none, body});
  table->add({"probe_async", CommandKind::async, IdleCheck::none, body});
  const ShellContext shell{registry_, services_at(dir_.path())};

  // No thread at all: the command thread is not made yet. Refused at once, on the
  // dispatching thread, and nothing runs.
  int rc = run_in_unprivileged_child([&] {
    Dispatcher d(table, shell, std::make_shared<TaskRuntime>());
    if (!forbid_new_threads()) return kThreadsStillPossible;
    for (const char* name : {"probe_sync", "probe_async", "app_version", "update_notice"}) {
      ReplyLog log;
      if (!d.dispatch_command(name, Json::object(), log.channel())) return 1;
      // Read without waiting: with no other thread to send it, the refusal has to be there when
      // the dispatch returns.
      const auto replies = log.replies();
      if (replies.size() != 1 || replies[0].ok || replies[0].text != kNoThreadText) return 2;
    }
    return ran ? 3 : 0;
  });
  // Where the limit has no effect the refusal cannot be provoked, so the test is skipped and not
  // failed.
  if (rc == kThreadsStillPossible) GTEST_SKIP() << "a thread could still be made under RLIMIT_NPROC";
  EXPECT_EQ(rc, 0);

  // The command thread exists, but no worker can be made for a task: synchronous commands
  // still answer; an asynchronous one is refused.
  rc = run_in_unprivileged_child([&] {
    Dispatcher d(table, shell, std::make_shared<TaskRuntime>());
    // This call has to come before new threads are forbidden, because the first call is what makes
    // the command thread.
    if (await_reply(d.call("app_version", Json::object())).text != "\"1.3.0\"") return 10;
    if (!forbid_new_threads()) return kThreadsStillPossible;
    const CommandReply sync = await_reply(d.call("probe_sync", Json::object()));
    if (!sync.ok || sync.text != "null" || !ran) return 11;
    // The synchronous probe has just set the flag. It is cleared so that it can tell whether the
    // asynchronous body ran as well.
    ran = false;
    const CommandReply async = await_reply(d.call("probe_async", Json::object()));
    if (async.ok || async.text != kNoThreadText) return 12;
    return ran ? 13 : 0;
  });
  EXPECT_EQ(rc, 0);
}

// A well-formed request is answered with the text about the miner that is not built in, so that
// text shows that the arguments were decoded. The other rows are refused earlier, while req is
// read. A request may be an object, where unknown members are ignored and port, threads and light
// may be absent or null, or an array of exactly five values in the order host, port, account,
// threads, light. A port must fit 16 bits, so 70000 is refused.
TEST_F(DispatcherTest, MinerCommandsKeepThePageContract) {
  struct Case {
    const char* command;
    const char* args;
    bool ok;
    std::string text;
  };
  const std::string missing = "native miner is not built into this binary";
  const Case cases[] = {
      {"miner_start", R"({"req":{"host":"pool.example","account":"velk1x"}})", false, missing},
      {"miner_start", R"({"req":{"host":"h","port":3333,"account":"a","threads":2,"light":true,"extra":1}})", false,
       missing},
      {"miner_start", R"({"req":{"host":"h","port":null,"account":"a","threads":null,"light":null}})", false, missing},
      {"miner_start", R"({"req":["h",3333,"a",2,false]})", false, missing},
      {"miner_start", R"({"req":{"host":"h","port":70000,"account":"a"}})", false,
       "invalid args `req` for command `miner_start`: invalid value: integer `70000`, expected u16"},
      {"miner_start", R"({"req":{"host":"h"}})", false,
       "invalid args `req` for command `miner_start`: missing field `account`"},
      {"miner_start", R"({"req":{"host":"h","account":"a","threads":-1}})", false,
       "invalid args `req` for command `miner_start`: invalid value: integer `-1`, expected u32"},
      {"miner_start", R"({"req":{"host":"h","account":"a","light":"yes"}})", false,
       "invalid args `req` for command `miner_start`: invalid type: string \"yes\", expected a boolean"},
      {"miner_start", R"({"req":null})", false,
       "invalid args `req` for command `miner_start`: invalid type: null, expected struct MinerStartReq"},
      {"miner_start", R"({"req":"h"})", false,
       "invalid args `req` for command `miner_start`: invalid type: string \"h\", expected struct MinerStartReq"},
      {"miner_start", R"({})", false,
       "invalid args `req` for command `miner_start`: command miner_start missing required key req"},
      {"miner_start", R"({"req":[]})", false,
       "invalid args `req` for command `miner_start`: invalid length 0, expected struct MinerStartReq with 5 elements"},
      {"miner_start", R"({"req":["h",1,"a",2,true,6]})", false,
       "invalid args `req` for command `miner_start`: invalid length 6, expected fewer elements in array"},
      {"miner_running", "{}", true, "false"},
      {"miner_stop", "{}", true, "null"},
      {"miner_running", "{}", true, "false"},
  };
  // Each call waits for its reply, so the last rows run in sequence: stopping a miner that does
  // not run succeeds, and it still does not run afterwards.
  for (const Case& c : cases) {
    CommandReply reply = call(c.command, c.args);
    EXPECT_EQ(reply.ok, c.ok) << c.command << " " << c.args;
    EXPECT_EQ(reply.text, c.text) << c.command << " " << c.args;
  }
}

// The rows depend on one another, as they share the fixture's directory. The first load finds
// nothing, the save writes the file, and the next load reaches it under velk1-abc, which reduces
// to the same name velk1abc. The loaded text comes back as a JSON string, so its quotes are
// escaped in the reply.
TEST_F(DispatcherTest, BasisCommandsThroughTheDispatcher) {
  struct Case {
    const char* command;
    const char* args;
    bool ok;
    std::string text;
  };
  const Case cases[] = {
      {"basis_load", R"({"key":"velk1abc"})", true, R"("")"},
      {"basis_save", R"({"key":"velk1abc","json":"[{\"denom\":\"uvelk\"}]"})", true, "null"},
      {"basis_load", R"({"key":"velk1-abc"})", true, R"("[{\"denom\":\"uvelk\"}]")"},
      {"basis_save", R"({"key":"--","json":"[]"})", false, "invalid account key"},
      {"basis_save", R"({"key":"k"})", false,
       "invalid args `json` for command `basis_save`: command basis_save missing required key json"},
      {"basis_save", R"({"json":"[]"})", false,
       "invalid args `key` for command `basis_save`: command basis_save missing required key key"},
      {"basis_load", R"({"key":7})", false,
       "invalid args `key` for command `basis_load`: invalid type: integer `7`, expected a string"},
  };
  for (const Case& c : cases) {
    CommandReply reply = call(c.command, c.args);
    EXPECT_EQ(reply.ok, c.ok) << c.command << " " << c.args;
    EXPECT_EQ(reply.text, c.text) << c.command << " " << c.args;
  }
}

// The table refuses an entry by returning false and stays as it was, which the unchanged size
// confirms. A name is registered once, and an entry without a body is refused, so a command that
// is found has something to run.
TEST(CommandTable, RefusesDuplicatesAndBodilessEntries) {
  CommandTable table;
  register_core_commands(table);
  const std::size_t n = table.size();
  EXPECT_FALSE(table.add({"app_version", CommandKind::sync, IdleCheck::none,
                          [](CommandCall&) -> CommandResult { return ReplyValue::null(); }}));
  EXPECT_FALSE(table.add({"vault_status", CommandKind::sync, IdleCheck::none, nullptr}));
  EXPECT_EQ(table.size(), n);
  for (const char* name : {"app_version", "vault_lock", "vault_unlocked", "vault_keep_alive", "basis_load",
                           "basis_save", "miner_start", "miner_stop", "miner_running", "update_notice"}) {
    EXPECT_NE(table.find(name), nullptr) << name;
  }
  // The idle check and the kind are part of how a command behaves, so a changed registration has
  // to fail here. The three vault commands cover the three values of IdleCheck used in these
  // tests.
  EXPECT_EQ(table.find("vault_keep_alive")->idle_check, IdleCheck::in_body);
  EXPECT_EQ(table.find("vault_unlocked")->idle_check, IdleCheck::before_body);
  EXPECT_EQ(table.find("vault_lock")->idle_check, IdleCheck::none);
  EXPECT_EQ(table.find("update_notice")->kind, CommandKind::async);
  EXPECT_EQ(table.find("basis_save")->kind, CommandKind::sync);
}

}  // namespace
}  // namespace velk::app
