// `operation_resume` and `operation_abandon` through the dispatcher, on a vault of the test phrase
// with its real journals: the Cosmos stand-in answers as Sorvat (locator, controller and relayer
// transactions in its blocks, acknowledgement search), the intake stand-in accepts intents, and
// the scripted presenter answers the approval and the typed STOP.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/operations/admission.hpp"
#include "app/recovery_flows/operation_abandon.hpp"
#include "app/recovery_flows/operation_resume.hpp"
#include "app/recovery/saved_transactions.hpp"
#include "app/intake_submission/intent_submission.hpp"
#include "tests/chain_proofs/bond_chain.hpp"
#include "tests/recovery_flows/operation_recovery_fixture.hpp"

namespace velk::recovery_flows::test {
namespace {

using commands::test::Refused;
using journal::OperationKind;
using recovery::test::stand_in;

// The bond of the outcome proofs' frozen fixture (tests/crosscheck/bond): its records, and the
// evidence a proof of them must journal, byte for byte.
const Json& bond_outcome() {
  // Loaded on the first call and kept for the life of the program, so the references that callers
  // hold into it stay valid.
  static const Json fixture = fixture_json("bond/bond_outcome_fixture.json");
  return fixture;
}

// The fixture bond's intent: the operation root and the packet values the locator binds.
Json golden_bond_intent() {
  const Json& f = bond_outcome();
  // The principal of 1,000,000 is the one packet value written out here; the root, host, wallet
  // and validator come from the fixture.
  return Json{{"messageRoot", f["root"]},
              {"message",
               {{"packet",
                 {{"HostID", f["host"]},
                  {"SorvatWalletAddress", f["wallet"]},
                  {"ICAPrincipalUnits", 1000000},
                  {"ValidatorAddress", f["validator"]}}}}}};
}

// The locator reply of the fixture bond, `operations` as its bond operations by root.
Json golden_locator_reply() {
  const Json& f = bond_outcome();
  return Json{{"host_id", f["host"]}, {"sorvat_wallet", f["wallet"]}, {"ica_address", f["host_account"]}, {"resolved", true}};
}
// Starts from the locator shared with the chain proof tests and overwrites the root and the
// controller hash, which tie it to this bond and to the controller transaction `golden_bond` puts
// in a block.
Json golden_locator() {
  const Json& f = bond_outcome();
  Json locator = chain_proofs::bond_chain::locator();
  locator["operation_root"] = f["root"];
  locator["controller_tx_hash"] = f["controller"]["hash"];
  return locator;
}

// The helpers build a bond up in stages: after `golden_bond` a resume still ends in "admitted",
// and `acknowledge` adds the transaction that lets it end in a receipt. `locator_through` changes
// only who answers the locator, so that a test can act in the middle of a search.
class OperationResume : public OperationRecovery {
 protected:
  // The fixture bond, admitted, located and its controller transaction in a block.
  std::string golden_bond() {
    const Json intent = golden_bond_intent();
    const std::string id = create(OperationKind::Bond, intent);
    // The admission is put in place directly: the tests built on this bond still expect no intake
    // request and no dialog from the resume itself.
    admit(intent);
    const Json& f = bond_outcome();
    stand_in().ica(f["wallet"].get<std::string>(), f["host"].get<std::string>(), golden_locator_reply(),
                   Json{{f["root"].get<std::string>(), golden_locator()}});
    const Json& controller = f["controller"];
    // Placed with the fixture's own events and height instead of being signed afresh, because the
    // resulting evidence is compared as exact text.
    stand_in().add_tx(controller["tx"].get<std::string>(), controller["events"], controller["height"].get<std::uint64_t>());
    return id;
  }
  // The relayer transaction that acknowledged the fixture bond's packet.
  void acknowledge(const char* verdict) {
    // `verdict` has to be a key of the fixture, "success" or "error": indexing a const Json with a
    // missing key is not checked.
    const Json& relayer = bond_outcome()["relayer"][verdict];
    stand_in().add_tx(relayer["tx"].get<std::string>(), relayer["events"], relayer["height"].get<std::uint64_t>());
  }

