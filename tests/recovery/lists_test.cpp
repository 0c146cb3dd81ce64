// The operation and transaction lists: phases and statuses from stored facts, the summaries'
// JSON, and the two commands as the page calls them.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "base/hash/hash.hpp"
#include "app/recovery/summaries.hpp"
#include "app/commands/core_commands.hpp"
#include "app/commands/swap_commands.hpp"
#include "app/core/wallet_state.hpp"
#include "vault/journal/journal_store.hpp"
#include "tests/recovery/fixture.hpp"
#include "vault/store/recovery_store.hpp"
#include "vault/journal/operation_journal.hpp"

namespace velk::recovery::test {
namespace {

using commands::test::Refused;
using commands::test::Replied;
using journal::OperationKind;
using journal::OperationRecord;
using journal::TransactionOutcome;
using journal::TransactionRecord;

// Both operation() and linked() use this root, and a transaction counts as a deposit of the
// operation when the messageRoot in its operation context is the same text. The digit is a letter
// on purpose: the phase table also links a transaction to 64 upper-case 'C' and expects no match.
const std::string kRoot(64, 'c');

// ---- phases, statuses and summaries of records in memory --------------------------------------

// The terminal receipt an operation holds, by its "hostVerdict".
enum class Verdict { none, success, error, upper_case, number, missing, not_an_object };

// The defaults describe an lp operation that holds nothing beyond its intent, so a row names just
// the facts it adds. Rows use designated initializers, which C++ accepts only in the order of
// these fields.
struct Op {
  OperationKind kind = OperationKind::Lp;
  bool request = false;
  bool response = false;
  bool abandoned = false;
  Verdict terminal = Verdict::none;
  bool funding = false;
};

// Turns the flags into present or absent fields of the record, since the phase is derived from
// which facts are stored. The request and the response are set independently of each other. The
// funding receipt carries no code; the summaries below still show such a receipt with code 0.
OperationRecord operation(const Op& o) {
  OperationRecord r;
  r.version = 1;
  r.id = std::string(64, '1');
  r.kind = o.kind;
  r.root = kRoot;
  r.intent = Json{{"messageRoot", kRoot}};
  if (o.request) r.admission_request = Json{{"intent", r.intent}};
  if (o.response) r.admission_response = Json{{"receipt_root", "rr"}};
  if (o.abandoned) r.abandoned_at_ms = 5;
  switch (o.terminal) {
    case Verdict::none:
      break;
    case Verdict::success:
      r.terminal_receipt = Json{{"hostVerdict", "success"}};
      break;
    case Verdict::error:
      r.terminal_receipt = Json{{"hostVerdict", "error"}};
      break;
    case Verdict::upper_case:
      r.terminal_receipt = Json{{"hostVerdict", "SUCCESS"}};
      break;
    case Verdict::number:
      r.terminal_receipt = Json{{"hostVerdict", 1}};
      break;
    case Verdict::missing:
      // A receipt that is present but empty differs from no receipt at all: the first makes the
      // phase "failed", the second lets the later rules decide.
      r.terminal_receipt = Json::object();
      break;
    case Verdict::not_an_object:
      // A bare string equal to the good verdict. It has no "hostVerdict" member, so it must not be
      // taken for a confirmation.
      r.terminal_receipt = Json("success");
      break;
  }
  if (o.funding) r.funding_receipt = Json{{"hash", "AB"}, {"height", "9"}};
  return r;
}

// A saved transaction linked to `root` (none: no operation context), with an outcome code.
TransactionRecord linked(std::optional<std::uint32_t> code, bool abandoned = false,
                         std::optional<std::string> root = kRoot) {
  // The id is made from the arguments: linked(11) gives "tx11" with hash "Htx11", and no code with
  // abandonment gives "tx99a". The root is not part of it, so two records with the same code share
  // an id even if they belong to different operations.
  TransactionRecord r;
  r.version = 1;
  r.id = "tx" + std::to_string(code.value_or(99)) + (abandoned ? "a" : "");
  r.chain_id = "velk-1";
  r.hash = "H" + r.id;
  r.request = Json{{"memo", ""}};
  // The link is the path operation_context, intent, messageRoot in the saved request; without a
  // root the member is absent rather than null.
  if (root) r.request["operation_context"] = Json{{"kind", "lp"}, {"intent", {{"messageRoot", *root}}}};
  if (code) r.outcome = TransactionOutcome{*code, "7", std::nullopt};
  if (abandoned) r.abandoned_at_ms = 3;
  return r;
}

// The rows pin an order of precedence. A terminal receipt wins over abandonment, and abandonment
// over funding. A funding receipt or a deposit with code 0 then gives "included", or "admitted"
// for an answered bond. Below that come a deposit without an outcome, then deposits that failed,
// then the admission answer, the request alone, and "prepared".
TEST(OperationPhases, TheFirstRuleThatHoldsDecides) {
  struct Case {
    const char* name;
    Op op;
    std::vector<TransactionRecord> txs;
    const char* phase;
  };
  // Rows that combine facts show which rule wins. Codes 0 and 11 give "included", because one paid
  // deposit is enough. Codes 5 and 11 give "failed" even with an admission answer. Code 5 beside a
  // deposit without outcome gives "deposit_outcome_unknown", since that second one may still have
  // paid. An abandoned deposit keeps its weight: with code 0 it still funds the operation, and
  // without an outcome it still leaves the result open.
  const std::vector<Case> cases = {
      {"terminal success beats abandonment", {.abandoned = true, .terminal = Verdict::success}, {}, "host_confirmed"},
      {"terminal error", {.terminal = Verdict::error}, {linked(0)}, "failed"},
      {"terminal SUCCESS", {.terminal = Verdict::upper_case}, {}, "failed"},
      {"terminal verdict a number", {.terminal = Verdict::number}, {}, "failed"},
      {"terminal without verdict", {.terminal = Verdict::missing}, {}, "failed"},
      {"terminal not an object", {.terminal = Verdict::not_an_object}, {}, "failed"},
      {"abandoned with funding receipt", {.abandoned = true, .funding = true}, {}, "abandoned"},
      {"abandoned with an included deposit", {.abandoned = true}, {linked(0)}, "abandoned"},
      {"bond funded and answered",
       {.kind = OperationKind::Bond, .request = true, .response = true, .funding = true},
       {},
       "admitted"},
      {"lp funded and answered", {.request = true, .response = true, .funding = true}, {}, "included"},
      {"lp_join funded and answered",
       {.kind = OperationKind::LpJoin, .request = true, .response = true},
       {linked(0)},
       "included"},
      {"bond funded, no answer", {.kind = OperationKind::Bond, .request = true, .funding = true}, {}, "included"},
      {"codes 0 and 11", {}, {linked(0), linked(11)}, "included"},
      {"bond with codes 11 and 0 and an answer",
       {.kind = OperationKind::Bond, .request = true, .response = true},
       {linked(11), linked(0)},
       "admitted"},
      {"codes 5 and 11", {.request = true, .response = true}, {linked(5), linked(11)}, "failed"},
      {"code 5 and one without outcome", {}, {linked(5), linked(std::nullopt)}, "deposit_outcome_unknown"},
      {"one abandoned without outcome", {.request = true}, {linked(std::nullopt, true)}, "deposit_outcome_unknown"},
      {"abandoned deposit with code 0", {}, {linked(0, true)}, "included"},
      {"answered, nothing linked", {.request = true, .response = true}, {}, "admitted"},
      {"only the request", {.request = true}, {}, "admission_pending"},
      {"nothing", {}, {}, "prepared"},
      {"root in other letter case is not linked", {}, {linked(0, false, std::string(64, 'C'))}, "prepared"},
      {"no operation context is not linked", {}, {linked(0, false, std::nullopt)}, "prepared"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the word the page receives, not the enum value, so a renamed word fails here too.
    EXPECT_EQ(operation_phase_word(build_operation_summary(operation(c.op), c.txs).phase), c.phase);
  }
}

// An outcome settles the status whether or not the record was abandoned: 0 is "included", the
// non-zero codes 1 and 7 are "failed". Abandonment shows up only when there is no outcome, where
// it separates "abandoned" from "pending".
TEST(TransactionStatuses, OutcomeBeforeAbandonment) {
  struct Case {
    std::optional<std::uint32_t> code;
    bool abandoned;
    const char* status;
  };
  const std::vector<Case> cases = {
      {0, true, "included"},
      {1, true, "failed"},
      {0, false, "included"},
      {7, false, "failed"},
      {std::nullopt, true, "abandoned"},
      {std::nullopt, false, "pending"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(linked(c.code, c.abandoned).id);
    EXPECT_EQ(transaction_status_word(transaction_summary(linked(c.code, c.abandoned)).status), c.status);
  }
}

// The expectations are whole texts, so a change in member order breaks them. The summary's own
// members keep a fixed order (id, root, kind, intent and so on), while stored JSON values inside
// it are written with their keys in byte order.
TEST(Summaries, KeepTheirMemberOrderAndTheValuesTheirByteOrder) {
  OperationRecord op = operation({.request = true, .response = true});
  // The keys are given as z, messageRoot, a and must come out as a, messageRoot, z. The array
  // [2,1] must keep its order, because sorting applies to keys and not to elements.
  op.intent = Json{{"z", 1}, {"messageRoot", kRoot}, {"a", Json::array({2, 1})}};
  // A receipt root that is not a string is shown as null. The second half of the test stores an
  // empty string instead, which is a string and is therefore shown as "".
  op.admission_response = Json{{"receipt_root", 12}};
  op.funding_receipt = Json{{"height", "9"}};  // no hash
  TransactionRecord with_outcome = linked(0);
  TransactionRecord without = linked(std::nullopt, true);
  without.outcome.reset();
  // The middle transaction names the root "other" and must be missing from "funding". The two
  // linked ones appear in the order given, and the operation's own funding receipt follows them as
  // a "legacy:" entry, here with an empty hash part and a null hash.
  OperationSummary summary = build_operation_summary(op, {with_outcome, linked(1, false, "other"), without});
  EXPECT_EQ(
      operation_summary_json(summary),
      R"({"id":")" + std::string(64, '1') + R"(","root":")" + kRoot +
          R"(","kind":"lp","intent":{"a":[2,1],)"
          R"("messageRoot":")" +
          kRoot +
          R"(","z":1},"phase":"included","receipt_root":null,"terminal_receipt":null,)"
          R"("funding":[{"abandoned":false,"hash":"Htx0","id":"tx0","outcome":{"block_hash":null,"code":0,"height":"7"}},)"
          R"({"abandoned":true,"hash":"Htx99a","id":"tx99a","outcome":null},)"
          R"({"abandoned":false,"hash":null,"id":"legacy:","outcome":{"code":0,"height":"9"}}]})");

