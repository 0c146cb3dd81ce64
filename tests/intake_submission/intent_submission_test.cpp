// `sorvat_submit_bond_intent` and `sorvat_submit_lp_intent` as the page calls them, and the LP
// submission as operation recovery calls it, against an intake stand-in on 127.0.0.1 reached
// through WALLET_SORVAT_BOND_INTENT_URL / WALLET_SORVAT_LP_INTENT_URL, on a vault of the test
// phrase with its real operation journal.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/eth_rpc/endpoint_policy.hpp"
#include "app/eth_rpc/session_token.hpp"
#include "app/intake/bond_hosts.hpp"
#include "app/intake/endpoints.hpp"
#include "app/intake_submission/approval.hpp"
#include "app/intake_submission/intake_client.hpp"
#include "app/intake_submission/intent_submission.hpp"
#include "app/intake_submission/withdraw_request.hpp"
#include "app/net/capped_reply.hpp"
#include "app/operations/admission.hpp"
#include "base/common/bytes.hpp"
#include "base/common/decimal.hpp"
#include "base/hash/hash.hpp"
#include "tests/intake_submission/intake_fixture.hpp"
#include "vault/journal/journal_error.hpp"
#include "vault/journal/operation_journal.hpp"

namespace velk::intake_submission {
namespace {

using commands::test::Refused;
using commands::test::Replied;
using Clock = std::chrono::steady_clock;

constexpr const char* kBond = "sorvat_submit_bond_intent";
constexpr const char* kLp = "sorvat_submit_lp_intent";

// Each file is parsed once and kept for the life of the process. The lock covers only the lookup
// and load; the reference returned outlives it because a std::map does not move its elements when
// others are added and nothing here erases one. Callers must copy before changing anything, as
// `intent_with` does.
const Json& fixture_file(const char* name) {
  static std::map<std::string, Json> loaded;
  static std::mutex mu;
  std::lock_guard guard(mu);
  auto it = loaded.find(name);
  if (it == loaded.end()) {
    std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/intake/" + name);
    std::stringstream text;
    text << in.rdbuf();
    it = loaded.emplace(name, parse_json(text.str()).value()).first;
  }
  return it->second;
}

const Json& fixture_intent(const std::string& name) { return fixture_file("intake_fixture.json").at("intents").at(name); }

// A fixture intent with its message changed and both roots computed anew.
Json intent_with(const std::string& name, const std::function<void(Json& message)>& change) {
  // A copy, so that the cached fixture stays as loaded for the other tests.
  Json intent = fixture_intent(name);
  change(intent["message"]);
  // Both roots are computed after `change` has run. The packet lies inside the message, so a
  // packet edit such as a new PacketID moves both roots, while an edit beside the packet, such as
  // a null authority, moves only messageRoot.
  intent["packetRoot"] = canonical_json_sha256_hex(intent["message"]["packet"]);
  intent["messageRoot"] = canonical_json_sha256_hex(intent["message"]);
  return intent;
}

// A fixture intent made distinct (its own operation) by its PacketID.
Json fresh_intent(const std::string& name, const std::string& tag) {
  // The journal's records are looked up by messageRoot, and PacketID is hashed into it. Tag "0"
  // gives "packet-0" and tag "1" gives "packet-1", hence two roots and two separate operations
  // from one fixture.
  return intent_with(name, [&](Json& message) { message["packet"]["PacketID"] = "packet-" + tag; });
}

using test::accepting_reply;

using Responder = std::function<testkit::Reply(const Json& body)>;

testkit::Reply accepting(const Json& body) { return testkit::Reply::json(200, accepting_reply(body).dump()); }

class IntentSubmission : public test::IntakeCommands {
 protected:
  // The routes, the URLs and the pause hook are set before `start_dispatcher`, which builds the
  // dispatcher from `services`. Tests may still edit `env` afterwards: the refusal cases do so and
  // expect the commands to see the new URL.
  IntentSubmission() {
    for (const char* path : {intake::kBondIntentPath, intake::kLpIntentPath}) {
      intake->on(path, [this](const testkit::RecordedRequest& request) {
        // Held while the responder runs as well, so a responder must not call `respond` or lock
        // `mu` itself: std::mutex is not recursive and the request would hang.
        std::lock_guard guard(mu);
        // Noted before the body is parsed, so a request with an unreadable body counts as an
        // arrival too.
        arrivals.push_back(Clock::now());
        auto body = parse_json(request.body);
        return body ? responder(*body) : testkit::Reply::json(400, "{}");
      });
    }
    env[intake::kBondIntentVariable] = intake->url(intake::kBondIntentPath);
    env[intake::kLpIntentVariable] = intake->url(intake::kLpIntentPath);
    services.pause = [this](std::chrono::nanoseconds pause) {
      {
        // The lock is dropped before the sleep below, so the server's handler is not held up for
        // the length of the pause.
        std::lock_guard guard(mu);
        pauses.push_back(pause);
      }
      // Really sleeps rather than only recording the request, because TransportFailures measures
      // the gap between the arrivals of two attempts.
      std::this_thread::sleep_for(pause);
    };
    start_dispatcher();
  }

  void SetUp() override {
    make_phrase_vault();
    unlock();
    approve_all();
    respond(accepting);
  }

  // Takes effect from the next request; one already being answered finishes with the responder it
  // started with, because the handler holds the same lock.
  void respond(Responder next) {
    std::lock_guard guard(mu);
    responder = std::move(next);
  }
  void respond_with(testkit::Reply reply) {
    respond([reply](const Json&) { return reply; });
  }