  // Sorvat's REST base moved to the test kit's server, whose locator route runs `during` and
  // then answers the fixture bond's locator.
  void locator_through(std::function<void()> during) {
    const Json& f = bond_outcome();
    const std::string path = "/rest/native-yield/ica/" + f["wallet"].get<std::string>();
    Json reply = golden_locator_reply();
    reply["bond_operation"] = golden_locator();
    // The reply is turned into text once, outside the handler, so concurrent requests read the
    // same string. The handler owns both `during` and the text, but whatever `during` captures by
    // reference must outlive the requests.
    rpc_host->on(path, [during = std::move(during), text = reply.dump()](const testkit::RecordedRequest&) {
      during();
      return testkit::Reply::json(200, text);
    });
    // A changed copy replaces the shared settings, which leaves the other settings as they were.
    // It is installed before the commands are served again.
    auto settings = std::make_shared<settings::Settings>(*services.settings);
    settings->sorvat_rest_base = std::string("https://") + recovery::test::kRpcHost + "/rest";
    services.settings = settings;
    serve_commands();
  }
};

// Both kinds of argument failure, a wrong type and a missing key, are refused with their full
// text, and the counters below show that neither command got as far as the chain, the intake or a
// window.
TEST_F(OperationResume, BadArgumentsAreRefusedBeforeAnything) {
  // A real operation is saved so that the last check has a record on which a stray abandon mark
  // would show.
  const std::string id = create(OperationKind::Bond, intake_intent("bond/celestia"));
  struct Case {
    const char* command;
    Json args;
    const char* refusal;
  } cases[] = {
      {"operation_resume", Json{{"id", 5}},
       "invalid args `id` for command `operation_resume`: invalid type: integer `5`, expected a string"},
      {"operation_abandon", Json::object(),
       "invalid args `id` for command `operation_abandon`: command operation_abandon missing required key id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_TRUE(Refused(call(c.command, c.args), c.refusal));
  }
  EXPECT_EQ(chain_requests(), 0U);
  EXPECT_EQ(intake->request_count(), 0U);
  EXPECT_EQ(dialogs_seen(), 0U);
  EXPECT_FALSE(operation(id).abandoned_at_ms);
}

// The lookup by id comes first in both commands. An unknown id gets the same refusal whatever its
// form, including the empty one.
TEST_F(OperationResume, AnIdOfNoSavedOperationTouchesNothing) {
  const Json intent = intake_intent("bond/celestia");
  const std::string id = create(OperationKind::Bond, intent);
  // The saved operation has a linked transaction, so a command that wrongly matched it would have
  // something to ask the chain about, and the zero request count would fail.
  linked_send(0, intent);
  // The same id in upper case counts as unknown: ids are matched exactly, not as hex values.
  std::string upper = id;
  // The cast to unsigned char is needed because `std::toupper` is undefined for negative char
  // values.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const std::string& unknown : {upper, std::string(64, '0'), std::string()}) {
    for (const char* command : {"operation_resume", "operation_abandon"}) {
      SCOPED_TRACE(std::string(command) + " " + unknown);
      EXPECT_TRUE(Refused(call(command, Json{{"id", unknown}}), kSavedOperationNotFoundText));
    }
  }
  EXPECT_EQ(chain_requests(), 0U);
  EXPECT_EQ(intake->request_count(), 0U);
  EXPECT_EQ(dialogs_seen(), 0U);
  const journal::OperationRecord record = operation(id);
  EXPECT_FALSE(record.abandoned_at_ms);
  EXPECT_FALSE(record.admission_request);
}

// The abandon mark is checked ahead of the linked transactions, so a marked operation costs no
// request at all.
TEST_F(OperationResume, AnAbandonedOperationIsNotResumed) {
  const Json intent = intake_intent("bond/celestia");
  const std::string id = create(OperationKind::Bond, intent);
  linked_send(0, intent);
  mark_abandoned(id);
  EXPECT_TRUE(Refused(resume(id), kAbandonedOperationText));
  EXPECT_EQ(chain_requests(), 0U);  // its linked transaction was not asked about
  EXPECT_EQ(dialogs_seen(), 0U);
}

// Linked transactions are queried before either command moves on. When that query fails the
// outcome of a deposit is unknown, so resume must not admit anything and abandon must not offer
// its window.
TEST_F(OperationResume, AFailingLinkedQueryEndsBothCommandsBeforeAnyAdmissionOrDialog) {
  const Json intent = intake_intent("bond/celestia");
  const std::string id = create(OperationKind::Bond, intent);
  // With the funding in place, this is the same bond that gets an approval window in the next
  // test; here the failing query is what holds it back.
  fund(id);
  linked_send(0, intent, /*unreachable=*/true);
  for (const char* command : {"operation_resume", "operation_abandon"}) {
    SCOPED_TRACE(command);
    const app::CommandReply reply = call(command, Json{{"id", id}});
    EXPECT_FALSE(reply.ok);
    // Just the fixed start is compared, as the rest of the text depends on the failure.
    EXPECT_TRUE(reply.text.starts_with(recovery::text::kQueryFailedPrefix)) << reply.text;
  }
  EXPECT_EQ(dialogs_seen(), 0U);
  EXPECT_EQ(intake->request_count(), 0U);
  const journal::OperationRecord record = operation(id);
  EXPECT_FALSE(record.admission_request);
  EXPECT_FALSE(record.abandoned_at_ms);
}

// One resume goes through approval, submission and search in that order. The second finds the
// stored admission and goes straight to the search.
TEST_F(OperationResume, AnUnadmittedBondIsApprovedAndSubmittedOnceThenSearched) {
  const Json intent = intake_intent("bond/celestia");
  const std::string id = create(OperationKind::Bond, intent);
  fund(id);
  const Json& packet = intent["message"]["packet"];
  // The locator knows the wallet's account but no bond operation for the root yet.
  stand_in().ica(packet["SorvatWalletAddress"].get<std::string>(), "celestia",
                 Json{{"host_id", "celestia"}, {"sorvat_wallet", packet["SorvatWalletAddress"]}, {"resolved", false}},
                 Json::object());

  const Json first = summary(resume(id));
  EXPECT_EQ(first["phase"], "admitted");
  EXPECT_TRUE(first["terminal_receipt"].is_null());
  // ASSERT rather than EXPECT, because the next line indexes the first window; the intake count
  // below guards its request in the same way.
  ASSERT_EQ(dialogs_seen(), 1U);
  EXPECT_EQ(dialogs.presenter->seen[0].title, review::kApprovalTitle);
  ASSERT_EQ(intake->request_count(), 1U);
  const journal::OperationRecord record = operation(id);
  ASSERT_TRUE(record.admission_response);
  EXPECT_EQ(first["receipt_root"], (*record.admission_response)["receipt_root"]);
  // The journal must hold exactly what was posted, so the stored request is compared with the body
  // the intake received, both as parsed JSON.
  EXPECT_EQ(record.admission_request, parse_json(intake->requests()[0].body).value());
  // The search ran within the same resume, after the admission, and stopped at the locator because
  // no bond operation is known for the root.
  const auto searched = stand_in().requests();
  ASSERT_EQ(searched.size(), 1U);
  EXPECT_TRUE(searched[0].target.starts_with("/rest/native-yield/ica/")) << searched[0].target;

  // Admitted: nothing is approved or sent again, only searched.
  EXPECT_EQ(summary(resume(id)), first);
  // These are totals since the start of the test, so staying at one means the second resume added
  // no window and no submission.
  EXPECT_EQ(dialogs_seen(), 1U);
  EXPECT_EQ(intake->request_count(), 1U);
  // One locator request for each of the two resumes.
  EXPECT_EQ(chain_requests(), 2U);
}

// Submission needs the approval and the search needs the admission, so a cancel stops both: the
// intake and the chain each see nothing, and no response is stored.
TEST_F(OperationResume, ACancelledApprovalEndsTheResumeWithoutASearch) {
  const Json intent = intake_intent("bond/celestia");
  const std::string id = create(OperationKind::Bond, intent);
  fund(id);
  dialogs.presenter->answer_with(
      [](const review::NativeDialogRequest&) -> review::DialogOutcome { return err(review::kDialogCancelledText); });
  const app::CommandReply reply = resume(id);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(dialogs_seen(), 1U);
  EXPECT_EQ(intake->request_count(), 0U);
  EXPECT_EQ(chain_requests(), 0U);
  EXPECT_FALSE(operation(id).admission_response);
}

// A self-stake host is recognised as the bond check reads it, white space around it trimmed:
// only the funding is checked, the intake never hears of it.
TEST_F(OperationResume, ASelfStakeBondOnlyHasItsFundingChecked) {
  // The last two intents pad the host id with a leading space and a trailing tab, which covers
  // both ends and two kinds of white space.
  const Json hosts[] = {intake_intent("bond/akashnet-2"), intake_intent("bond/axelar-dojo-1"),
                        intake_intent_with("bond/akashnet-2", [](Json& packet) { packet["HostID"] = " akashnet-2"; }),
                        intake_intent_with("bond/axelar-dojo-1",
                                           [](Json& packet) { packet["HostID"] = "axelar-dojo-1\t"; })};
  for (const Json& intent : hosts) {
    SCOPED_TRACE(intent["message"]["packet"]["HostID"].get<std::string>());
    const std::string id = create(OperationKind::Bond, intent);
    // Even with nothing to submit, a resume is refused until a funding receipt exists. The same
    // operation is answered once `fund` has supplied one.
    EXPECT_TRUE(Refused(resume(id), operations::kNoFundingReceiptText));
    fund(id);
    const Json answered = summary(resume(id));
    EXPECT_EQ(answered["id"], id);
    EXPECT_TRUE(answered["terminal_receipt"].is_null());
    // The counters are not reset between hosts, so zero here covers the rounds before as well.
    EXPECT_EQ(intake->request_count(), 0U);
    EXPECT_EQ(dialogs_seen(), 0U);
    EXPECT_EQ(chain_requests(), 0U);  // no admission response: no search
  }
}

// A search needs a starting point that depends on the kind of operation. When it is absent the
// resume still succeeds and answers the plain summary, rather than an error.
TEST_F(OperationResume, NoSearchRunsWithoutWhatItStartsFrom) {
  // A join is never resubmitted, and without an included deposit it is not searched.
  const std::string join = create(OperationKind::LpJoin, Json{{"messageRoot", std::string(64, 'a')}, {"join", 1}});
  const Json joined = summary(resume(join));
  EXPECT_EQ(joined["kind"], "lp_join");
  EXPECT_TRUE(joined["terminal_receipt"].is_null());
  // An admitted LP deposit with neither a funding receipt nor an included deposit.
  const Json lp = intake_intent("lp/uatom");
  const std::string lp_id = create(OperationKind::Lp, lp);
  // Admission alone is not enough for this kind: the phase reads "admitted", yet the chain is not
  // asked. The delivery test further down also calls `fund`, and there the search goes ahead.
  admit(lp);
  EXPECT_EQ(summary(resume(lp_id))["phase"], "admitted");
  EXPECT_EQ(intake->request_count(), 0U);
  EXPECT_EQ(dialogs_seen(), 0U);
  EXPECT_EQ(chain_requests(), 0U);
}

// Success and error acknowledgements are both final. Each is proven, stored and never searched for
// again; they differ in the phase they lead to and in the evidence text.
TEST_F(OperationResume, TheProvenAcknowledgementBecomesTheTerminalReceipt) {
  for (const char* verdict : {"success", "error"}) {
    SCOPED_TRACE(verdict);
    // Both rounds use the same bond, so the second needs a vault without the first receipt and a
    // chain without the first relayer transaction.
    fresh_vault_and_chain();
    const std::string id = golden_bond();

    // Located and sent, not yet acknowledged: the summary, nothing written.
    const Json waiting = summary(resume(id));
    EXPECT_EQ(waiting["phase"], "admitted");
    EXPECT_TRUE(waiting["terminal_receipt"].is_null());
    // Three requests, against one for the bond whose locator names no operation: with the bond
    // located, the search carries on past the locator.
    EXPECT_EQ(chain_requests(), 3U);

    acknowledge(verdict);
    const Json done = summary(resume(id));
    // "success" gives "host_confirmed" and "error" gives "failed". The std::string makes the
    // comparison one of contents, not of pointers.
    EXPECT_EQ(done["phase"], std::string(verdict) == "success" ? "host_confirmed" : "failed");
    // The reply and the journal are each compared with the fixture as canonical text, so a changed
    // value or an added field in either would show.
    EXPECT_EQ(canonical_json_text(done["terminal_receipt"]), bond_outcome()["evidence"][verdict].get<std::string>());
    const journal::OperationRecord record = operation(id);
    ASSERT_TRUE(record.terminal_receipt);
    EXPECT_EQ(canonical_json_text(*record.terminal_receipt), bond_outcome()["evidence"][verdict].get<std::string>());

    // A recorded receipt ends the searching.
    const std::size_t asked = chain_requests();
    // The repeated answer must equal the first in full, though it now comes from the stored
    // receipt without a request to the chain.
    EXPECT_EQ(summary(resume(id)), done);
    EXPECT_EQ(chain_requests(), asked);
    EXPECT_EQ(intake->request_count(), 0U);
    EXPECT_EQ(dialogs_seen(), 0U);
  }
}

// The session is checked again after the search and before the write. The evidence is there to be
// found, so the lock is the reason nothing is recorded.
TEST_F(OperationResume, ALockDuringTheSearchLeavesNoReceipt) {
  const std::string id = golden_bond();
  acknowledge("success");
  // The vault locks while the locator request is being answered, a point at which the resume has
  // already started under the old session.
  locator_through([this] { state->lock_vault_session(); });
  EXPECT_TRUE(Refused(resume(id), kHostVerificationSessionChangedText));
  // The vault has to be open again before the operation can be read back.
  unlock();
  EXPECT_FALSE(operation(id).terminal_receipt);
}

// Two searches may run at once and both find the proof, but the write is accepted only if the
// record is still the one the search began with. Either may win, so the test does not assume an
// order.
TEST_F(OperationResume, OfTwoResumesThatBothFindTheEvidenceOnlyTheFirstRecordsIt) {
  const std::string id = golden_bond();
  acknowledge("success");
  // Both searches wait at the locator until the other has reached it.
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  // The handler refers to this test's locals, which is why both replies are awaited before the
  // function can return.
  locator_through([&] {
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    // Waiting releases the mutex, which lets the second request in to raise the count. The five
    // seconds keep a missing second request from hanging the test; it then fails on the count
    // instead.
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return arrived >= 2; });
  });
  // Both are started before either is awaited. Run one after the other, the first would sit at the
  // locator until its time ran out.
  auto one = start("operation_resume", Json{{"id", id}});
  auto two = start("operation_resume", Json{{"id", id}});
  const app::CommandReply first = one.wait();
  const app::CommandReply second = two.wait();
  EXPECT_EQ(arrived, 2);
  // Exactly one may succeed. Two successes would mean a double write, two failures that the
  // evidence was lost.
  ASSERT_NE(first.ok, second.ok) << first.text << " / " << second.text;
  const app::CommandReply& won = first.ok ? first : second;
  const app::CommandReply& lost = first.ok ? second : first;
  EXPECT_EQ(parse_json(won.text).value()["phase"], "host_confirmed");
  // The journal refuses the second write: the stored record is no longer the one it searched for.
  EXPECT_EQ(lost.text, "a different signed transaction already owns this account sequence or nonce");
  // The losing command left the winner's receipt intact, and a later resume answers from it.
  EXPECT_EQ(summary(resume(id))["phase"], "host_confirmed");
}