  op.admission_response = Json{{"receipt_root", ""}};
  // The height is a number this time and stays one in the output: 9, where the first half stored
  // and printed "9".
  op.funding_receipt = Json{{"hash", "AB"}, {"height", 9}};
  // The receipt lifts the phase from "included" to "host_confirmed". It is copied whole with its
  // keys sorted, so "b" comes before "hostVerdict".
  op.terminal_receipt = Json{{"hostVerdict", "success"}, {"b", 1}};
  summary = build_operation_summary(op, {});
  EXPECT_EQ(operation_summary_json(summary),
            R"({"id":")" + std::string(64, '1') + R"(","root":")" + kRoot +
                R"(","kind":"lp","intent":{"a":[2,1],)"
                R"("messageRoot":")" +
                kRoot +
                R"(","z":1},"phase":"host_confirmed","receipt_root":"",)"
                R"("terminal_receipt":{"b":1,"hostVerdict":"success"},)"
                R"("funding":[{"abandoned":false,"hash":"AB","id":"legacy:AB","outcome":{"code":0,"height":9}}]})");

  // linked() leaves created_at_ms unset, which the summary writes as null instead of leaving the
  // member out. The null "rpc" of the request is kept as well, and its keys are sorted like those
  // of an intent.
  TransactionRecord tx = linked(11);
  tx.kind = journal::TransactionKind::Evm;
  tx.request = Json{{"rpc", nullptr}, {"chain_id", "1"}};
  tx.outcome->block_hash = std::string(64, 'b');
  EXPECT_EQ(transaction_summary_json(transaction_summary(tx)),
            R"({"id":"tx11","kind":"evm","chain_id":"velk-1","hash":"Htx11","status":"failed",)"
            R"("request":{"chain_id":"1","rpc":null},"outcome":{"code":11,"height":"7","block_hash":")" +
                std::string(64, 'b') + R"("},"created_at_ms":null})");
  // Written as a plain integer. The value does not fit in 32 bits, so a narrowing on the way to
  // the text would show.
  tx.created_at_ms = 1'765'432'100'123;
  EXPECT_TRUE(transaction_summary_json(transaction_summary(tx)).ends_with(R"(},"created_at_ms":1765432100123})"));
  EXPECT_EQ(transaction_summaries_json({}), "[]");
}

