// `sorvat_submit_withdraw_request` as the page calls it, against an intake stand-in on 127.0.0.1
// reached through WALLET_SORVAT_WITHDRAW_REQUEST_URL; and the approval step of the intake.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/intake_commands.hpp"
#include "app/intake/endpoints.hpp"
#include "app/intake_submission/approval.hpp"
#include "app/intake_submission/withdraw_request.hpp"
#include "base/common/bytes.hpp"
#include "base/common/text.hpp"
#include "base/hash/hash.hpp"
#include "tests/intake_submission/intake_fixture.hpp"
#include "tests/support/fake_clock.hpp"

namespace velk::intake_submission {
namespace {

using commands::test::Refused;
using commands::test::Replied;
namespace fs = std::filesystem;

// Runs the withdraw command as the page would and compares the window text, the HTTP request and
// the page's answer with exact expected texts. The fixture points the endpoint variable at a local
// test server, which hands out one shared reply until a test swaps it. Windows and requests are
// counted around a call, and that is how the order of the checks is fixed: one more window but no
// more requests means the refusal came between approval and sending.
constexpr const char* kCommand = "sorvat_submit_withdraw_request";
constexpr const char* kAccepted =
    R"({"status":"accepted","duplicate":false,"receipt_id":"rcpt-1","receipt_root":"root-1","reason_tag":"tag-1"})";

Json read_fixture(const char* name) {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return parse_json(text.str()).value();
}

// Every entry under `dir` with its size and content, so that any write shows.
std::map<std::string, std::string> listing(const fs::path& dir) {
  std::map<std::string, std::string> out;
  // Keys are relative to `dir` and values hold the whole content, so comparing two maps catches
  // added, removed and renamed entries as well as a change that keeps a file's length.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    out[entry.path().lexically_relative(dir).string()] =
        entry.is_regular_file() ? commands::test::read_text(entry.path()) : std::string("<dir>");
  }
  return out;
}

// The constructor wires server, endpoint and clock before the dispatcher starts; SetUp then leaves
// an unlocked vault with every window approved. Tests that need another outcome change that
// afterwards.
class WithdrawRequest : public test::IntakeCommands {
 protected:
  WithdrawRequest() {
    // The handler looks at `reply` on each request and copies it under the lock, so a test can
    // swap the answer between calls without registering the path again.
    intake->on(intake::kWithdrawRequestPath, [this](const testkit::RecordedRequest&) {
      std::lock_guard guard(reply_mu);
      return reply;
    });
    env[intake::kWithdrawRequestVariable] = intake->url(intake::kWithdrawRequestPath);
    services.wall_clock = wall_clock;
    start_dispatcher();
  }

  void SetUp() override {
    make_phrase_vault();
    unlock();
    approve_all();
    set_reply(testkit::Reply::json(200, kAccepted));
    // Taken last, so the vault files made above belong to the expected state and only what the
    // test body causes can differ in TearDown.
    before = listing(root / "app");
  }
  // Nothing is ever written beside the vault.
  void TearDown() override { EXPECT_EQ(listing(root / "app"), before); }

  void set_reply(testkit::Reply next) {
    std::lock_guard guard(reply_mu);
    reply = std::move(next);
  }
  app::CommandReply submit(const std::string& host_id, const std::string& host_account) {
    return call(kCommand, {{"req", {{"host_id", host_id}, {"host_account", host_account}}}});
  }