// The LP delivery of the frozen fixture (tests/crosscheck/lp_join), the stand-in playing Sorvat
// (the locator) and Osmosis (the delivery's block) at once.
TEST_F(OperationResume, AnLpDeliveryFoundOnOsmosisBecomesTheTerminalReceipt) {
  const Json& lp = fixture_json("lp_join/lp_join_fixture.json");
  const Json& delivery = lp["lp"];
  auto text = [&](const char* key) { return delivery[key].get<std::string>(); };
  stand_in().reset("osmosis-1", "osmo");
  stand_in().account(text("sender"), 41, 0, {{"uosmo", "10000000"}, {text("denom"), "5000000"}});
  // Only the Osmosis node and the expected delivery sender change; the copy keeps the other
  // settings, including where Sorvat is reached.
  auto settings = std::make_shared<settings::Settings>(*services.settings);
  settings->osmosis_rpc = stand_in().url("", cosmos::test::kSecondNodeHost);
  settings->lp_delivery_sender = text("sender");
  services.settings = settings;
  serve_commands();

  const Json intent = {{"messageRoot", delivery["root"]},
                       {"message",
                        {{"packet",
                          {{"SorvatWalletAddress", lp["wallet"]}, {"ICAPrincipalUnits", 1000000U}, {"AssetDenom", "uatom"}}}}}};
  const std::string id = create(OperationKind::Lp, intent);
  admit(intent);
  // The deposit is both admitted and funded here, unlike the one that is answered without any
  // search.
  fund(id);
  // The empty object stands where a bond test passes its operations; the map after it, again keyed
  // by root, holds this delivery's locator.
  stand_in().ica(lp["wallet"].get<std::string>(), "osmosis-1",
                 Json{{"resolved", true},
                      {"host_id", "osmosis-1"},
                      {"sorvat_wallet", lp["wallet"]},
                      {"ica_address", delivery["host_account"]}},
                 Json::object(), Json{{text("root"), delivery["locator"]}});

  // Located, not yet delivered: the summary.
  const Json waiting = summary(resume(id));
  EXPECT_TRUE(waiting["terminal_receipt"].is_null());
  EXPECT_NE(waiting["phase"], "host_confirmed");

  // The block's time and hash are fixed to the fixture's values before the delivery is broadcast,
  // since the evidence is compared as exact text.
  stand_in().block(text("block_time_ns"), text("block_hash"));
  // The delivery is a real signed transfer from the configured sender to the host account, with
  // the fixture's denom and amount, not a stored transaction put in a block.
  const Json sent = stand_in().sign_and_broadcast(
      text("sender_key"),
      Json::array({Json{{"type", "send"},
                        {"to", delivery["host_account"]},
                        {"amount", Json::array({Json{{"denom", delivery["denom"]}, {"amount", delivery["amount"]}}})}}}));
  // A rejected transfer would otherwise surface later as a delivery that was not found, so the
  // test stops here and prints the reply.
  ASSERT_EQ(sent["code"], 0) << sent.dump();
  stand_in().end_block();

  const Json done = summary(resume(id));
  EXPECT_EQ(done["phase"], "host_confirmed");
  EXPECT_EQ(canonical_json_text(done["terminal_receipt"]), text("evidence"));
  EXPECT_EQ(intake->request_count(), 0U);
  EXPECT_EQ(dialogs_seen(), 0U);
}

