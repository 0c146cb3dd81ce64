/*
 * Runs update_notice() against a real local HTTPS server and checks what it returns and what it
 * sends. The fixture starts the server and points the settings at it; a test scripts a reply with
 * on(), calls run(), then examines the result or the server's record of requests. The reply has to
 * be in place before run(), since a path without one answers 404. Later on() calls replace earlier
 * ones, which lets a single test step through several replies.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <string>

#include "app/update/update_notice.hpp"
#include "tests/testkit/server.hpp"

namespace velk::update {
namespace {

using namespace std::chrono_literals;
using testkit::Reply;
using testkit::TestCa;
using testkit::TestServer;

constexpr const char* kSite = "www.uvelk.test";

// The maker's site on a local HTTPS server, reached by name through a resolve pin.
class UpdateNotice : public ::testing::Test {
 protected:
  // The leaf has to name kSite, because the client checks the certificate against the host in the
  // URL and not against the loopback address it connects to.
  UpdateNotice() : server_(TestServer::https(TestCa::shared(), {kSite})) {
    settings_ = settings::built_in_settings();
    settings_.update_manifest_url = server_->url("/latest.json", kSite);
    settings_.download_page_url = "https://www.uvelk.test/#downloads";
    // The pin includes the server's ephemeral port, so it matches only URLs built by the same
    // server's url(). A test that switches servers must change both the URL and the pin.
    settings_.transport = testkit::loopback_transport(TestCa::shared(), {server_->resolve_entry(kSite)});
  }
  Result<Json> run() { return update_notice(settings_, "1.3.0"); }

  std::unique_ptr<TestServer> server_;
  settings::Settings settings_;
};

struct ManifestCase {
  const char* name;
  std::string body;
  const char* version;  // nullptr: "manifest has no version"
  const char* notes;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.name; }

// Each parameter gets a fixture of its own, and with it a new server and fresh settings.
class UpdateManifest : public UpdateNotice, public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(UpdateManifest, ReadsVersionAndNotes) {
  const ManifestCase& c = GetParam();
  server_->on("/latest.json", Reply::json(200, c.body));
  auto notice = run();
  if (!c.version) {
    ASSERT_FALSE(notice);
    EXPECT_EQ(notice.error(), "manifest has no version");
    return;
  }
  ASSERT_TRUE(notice) << notice.error();
  // The whole object is compared, so manifest members such as "url" and "pub_date" in the Full
  // case must not leak into the result.
  Json expected = {{"version", c.version}, {"notes", c.notes}, {"download_page", "https://www.uvelk.test/#downloads"}};
  EXPECT_EQ(*notice, expected);
}

// A missing or mistyped "notes" becomes an empty string, while a missing, empty or mistyped
// "version" fails the check. Version 0.9 is below the 1.3.0 that run() passes and is still
// returned, so deciding whether it is newer is left to the caller.
INSTANTIATE_TEST_SUITE_P(
    Manifests, UpdateManifest,
    ::testing::Values(
        ManifestCase{"Full", R"({"version":"1.4.0","notes":"Fixes.","url":"ignored","pub_date":1})", "1.4.0", "Fixes."},
        ManifestCase{"OlderVersionStillAnswered", R"({"version":"0.9"})", "0.9", ""},
        ManifestCase{"NotesNumber", R"({"version":"2.0.0","notes":5})", "2.0.0", ""},
        ManifestCase{"NotesMissing", R"({"version":"2.0.0"})", "2.0.0", ""},
        ManifestCase{"NotesNull", R"({"version":"2.0.0","notes":null})", "2.0.0", ""},
        ManifestCase{"VersionEmpty", R"({"version":"","notes":"x"})", nullptr, nullptr},
        ManifestCase{"VersionNumber", R"({"version":2})", nullptr, nullptr},
        ManifestCase{"VersionMissing", R"({"notes":"x"})", nullptr, nullptr},
        ManifestCase{"TopLevelArray", R"([{"version":"1.4.0"}])", nullptr, nullptr},
        ManifestCase{"TopLevelString", R"("1.4.0")", nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The site's texts reach the page as every other service text does: control and bidirectional
// characters written as escapes, a long version cut; the notes keep their line breaks.
TEST_F(UpdateNotice, ManifestTextsGoThroughThePeerTextRule) {
  const struct {
    const char* name;
    std::string manifest;
    std::string version;
    std::string notes;
  } cases[] = {
      {"bidirectional override in the version", R"({"version":"1.4.0\u202e1","notes":""})", "1.4.0\\u202e1", ""},
      {"control characters in the version", R"({"version":"1.4.0\u0007\u001b[2J"})", "1.4.0\\u0007\\u001b[2J", ""},
      {"isolates and marks in the notes", R"({"version":"1.4.0","notes":"Pay to \u2067evil\u2069 \u200fnow"})", "1.4.0",
       "Pay to \\u2067evil\\u2069 \\u200fnow"},
      {"line breaks kept, other controls escaped", R"({"version":"1.4.0","notes":"Fixes:\n- one\r\n- two\ttab\u0000"})",
       "1.4.0", "Fixes:\n- one\n- two\\u0009tab\\u0000"},
      {"a version longer than a peer text", R"({"version":")" + std::string(600, '9') + R"("})",
       std::string(512, '9') + "\u2026", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_->on("/latest.json", Reply::json(200, c.manifest));
    auto notice = run();
    ASSERT_TRUE(notice) << notice.error();
    EXPECT_EQ((*notice)["version"], c.version);
    EXPECT_EQ((*notice)["notes"], c.notes);
  }
  // Long notes are the site's to write: they are not cut at a peer text's length.
  const std::string long_notes(4000, 'n');
  server_->on("/latest.json", Reply::json(200, R"({"version":"1.4.0","notes":")" + long_notes + R"("})"));
  auto notice = run();
  ASSERT_TRUE(notice) << notice.error();
  EXPECT_EQ((*notice)["notes"], long_notes);
}

// Checks the request as the server saw it: no body and no content type. The second run() must
// raise the count to 2, which a cached answer would not.
TEST_F(UpdateNotice, SendsOnePlainGet) {
  server_->on("/latest.json", Reply::json(200, R"({"version":"1.4.0"})"));
  ASSERT_TRUE(run());
  auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/latest.json");
  EXPECT_TRUE(seen[0].body.empty());
  EXPECT_FALSE(seen[0].header("Content-Type"));
  ASSERT_TRUE(run());  // nothing cached
  EXPECT_EQ(server_->request_count(), 2u);
}

// The expected message is built from parse_json() on the same text, so the test keeps passing if
// the parser's wording changes.
TEST_F(UpdateNotice, BodyThatIsNotJson) {
  server_->on("/latest.json", Reply::text(200, "<html>"));
  auto notice = run();
  ASSERT_FALSE(notice);
  auto parse_error = parse_json("<html>");
  ASSERT_FALSE(parse_error);
  EXPECT_EQ(notice.error(), "bad manifest: " + parse_error.error());
}

// The 500 reply carries a valid manifest, which shows that the status is judged before the body.
// The second URL has no scripted reply and so gets the server's 404.
TEST_F(UpdateNotice, ErrorStatusCarriesTheReason) {
  server_->on("/latest.json", Reply::json(500, R"({"version":"1.4.0"})"));
  EXPECT_EQ(run().error(), "update check returned 500 Internal Server Error");
  settings_.update_manifest_url = server_->url("/elsewhere.json", kSite);
  EXPECT_EQ(run().error(), "update check returned 404 Not Found");
}

// Neither code has a standard phrase, so the placeholder text is expected even though the server
// sends a reason of its own.
TEST_F(UpdateNotice, StatusWithoutAStandardReason) {
  for (int status : {999, 599}) {
    Reply reply = Reply::json(status, R"({"version":"1.4.0"})");
    reply.reason = "Whatever";  // the phrase on the wire is not what is reported
    server_->on("/latest.json", reply);
    EXPECT_EQ(run().error(), "update check returned " + std::to_string(status) + " <unknown status code>");
  }
}

// The Location is a bare path, resolved against the first URL; the count of 2 covers the redirect
// and its target.
TEST_F(UpdateNotice, RedirectIsFollowed) {
  server_->on("/latest.json", Reply::redirect(301, "/releases/latest.json"));
  server_->on("/releases/latest.json", Reply::json(200, R"({"version":"1.5.0"})"));
  auto notice = run();
  ASSERT_TRUE(notice) << notice.error();
  EXPECT_EQ((*notice)["version"], "1.5.0");
  EXPECT_EQ(server_->request_count(), 2u);
}

// Redirects lead only to https: a move to plain http is a failed check, and nothing is fetched.
TEST_F(UpdateNotice, RedirectToPlainHttpIsRefused) {
  // Its manifest is valid, so following the redirect would make the check succeed with 9.9.9
  // rather than fail for some other reason.
  auto plain = TestServer::http();
  plain->on("/latest.json", Reply::json(200, R"({"version":"9.9.9"})"));
  server_->on("/latest.json", Reply::redirect(302, plain->url("/latest.json")));
  auto notice = run();
  ASSERT_FALSE(notice);
  EXPECT_EQ(notice.error().rfind("update check failed: ", 0), 0u) << notice.error();
  EXPECT_EQ(plain->request_count(), 0u);
}

// The headers arrive at once and only the body is held back for 30 s, so the limit must cover the
// transfer and not just the connection. The lower bound allows 100 ms of timer slack under the 1 s
// timeout; the upper bound stays far from the 30 s delay.
TEST_F(UpdateNotice, StalledBodyFailsAtTheTimeout) {
  settings_.update_timeout = 1s;
  Reply reply = Reply::json(200, R"({"version":"1.4.0"})");
  reply.body_delay = 30s;
  server_->on("/latest.json", reply);
  auto started = std::chrono::steady_clock::now();
  auto notice = run();
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(notice);
  EXPECT_EQ(notice.error().rfind("update check failed: ", 0), 0u) << notice.error();
  EXPECT_GE(elapsed, 900ms);
  EXPECT_LT(elapsed, 10s);
}

TEST_F(UpdateNotice, ManifestIsCappedAt48KiB) {
  // The 2 is the closing quote and brace. For 49152 bytes the head takes 28, leaving 49122 letters
  // of notes.
  auto manifest_of_size = [](std::size_t size) {
    std::string head = R"({"version":"1.4.0","notes":")";
    return head + std::string(size - head.size() - 2, 'n') + R"("})";
  };
  // Exactly at the cap is still accepted. Chunked framing (49 chunks of 1000 bytes and one of 152)
  // announces no total, so the limit has to be applied to the bytes as they arrive.
  Reply exact = Reply::json(200, manifest_of_size(49152));
  exact.framing = Reply::Framing::Chunked;
  exact.chunk_size = 1000;
  server_->on("/latest.json", exact);
  EXPECT_TRUE(run());

  Reply over = exact;
  over.body = manifest_of_size(49153);
  server_->on("/latest.json", over);
  EXPECT_EQ(run().error(), "update check failed: manifest exceeds 49152 bytes");

  // The same oversized body with its length declared up front must give the same message.
  over.framing = Reply::Framing::Length;
  server_->on("/latest.json", over);
  EXPECT_EQ(run().error(), "update check failed: manifest exceeds 49152 bytes");
}

TEST_F(UpdateNotice, TransportFailures) {
  // The client still trusts only the shared authority, so a leaf from this one fails the handshake
  // although its host name matches.
  TestCa other("Other CA");
  auto foreign = TestServer::https(other, {kSite});
  foreign->on("/latest.json", Reply::json(200, R"({"version":"1.4.0"})"));
  settings_.update_manifest_url = foreign->url("/latest.json", kSite);
  settings_.transport.resolve = {foreign->resolve_entry(kSite)};
  auto untrusted = run();
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().rfind("update check failed: ", 0), 0u) << untrusted.error();

  // Back on the trusted server, the handshake succeeds and the connection closes after the request
  // is read, so this failure comes from the missing reply.
  Reply drop;
  drop.close_without_reply = true;
  server_->on("/latest.json", drop);
  settings_.update_manifest_url = server_->url("/latest.json", kSite);
  settings_.transport.resolve = {server_->resolve_entry(kSite)};
  auto dropped = run();
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().rfind("update check failed: ", 0), 0u) << dropped.error();
}

// Reads the built-in settings without the fixture's overrides, so a changed default fails here
// until the expected value is changed with it.
TEST(UpdateNoticeSettings, ShippedValues) {
  const settings::Settings s = settings::built_in_settings();
  EXPECT_EQ(s.update_timeout, std::chrono::seconds(8));
  EXPECT_EQ(s.update_manifest_url, "https://uvelk.io/latest.json");
  EXPECT_EQ(s.download_page_url, "https://uvelk.io/#downloads");
  EXPECT_EQ(kManifestCap, 49152u);
}

}  // namespace
}  // namespace velk::update