  // Runs `fn` inside the session callback with a journal context built for that call. The session
  // is dereferenced without a check, so the vault must be open: tests that lock it unlock again
  // before they read the journal. Results should be returned by value, since the context ends with
  // the call.
  template <class F>
  auto with_journal(F&& fn) {
    return state->with_session([&](std::optional<UnlockedVault>& session) {
      return fn(journal::JournalContext{*session, state->vault_path(), *protection});
    });
  }
  std::vector<journal::OperationRecord> operations() {
    return with_journal(
        [](const journal::JournalContext& context) { return journal::list_operation_records(context).value(); });
  }
  // The operation of `intent`'s root, or nothing.
  std::optional<journal::OperationRecord> operation_of(const Json& intent) {
    // The temporary vector lives until the loop ends, so the matching record can be moved out of
    // it instead of copied.
    for (journal::OperationRecord& record : operations()) {
      if (record.root == intent.at("messageRoot")) return std::move(record);
    }
    return std::nullopt;
  }
  // This bond's funding deposit, journaled as included.
  void fund(const Json& intent) {
    // Creates the bond's operation and then attaches a funding receipt to it, the step without
    // which a bond is refused with kNoFundingReceiptText. An ASSERT that fails in here leaves only
    // this callback, not the test that called `fund`.
    with_journal([&](const journal::JournalContext& context) {
      auto record = journal::create_operation_record(context, requests::OperationKind::Bond, intent);
      ASSERT_TRUE(record.ok());
      const std::string root = intent.at("messageRoot").get<std::string>();  // the deposit's stand-in bytes
      const ByteView raw = as_bytes(root);
      // The receipt must agree with itself: `hash` is the SHA-256 of the very bytes that `rawHex`
      // spells out, written in upper-case hex.
      std::string hash = to_hex(crypto::sha256(raw));
      for (char& ch : hash) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      const Json receipt = {{"schema", "velk.wallet.legacyFundingReceipt.v1"},
                            {"operationRoot", intent.at("messageRoot")},
                            {"rawHex", to_hex(raw)},
                            {"hash", hash},
                            {"code", 0},
                            {"height", "10"}};
      // Goes through the journal's own entry point, so the receipt has to pass its checks; a
      // refusal shows here with the journal's text rather than later as a puzzling bond failure.
      auto funded = journal::record_operation_funding(context, *record, receipt);
      ASSERT_TRUE(funded.ok()) << journal::journal_error_message(funded.error());
    });
  }

  // Wraps the intent as the command's single argument `req`, giving {"req":{"intent":...}}, and
  // returns when the command has finished, so the counters can be read straight afterwards.
  app::CommandReply submit(const char* command, const Json& intent) {
    return call(command, {{"req", {{"intent", intent}}}});
  }
  // The server's own total since the fixture was made. It is not reset between the cases of one
  // test, so tests either compare with a count taken before or expect a running total.
  std::size_t sent() const { return intake->request_count(); }

  std::mutex mu;
  Responder responder;
  std::vector<Clock::time_point> arrivals;
  // The waits asked for through `services.pause`, in order. An empty list means that no second
  // attempt was prepared.
  std::vector<std::chrono::nanoseconds> pauses;
};

// The page's answer to an accepting reply for `intent`.
std::string accepted_answer(const Json& intent, bool duplicate = false, const char* id = "rcpt-1",
                            const char* log = "tag-1") {
  // The receipt root is left empty because it depends on the whole reply. Compare this with an
  // answer that has gone through `without_root`, which blanks the same member.
  Json reply_fields = {{"accepted", true},
                       {"duplicate", duplicate},
                       {"receipt_id", id},
                       {"receipt_root", ""},
                       {"message_root", intent.at("messageRoot")},
                       {"packet_root", intent.at("packetRoot")},
                       {"raw_log", log}};
  return reply_fields.dump();
}

// The answer's members other than the receipt root, which each reply has its own of.
Json without_root(const std::string& answer) {
  Json out = parse_json(answer).value();
  out["receipt_root"] = "";
  return out;
}

// What the window says first of an intent: the packet's units in whole coins of its denomination,
// its host and, for an LP intent, its venue.
std::string said_of(const Json& intent) {
  const Json& message = intent["message"];
  const Json& packet = message["packet"];
  // A denomination missing from this table makes `at` throw, so a fixture in a new denomination
  // needs an entry here before its window text can be built.
  const std::map<std::string, std::string> symbols = {{"utia", "TIA"},  {"uosmo", "OSMO"}, {"uakt", "AKT"},
                                                      {"uatom", "ATOM"}, {"uaxl", "AXL"},   {"ulava", "LAVA"}};
  const bool bond = message["type"] == "sorvat.native_yield.v1.RecordBondIntentICAPacket";
  // The two packet kinds name their denomination differently. For an LP intent it is AssetDenom
  // and not SourceDenom, which is why the case that erases SourceDenom can still build its
  // expected window text.
  const std::string denom = packet[bond ? "SorvatAtomDenom" : "AssetDenom"];
  const std::uint64_t units = packet["BondUnits"];
  // All six coins use 6 decimals, so 1,000,000 units are one coin. The exact unit count follows in
  // brackets, so the scaled figure can be checked against the packet.
  const std::string amount =
      u128_to_whole_units(units, 6) + " " + symbols.at(denom) + " (" + std::to_string(units) + " " + denom + ")";
  const std::string host = packet["HostID"];
  if (bond) return "Bond " + amount + " on " + host + " through Sorvat";
  return "Add " + amount + " to venue " + packet["VenueID"].get<std::string>() + " on " + host + " through Sorvat";
}

// Rebuilds the whole window text, so that a comparison catches any change of wording as well as of
// data. The object at the end is printed with an indent of 2 for reading; the approval itself is
// bound to the compact form of the same object.
std::string dialog_text(const Json& intent, const std::string& owner) {
  const Json approval = {{"transaction", {{"intent", intent}}}, {"wallet_owner", owner}};
  return said_of(intent) + "\n\nWallet: " + owner +
         "\nChain: not specified\nAction: approve the exact Sorvat intent below\n\nCancel any request you did not initiate.\n\nExact transaction details (amounts in "
         "base units):\n" +
         approval.dump(2);
}

// Compares each submission with a body, account and wallet recorded in intent_bodies.json, so that
// a change in signing or serialization cannot agree with itself unnoticed. Rows share one fixture,
// hence the counts relative to the start of each row.
TEST_F(IntentSubmission, BodiesEqualTheOnesSignedIndependently) {
  const Json& rows = fixture_file("intent_bodies.json").at("rows");
  ASSERT_FALSE(rows.empty());
  for (const Json& row : rows) {
    // Must come before the submission: the signature and the owner shown both belong to the open
    // account. The rows have to list account 0 before account 1, because the fixture switches once
    // and never back.
    open_account_of_row(row);
    const std::string name = row["intent"].get<std::string>();
    const bool bond = row["kind"] == "bond";
    SCOPED_TRACE(name);
    const Json& intent = fixture_intent(name);
    if (bond) fund(intent);
    // Taken after the account switch and the funding, so that whatever those steps did is not
    // counted against the submission.
    const std::size_t before = sent();
    const std::size_t shown = dialogs_seen();

    const app::CommandReply reply = submit(bond ? kBond : kLp, intent);
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(without_root(reply.text), parse_json(accepted_answer(intent)).value());
    ASSERT_EQ(sent(), before + 1);
    const testkit::RecordedRequest request = intake->requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, bond ? intake::kBondIntentPath : intake::kLpIntentPath);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Compared as text, not as parsed JSON, so member order and spacing count too.
    EXPECT_EQ(request.body, row["body"].get<std::string>());

    // The window names the Sorvat owner (the intent has an authority) and shows the request.
    ASSERT_EQ(dialogs_seen(), shown + 1);
    const review::NativeDialogRequest& window = dialogs.presenter->seen.back();
    EXPECT_EQ(window.title, review::kApprovalTitle);
    EXPECT_EQ(window.message, dialog_text(intent, row["sorvat_wallet"].get<std::string>()));

    // Journaled: the exact body as the request, the verified reply as the response.
    const std::optional<journal::OperationRecord> record = operation_of(intent);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, bond ? requests::OperationKind::Bond : requests::OperationKind::Lp);
    EXPECT_EQ(record->admission_request, parse_json(request.body).value());
    ASSERT_TRUE(record->admission_response);
    // `without_root` took the receipt root out of the comparison above; this ties the root the
    // page was given to the one in the journal.
    EXPECT_EQ(parse_json(reply.text).value()["receipt_root"], (*record->admission_response)["receipt_root"]);
  }
}