// Both records have the id "tx0" and differ by hash alone, so finding "Htx0" shows that the first
// match is returned. Neither letter case nor a trailing space is forgiven.
TEST(Summaries, FindSavedTransactionComparesIdsExactly) {
  TransactionRecord a = linked(0);
  TransactionRecord b = linked(0);
  b.hash = "second";
  EXPECT_EQ(find_saved_transaction({a, b}, "tx0")->hash, "Htx0");
  EXPECT_FALSE(find_saved_transaction({a, b}, "TX0").has_value());
  EXPECT_FALSE(find_saved_transaction({a, b}, "tx0 ").has_value());
}

// ---- the commands -----------------------------------------------------------------------------

class Lists : public Saved {
 protected:
  // Writes a real journal record through the open session, which must exist because the optional
  // is dereferenced. If the write fails, the test is marked as failed and an empty record is
  // returned, so the caller runs on with a record that has no root.
  OperationRecord create_operation(OperationKind kind, const std::string& root) {
    auto made = state->with_session([&](std::optional<UnlockedVault>& session) {
      return journal::create_operation_record(journal::JournalContext{*session, vault, *protection}, kind,
                                              Json{{"messageRoot", root}, {"amount", "5"}});
    });
    EXPECT_TRUE(made.ok());
    return made.ok() ? *made : OperationRecord{};
  }
};