  std::shared_ptr<test_clock::FakeWallClock> wall_clock = std::make_shared<test_clock::FakeWallClock>();
  std::mutex reply_mu;
  testkit::Reply reply;
  std::map<std::string, std::string> before;
};

// The window's text for a request {host_account, host_id} owned by `owner`: what it asks in words
// first, then the review lines, the notice and the request.
std::string dialog_text(const std::string& owner, const std::string& host_id_json, const std::string& host_account_json) {
  // The texts as they are signed: trimmed.
  const std::string host_id(trim_unicode_white_space(Json::parse(host_id_json).get<std::string>()));
  const std::string host_account(trim_unicode_white_space(Json::parse(host_account_json).get<std::string>()));
  // The sentence in words appears only when both trimmed texts have content. With an empty host id
  // the expected message starts directly at `Wallet:`.
  const std::string said = host_id.empty() || host_account.empty()
                               ? ""
                               : "Ask Sorvat to withdraw from interchain account " + host_account + " on " + host_id +
                                     "\n\n";
  // The sentence uses the trimmed texts, but the JSON repeats the arguments as received: `
  // cosmoshub-4 ` keeps its spaces there. Keys stand in alphabetical order at both levels,
  // `host_account` before `host_id` and `transaction` before `wallet_owner`.
  return said + "Wallet: " + owner +
         "\nChain: not specified\n\nCancel any request you did not initiate.\n\nExact transaction details (amounts in "
         "base units):\n{\n  \"transaction\": {\n    \"host_account\": " +
         host_account_json + ",\n    \"host_id\": " + host_id_json + "\n  },\n  \"wallet_owner\": \"" + owner + "\"\n}";
}

// Replays rows of a fixture file that hold the arguments, the time and the expected payload and
// body, so the wallet's signing is checked against stored texts and not against itself.
TEST_F(WithdrawRequest, BodiesEqualTheOnesSignedIndependently) {
  const Json rows = read_fixture("intake/withdraw_bodies.json")["rows"];
  ASSERT_FALSE(rows.empty());
  for (const Json& row : rows) {
    const int account = row["account"].get<int>();
    // The snapshot of the vault directory is taken anew with the new account.
    if (open_account_of_row(row)) before = listing(root / "app");
    const std::string host_id = row["host_id"].get<std::string>();
    const std::string host_account = row["host_account"].get<std::string>();
    const std::string wallet = row["sorvat_wallet"].get<std::string>();
    SCOPED_TRACE(std::to_string(account) + " " + host_id + " " + host_account);
    // The row holds seconds and the clock takes nanoseconds: 1700000000 becomes
    // 1700000000000000000, which fits in 64 bits. It must be set before submitting because the
    // time is signed.
    wall_clock->set(row["created_at"].get<std::uint64_t>() * 1'000'000'000ULL);
    const std::size_t sent = intake->request_count();
    const std::size_t shown = dialogs_seen();

    EXPECT_TRUE(Replied(submit(host_id, host_account),
                        R"({"accepted":true,"duplicate":false,"receipt_id":"rcpt-1","receipt_root":"root-1",)"
                        R"("sorvat_wallet":")" + wallet + R"(","host_account":")" + host_account +
                            R"(","raw_log":"tag-1"})"));
    ASSERT_EQ(intake->request_count(), sent + 1);
    const testkit::RecordedRequest request = intake->requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, intake::kWithdrawRequestPath);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.body, row["body"].get<std::string>());

    const Json body = parse_json(request.body).value();
    const std::string payload = body["wallet_signature"]["payload"].get<std::string>();
    EXPECT_EQ(payload, row["payload"].get<std::string>());
    // The payload is joined with `|` and ends in the creation time. Cutting after the last bar
    // shows that the signed time and the time sent in the request are the same.
    EXPECT_EQ(payload.substr(payload.rfind('|') + 1), std::to_string(body["request"]["created_at"].get<std::uint64_t>()));
    EXPECT_EQ(body["request"]["sorvat_wallet"], body["wallet_signature"]["sorvat_wallet_address"]);
    EXPECT_EQ(body["request"]["sorvat_wallet"], wallet);

    ASSERT_EQ(dialogs_seen(), shown + 1);
    const review::NativeDialogRequest& window = dialogs.presenter->seen.back();
    EXPECT_EQ(window.title, review::kApprovalTitle);
    // The window names the owner by the `velk` address, while the signed body carries the `sorvat`
    // one.
    EXPECT_EQ(window.message, dialog_text(address("velk"), json_string_text(host_id), json_string_text(host_account)));
    EXPECT_TRUE(window.fields.empty());
  }
}