// Calls the approval step by itself, without a submission. Three things have to describe one
// object: the payload is its compact canonical text, the approval holds the SHA-256 of that text,
// and the window shows the object indented.
TEST_F(IntentSubmission, TheApprovalIsBoundToTheCompactApprovalObject) {
  for (const char* name : {"bond/celestia", "lp/uatom"}) {
    SCOPED_TRACE(name);
    const Json request = {{"intent", fixture_intent(name)}};
    auto approved = approve_intake_request(services, *state, request);
    ASSERT_TRUE(approved.ok()) << approved.error();
    const std::string compact =
        canonical_json_text(Json{{"transaction", request}, {"wallet_owner", address("sorvat")}});
    ASSERT_EQ(approved->payload, compact);
    const crypto::Digest32 digest = crypto::sha256(as_bytes(compact));
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), approved->approval.text_sha256.begin()));
    EXPECT_EQ(dialogs.presenter->seen.back().message, dialog_text(request["intent"], address("sorvat")));
  }
}

// Runs refusals that happen at different depths and checks that none of them leaves a trace.
// `dialogs` tells the depth: 0 means refused before the window opened, 1 means refused by the
// window or after it. The endpoint, authority and view-only refusals come after approval, so the
// window must have opened for them.
TEST_F(IntentSubmission, NothingIsSignedJournaledOrSentWhenRefusedBeforeSending) {
  // Read once at the start, while the vault is open; the cases that lock the vault or change the
  // machine come later.
  const std::string own = address("sorvat");
  struct Case {
    const char* name;
    const char* command;
    Json intent;
    // Run just before the submission, and null when the case needs no setup. Whatever it changes
    // must be something `restore` puts back, or it would leak into the next case.
    std::function<void()> arrange;
    std::string refusal;
    std::size_t dialogs;
    std::string owner;  // the window's owner when it opened
  };
  // Neither self-stake bond is funded, yet both expect the self-stake text: that refusal has to
  // win over the missing funding receipt.
  const Json self_stake = fixture_intent("bond/axelar-dojo-1");
  const Json padded_self_stake =
      intent_with("bond/akashnet-2", [](Json& message) { message["packet"]["HostID"] = " akashnet-2"; });
  // A PacketID of its own gives this bond its own root, so the deposit that a later case journals
  // for the plain celestia fixture can never count as its funding.
  const Json unfunded = fresh_intent("bond/celestia", "unfunded");
  // The three bytes are U+202E in UTF-8, the right-to-left override, which could make the window's
  // text read in another order than it is stored. VenueID is part of the window's first sentence,
  // so the refusal must come before anything is shown.
  const Json directional =
      intent_with("lp/uatom", [](Json& message) { message["packet"]["VenueID"] = "venue\xE2\x80\xAEx"; });
  const Json no_authority = intent_with("lp/uatom", [](Json& message) { message["authority"] = nullptr; });
  const Json no_denom = intent_with("lp/uatom", [](Json& message) { message["packet"].erase("SourceDenom"); });
  const std::vector<Case> cases = {
      {"axelar-dojo-1", kBond, self_stake, nullptr, kSelfStakeRefusedText, 0, ""},
      {"akashnet-2 with a blank before it", kBond, padded_self_stake, nullptr, kSelfStakeRefusedText, 0, ""},
      {"funding not included", kBond, unfunded, nullptr, operations::kNoFundingReceiptText, 0, ""},
      {"directional control", kLp, directional, nullptr, review::kMisleadingDirectionText, 0, ""},
      {"cancelled", kLp, fixture_intent("lp/uatom"), [this] { dialogs.presenter->answer_with(nullptr); },
       review::kDialogCancelledText, 1, own},
      {"view-only device", kLp, fixture_intent("lp/uatom"), [this] { use_other_machine(); }, kIntakeViewOnlyText, 1,
       own},
      {"LP endpoint refused", kLp, fixture_intent("lp/uatom"),
       [this] { env[intake::kLpIntentVariable] = "https://example.com/rest/venue/lp-intents"; }, kLpEndpointRefusedText, 1, own},
      {"bond endpoint refused", kBond, fixture_intent("bond/celestia"),
       [this] {
         // Funded first, because an unfunded bond would be refused before the endpoint is looked
         // at and the case would test the wrong text.
         fund(fixture_intent("bond/celestia"));
         // Plain http is admitted for loopback only, and this host is not loopback.
         env[intake::kBondIntentVariable] = "http://10.0.0.1:80/rest/native-yield/bond-intents";
       },
       kBondEndpointRefusedText, 1, own},
      {"another account's authority", kLp, fixture_intent("lp/uosmo/account1"), nullptr, "authority mismatch", 1, own},
      {"authority null", kLp, no_authority, nullptr, "authority required", 1, own},
      {"locked", kLp, fixture_intent("lp/uatom"), [this] { state->lock_vault_session(); }, "vault is locked", 0, ""},
      {"SourceDenom missing: signed, refused by admission", kLp, no_denom, nullptr, "SourceDenom required", 1, own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied before `arrange`, which may overwrite a URL in `env`.
    const std::map<std::string, std::string> saved_env = env;
    if (c.arrange) c.arrange();
    EXPECT_TRUE(Refused(submit(c.command, c.intent), c.refusal));
    // The absolute count works because `restore` empties the list of seen windows after each case.
    EXPECT_EQ(dialogs_seen(), c.dialogs);
    if (c.dialogs > 0) {
      EXPECT_EQ(dialogs.presenter->seen.back().message, dialog_text(c.intent, c.owner));
    }
    EXPECT_EQ(sent(), 0u);
    // Comes after the window checks, since it clears the seen windows, and before the journal is
    // read, since that needs an open vault and the locked case has closed it.
    restore(saved_env);
    // The only records are the funded bonds the cases made themselves.
    for (const journal::OperationRecord& record : operations()) {
      // An LP operation left behind by a refused case would have no funding receipt and fail here,
      // and a bond that had got as far as a signed request would fail on the next line.
      EXPECT_TRUE(record.funding_receipt);
      EXPECT_FALSE(record.admission_request);
    }
  }
}

// An approval belongs to the session in which its window opened. The vault is open again when the
// user approves, so a check for an open vault alone would let the submission through; only the
// moved epoch gives it away.
TEST_F(IntentSubmission, LockWhileTheWindowIsOpenMakesTheApprovalStale) {
  dialogs.presenter->hold();
  auto pending = start(kLp, {{"req", {{"intent", fixture_intent("lp/uatom")}}}});
  // Without this wait the lock could land before the window opened, and the command would be
  // refused for a locked vault instead of a stale approval.
  dialogs.presenter->wait_until_open();
  state->lock_vault_session();
  unlock();  // a new session: the epoch has moved on
  dialogs.presenter->release();
  EXPECT_TRUE(Refused(pending.wait(), review::kApprovalStaleText));
  EXPECT_EQ(sent(), 0u);
  EXPECT_TRUE(operations().empty());
}

// One table of replies, each answered to a new LP intent. Each row checks three things together:
// the text the page gets, that exactly one request was sent, and what the journal holds
// afterwards. The request must be there in every row, the response only when the reply was
// accepted.
TEST_F(IntentSubmission, RepliesGiveTheAnswerOrOneErrorText) {
  // An accepted reply with `change` made before its receipt root, then `after` made to the result.
  auto reply_of = [](std::function<void(Json&)> change, std::function<void(Json&)> after = nullptr, int status = 200) {
    return [=](const Json& body) {
      // A field altered by `change` is covered by a correct receipt root, so a refusal can only
      // come from comparing the reply with what was signed.
      Json reply = accepting_reply(body, change);
      // A field altered by `after` no longer matches the root. The duplicate row sets its member
      // here and is still accepted, which shows that `duplicate` lies outside what the root
      // covers.
      if (after) after(reply);
      return testkit::Reply::json(status, reply.dump());
    };
  };
  auto fixed = [](testkit::Reply reply) { return [reply](const Json&) { return reply; }; };
  // A reply of exactly `size` bytes that would be accepted: its receipt id pads it.
  auto sized = [](std::size_t size, bool with_content_length) {
    return [=](const Json& body) {
      Json reply = accepting_reply(body);
      const std::size_t base = reply.dump().size();
      // The id starts with 6 characters, which the padding replaces. If the plain reply had 1,000
      // bytes, a target of 49,152 would need 49,152 - 1,000 + 6 = 48,158 characters: 994 bytes
      // remain and the sum is exact. The new receipt root does not disturb it, being hex of fixed
      // length.
      reply = accepting_reply(body, [&](Json& r) { r["receipt_id"] = std::string(size - base + 6, 'x'); });
      testkit::Reply out = testkit::Reply::json(200, reply.dump());
      EXPECT_EQ(out.body.size(), size);
      // Without a length the client cannot refuse on the headers and has to count the bytes as
      // they arrive, so the cap is tried both ways.
      if (!with_content_length) out = test::closed(std::move(out));
      return out;
    };
  };
  // Carries a JSON body, so it is reported by its status like any other failure; the 307 and 308
  // rows have no body and get the redirect text instead.
  testkit::Reply redirect = testkit::Reply::json(302, "{}");
  redirect.headers.push_back({"Location", intake->url("/elsewhere")});
  testkit::Reply cut = testkit::Reply::json(200, "{\"status\":\"accepted\"}");
  // The body is 21 bytes long but 500 are promised, so the connection ends 479 bytes early.
  cut.declared_length = 500;

  const std::string unbound = "intake response does not bind the exact signed operation";
  struct Case {
    const char* name;
    Responder responder;
    std::string refusal;  // empty: accepted; a prefix when it ends with ": "
    bool duplicate = false;
    // Null when `sized` padded the id: the answer's id is then blanked instead of compared.
    const char* id = "rcpt-1";
    const char* log = "tag-1";
    const char* journaled_id = nullptr;  // the receipt id the journal keeps, when it differs from the answer's
  };
  const std::vector<Case> cases = {
      {"accepted", accepting, ""},
      {"without receipt id and reason tag", reply_of([](Json& r) {
         // Erased before the root is computed, so the reply is still authentic; the page gets
         // empty strings for the two missing members.
         r.erase("receipt_id");
         r.erase("reason_tag");
       }),
       "", false, "", ""},
      {"duplicate", reply_of(nullptr, [](Json& r) { r["duplicate"] = true; }), "", true},
      {"409", fixed(testkit::Reply::json(409, "{}")),
       "Sorvat intake returned 409 Conflict; the exact request is retained for recovery"},
      {"500", fixed(testkit::Reply::json(500, "{}")),
       "Sorvat intake returned 500 Internal Server Error; the exact request is retained for recovery"},
      {"599", fixed(testkit::Reply::json(599, "{}")),
       "Sorvat intake returned 599 <unknown status code>; the exact request is retained for recovery"},
      {"500 not JSON", fixed(testkit::Reply::text(500, "oops")), "Sorvat intake response was not valid JSON"},
      {"204 empty", fixed(testkit::Reply::text(204, "")), "Sorvat intake response was empty"},
      {"302 not followed", fixed(redirect),
       "Sorvat intake returned 302 Found; the exact request is retained for recovery"},
      {"307 without a body, not followed", fixed(testkit::Reply::redirect(307, intake->url("/elsewhere"))),
       "Sorvat intake response was a redirect (HTTP 307 Temporary Redirect), which the wallet does not follow"},
      {"308 without a body, not followed", fixed(testkit::Reply::redirect(308, intake->url("/elsewhere"))),
       "Sorvat intake response was a redirect (HTTP 308 Permanent Redirect), which the wallet does not follow"},
      {"service texts made plain for the page", reply_of([](Json& r) {
         r["receipt_id"] = "rcpt-\u202e1\n";
         r["reason_tag"] = "tag\x07-1";
       }),
       "", false, "rcpt-\\u202e1\\u000a", "tag\\u0007-1", "rcpt-\u202e1\n"},
      {"array", fixed(testkit::Reply::json(200, "[]")), "Sorvat intake response was not a JSON object"},
      {"bad UTF-8", fixed(testkit::Reply::json(200, "{\"a\":\"\xC3\x28\"}")),
       "Sorvat intake response was not UTF-8 JSON"},
      {"49,152 bytes", sized(49152, true), "", false, nullptr},
      {"49,152 bytes without a length", sized(49152, false), "", false, nullptr},
      {"49,153 bytes", sized(49153, true), "Sorvat intake response exceeds the 48KiB limit"},
      {"49,153 bytes without a length", sized(49153, false), "Sorvat intake response exceeds the 48KiB limit"},
      {"declared over the cap", fixed(test::with_length(testkit::Reply::json(200, "{}"), 49153)),
       "Sorvat intake response exceeds the 48KiB limit"},
      {"chain changed", reply_of([](Json& r) { r["chain_id"] = "sorvat-2"; }), unbound},
      {"status changed", reply_of([](Json& r) { r["status"] = "queued"; }), unbound},
      {"intent changed", reply_of([](Json& r) { r["intent"]["createdAt"] = "2026-03-01T12:00:01Z"; }), unbound},
      {"receipt root missing", reply_of(nullptr, [](Json& r) { r.erase("receipt_root"); }),
       "intake receipt root missing"},
      {"receipt root tampered", reply_of(nullptr, [](Json& r) { r["receipt_id"] = "rcpt-2"; }),
       "intake receipt root does not authenticate its response fields"},
      {"receipt root upper-case", reply_of(nullptr,
                                           [](Json& r) {
                                             std::string root = r["receipt_root"].get<std::string>();
                                             for (char& ch : root) ch = static_cast<char>(std::toupper(ch));
                                             // The same digest in other letters: the root is
                                             // compared as text, so upper case does not pass.
                                             r["receipt_root"] = root;
                                           }),
       "intake receipt root does not authenticate its response fields"},
      {"cut after the headers", fixed(cut), "Sorvat intake response failed: "},
      {"an unfinished body without a length", fixed(test::closed(testkit::Reply::json(200, "{\"status\""))),
       "Sorvat intake response was not valid JSON"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    respond(c.responder);
    // A new operation for each row. With a shared intent, the first accepted reply would be stored
    // and would answer the later rows without a request.
    const Json intent = fresh_intent("lp/uatom", std::to_string(index++));
    const std::size_t before = sent();
    const app::CommandReply reply = submit(kLp, intent);
    EXPECT_EQ(sent(), before + 1) << "one request, never repeated or redirected";
    const std::optional<journal::OperationRecord> record = operation_of(intent);
    ASSERT_TRUE(record);
    // Holds for refused rows as well, because the signed request is journaled before the reply is
    // judged.
    EXPECT_EQ(record->admission_request, parse_json(intake->requests().back().body).value());
    if (c.refusal.empty()) {
      ASSERT_TRUE(reply.ok) << reply.text;
      Json expected = parse_json(accepted_answer(intent, c.duplicate, c.id ? c.id : "", c.log)).value();
      Json answer = without_root(reply.text);
      if (!c.id) answer["receipt_id"] = "";  // the padding
      EXPECT_EQ(answer, expected);
      ASSERT_TRUE(record->admission_response);
      EXPECT_EQ(parse_json(reply.text).value()["receipt_root"], (*record->admission_response)["receipt_root"]);
      // The journal keeps the reply as received: its receipt root covers those bytes.
      if (c.journaled_id) {
        EXPECT_EQ((*record->admission_response)["receipt_id"], c.journaled_id);
      }
    } else {
      if (c.refusal.ends_with(": ")) {
        EXPECT_FALSE(reply.ok);
        EXPECT_TRUE(reply.text.starts_with(c.refusal)) << reply.text;
        // The rest of the text comes from the transport and may vary, so only its presence is
        // required.
        EXPECT_GT(reply.text.size(), c.refusal.size());
      } else {
        EXPECT_TRUE(Refused(reply, c.refusal));
      }
      EXPECT_FALSE(record->admission_response) << "the request stays for recovery";
    }
  }
}

// A bond gets one attempt, an LP intent a second one when no reply came at all. The counts run on
// through the test: 1 request after the bond, 3 after the first LP, 5 after the second and 6 after
// the cut reply, with 0, 1, 2 and 2 pauses.
TEST_F(IntentSubmission, TransportFailures) {
  testkit::Reply no_reply;
  no_reply.close_without_reply = true;

  // A bond: one attempt.
  const Json bond = fixture_intent("bond/celestia");
  fund(bond);
  respond_with(no_reply);
  app::CommandReply reply = submit(kBond, bond);
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.text.starts_with(kIntakeRequestFailedPrefix)) << reply.text;
  EXPECT_GT(reply.text.size(), std::string(kIntakeRequestFailedPrefix).size());
  EXPECT_EQ(sent(), 1u);
  EXPECT_TRUE(pauses.empty());
  ASSERT_TRUE(operation_of(bond));
  EXPECT_TRUE(operation_of(bond)->admission_request);

  // An LP: once more 300 ms later, then the second failure's text.
  const Json lp = fixture_intent("lp/uatom");
  reply = submit(kLp, lp);
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.text.starts_with(kLpIntakeRequestFailedPrefix)) << reply.text;
  EXPECT_GT(reply.text.size(), std::string(kLpIntakeRequestFailedPrefix).size());
  ASSERT_EQ(sent(), 3u);
  ASSERT_EQ(pauses.size(), 1u);
  EXPECT_EQ(pauses[0], std::chrono::milliseconds(300));
  // Arrival 0 was the bond's, so 1 and 2 are the two LP attempts. The line above checks the wait
  // that was asked for, this one that it really passed between the requests.
  EXPECT_GE(arrivals[2] - arrivals[1], std::chrono::milliseconds(300));
  // The retry repeats the signed bytes and does not sign anew, so the service sees one operation
  // twice and not two.
  EXPECT_EQ(intake->requests()[1].body, intake->requests()[2].body);

  // Closed without a reply, then accepted: the answer of the second attempt.
  const Json second = fixture_intent("lp/uosmo");
  bool first = true;
  respond([&](const Json& body) {
    // `exchange` returns true once and leaves false behind, so only the first attempt loses its
    // connection.
    if (std::exchange(first, false)) return no_reply;
    return accepting(body);
  });
  reply = submit(kLp, second);
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(without_root(reply.text), parse_json(accepted_answer(second)).value());
  EXPECT_EQ(sent(), 5u);

  // A body cut after the headers is a reply: no second attempt.
  testkit::Reply cut = testkit::Reply::json(200, "{\"status\":\"accepted\"}");
  cut.declared_length = 500;
  respond_with(cut);
  const Json third = fixture_intent("lp/ulava");
  reply = submit(kLp, third);
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.text.starts_with("Sorvat intake response failed: ")) << reply.text;
  EXPECT_EQ(sent(), 6u);
  // Still the two pauses of the earlier LP submissions; the cut reply added none.
  EXPECT_EQ(pauses.size(), 2u);
}

