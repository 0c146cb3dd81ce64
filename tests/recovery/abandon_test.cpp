// `transaction_abandon` as the page calls it: the status query first, the typed "STOP" dialog,
// and the checks that the session and the record are still what the user saw.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cosmos/broadcast.hpp"
#include "app/recovery/summaries.hpp"
#include "app/recovery/transaction_abandon.hpp"
#include "tests/recovery/fixture.hpp"

namespace velk::recovery::test {
namespace {

using commands::test::Refused;
using commands::test::Replied;
using testkit::NodeRoute;
using testkit::ScriptedReply;

// Shared by the wrong-word cases and the two-row answer; Cancel has a message of its own.
constexpr const char* kNotConfirmed = "Abandonment was not confirmed; the transaction remains pending";

// Gives each test one journaled Cosmos record without an outcome and keeps a copy, so a test can
// call by its id and later compare what is stored.
class Abandon : public Saved {
 protected:
  void SetUp() override {
    Saved::SetUp();
    record = journal_cosmos(0, cosmos_request(0));
  }

  app::CommandReply abandon_call(const std::string& id) { return call("transaction_abandon", Json{{"id", id}}); }

  // The summary that transaction_list shows for the stored record now.
  std::string listed() {
    // EXPECT is used below rather than ASSERT, because a failing ASSERT returns without a value
    // and this method returns a string.
    auto reply = call("transaction_list");
    EXPECT_TRUE(reply.ok) << reply.text;
    return reply.text;
  }

  // Answers the dialog after running `during` (on the dialog's thread, while it is open).
  void answer_after(std::function<void()> during, std::string typed = "STOP") {
    // The lambda owns `during` and `typed`, since it runs only when a dialog opens, after this
    // method has returned. The change is made before the answer is handed back, so the command
    // meets it once the dialog closes.
    dialogs.presenter->answer_with([during = std::move(during), typed](const review::NativeDialogRequest&) {
      during();
      review::DialogTexts out;
      out.emplace_back(typed);
      return review::DialogOutcome(std::move(out));
    });
  }

  journal::TransactionRecord record;
};

TEST_F(Abandon, StopTypedMarksTheTransactionAbandoned) {
  answer_rows({"STOP"});
  // Nanoseconds: divided by 1,000,000 this is the 1,700,000,000,123 milliseconds expected in
  // abandoned_at_ms below.
  wall_clock->set(1'700'000'000'123'000'000ULL);
  auto reply = abandon_call(record.id);
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_NE(reply.text.find(R"("status":"abandoned")"), std::string::npos) << reply.text;
  EXPECT_NE(reply.text.find(R"("outcome":null)"), std::string::npos) << reply.text;
  // The list is an array with this one record, whose summary must match the command's reply byte
  // for byte.
  EXPECT_EQ(listed(), "[" + reply.text + "]");
  EXPECT_EQ(saved().at(0).abandoned_at_ms, 1'700'000'000'123ULL);

  // The chain was asked first, then the dialog showed the record.
  EXPECT_EQ(stand_in().requests().size(), 1u);
  ASSERT_EQ(dialogs.presenter->seen.size(), 1u);
  const review::NativeDialogRequest& shown = dialogs.presenter->seen[0];
  EXPECT_EQ(shown.title, "VELK Wallet - abandon unresolved transaction");
  EXPECT_EQ(shown.message,
            "Stop tracking this unresolved transaction as a payment blocker?\n\nChain: velk-test-1\nTransaction: " +
                record.hash +
                "\n\nThis does not cancel the signed transaction. It may still execute. Making another payment could "
                "pay twice. The signed bytes and history will be retained; you can check its status again.\n\nType "
                "STOP only if you accept that risk.");
  ASSERT_EQ(shown.fields.size(), 1u);
  EXPECT_EQ(shown.fields[0].label, "Type STOP");
  // The typed word is a confirmation, not a password, so it is shown as typed.
  EXPECT_FALSE(shown.fields[0].secret);
  EXPECT_EQ(shown.confirm_label, "Abandon transaction");

  // Abandoned already: answered without a dialog.
  EXPECT_TRUE(Replied(abandon_call(record.id), reply.text));
  EXPECT_EQ(dialogs.presenter->seen.size(), 1u);
}

TEST_F(Abandon, AnythingButStopIsRefused) {
  // The word is compared without trimming, case folding or Unicode normalisation; the last entry
  // begins with a fullwidth S (U+FF33) that only looks like the ASCII letter.
  const std::vector<std::string> typed = {"stop", " STOP", "STOP ", "", "STOP\n", "ST OP", "\xEF\xBC\xB3TOP"};
  for (const std::string& text : typed) {
    SCOPED_TRACE(text);
    answer_rows({text});
    EXPECT_TRUE(Refused(abandon_call(record.id), kNotConfirmed));
  }
  answer_rows({"STOP", "STOP"});  // a dialog that answered two rows
  EXPECT_TRUE(Refused(abandon_call(record.id), kNotConfirmed));
  dialogs.presenter->answer_with(nullptr);  // Cancel
  EXPECT_TRUE(Refused(abandon_call(record.id), "Cancelled in native wallet dialog"));
  // After all nine refused dialogs the stored record still equals the one journaled in SetUp.
  EXPECT_TRUE(journal::records_equal(saved().at(0), record));
}

TEST_F(Abandon, UnknownIdsAndUnreachableChains) {
  // An answer is ready although no dialog should open, so the checks on `seen` rest on the command
  // and not on a missing answer.
  answer_rows({"STOP"});
  std::string upper = record.id;
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& id : {upper, std::string(64, '0'), std::string()}) {
    EXPECT_TRUE(Refused(abandon_call(id), "transaction not found for this account"));
  }
  // Another account's transaction.
  ASSERT_TRUE(call("account_add", Json{{"label", "second"}}).ok);
  ASSERT_TRUE(call("account_select", Json{{"index", 1}}).ok);
  EXPECT_TRUE(Refused(abandon_call(record.id), "transaction not found for this account"));
  // Back to the owning account; otherwise the next call would stop at "not found" and never reach
  // the node.
  ASSERT_TRUE(call("account_select", Json{{"index", 0}}).ok);