// Stores one operation for each of the eight phases, every one under its own root character, and
// reads them back through the command. The root is then the key that ties a listed summary to the
// way it was prepared.
TEST_F(Lists, PhasesOfTheStoredOperations) {
  auto context = [&](const UnlockedVault& v) { return journal::JournalContext{v, vault, *protection}; };
  auto root_of = [](char c) { return std::string(64, c); };
  // Repeats the intent that create_operation stored for this root. With nullopt as the response
  // only the request is recorded, which leaves the operation at "admission_pending"; with a
  // receipt root it becomes "admitted".
  auto admit = [&](const std::string& root, std::optional<Json> response) {
    const Json intent = Json{{"messageRoot", root}, {"amount", "5"}};
    with_vault([&](const UnlockedVault& v) {
      EXPECT_TRUE(journal::record_operation_admission(context(v), root, Json{{"intent", intent}}, response).ok());
      return 0;
    });
  };
  // The schema has to be passed in because lp and bond operations have different receipt schemas.
  // The operation's root goes into the receipt, and the hash character is repeated to 64 digits.
  auto terminal = [&](const OperationRecord& op, const char* schema, const char* verdict, char hash) {
    with_vault([&](const UnlockedVault& v) {
      Json receipt = {{"schema", schema},
                      {"operationRoot", op.root},
                      {"hostVerdict", verdict},
                      {"controllerTxHash", std::string(64, hash)}};
      EXPECT_TRUE(journal::record_operation_terminal_receipt(context(v), op, receipt).ok());
      return 0;
    });
  };

  create_operation(OperationKind::Bond, root_of('a'));  // prepared
  create_operation(OperationKind::Lp, root_of('b'));
  admit(root_of('b'), std::nullopt);  // admission_pending
  create_operation(OperationKind::Bond, root_of('c'));
  admit(root_of('c'), Json{{"receipt_root", "rc"}});  // admitted
  OperationRecord funded = create_operation(OperationKind::Lp, root_of('d'));
  const Bytes raw = {1, 2, 3};
  // The receipt carries both the raw bytes and their hash, so the hash is computed from `raw` to
  // make the two agree. Cosmos writes a transaction hash as the SHA-256 of the raw bytes in
  // upper-case hex, hence the loop below.
  std::string raw_hash = to_hex(crypto::sha256(raw));
  // The cast to unsigned char comes first because std::toupper is undefined for negative values,
  // which a plain char can hold.
  for (char& ch : raw_hash) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  with_vault([&](const UnlockedVault& v) {
    Json receipt = {{"schema", journal::kFundingReceiptSchema},
                    {"operationRoot", funded.root},
                    {"code", 0},
                    {"rawHex", to_hex(raw)},
                    {"hash", raw_hash},
                    {"height", "12"}};
    EXPECT_TRUE(journal::record_operation_funding(context(v), funded, receipt).ok());
    return 0;
  });  // included
  terminal(create_operation(OperationKind::Lp, root_of('e')), journal::kLpReceiptSchema.data(), "success", '1');
  terminal(create_operation(OperationKind::Bond, root_of('f')), journal::kBondReceiptSchema.data(), "error", '2');
  OperationRecord dropped = create_operation(OperationKind::Lp, root_of('9'));
  with_vault([&](const UnlockedVault& v) {
    EXPECT_TRUE(journal::abandon_operation_record(context(v), dropped, 77).ok());
    return 0;
  });  // abandoned
  create_operation(OperationKind::LpJoin, root_of('8'));
  // This operation has no admission request of its own. Its phase comes solely from a saved Cosmos
  // transaction whose context names the same root and which has no outcome yet.
  auto deposit = journal_cosmos(
      0, cosmos_request(0, [&](Json& req) {
        req["operation_context"] = Json{{"kind", "lp_join"}, {"intent", {{"messageRoot", root_of('8')}}}};
      }));  // deposit_outcome_unknown

  // Goes through the command on every call, so it shows what the journal holds at that moment.
  // Keying by root makes the checks independent of the order in which the command lists the
  // operations.
  auto phases = [&] {
    auto reply = call("operation_list");
    EXPECT_TRUE(reply.ok) << reply.text;
    std::map<std::string, Json> by_root;
    for (const Json& summary : Json::parse(reply.text)) by_root[summary["root"].get<std::string>()] = summary;
    return by_root;
  };
  struct Case {
    char root;
    const char* phase;
  };
  const std::vector<Case> cases = {{'a', "prepared"},  {'b', "admission_pending"},      {'c', "admitted"},
                                   {'d', "included"},  {'e', "host_confirmed"},         {'f', "failed"},
                                   {'9', "abandoned"}, {'8', "deposit_outcome_unknown"}};
  auto listed = phases();
  // The map holds one entry per root, so eight entries mean that eight different roots were
  // listed, none missing and none extra.
  ASSERT_EQ(listed.size(), cases.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(listed[root_of(c.root)]["phase"], c.phase);
  }
  EXPECT_EQ(listed[root_of('c')]["receipt_root"], "rc");
  EXPECT_EQ(listed[root_of('b')]["receipt_root"], nullptr);
  // A funding receipt has no saved transaction behind it, so its id is "legacy:" followed by its
  // hash. Its outcome has just a code and a height, whereas the deposit's outcome further down
  // also has a block_hash member.
  EXPECT_EQ(canonical_json_text(listed[root_of('d')]["funding"]), R"([{"abandoned":false,"hash":")" + raw_hash +
                                                                      R"(","id":"legacy:)" + raw_hash +
                                                                      R"(","outcome":{"code":0,"height":"12"}}])");
  EXPECT_EQ(listed[root_of('e')]["terminal_receipt"]["hostVerdict"], "success");
  EXPECT_EQ(canonical_json_text(listed[root_of('8')]["funding"]),
            R"([{"abandoned":false,"hash":")" + deposit.hash + R"(","id":")" + deposit.id + R"(","outcome":null}])");

  // The deposit lands: the join is included, its funding entry carries the outcome.
  broadcast(deposit);
  ASSERT_TRUE(call("transaction_list").ok);  // listing changes nothing
  // The transaction has been sent, but the phase is derived from stored facts, and no outcome is
  // stored until record_outcome runs.
  EXPECT_EQ(phases()[root_of('8')]["phase"], "deposit_outcome_unknown");
  record_outcome(deposit);
  listed = phases();
  EXPECT_EQ(listed[root_of('8')]["phase"], "included");
  EXPECT_EQ(canonical_json_text(listed[root_of('8')]["funding"][0]["outcome"]),
            R"({"block_hash":null,"code":0,"height":"5"})");
}