// Inherits the bond helpers, and adds a way to answer the confirmation window with chosen text.
class OperationAbandon : public OperationResume {
 protected:
  void type(std::string word) {
    // The word is captured by value because the presenter calls this after `type` has returned. It
    // answers one text, matching the window's single field.
    dialogs.presenter->answer_with([word](const review::NativeDialogRequest&) -> review::DialogOutcome {
      review::DialogTexts texts;
      texts.emplace_back(word);
      return texts;
    });
  }
};

TEST_F(OperationAbandon, OnlyTheExactWordMarksTheOperation) {
  const Json intent = intake_intent("bond/celestia");
  const std::string id = create(OperationKind::Bond, intent);
  // Case, a space on either side and an empty answer are each tried: the typed word is compared as
  // it stands, with no trimming and no case folding.
  for (const char* word : {"stop", " STOP", "STOP ", "Stop", ""}) {
    SCOPED_TRACE(word);
    type(word);
    EXPECT_TRUE(Refused(abandon(id), kOperationAbandonNotConfirmedText));
    EXPECT_FALSE(operation(id).abandoned_at_ms);
  }
  approve_all();  // no text comes back
  EXPECT_TRUE(Refused(abandon(id), kOperationAbandonNotConfirmedText));

  type("STOP");
  const Json marked = summary(abandon(id));
  EXPECT_EQ(marked["phase"], "abandoned");
  // The mark is the time of the test's own clock, which moves only when told to, so it can be
  // compared exactly.
  EXPECT_EQ(operation(id).abandoned_at_ms, wall_clock->unix_millis());

  const review::NativeDialogRequest& shown = dialogs.presenter->seen.back();
  EXPECT_EQ(shown.title, "VELK Wallet - stop operation recovery");
  // The full message is spelled out, so a change to any part of the warning has to be made here
  // too.
  EXPECT_EQ(shown.message, std::string(kOperationAbandonHead) + "\n\nOperation root: " +
                               intent["messageRoot"].get<std::string>() +
                               "\n\nThis stops local continuation. It does not cancel any deposit, admitted request "
                               "or host operation. They may still execute. Starting another operation may move "
                               "principal again. History remains saved. Pending transactions must be resolved "
                               "separately.\n\nType STOP to acknowledge.");
  ASSERT_EQ(shown.fields.size(), 1U);
  EXPECT_EQ(shown.fields[0].label, "Type STOP");
  EXPECT_FALSE(shown.fields[0].secret);
  EXPECT_EQ(shown.confirm_label, "Stop local recovery");
  EXPECT_EQ(chain_requests(), 0U);  // no linked transactions

  // Already abandoned: no dialog, no write.
  const std::size_t shown_before = dialogs_seen();
  const std::uint64_t at = *operation(id).abandoned_at_ms;
  // With the clock a minute on, a second write would store a time 60,000 ms later and the last
  // check would catch it.
  wall_clock->advance(std::chrono::minutes(1));
  EXPECT_EQ(summary(abandon(id)), marked);
  EXPECT_EQ(dialogs_seen(), shown_before);
  EXPECT_EQ(operation(id).abandoned_at_ms, at);
}