// The owner's prefix depends on whether `intent.message` is an object with an `authority` member.
// The value does not matter, so null and `{}` still give `sorvat`; a message without the member, a
// null message or an `intent` that is an array gives `velk`.
TEST_F(WithdrawRequest, ApprovalNamesTheOwnerByTheAuthorityPath) {
  struct Case {
    const char* request;
    const char* prefix;
  };
  const Case cases[] = {
      {R"({"intent":{"message":{"authority":"someone"}}})", "sorvat"},
      {R"({"intent":{"message":{"authority":null}}})", "sorvat"},
      {R"({"intent":{"message":{"authority":{}}}})", "sorvat"},
      {R"({"intent":{"message":{}}})", "velk"},
      {R"({"intent":{"message":null}})", "velk"},
      {R"({"intent":[{"message":{"authority":"x"}}]})", "velk"},
      {R"({"host_account":"celestia1x","host_id":"celestia"})", "velk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const Json request = parse_json(c.request).value();
    EXPECT_STREQ(intake_review_prefix(request), c.prefix);
    const std::string owner = address(c.prefix);
    const std::size_t shown = dialogs_seen();
    // Calls the approval step directly, because the withdraw command could not build these
    // `intent` requests from its two texts.
    auto approved = approve_intake_request(services, *state, request);
    ASSERT_TRUE(approved.ok()) << approved.error();
    // Built here separately from the result, so the payload and the digest are both checked
    // against the canonical text of request and owner.
    const std::string expected = canonical_json_text(Json{{"transaction", request}, {"wallet_owner", owner}});
    EXPECT_EQ(approved->payload, expected);
    const crypto::Digest32 digest = crypto::sha256(as_bytes(expected));
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), approved->approval.text_sha256.begin()));
    EXPECT_EQ(approved->approval.session_epoch, state->session_epoch());
    ASSERT_EQ(dialogs_seen(), shown + 1);
    const std::string& message = dialogs.presenter->seen.back().message;
    // Both forms are allowed: the message may open with the owner line or, as for a withdraw
    // request, with a sentence in words and a blank line before it.
    EXPECT_TRUE(message.starts_with("Wallet: " + owner + "\n") ||
                message.find("\n\nWallet: " + owner + "\n") != std::string::npos)
        << message;
  }
}