// Once a verified response is journaled, submitting the same intent again is answered from it, and
// approval is still asked for.
TEST_F(IntentSubmission, AStoredResponseAnswersWithoutSending) {
  const Json intent = fixture_intent("lp/uatom");
  const app::CommandReply first = submit(kLp, intent);
  ASSERT_TRUE(first.ok) << first.text;
  ASSERT_EQ(sent(), 1u);
  // Whatever the service would say now, the journaled response answers; the window still opens.
  respond_with(testkit::Reply::json(500, "{}"));
  const app::CommandReply again = submit(kLp, intent);
  EXPECT_TRUE(Replied(again, first.text));
  EXPECT_EQ(sent(), 1u);
  EXPECT_EQ(dialogs_seen(), 2u);
}

// The reply arrives after the session that signed the request has ended, so it is not recorded
// even though it was an acceptance. The request stays in the journal, and a later submission sends
// it again.
TEST_F(IntentSubmission, ALockDuringThePostKeepsTheRequestForTheSameBytesLater) {
  const Json intent = fixture_intent("lp/uatom");
  respond([this](const Json& body) {
    state->lock_vault_session();  // while the request is in flight
    return accepting(body);
  });
  EXPECT_TRUE(Refused(submit(kLp, intent), operations::kAdmissionEpochText));
  ASSERT_EQ(sent(), 1u);
  // Needed before the journal can be read, and it opens a session other than the one that signed.
  unlock();
  std::optional<journal::OperationRecord> record = operation_of(intent);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->admission_request);
  EXPECT_FALSE(record->admission_response);

  respond(accepting);
  const app::CommandReply reply = submit(kLp, intent);
  ASSERT_TRUE(reply.ok) << reply.text;
  ASSERT_EQ(sent(), 2u);
  // Equal bytes across two sessions: the service can recognize the repeat as the operation it has
  // already accepted.
  EXPECT_EQ(intake->requests()[1].body, intake->requests()[0].body);
  EXPECT_TRUE(operation_of(intent)->admission_response);
}