// An empty journal answers with an empty array, while a locked wallet answers with a refusal, so
// the page can tell the two apart.
TEST_F(Lists, EmptyLockedAndExpired) {
  EXPECT_TRUE(Replied(call("operation_list"), "[]"));
  EXPECT_TRUE(Replied(call("transaction_list"), "[]"));

  // One second past the idle time, with no command in between, so the list itself is the call that
  // meets the expired session.
  clock->advance(app::kIdleTimeout + std::chrono::seconds(1));
  EXPECT_TRUE(Refused(call("operation_list"), "vault is locked"));
  // Opened again so that transaction_list also meets a session that has expired by time, not one
  // that is already locked. The operation_list after it covers the already locked case.
  unlock();
  clock->advance(app::kIdleTimeout + std::chrono::seconds(1));
  EXPECT_TRUE(Refused(call("transaction_list"), "vault is locked"));
  EXPECT_TRUE(Refused(call("operation_list"), "vault is locked"));
}

// A list waits for the vault-wide lock another holder has without holding any lock of the state:
// a Lock dispatched meanwhile is answered, and the list then finds the wallet locked.
TEST_F(Lists, ALockIsAnsweredWhileAListWaitsForTheJournals) {
  // The unary plus turns the lambda into a plain function pointer, which works because it captures
  // nothing. The swap commands are registered too, since evm_vault_swap_list is one of the three
  // lists tried.
  serve_commands(+[](app::CommandTable& table) {
    commands::register_state_commands(table);
    commands::register_swap_commands(table);
  });
  for (const char* list : {"transaction_list", "operation_list", "evm_vault_swap_list"}) {
    SCOPED_TRACE(list);
    // Needed in each round, because the round before it ended with the wallet locked.
    unlock();
    // The test itself plays the other holder, and must have the lock before the list is started;
    // otherwise the list could finish before the Lock is sent.
    auto held = store::lock_recovery_store(state->vault_path());
    ASSERT_TRUE(held.ok());
    auto listed = start(list, Json::object());
    // The vault-wide lock is still held here. If vault_lock needed it, or needed something the
    // waiting list holds, this call could not be answered.
    EXPECT_TRUE(Replied(call("vault_lock"), "null"));
    { const store::RecoveryStoreLock released = std::move(*held); }
    // The lock was given up at the end of the inner scope just above, so the list can now go on,
    // and it must look at the session again instead of using what it knew before it waited.
    EXPECT_TRUE(Refused(listed.wait(), "vault is locked"));
  }
}