// The host check comes after approval: each row opens one window, and refused rows leave the
// request count alone. It works on trimmed texts and is strict about case, so `Celestia` is
// refused. The prefix with its `1` is enough: `celestia1` passes with nothing after it, while
// `cosmos` fails.
TEST_F(WithdrawRequest, HostGateRunsAfterTheApprovalOnTrimmedTexts) {
  struct Case {
    const char* host_id;
    const char* host_account;
    const char* refusal;  // nullptr: sent, with these trimmed texts
    const char* sent_host_id = nullptr;
    const char* sent_host_account = nullptr;
  };
  // The ideographic space (E3 80 80) and the no-break space (C2 A0) are trimmed like ordinary
  // blanks. The first literal is split because a hex escape takes in all hex digits that follow,
  // and the `ce` of `celestia` would become part of it.
  const Case cases[] = {
      {"celestia", "celestia1x", nullptr, "celestia", "celestia1x"},
      {"celestia", "celestia1", nullptr, "celestia", "celestia1"},
      {" cosmoshub-4 ", "cosmos1x\n", nullptr, "cosmoshub-4", "cosmos1x"},
      {"\xE3\x80\x80" "celestia\xC2\xA0", "\tcelestia1q", nullptr, "celestia", "celestia1q"},
      {"Celestia", "celestia1x", "Celestia does not support the withdraw-yield latch"},
      {"osmosis-1", "osmo1x", "osmosis-1 does not support the withdraw-yield latch"},
      {"", "celestia1x", " does not support the withdraw-yield latch"},
      {"celestia", "cosmos1x", "host account must be a celestia (celestia1\xE2\x80\xA6) interchain account"},
      {"cosmoshub-4", "cosmos", "host account must be a cosmoshub-4 (cosmos1\xE2\x80\xA6) interchain account"},
      {"cosmoshub-4", "", "host account must be a cosmoshub-4 (cosmos1\xE2\x80\xA6) interchain account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host_id) + "/" + c.host_account);
    const std::size_t sent = intake->request_count();
    const std::size_t shown = dialogs_seen();
    const app::CommandReply reply = submit(c.host_id, c.host_account);
    ASSERT_EQ(dialogs_seen(), shown + 1);
    // The window shows the texts as received.
    EXPECT_EQ(dialogs.presenter->seen.back().message,
              dialog_text(address("velk"), json_string_text(c.host_id), json_string_text(c.host_account)));
    if (c.refusal) {
      EXPECT_TRUE(Refused(reply, c.refusal));
      EXPECT_EQ(intake->request_count(), sent);
      continue;
    }
    ASSERT_TRUE(reply.ok);
    ASSERT_EQ(intake->request_count(), sent + 1);
    const Json body = parse_json(intake->requests().back().body).value();
    EXPECT_EQ(body["request"]["host_id"], c.sent_host_id);
    EXPECT_EQ(body["request"]["host_account"], c.sent_host_account);
    // The clock is not set in this test, so the last part is the time the fake clock starts with.
    const std::string payload = body["wallet_signature"]["payload"].get<std::string>();
    EXPECT_EQ(payload, std::string(kWithdrawDomain) + "|" + address("sorvat") + "|" + c.sent_host_id + "|" +
                           c.sent_host_account + "|1700000000");
    EXPECT_EQ(parse_json(reply.text).value()["host_account"], c.sent_host_account);
  }
}

// A success status with readable JSON gives an answer, where members that are absent or of another
// type become false or empty text. Another status with readable JSON gives an error: the text in
// `error`, else the text in `message`, else the fixed refusal text.
TEST_F(WithdrawRequest, RepliesGiveTheAnswerOrOneErrorText) {
  const std::string wallet = address("sorvat");
  // The answer when the reply has none of the members read from it.
  const std::string bare = R"({"accepted":false,"duplicate":false,"receipt_id":"","receipt_root":"",)"
                           R"("sorvat_wallet":")" + wallet + R"(","host_account":"celestia1x","raw_log":""})";
  auto parse_text = [](const std::string& body) {
    return std::string(kIntakeBadResponsePrefix) + parse_json(body).error();
  };
  // The quotes count towards the size: 49150 letters make 49152 bytes, the largest body still
  // read, and one letter more is refused. A long string is valid JSON, so the row at the limit
  // ends in the bare answer and not in a parse error.
  const std::string at_cap = "\"" + std::string(49150, 'a') + "\"";
  const std::string over_cap = "\"" + std::string(49151, 'a') + "\"";
  // This redirect has a JSON body and ends in the fixed refusal text; the ones without a body or
  // with a web page are named as redirects in the error.
  testkit::Reply redirect = testkit::Reply::json(302, "{}");
  redirect.headers.push_back({"Location", intake->url("/elsewhere")});
  testkit::Reply no_reply;
  no_reply.close_without_reply = true;

  struct Case {
    const char* name;
    testkit::Reply reply;
    // A row with an empty `answer` expects an error, even when `refusal` is empty too: an empty
    // `error` text from the service is passed on and not replaced by the fixed one.
    std::string answer;   // the page's answer, or
    std::string refusal;  // the error text (a prefix when `prefix_only`)
    bool prefix_only = false;
  };
  const std::vector<Case> cases = {
      {"accepted", testkit::Reply::json(200, kAccepted),
       R"({"accepted":true,"duplicate":false,"receipt_id":"rcpt-1","receipt_root":"root-1","sorvat_wallet":")" +
           wallet + R"(","host_account":"celestia1x","raw_log":"tag-1"})",
       ""},
      {"duplicate", testkit::Reply::json(201, R"({"status":"accepted","duplicate":true})"),
       R"({"accepted":true,"duplicate":true,"receipt_id":"","receipt_root":"","sorvat_wallet":")" + wallet +
           R"(","host_account":"celestia1x","raw_log":""})",
       ""},
      {"pending", testkit::Reply::json(200, R"({"status":"pending"})"), bare, ""},
      {"members of other types", testkit::Reply::json(200, R"({"status":1,"duplicate":"true","receipt_id":2,)"
                                                           R"("receipt_root":null,"reason_tag":[]})"),
       bare, ""},
      {"array", testkit::Reply::json(200, "[]"), bare, ""},
      {"string", testkit::Reply::json(200, R"("s")"), bare, ""},
      {"error text", testkit::Reply::json(400, R"({"error":"x","message":"m"})"), "", "x"},
      {"message text", testkit::Reply::json(400, R"({"error":1,"message":"m"})"), "", "m"},
      {"empty error text", testkit::Reply::json(400, R"({"error":""})"), "", ""},
      {"error text made plain", testkit::Reply::json(409, "{\"error\":\"a\\u202eb\\nc\"}"), "", "a\\u202eb\\u000ac"},
      {"no text", testkit::Reply::json(400, "{}"), "", kWithdrawRejectedText},
      {"array refusal", testkit::Reply::json(400, "[]"), "", kWithdrawRejectedText},
      {"status of the reply ignored", testkit::Reply::json(503, R"({"status":"accepted"})"), "", kWithdrawRejectedText},
      {"redirect not followed", redirect, "", kWithdrawRejectedText},
      {"redirect without a body", testkit::Reply::redirect(307, intake->url("/elsewhere")), "",
       "bad Sorvat intake response: a redirect (HTTP 307 Temporary Redirect), which the wallet does not follow"},
      {"redirect with a page", testkit::Reply::text(308, "<a>moved</a>"), "",
       "bad Sorvat intake response: a redirect (HTTP 308 Permanent Redirect), which the wallet does not follow"},
      {"service texts made plain for the page",
       testkit::Reply::json(200, R"({"status":"accepted","receipt_id":"r\u202e1","receipt_root":"root\n",)"
                                 R"("reason_tag":"t\u0007"})"),
       R"({"accepted":true,"duplicate":false,"receipt_id":"r\\u202e1","receipt_root":"root\\u000a","sorvat_wallet":")" +
           wallet + R"(","host_account":"celestia1x","raw_log":"t\\u0007"})",
       ""},
      {"not JSON", testkit::Reply::text(500, "oops"), "", parse_text("oops")},
      {"empty", testkit::Reply::text(200, ""), "", parse_text("")},
      {"at the cap", testkit::Reply::json(200, at_cap), bare, ""},
      {"at the cap without a length", test::closed(testkit::Reply::json(200, at_cap)), bare, ""},
      {"over the cap", testkit::Reply::json(200, over_cap), "", kIntakeReplyTooLargeText},
      {"over the cap without a length", test::closed(testkit::Reply::json(200, over_cap)), "", kIntakeReplyTooLargeText},
      {"declared over the cap", test::with_length(testkit::Reply::json(200, "{}"), 49153), "", kIntakeReplyTooLargeText},
      {"cut short", test::with_length(testkit::Reply::json(200, kAccepted), 500), "", kIntakeBadResponsePrefix, true},
      {"no reply", no_reply, "", kIntakeRequestFailedPrefix, true},
  };
  ASSERT_EQ(at_cap.size(), 49152u);
  ASSERT_EQ(over_cap.size(), 49153u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_reply(c.reply);
    const std::size_t sent = intake->request_count();
    const app::CommandReply reply = submit("celestia", "celestia1x");
    if (!c.answer.empty()) {
      EXPECT_TRUE(Replied(reply, c.answer));
    } else if (c.prefix_only) {
      EXPECT_FALSE(reply.ok);
      EXPECT_TRUE(reply.text.starts_with(c.refusal)) << reply.text;
      EXPECT_GT(reply.text.size(), c.refusal.size()) << "the client's text follows";
    } else {
      EXPECT_TRUE(Refused(reply, c.refusal));
    }
    EXPECT_EQ(intake->request_count(), sent + 1) << "one request, never repeated or redirected";
  }
}

