// The binding of a bridge-pool payment to its reviewed quote: the review table, and the lookup at
// a bridge service on 127.0.0.1.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/bridge_quote/binding.hpp"
#include "app/net/capped_reply.hpp"
#include "tests/bridge_quote/quote_case.hpp"
#include "tests/keys/fixture.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/files.hpp"
#include "tests/testkit/server.hpp"
#include "vault/keys/keys.hpp"

namespace velk::bridge_quote {
namespace {

// A name that is not looked up in DNS: the fixture maps it to its loopback server, whose
// certificate is issued for this same name.
constexpr const char* kBridgeHost = "bridge.velk.test";
using testing::kExpiresMs;
using testing::kMemo;
using testing::kNowMs;

// The domain and the bridge origin must agree with kBridgeHost, since review rows build their REST
// and RPC addresses from bridge_origin and the lookup goes to that host.
settings::Settings bridge_settings() {
  settings::Settings s = settings::built_in_settings();
  s.stack_domain = "velk.test";
  s.bridge_origin = std::string("https://") + kBridgeHost;
  return s;
}

// Derived from the same fixture seed and account that the lookup fixture installs as its session,
// so the quote's source address and the unlocked wallet agree.
std::string own_bridge_address() {
  return active_cosmos_address(velk::testing::fixture_seed_vault(0), "bridge").value();
}

// The quote case of this file: the fixture's seed at account 0 pays.
struct QuoteCase : testing::QuoteCase {
  QuoteCase() : testing::QuoteCase(bridge_settings(), own_bridge_address()) {}
};

// The baseline for the two tables below: the unchanged case has to pass, or a refusal there would
// not be due to the change made.
TEST(QuoteReview, AHonouredQuoteBinds) {
  QuoteCase c;
  // The streamed part is evaluated just when the expectation fails, so error() is not read from a
  // good result.
  EXPECT_TRUE(c.review().ok()) << c.review().error();
}

// Every field of the payment, the reviewed quote and the reply that binds them, changed alone.
TEST(QuoteReview, EveryMismatchIsRefusedWithItsText) {
  // A bridge address that belongs neither to the vault nor to the pool. Rows capture it by
  // reference, so the table has to run inside this test.
  const std::string other = "bridge1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq";
  struct Case {
    const char* what;
    std::function<void(QuoteCase&)> change;
    std::string error;
  };
  // Shared by many rows, from the chain to the source account. The text does not tell which field
  // was refused, so the trace with the row's name is needed to find it.
  const char* kPayment = "Bridge quote changed the native payment or source owner";
  const char* kAmounts = "quote amount, output or expiry changed";
  // The lifetime limits are exact: a quote expiring at the present millisecond is already expired,
  // and one at 3600001 ms ahead is a millisecond over the hour. Where a rule lies behind an
  // earlier comparison, the row changes both sides alike, so that the earlier one still passes.
  const std::vector<Case> cases = {
      // lifetime
      {"expired", [](QuoteCase& c) { c.quote().expires_at_ms = kNowMs; },
       "Bridge quote expired or has an invalid lifetime; request a fresh quote"},
      {"too far ahead", [](QuoteCase& c) { c.quote().expires_at_ms = kNowMs + 3'600'001; },
       "Bridge quote expired or has an invalid lifetime; request a fresh quote"},
      // the payment
      {"delegation", [](QuoteCase& c) { c.request.intent = intent::Delegate{"v", "uatom", "1500000"}; },
       "quoted payment must be a bank send"},
      {"chain", [](QuoteCase& c) { c.request.chain_id = "bridge-2"; }, kPayment},
      {"prefix", [](QuoteCase& c) { c.request.prefix = "velk"; }, kPayment},
      {"rest elsewhere", [](QuoteCase& c) { c.request.rest = "https://other.velk.test/rest"; }, kPayment},
      {"rest path", [](QuoteCase& c) { c.request.rest = c.settings.bridge_origin + "/api"; }, kPayment},
      {"rpc elsewhere", [](QuoteCase& c) { c.request.rpc = "https://other.velk.test/rpc"; }, kPayment},
      {"rpc slashes only", [](QuoteCase& c) { c.request.rpc = "///"; }, kPayment},
      {"pool", [&](QuoteCase& c) { c.send().to = other; }, kPayment},
      {"payment address", [&](QuoteCase& c) { c.quote().payment_address = other; }, kPayment},
      {"denomination", [](QuoteCase& c) { c.send().denom = "uosmo"; }, kPayment},
      {"amount", [](QuoteCase& c) { c.send().amount = "1500001"; }, kPayment},
      {"amount text", [](QuoteCase& c) { c.send().amount = "01500000"; }, kPayment},
      {"account", [&](QuoteCase& c) { c.quote().source_address = other; }, kPayment},
      // precision registry
      {"unknown source", [](QuoteCase& c) { c.quote().source_asset = "DOGE"; },
       "quote asset precision differs from the local registry"},
      {"source decimals", [](QuoteCase& c) { c.quote().source_decimals = 18; },
       "quote asset precision differs from the local registry"},
      {"target decimals", [](QuoteCase& c) { c.quote().target_decimals = 6; },
       "quote asset precision differs from the local registry"},
      {"target denom", [](QuoteCase& c) { c.quote().target_denom = "aeth"; },
       "quote asset precision differs from the local registry"},
      {"five-letter zeph", [](QuoteCase& c) { c.quote().target_asset = "ZEPHX"; },
       "quote asset precision differs from the local registry"},
      // output
      {"recipient", [&](QuoteCase& c) { c.quote().recipient = other; },
       "Bridge output must return to this vault's own account"},
      {"zephyr recipient with a dash",
       [](QuoteCase& c) {
         // Precision and denomination are changed along with the asset to satisfy the registry
         // check that comes before the recipient. The recipient has 6 + 88 + 1 = 95 characters,
         // the length accepted in the variants test, so the dash is what is wrong with it.
         c.quote().target_asset = "zeph";
         c.quote().target_decimals = 12;
         c.quote().target_denom = "uzeph";
         c.quote().recipient = "ZEPHYR" + std::string(88, 'a') + "-";
       },
       "invalid reviewed Zephyr recipient"},
      {"zephyr recipient too long",
       [](QuoteCase& c) {
         // The same set-up with 6 + 105 = 111 characters, all of them letters, so it is the length
         // that is refused.
         c.quote().target_asset = "ZEPH";
         c.quote().target_decimals = 12;
         c.quote().target_denom = "uzeph";
         c.quote().recipient = "ZEPHYR" + std::string(105, 'a');
       },
       "invalid reviewed Zephyr recipient"},
      // the reply
      {"no payment instruction", [](QuoteCase& c) { c.reply.erase("payment_instruction"); },
       "missing quote payment instruction"},
      {"status with a blank", [](QuoteCase& c) { c.reply["public_status"] = "quote_ready "; },
       "Bridge quote omitted canonical public_status"},
      {"status not ready", [](QuoteCase& c) { c.reply["public_status"] = "quote_expired"; }, "quote is not payable"},
      {"deposit not ready", [](QuoteCase& c) { c.instruction()["deposit_instruction_ready"] = "true"; },
       "quote is not payable"},
      {"memo not required", [](QuoteCase& c) { c.instruction()["memo_required"] = false; }, "quote is not payable"},
      {"instruction not an object", [](QuoteCase& c) { c.reply["payment_instruction"] = Json::array(); },
       "quote is not payable"},
      {"route", [](QuoteCase& c) { c.reply["route_id"] = "atom-osmo"; }, "Bridge quote changed route_id"},
      {"sender", [&](QuoteCase& c) { c.reply["expected_packet_sender_address"] = other; },
       "Bridge quote changed expected_packet_sender_address"},
      {"send to", [&](QuoteCase& c) { c.reply["send_to_address"] = other; }, "Bridge quote changed send_to_address"},
      {"quote id", [](QuoteCase& c) { c.reply["quote_id"] = "q-2"; }, "Bridge quote changed quote_id"},
      {"source family", [](QuoteCase& c) { c.reply["source_family"] = "evm"; }, "Bridge quote changed source_family"},
      {"output", [](QuoteCase& c) { c.reply["net_output_base_units"] = "400000000000001"; },
       "Bridge quote changed net_output_base_units"},
      {"output missing", [](QuoteCase& c) { c.reply.erase("net_output_tokens_exact"); },
       "Bridge quote omitted canonical net_output_tokens_exact"},
      {"output as a number", [](QuoteCase& c) { c.reply["recipient"] = 5; },
       "Bridge quote omitted canonical recipient"},
      {"instruction denom", [](QuoteCase& c) { c.instruction()["source_denom"] = ""; },
       "Bridge quote omitted canonical source_denom"},
      {"instruction amount", [](QuoteCase& c) { c.instruction()["amount_to_send_base_units"] = "1"; },
       "Bridge quote changed amount_to_send_base_units"},
      {"instruction memo", [](QuoteCase& c) { c.instruction()["memo"] = R"({"bridge_intake":{"quote_id":"q-2"}})"; },
       "Bridge quote changed memo"},
      {"source decimals as a float", [](QuoteCase& c) { c.reply["source_token_decimals"] = 6.0; }, kAmounts},
      {"source decimals as text", [](QuoteCase& c) { c.instruction()["source_token_decimals"] = "6"; }, kAmounts},
      {"target decimals", [](QuoteCase& c) { c.reply["target_token_decimals"] = 6; }, kAmounts},
      {"source tokens", [](QuoteCase& c) { c.reply["source_amount_tokens_exact"] = "1.500001"; }, kAmounts},
      {"source tokens unreadable", [](QuoteCase& c) { c.reply["source_amount_tokens_exact"] = "1,5"; },
       "invalid quote decimal"},
      {"reviewed output tokens",
       [](QuoteCase& c) {
         // Quote and reply agree on 0.0005 here, yet the base units still say 400000000000000,
         // which is 0.0004 at 18 decimals. The token text is checked against the base units and
         // not just against the other side.
         c.quote().target_amount_tokens = "0.0005";
         c.reply["net_output_tokens_exact"] = "0.0005";
       },
       kAmounts},
      {"expiry a millisecond off", [](QuoteCase& c) { c.reply["expires_at"] = "2023-11-14T22:23:20.001Z"; }, kAmounts},
      {"expiry not UTC", [](QuoteCase& c) { c.reply["expires_at"] = "2023-11-14T22:23:20+01:00"; },
       "quote expiry must be UTC"},
      // the memo
      {"memo not JSON",
       [](QuoteCase& c) {
         // The instruction's memo follows the payment's, otherwise the row would stop at "Bridge
         // quote changed memo" before the text is parsed.
         c.request.memo = "q-1";
         c.instruction()["memo"] = "q-1";
       },
       "invalid quote memo"},
      {"memo with one more key",
       [](QuoteCase& c) {
         // The quote id is right, so this shows that the inner object must hold that key and
         // nothing else; the next row shows the same for the outer object.
         c.request.memo = R"({"bridge_intake":{"quote_id":"q-1","to":"x"}})";
         c.instruction()["memo"] = c.request.memo;
       },
       "payment memo is not the exact quoted identity"},
      {"memo with a key beside",
       [](QuoteCase& c) {
         c.request.memo = R"({"bridge_intake":{"quote_id":"q-1"},"note":1})";
         c.instruction()["memo"] = c.request.memo;
       },
       "payment memo is not the exact quoted identity"},
      // A key twice: a bridge that reads the first member would see another quote.
      {"memo with the intake twice",
       [](QuoteCase& c) {
         // The right id stands last, so a parser that keeps the last of two equal keys would see a
         // correct memo. The duplicate has to be refused while parsing.
         c.request.memo = R"({"bridge_intake":{"quote_id":"q-other"},"bridge_intake":{"quote_id":"q-1"}})";
         c.instruction()["memo"] = c.request.memo;
       },
       "invalid quote memo"},
      {"memo with the quote id twice",
       [](QuoteCase& c) {
         // The same duplicate one level down, since a check of the outer keys alone would miss it.
         c.request.memo = R"({"bridge_intake":{"quote_id":"q-other","quote_id":"q-1"}})";
         c.instruction()["memo"] = c.request.memo;
       },
       "invalid quote memo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh case for each row, so changes do not add up.
    QuoteCase q;
    c.change(q);
    auto result = q.review();
    // Fatal, because error() below must not be read from a success. An accepted mismatch therefore
    // ends the table at that row.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(QuoteReview, AcceptedVariantsOfTheSameBinding) {
  // Differences in spelling that leave the payment the same: trailing slashes, an empty RPC,
  // letter case of the asset, and 1.50 for 1.5. Amounts are compared by value, while the memo is
  // compared as text and must be changed on both sides.
  const std::vector<std::function<void(QuoteCase&)>> changes = {
      [](QuoteCase& c) { c.request.rest += "//"; },
      [](QuoteCase& c) { c.request.rpc = ""; },
      [](QuoteCase& c) { c.request.rpc = c.settings.bridge_origin + "/rpc/"; },
      [](QuoteCase& c) { c.reply["public_status"] = "quote_ready_for_deposit"; },
      [](QuoteCase& c) { c.reply["source_amount_tokens_exact"] = "1.50"; },
      [](QuoteCase& c) { c.quote().source_asset = "atom"; c.reply["source_asset"] = "atom"; },
      [](QuoteCase& c) {
        // White space between the tokens; around them it would not be the service's canonical text.
        c.request.memo = "{ \"bridge_intake\" :\n{ \"quote_id\" : \"q-1\" } }";
        c.instruction()["memo"] = c.request.memo;
      },
      [](QuoteCase& c) {
        // At 12 decimals 400000000 base units are 0.0004, the same token amount as 400000000000000
        // at 18, so the token texts can stay as they are. The other target fields have to change
        // together in quote, reply and instruction. The recipient has 6 + 89 = 95 characters.
        c.quote().target_asset = "zeph";
        c.quote().target_decimals = 12;
        c.quote().target_denom = "uzeph";
        c.quote().target_amount_base_units = "400000000";
        c.quote().recipient = "ZEPHYR" + std::string(89, 'a');
        c.reply["target_asset"] = "zeph";
        c.reply["target_denom"] = "uzeph";
        c.reply["target_token_decimals"] = 12;
        c.reply["net_output_base_units"] = "400000000";
        c.reply["recipient"] = c.quote().recipient;
        c.instruction()["stack_receiver_address"] = c.quote().recipient;
      },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // The changes have no names, so the index in the trace identifies a failing one.
    SCOPED_TRACE(i);
    QuoteCase q;
    changes[i](q);
    auto result = q.review();
    EXPECT_TRUE(result.ok()) << result.error();
  }
}

// The case is folded but the whole symbol must match: a longer word such as ZEPHX, a shorter one
// such as zep and the empty string are not found.
TEST(QuoteRegistry, SymbolsAreFoundWithoutCase) {
  EXPECT_EQ(asset_precision("eth")->decimals, 18u);
  EXPECT_EQ(asset_precision("Dydx")->denom, "adydx");
  EXPECT_EQ(asset_precision("BTC")->decimals, 8u);
  EXPECT_FALSE(asset_precision("ZEPHX").has_value());
  EXPECT_FALSE(asset_precision("").has_value());
  EXPECT_TRUE(is_zephyr_family("ZePh"));
  EXPECT_FALSE(is_zephyr_family("zep"));
}

// ---- the lookup -------------------------------------------------------------------------------

class QuoteBinding : public ::testing::Test {
 protected:
  // Sets up an HTTPS server on loopback and an unlocked wallet. The transport is assigned first
  // and connect_to after it, because the assignment replaces the whole transport and would drop
  // the entry that leads the bridge host to this server.
  QuoteBinding() {
    server = testkit::TestServer::https(testkit::TestCa::shared(), {kBridgeHost});
    settings::Settings s = bridge_settings();
    s.transport = testkit::loopback_transport(testkit::TestCa::shared());
    s.transport.connect_to = {server->connect_to_entry(kBridgeHost)};
    // The settings are moved into a shared constant object, so changes have to be made before this
    // point; tests alter the request, the server or the clock instead.
    services.settings = std::make_shared<const settings::Settings>(std::move(s));
    services.wall_clock = std::make_shared<test_clock::FakeWallClock>();
    state = std::make_unique<app::WalletState>(dir.path() / "vault.json");
    // install_session takes the held lifecycle lock as an argument, so it must be acquired first.
    // It is released when the constructor ends.
    auto held = state->lock_lifecycle();
    state->install_session(velk::testing::fixture_seed_vault(0), held);
  }

  // Answers for the id q-1. A later call replaces the earlier answer, which the tests with several
  // replies rely on; a test that changes the quote id has to register its own path.
  void serve(const Json& reply, int status = 200) {
    server->on(std::string(kQuoteLookupPath) + "q-1", testkit::Reply::json(status, canonical_json_text(reply)));
  }
  // Reads the request as it stands at the call, so a test can change c and bind again on the same
  // wallet and server.
  Status<> bind() { return require_bridge_quote_binding(services, *state, c.request); }

  // Members are destroyed in reverse order, so the directory is removed after the wallet state
  // that was given a path in it.
  test_files::TempDir dir;
  std::unique_ptr<testkit::TestServer> server;
  app::Services services;
  std::unique_ptr<app::WalletState> state;
  // Holds both the request sent to the binding and the reply to serve, so they match until a test
  // changes one.
  QuoteCase c;
};

TEST_F(QuoteBinding, AQuoteTheServiceStillHonours) {
  serve(c.reply);
  auto result = bind();
  EXPECT_TRUE(result.ok()) << result.error();
  auto seen = server->requests();
  // Exactly one request: the lookup is neither repeated nor followed by another call.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  // Written out in full rather than built from kQuoteLookupPath, so a change of that constant is
  // noticed here.
  EXPECT_EQ(seen[0].target, "/api/bridge/intake/quote/q-1");
  EXPECT_TRUE(seen[0].body.empty());
}

TEST_F(QuoteBinding, RequestsWithoutAQuote) {
  // No quote and no bridge payment: nothing is asked, not even the session.
  c.request.bridge_quote.reset();
  // An ordinary send to an address other than the pool, with a memo that names no intake, so
  // nothing marks it as a bridge payment.
  c.send().to = own_bridge_address();
  c.request.memo = "rent";
  // The session stays locked for the rest of the test. The refusals below still give the binding
  // text and not "vault is locked", which shows that a missing quote is noticed before the session
  // is read.
  state->lock_vault_session();
  EXPECT_TRUE(bind().ok());
  // A payment into the pool, or a memo that names a bridge intake, needs its quote.
  c.request.memo = R"({"bridge_intake":7})";
  // The value 7 is no usable intake; the key alone is enough to demand a quote.
  EXPECT_EQ(bind().error(), "Bridge payment requires its reviewed quote binding");
  // A memo with the key twice is refused as invalid when a quote is reviewed. Here it must still
  // count as a bridge memo and not slip through as plain text.
  c.request.memo = R"({"bridge_intake":7,"bridge_intake":8})";
  EXPECT_EQ(bind().error(), "Bridge payment requires its reviewed quote binding");
  c.request.memo = "rent";
  // The other trigger alone: the destination is the pool and the memo is harmless.
  c.send().to = c.settings.bridge_pool_address;
  EXPECT_EQ(bind().error(), "Bridge payment requires its reviewed quote binding");
  // The memo rule does not depend on the intent being a send.
  c.request.intent = intent::Delegate{"v", "uatom", "1"};
  c.request.memo = R"({"bridge_intake":{"quote_id":"q-1"}})";
  EXPECT_EQ(bind().error(), "Bridge payment requires its reviewed quote binding");
  // Covers the whole test, the accepted payment and the refusals alike.
  EXPECT_EQ(server->request_count(), 0u);
}

TEST_F(QuoteBinding, ADelegationCarryingAQuoteIsLookedUpAndRefused) {
  serve(c.reply);
  c.request.intent = intent::Delegate{"v", "uatom", "1500000"};
  EXPECT_EQ(bind().error(), "quoted payment must be a bank send");
  // The refusal comes from the review, which needs the service's reply, so the lookup has already
  // been made by then.
  EXPECT_EQ(server->request_count(), 1u);
}

TEST_F(QuoteBinding, QuoteIdentifiersAreCheckedBeforeAnything) {
  // The id becomes the last part of the request path, where an empty id, dot segments or a slash
  // would address something else. A blank and a length of 129 are refused too.
  for (const std::string& id : {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
                                std::string("a b"), std::string(129, 'q')}) {
    SCOPED_TRACE(id);
    c.quote().quote_id = id;
    EXPECT_EQ(bind().error(), "invalid quote identity");
  }
  // 128 characters is the longest id accepted. The 404 text proves that it got past the identity
  // check and reached the service.
  c.quote().quote_id = std::string(128, 'q');
  server->on(std::string(kQuoteLookupPath) + c.quote().quote_id, testkit::Reply::json(404, "{}"));
  EXPECT_EQ(bind().error(), "native quote lookup returned 404 Not Found");
  // One request in total, made by the long id; the refused ids in the loop sent none.
  EXPECT_EQ(server->request_count(), 1u);
}

// The request carries a quote here, so the session is needed, unlike the plain payment that passes
// with a locked vault. The lock is noticed before the service is asked.
TEST_F(QuoteBinding, ALockedWalletAsksNothing) {
  state->lock_vault_session();
  EXPECT_EQ(bind().error(), "vault is locked");
  EXPECT_EQ(server->request_count(), 0u);
}

TEST_F(QuoteBinding, RepliesOfTheService) {
  serve(Json{{"error", "no such quote"}}, 404);
  // The message is built from the status line; the error text in the reply's body is not passed
  // on.
  EXPECT_EQ(bind().error(), "native quote lookup returned 404 Not Found");
  server->on(std::string(kQuoteLookupPath) + "q-1", testkit::Reply::redirect(302, "https://elsewhere.test/"));
  EXPECT_EQ(bind().error(), "Bridge quote response was a redirect (HTTP 302 Found), which the wallet does not follow");
  // The same status in a reply built as JSON gets the general status text instead of the redirect
  // text above. In both cases the Location is not followed.
  testkit::Reply redirect = testkit::Reply::json(302, "{}");
  redirect.headers.emplace_back("Location", "https://elsewhere.test/");
  server->on(std::string(kQuoteLookupPath) + "q-1", redirect);
  EXPECT_EQ(bind().error(), "native quote lookup returned 302 Found");
  // A status of 200 and valid JSON are not enough: the fields are read from an object, so an array
  // is refused by its shape.
  server->on(std::string(kQuoteLookupPath) + "q-1", testkit::Reply::json(200, "[]"));
  EXPECT_EQ(bind().error(), "Bridge quote response was not a JSON object");

  // A reply over the 48 KiB cap is refused, declared or not.
  Json padded = c.reply;
  // The padding alone is as long as the cap, so the body exceeds it whatever the other fields add.
  padded["padding"] = std::string(net::kServiceReplyCap, 'x');
  serve(padded);
  EXPECT_EQ(bind().error(), "Bridge quote response exceeds the 48KiB limit");
  // A chunked reply carries no Content-Length, so its size shows only while the body is read. The
  // same limit has to be enforced during reading, not just on a declared length.
  testkit::Reply chunked = testkit::Reply::json(200, canonical_json_text(padded));
  chunked.framing = testkit::Reply::Framing::Chunked;
  chunked.chunk_size = 4096;
  server->on(std::string(kQuoteLookupPath) + "q-1", chunked);
  EXPECT_EQ(bind().error(), "Bridge quote response exceeds the 48KiB limit");

  // Must come last, since after it the lookups find no server.
  server->stop();
  auto down = bind();
  ASSERT_FALSE(down.ok());
  // Compares the start of the text alone, because the rest describes the connection failure and
  // can differ between systems.
  EXPECT_TRUE(down.error().starts_with("native quote lookup failed: ")) << down.error();
}

TEST_F(QuoteBinding, AWalletChangeDuringTheLookupIsRefusedEvenForAGoodReply) {
  // The epoch moves on while the lookup is under way, after the request was sent and before its
  // reply is returned. The reply itself is the good one, so the refusal can come from the wallet
  // change alone: a quote must not be bound for a session other than the one that asked.
  server->on(std::string(kQuoteLookupPath) + "q-1", [&](const testkit::RecordedRequest&) {
    state->advance_session_epoch();
    return testkit::Reply::json(200, canonical_json_text(c.reply));
  });
  EXPECT_EQ(bind().error(), "wallet changed during quote lookup");
}

TEST_F(QuoteBinding, ReviewsWithTheWallClockOfTheServices) {
  serve(c.reply);
  auto clock = std::make_shared<test_clock::FakeWallClock>();
  // The clock is set in nanoseconds, so the milliseconds are multiplied by 1000000. This is the
  // exact instant of expiry, which already counts as expired. With the fixture's own fake clock
  // the same reply is accepted in AQuoteTheServiceStillHonours.
  clock->set(kExpiresMs * 1'000'000);
  // The clock is replaced before bind(), which gets it through services and takes the review time
  // from there.
  services.wall_clock = clock;
  EXPECT_EQ(bind().error(), "Bridge quote expired or has an invalid lifetime; request a fresh quote");
}

}  // namespace
}  // namespace velk::bridge_quote