// ---- a Lock while a list reads and other calls queue behind it --------------------------------

// How many takers of the vault-wide lock wait for it now (the kernel's list of file locks shows
// each blocked request with "->"): the queued calls have reached their wait.
std::size_t vault_lock_waiters(const fs::path& vault_path) {
  // Counts the blocked requests on the lock file next to the vault by reading Linux's /proc/locks.
  // The answer is 0 when the lock file does not exist or the list cannot be opened. It is a
  // snapshot, so callers poll it.
  struct stat st {};
  if (::stat((vault_path.parent_path() / store::kLockFileName).c_str(), &st) != 0) return 0;
  // In /proc/locks the inode stands after a colon and before a space. Searching with both ends
  // keeps inode 12 from matching 112 or 123.
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  std::size_t waiting = 0;
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) ++waiting;
  }
  return waiting;
}

// The list's way in: its journals opened with the vault-wide lock it is handed.
Result<journal::JournalSession> open_journals(const UnlockedVault& vault, const fs::path& path,
                                              const protect::DataProtection& protection,
                                              Result<store::RecoveryStoreLock, StreamingRecoveryError> lock) {
  // Both kinds of failure are turned into text here, as the read's result carries an error string.
  // On success the lock is moved into the journal session, so the caller is left with nothing to
  // release.
  if (!lock) return err(streaming_error_message(lock.error()));
  auto session = journal::open_journal_session(std::move(*lock), vault, path, protection);
  if (!session) return err(journal::journal_error_message(session.error()));
  return std::move(*session);
}