// Rows with one window are refused after approval was asked for, rows with none before it. A
// view-only device or a refused endpoint is reported only after the window, while misleading
// direction characters and a locked vault stop the command earlier.
TEST_F(WithdrawRequest, NothingIsSentWhenRefusedAroundTheWindow) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string host_account;
    std::string refusal;
    std::size_t dialogs;
  };
  const std::vector<Case> cases = {
      {"view-only device", [this] { use_other_machine(); }, "celestia1x", kIntakeViewOnlyText, 1},
      {"endpoint refused",
       [this] { env[intake::kWithdrawRequestVariable] = "https://example.com/rest/native-yield/withdraw-requests"; },
       "celestia1x", kWithdrawEndpointRefusedText, 1},
      {"endpoint with credentials",
       [this] { env[intake::kWithdrawRequestVariable] = "http://user@127.0.0.1:1/x"; }, "celestia1x",
       kWithdrawEndpointRefusedText, 1},
      {"cancelled", [this] { dialogs.presenter->answer_with(nullptr); }, "celestia1x",
       review::kDialogCancelledText, 1},
      {"directional control", nullptr, "celestia1\xE2\x80\xAEx", review::kMisleadingDirectionText, 0},
      {"locked", [this] { state->lock_vault_session(); }, "celestia1x", "vault is locked", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::map<std::string, std::string> saved_env = env;
    if (c.arrange) c.arrange();
    EXPECT_TRUE(Refused(submit("celestia", c.host_account), c.refusal));
    // These counts are totals, not differences, so each row relies on `restore` having put the
    // fixture back to its starting state.
    EXPECT_EQ(dialogs_seen(), c.dialogs);
    EXPECT_EQ(intake->request_count(), 0u);
    restore(saved_env);
  }
}