// Follows the path of operation recovery: the function is called directly, with the intent as the
// journal kept it and not as the page sent it, and must still produce the same request.
TEST_F(IntentSubmission, ResumeFromTheJournaledIntentPostsTheSameBody) {
  const Json intent = fixture_intent("lp/uosmo");
  respond_with(testkit::Reply::json(503, "{}"));
  EXPECT_TRUE(Refused(submit(kLp, intent),
                      "Sorvat intake returned 503 Service Unavailable; the exact request is retained for recovery"));
  const std::optional<journal::OperationRecord> saved = operation_of(intent);
  ASSERT_TRUE(saved);

  respond(accepting);
  // Returns the typed result, not the command's JSON text, so the fields are checked directly
  // below.
  auto resumed = submit_lp_intent(services, *state, saved->intent);
  ASSERT_TRUE(resumed.ok()) << resumed.error();
  EXPECT_TRUE(resumed->accepted);
  EXPECT_EQ(resumed->message_root, intent["messageRoot"]);
  ASSERT_EQ(sent(), 2u);
  EXPECT_EQ(intake->requests()[1].body, intake->requests()[0].body);
  EXPECT_EQ(dialogs_seen(), 2u) << "a resumed submission is approved again";
  EXPECT_TRUE(operation_of(intent)->admission_response);
}