// A list holds the vault-wide lock (read as the list commands read, paused before its second file);
// a journal command, the account commands and a reconcile queue behind it. The idle lock's expiry
// check, the Lock, the question whether the wallet is open and a keep-alive are answered while the
// list still holds the lock, and the list then stops at that file and answers "vault is locked"; the
// queued calls go on.
TEST_F(Lists, TheLockIsAnsweredWhileCallsQueueBehindAReadingList) {
  serve_commands(+[](app::CommandTable& table) {
    commands::register_state_commands(table);
    commands::register_swap_commands(table);
  });
  // Three records are the least that can show the stop: the first is read, the list pauses before
  // the second, and the third proves that reading did not continue.
  for (char root : {'a', 'b', 'c'}) create_operation(OperationKind::Lp, std::string(64, root));

  // Two signals in opposite directions: `paused` tells the test that the list has reached its
  // second file, and `go` lets the list continue.
  std::promise<void> paused;
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  // Atomic because the listing thread counts it up and the test thread reads it.
  std::atomic<int> asked{0};
  using Operations = std::vector<OperationRecord>;
  // std::launch::async is required. A deferred task would not start before get(), and the wait on
  // `paused` below would not end.
  auto listing = std::async(std::launch::async, [&] {
    return app::read_in_session<journal::JournalSession, Operations>(
        *state,
        [&](const UnlockedVault& v, Result<store::RecoveryStoreLock, StreamingRecoveryError> lock) {
          return open_journals(v, vault, *protection, std::move(lock));
        },
        [&](const journal::JournalSession& session, const app::ReadStop& stop) -> Result<Operations> {
          const journal::StopReading before_each = [&] {
            // The counter is compared before it is raised, so the first call sees 0 and passes,
            // and the second sees 1 and pauses. stop() is asked after the pause, which is why it
            // notices a Lock made in the meantime.
            if (asked++ == 1) {
              paused.set_value();
              released.wait();
            }
            return stop();
          };
          auto listed = journal::list_operation_records(session, vault, nullptr, &before_each);
          if (!listed) return err(journal::journal_error_message(listed.error()));
          return std::move(*listed);
        });
  });
  // From here on the list is known to hold the vault-wide lock, so calls started now have to queue
  // behind it.
  paused.get_future().wait();

  auto selected = start("account_select", Json{{"index", 0}});
  auto reconciled = start("evm_vault_swap_reconcile", Json{{"payTx", "0x" + std::string(64, 'a')}});
  auto abandoned = start("transaction_abandon", Json{{"id", std::string(64, 'f')}});
  auto labelled = start("account_set_label", Json{{"index", 0}, {"label", "main"}});
  // Until three calls wait for the vault-wide lock (or, should one never get that far, at most 10 s).
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (vault_lock_waiters(vault) < 3 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The idle lock's expiry check, as its thread runs it.
  auto expiry = std::async(std::launch::async, [&] { state->expire_idle_session(); });
  EXPECT_EQ(expiry.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // These three are answered directly, without the queue. After the Lock the wallet counts as
  // closed and the keep-alive answers 0 instead of a refusal, although the list has not returned.
  EXPECT_TRUE(Replied(call("vault_lock"), "null"));
  EXPECT_TRUE(Replied(call("vault_unlocked"), "false"));
  EXPECT_TRUE(Replied(call("vault_keep_alive"), "0"));
  EXPECT_EQ(listing.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // still holding it

  // Has to happen before listing.get(), which waits for the reader. The checks since the pause are
  // EXPECTs for the same reason: leaving the test early would destroy `listing` first, and its
  // destructor would wait for a signal that nobody sends.
  go.set_value();
  auto listed = listing.get();
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error(), "vault is locked");
  EXPECT_EQ(asked.load(), 2);  // stopped at its second file; the third was never read
  // The Lock came while these calls were queued. The two account commands still succeed, whereas
  // the reconcile and the abandonment are refused.
  EXPECT_TRUE(Replied(selected.wait(), "null"));
  EXPECT_TRUE(Refused(reconciled.wait(), "vault is locked"));
  EXPECT_TRUE(Refused(abandoned.wait(), "vault is locked"));
  EXPECT_TRUE(Replied(labelled.wait(), "null"));
}

// A read whose session changes under it is done again, once: an account switch during each of two
// reads gives up with its refusal rather than read without end; a single change is read through.
TEST_F(Lists, AReadWhoseSessionKeepsChangingIsDoneAgainOnce) {
  auto open = [&](const UnlockedVault& v, Result<store::RecoveryStoreLock, StreamingRecoveryError> lock) {
    return open_journals(v, vault, *protection, std::move(lock));
  };
  // With 1 the first read is disturbed and the second runs through. With 2 both are disturbed and
  // the answer is a refusal. With 5 there would be reason to try more often, yet the count must
  // stay at 2.
  for (int changes : {1, 2, 5}) {
    SCOPED_TRACE(changes);
    int reads = 0;
    auto answer = app::read_in_session<journal::JournalSession, int>(
        *state, open, [&](const journal::JournalSession&, const app::ReadStop& stop) -> Result<int> {
          // For changes = 1 the first read compares 0 < 1 and switches, the second compares 1 < 1
          // and does not.
          if (reads++ < changes) {
            // The same stop function is asked before and after the switch, to show that it follows
            // the current session epoch and was not fixed when the read began.
            EXPECT_FALSE(stop());
            state->advance_session_epoch();  // what an account switch does
            EXPECT_TRUE(stop());
          }
          return reads;
        });
    if (changes == 1) {
      ASSERT_TRUE(answer.ok());
      EXPECT_EQ(answer->opened, 2);
    } else {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), app::kSessionChangedDuringReadText);
    }
    EXPECT_EQ(reads, 2);
  }
}