  // A failed status query ends the command with the query's error before the user is asked
  // anything.
  stand_in().script(NodeRoute::rest_tx, {ScriptedReply(503, "{}")});
  EXPECT_TRUE(Refused(abandon_call(record.id), "transaction query returned 503 Service Unavailable"));
  EXPECT_TRUE(dialogs.presenter->seen.empty());
  EXPECT_TRUE(Refused(
      call("transaction_abandon", Json::object()),
      "invalid args `id` for command `transaction_abandon`: command transaction_abandon missing required key id"))
      << call("transaction_abandon", Json::object()).text;

  // Left to the end because the calls above need an open session.
  state->lock_vault_session();
  EXPECT_TRUE(Refused(abandon_call(record.id), "vault is locked"));
  EXPECT_TRUE(dialogs.presenter->seen.empty());
}

TEST_F(Abandon, AnOutcomeOnChainIsRecordedInstead) {
  // Makes the broadcast transaction land with a nonzero code, which the summary reports as
  // "failed".
  stand_in().set({{"deliver_code", 11}});
  // The chain now knows the result while the stored record has no outcome yet; the command's own
  // status query is what finds it.
  broadcast(record);
  answer_rows({"STOP"});
  auto reply = abandon_call(record.id);
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_NE(reply.text.find(R"("status":"failed")"), std::string::npos) << reply.text;
  // The outcome settles the matter, so the prepared STOP is never used and no abandonment time is
  // written.
  EXPECT_TRUE(dialogs.presenter->seen.empty());
  EXPECT_FALSE(saved().at(0).abandoned_at_ms.has_value());
}

// The first three cases upset the session and share one refusal; the last two change the stored
// record and have their own. In each, STOP was typed correctly, so only the checks made after the
// dialog can refuse.
TEST_F(Abandon, ChangesWhileTheDialogIsOpenStopTheWrite) {
  struct Case {
    const char* name;
    std::function<void()> during;
    const char* refusal;
  };
  // The lambdas capture by reference, so the last two act on whatever `record` holds when they
  // run, including the fresh one made in the loop.
  const std::vector<Case> cases = {
      {"locked", [&] { state->lock_vault_session(); }, "wallet session changed; review again"},
      {"expired", [&] { clock->advance(app::kIdleTimeout + std::chrono::seconds(1)); },
       "wallet session changed; review again"},
      {"account switched",
       [&] {
         // The lifecycle lock is held while the epoch moves and is released when the lambda ends.
         // Advancing the epoch alone stands in for the switch; the selected account stays the
         // same.
         auto held = state->lock_lifecycle();
         state->advance_session_epoch();
       },
       "wallet session changed; review again"},
      {"outcome recorded", [&] { record_outcome(record); },
       "transaction changed during review; check its status again"},
      {"record removed", [&] { fs::remove(vault.parent_path() / "vault.transactions" / (record.id + ".json")); },
       "transaction changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!state->session_open()) unlock();
    // A fresh unresolved record for every case.
    if (saved().empty() || saved().at(0).outcome) {
      // A refused abandonment leaves the record unresolved, so the session cases reuse it. After
      // "outcome recorded" the resolved file is removed first, so that at(0) is the new record.
      if (!saved().empty()) {
        fs::remove(vault.parent_path() / "vault.transactions" / (record.id + ".json"));
      }
      record = journal_cosmos(0, cosmos_request(0));
    }
    answer_after(c.during);
    EXPECT_TRUE(Refused(abandon_call(record.id), c.refusal));
    if (!state->session_open()) unlock();
    // A loop rather than at(0), because the "record removed" case leaves nothing saved.
    for (const auto& r : saved()) EXPECT_FALSE(r.abandoned_at_ms.has_value());
  }
}

}  // namespace
}  // namespace velk::recovery::test