// Abandoning refreshes what is known of the linked deposits first, so the summary it returns can
// already carry their outcome.
TEST_F(OperationAbandon, LinkedDepositsAreAskedAboutBeforeTheDialog) {
  const Json intent = intake_intent("bond/celestia");
  const std::string id = create(OperationKind::Bond, intent);
  const journal::TransactionRecord send = linked_send(0, intent);
  broadcast(send);
  // Counted after the broadcast, so that requests made while setting up do not pass for the
  // command's own.
  const std::size_t before = chain_requests();
  type("STOP");
  const Json marked = summary(abandon(id));
  EXPECT_GT(chain_requests(), before);
  ASSERT_EQ(marked["funding"].size(), 1U);
  // The outcome was not in the journal beforehand; code 0, a successful transaction, comes from
  // the query that abandon made.
  EXPECT_EQ(marked["funding"][0]["outcome"]["code"], 0);
}

// The right word is typed, yet the session it was typed for has ended. The session is compared
// again after the window closes, and the mark is not written.
TEST_F(OperationAbandon, AWalletChangeWhileTheDialogIsOpenLeavesTheOperation) {
  const std::string id = create(OperationKind::Bond, intake_intent("bond/celestia"));
  dialogs.presenter->answer_with([this](const review::NativeDialogRequest&) -> review::DialogOutcome {
    state->lock_vault_session();
    review::DialogTexts texts;
    texts.emplace_back("STOP");
    return texts;
  });
  EXPECT_TRUE(Refused(abandon(id), kConfirmationSessionChangedText));
  unlock();
  EXPECT_FALSE(operation(id).abandoned_at_ms);
}

// The mark and the receipt can both be on a record, and the receipt decides the phase: "failed"
// stays "failed", while the time of abandoning is stored all the same.
TEST_F(OperationAbandon, ATerminalReceiptKeepsItsPhase) {
  const std::string id = golden_bond();
  acknowledge("error");
  EXPECT_EQ(summary(resume(id))["phase"], "failed");
  type("STOP");
  const Json marked = summary(abandon(id));
  EXPECT_EQ(marked["phase"], "failed");
  EXPECT_TRUE(operation(id).abandoned_at_ms);
  // The single window belongs to the abandon, as resuming an admitted bond opens none.
  EXPECT_EQ(dialogs_seen(), 1U);
}

}  // namespace
}  // namespace velk::recovery_flows::test