TEST_F(Lists, TheAccountsJournalsAsSummaries) {
  OperationRecord op = create_operation(OperationKind::Lp, kRoot);
  auto tx = journal_cosmos(0, cosmos_request(0, [](Json& req) {
                             req["operation_context"] = Json{{"kind", "lp"}, {"intent", {{"messageRoot", kRoot}}}};
                           }));
  // The expected text is built from the record with the summary functions tested above, so what
  // remains to check is that the command adds nothing and loses nothing.
  const std::string tx_summary = transaction_summary_json(transaction_summary(tx));
  EXPECT_TRUE(Replied(call("transaction_list"), "[" + tx_summary + "]"));
  EXPECT_NE(tx_summary.find(R"("status":"pending")"), std::string::npos);
  // The operation has one linked transaction without an outcome, so the command must have joined
  // the two journals to arrive at this phase.
  const std::string op_summary = operation_summary_json(build_operation_summary(op, {tx}));
  EXPECT_NE(op_summary.find(R"("phase":"deposit_outcome_unknown")"), std::string::npos);
  EXPECT_TRUE(Replied(call("operation_list"), "[" + op_summary + "]"));

  // Another account sees only its own records; the first sees its records again.
  ASSERT_TRUE(call("account_add", Json{{"label", "second"}}).ok);
  // Index 1 is the account just added. Its empty lists show that records are kept per account, and
  // going back to index 0 shows that switching did not remove any.
  ASSERT_TRUE(call("account_select", Json{{"index", 1}}).ok);
  EXPECT_TRUE(Replied(call("operation_list"), "[]"));
  EXPECT_TRUE(Replied(call("transaction_list"), "[]"));
  ASSERT_TRUE(call("account_select", Json{{"index", 0}}).ok);
  EXPECT_TRUE(Replied(call("transaction_list"), "[" + tx_summary + "]"));
}

}  // namespace
}  // namespace velk::recovery::test