// The order matters: the presenter is held first, the command is started without waiting for its
// reply, and the session changes only once the window is open. Released sooner, the approval could
// finish within its own session.
TEST_F(WithdrawRequest, LockWhileTheWindowIsOpenMakesTheApprovalStale) {
  dialogs.presenter->hold();
  auto pending = start(kCommand, {{"req", {{"host_id", "celestia"}, {"host_account", "celestia1x"}}}});
  dialogs.presenter->wait_until_open();
  state->lock_vault_session();
  // Unlocked again so that the refusal comes from the changed epoch and not from a locked vault.
  unlock();  // a new session: the epoch has moved on
  dialogs.presenter->release();
  EXPECT_TRUE(Refused(pending.wait(), review::kApprovalStaleText));
  EXPECT_EQ(intake->request_count(), 0u);
}

// Looks only at the registered table, without vault or server. The count makes a newly registered
// command fail here until it is considered.
TEST(IntakeCommands, AllAreAsynchronousAndEndAnExpiredSessionThemselves) {
  app::CommandTable table;
  commands::register_intake_commands(table);
  EXPECT_EQ(table.size(), 3u);
  for (const char* name : {kCommand, "sorvat_submit_bond_intent", "sorvat_submit_lp_intent"}) {
    SCOPED_TRACE(name);
    const app::CommandSpec* spec = table.find(name);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->kind, app::CommandKind::async);
    EXPECT_EQ(spec->idle_check, app::IdleCheck::in_body);
  }
}

// The arguments are decoded before the window opens. The totals are checked once after the loop,
// so a single window or request from either row would fail the test.
TEST_F(WithdrawRequest, BadArgumentsAreRefusedBeforeTheWindow) {
  struct Case {
    Json args;
    const char* refusal;
  };
  const Case cases[] = {
      {{{"req", {{"host_id", "a"}}}},
       "invalid args `req` for command `sorvat_submit_withdraw_request`: missing field `host_account`"},
      {{{"req", {{"host_id", 1}, {"host_account", "celestia1x"}}}},
       "invalid args `req` for command `sorvat_submit_withdraw_request`: invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_TRUE(Refused(call(kCommand, c.args), c.refusal));
  }
  EXPECT_EQ(dialogs_seen(), 0u);
  EXPECT_EQ(intake->request_count(), 0u);
}

}  // namespace
}  // namespace velk::intake_submission