// A `req` of the wrong shape is refused while the arguments are read, with its own text for too
// few and for too many array elements. No window opens, nothing is sent and no operation is
// created.
TEST_F(IntentSubmission, BadArgumentsAreRefusedBeforeTheWindow) {
  struct Case {
    const char* command;
    Json args;
    const char* refusal;
  };
  const Case cases[] = {
      {kBond, {{"req", Json::array()}},
       "invalid args `req` for command `sorvat_submit_bond_intent`: invalid length 0, expected struct "
       "SorvatBondIntentSubmitRequest with 1 element"},
      {kLp, {{"req", {1, 2}}},
       "invalid args `req` for command `sorvat_submit_lp_intent`: invalid length 2, expected fewer elements in array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_TRUE(Refused(call(c.command, c.args), c.refusal));
  }
  EXPECT_EQ(dialogs_seen(), 0u);
  EXPECT_EQ(sent(), 0u);
  EXPECT_TRUE(operations().empty());
}

// Blanks around the id are ignored, Unicode ones such as U+3000 and U+00A0 included, but the match
// is otherwise exact, so "Akashnet-2" is not a self-stake host. A missing packet, a missing id or
// one that is not a string gives false instead of an error.
TEST(IsSelfStakeHost, TheTrimmedHostIdOfTheBondPacket) {
  struct Case {
    const char* intent;
    bool self_stake;
  };
  const Case cases[] = {
      {R"({"message":{"packet":{"HostID":"axelar-dojo-1"}}})", true},
      {R"({"message":{"packet":{"HostID":"akashnet-2"}}})", true},
      {R"({"message":{"packet":{"HostID":" akashnet-2"}}})", true},
      {"{\"message\":{\"packet\":{\"HostID\":\"\\u3000axelar-dojo-1\\u00a0\"}}}", true},
      {R"({"message":{"packet":{"HostID":"Akashnet-2"}}})", false},
      {R"({"message":{"packet":{"HostID":"celestia"}}})", false},
      {R"({"message":{"packet":{"HostID":["akashnet-2"]}}})", false},
      {R"({"message":{"packet":{}}})", false},
      {R"({"message":[]})", false},
      {R"([])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.intent);
    EXPECT_EQ(intake::is_self_stake_host(parse_json(c.intent).value()), c.self_stake);
  }
}

// Every reader of a service reply that decides a state or is journaled refuses a key that occurs
// twice in one object, at the top or deeper, with its own text for an unreadable reply; the same
// reply without the repeat passes. Readers that kept the last member would otherwise count
// {"status":"rejected","status":"accepted"} as accepted while the text kept holds both.
TEST_F(IntentSubmission, RepeatedKeysAreRefusedByEveryServiceReader) {
  using Edit = std::function<std::string(std::string)>;
  env[intake::kWithdrawRequestVariable] = intake->url(intake::kWithdrawRequestPath);
  env[eth_rpc::kSessionUrlVariable] = intake->url("/session-token");
  std::mutex text_mu;
  std::string withdraw_text;
  std::string token_text;
  auto serve = [&](const std::string& path, std::string* text) {
    intake->on(path, [&text_mu, text](const testkit::RecordedRequest&) {
      std::lock_guard guard(text_mu);
      return testkit::Reply::json(200, *text);
    });
  };
  serve(intake::kWithdrawRequestPath, &withdraw_text);
  serve("/session-token", &token_text);
  // The handlers hold a pointer to the text and not a copy, so a new text is served from the next
  // request without registering the path again.
  auto set_text = [&](std::string* text, std::string value) {
    std::lock_guard guard(text_mu);
    *text = std::move(value);
  };
  int fresh = 0;

  // Describes one reader by what it makes of a reply. `outcome` gives the reply's text to `edit`
  // before the reader sees it; the edit works on text because a Json object cannot hold the same
  // key twice.
  struct Reader {
    const char* name;
    // Ends with a comma so that it can be put in front of existing members. Its value differs from
    // the one it repeats, so a reader that kept either member would be choosing between two
    // answers.
    std::string repeated_member;  // put first, before the member it repeats
    std::function<std::string(const Edit&)> outcome;
    std::string passed;   // the outcome without a repeat
    std::string refused;  // the outcome with one
  };
  const std::string withdraw_base =
      R"({"status":"accepted","duplicate":false,"receipt_id":"rcpt-1","receipt_root":"root-1","reason_tag":"tag-1",)"
      R"("note":{"by":"intake"}})";
  const std::vector<Reader> readers = {
      {"LP intake receipt", R"("status":"rejected",)",
       [&](const Edit& edit) {
         respond([edit](const Json& body) { return testkit::Reply::json(200, edit(accepting_reply(body).dump())); });
         // A new operation for each call, since the accepted reply of the first would otherwise be
         // stored and answer the others without a request.
         const Json intent = fresh_intent("lp/uatom", "repeat-" + std::to_string(fresh++));
         const app::CommandReply reply = submit(kLp, intent);
         const bool journaled = operation_of(intent)->admission_response.has_value();
         // The page's answer and the journal must agree: "torn" stands for an acceptance that was
         // not journaled or a refusal that was, and matches neither expected outcome.
         return reply.ok == journaled ? (reply.ok ? std::string("accepted") : reply.text) : std::string("torn");
       },
       "accepted", "Sorvat intake response was not valid JSON"},
      {"withdraw reply", R"("status":"rejected",)",
       [&](const Edit& edit) {
         set_text(&withdraw_text, edit(withdraw_base));
         const Json request = {{"host_id", "celestia"}, {"host_account", "celestia1x"}};
         const app::CommandReply reply = call("sorvat_submit_withdraw_request", {{"req", request}});
         if (!reply.ok) return reply.text;
         return parse_json(reply.text).value()["accepted"].get<bool>() ? std::string("accepted") : std::string("not");
       },
       "accepted", ""},
      {"bridge delivery reply", R"("status":"queued",)",
       [&](const Edit& edit) {
         // The two bridge readers are given the body directly with status 200; no request is made.
         auto read = net::capped_json_reply_from_body(
             edit(R"({"status":"delivered","source_authorization":{"pay_tx":"0x1"}})"), 200,
             net::kBridgeDeliveryService);
         return read ? std::string("read") : read.error();
       },
       "read", "Bridge delivery response was not valid JSON"},
      {"bridge quote reply", R"("status":"expired",)",
       [&](const Edit& edit) {
         auto read = net::capped_json_reply_from_body(edit(R"({"status":"payable","payment":{"amount":"1"}})"), 200,
                                                      net::kBridgeQuoteService);
         return read ? std::string("read") : read.error();
       },
       "read", "Bridge quote response was not valid JSON"},
      {"Ethereum access token", R"("token":"tok-0",)",
       [&](const Edit& edit) {
         // The expiry lies far ahead, so that the token is not turned down for its age, and
         // `issuer` is there to give the nested repeat an object to go into.
         set_text(&token_text, edit(R"({"token":"tok-1","expires_unix":4102444800,"issuer":{"name":"eth"}})"));
         // Forget the last answer, a refusal included, so that this one is fetched.
         (void)state->store_eth_session(state->session_epoch(), app::EthSessionCache{std::nullopt, 0});
         return eth_rpc::eth_rpc_session_token(services, *state).value_or("no token");
       },
       "tok-1", "no token"},
  };
  const std::pair<const char*, std::function<Edit(const Reader&)>> repeats[] = {
      {"at the top", [](const Reader& r) -> Edit {
         // Position 1 is just behind the opening brace: {"status":"accepted"... becomes
         // {"status":"rejected","status":"accepted"..., where keeping the last member would read
         // as accepted.
         return [member = r.repeated_member](std::string text) { return text.insert(1, member); };
       }},
      {"in a nested object", [](const Reader&) -> Edit {
         // Finds the first member whose value is an object and inserts right behind its brace:
         // "note":{"by":"intake"} becomes "note":{"k":1,"k":2,"by":"intake"}. The trailing comma
         // needs a member after it, so each base reply must hold a nested object that is not
         // empty, written without spaces.
         return [](std::string text) { return text.insert(text.find("\":{") + 3, R"("k":1,"k":2,)"); };
       }},
  };
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.name);
    // The unedited reply has to pass first; otherwise the refusals below might have a cause other
    // than the repeat.
    EXPECT_EQ(reader.outcome([](std::string text) { return text; }), reader.passed);
    for (const auto& [where, make] : repeats) {
      SCOPED_TRACE(where);
      const Edit edit = make(reader);
      std::string refused = reader.refused;
      // Only the withdraw reader leaves `refused` empty. Its text depends on where the repeat
      // stands, so it is worked out for each edit from the same edited reply.
      if (refused.empty()) {
        // The withdraw reply's reader names the repeat and where it stopped.
        refused = std::string(kIntakeBadResponsePrefix) +
                  parse_json(edit(withdraw_base), {.refuse_duplicate_keys = true}).error();
        // The expected text comes from the parser itself, so this makes sure that it really
        // reports a repeated key and not some other parse error.
        EXPECT_NE(refused.find("duplicate field `"), std::string::npos);
      }
      EXPECT_EQ(reader.outcome(edit), refused);
    }
  }
}

}  // namespace
}  // namespace velk::intake_submission
