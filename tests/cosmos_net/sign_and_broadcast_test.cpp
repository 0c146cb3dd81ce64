// `sign_and_broadcast` through the dispatcher, against the Cosmos node stand-in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands/sign_and_broadcast.hpp"
#include "vault/journal/transaction_journal.hpp"
#include "tests/bridge_quote/quote_case.hpp"
#include "tests/cosmos_net/sign_fixture.hpp"

namespace velk::cosmos::test {
namespace {

using commands::test::Refused;
using commands::test::Replied;
using testkit::NodeRoute;

// Runs whole sign requests and then compares the reply with what was left behind: approval windows
// shown, journal records and broadcasts received by the node. A test first sets how the dialog
// answers and how the node or token service behaves, then calls sign. The order under test is
// request checks, approval window, journal record, session token, broadcast and inclusion query,
// and a refusal must leave no trace of the later steps. Windows, records and broadcasts add up
// over the calls of one test, so a count after a second sign includes the first.
class SignAndBroadcast : public SignCommands {};

// Follows one payment from the window to the block, then repeats it to show that the journal
// answers without a second broadcast.
TEST_F(SignAndBroadcast, ApprovedJournaledThenBroadcastAndIncluded) {
  approve_all();
  // The token service is asked right before the broadcast: the record must be on disk by then.
  std::vector<journal::TransactionRecord> at_token_time;
  // The handler runs in the middle of sign, so it captures the journal as it stood before the
  // broadcast. Reading it after sign returned could not tell which came first.
  token_service->on("/session-token", [&](const testkit::RecordedRequest&) {
    at_token_time = journaled();
    return testkit::Reply::json(200, std::string(R"({"token":")") + kToken + "\"}");
  });

  app::CommandReply reply = sign(request());
  ASSERT_TRUE(reply.ok) << reply.text;

  // One approval window, bound to the exact request and its owner.
  ASSERT_EQ(dialogs.presenter->seen.size(), 1u);
  const review::NativeDialogRequest& window = dialogs.presenter->seen[0];
  EXPECT_EQ(window.title, "VELK Wallet - approve transaction");
  EXPECT_EQ(window.confirm_label, "Approve transaction");
  EXPECT_TRUE(window.fields.empty());
  // Stops where the transaction's JSON opens, so the test fixes the window's layout without
  // spelling out every field of the details.
  const std::string details_start = "\n\nCancel any request you did not initiate.\n\nExact transaction details "
                                    "(amounts in base units):\n{\n  \"transaction\": {\n";
  // rfind with position 0 can match only at the start, so this is a prefix test. The amounts show
  // six decimal places: 1234 uvelk is 0.001234 VELK and the fee of 500 uvelk is 0.0005 VELK.
  EXPECT_EQ(window.message.rfind("Send 0.001234 VELK (1234 uvelk) to " + signer + ", with the memo \"rent\"" +
                                     "\nNetwork fee at most 0.0005 VELK\n\n"
                                     "Wallet: " + signer + "\nChain: velk-test-1\nAction: send\nRecipient: " + signer +
                                     "\nAmount (base units): 1234 uvelk\nNetwork fee (base units): 500 uvelk" +
                                     details_start,
                                 0),
            0u)
      << window.message;
  // The owner stands after the transaction inside the same JSON, so the approved text names the
  // wallet as well as the payment.
  EXPECT_TRUE(window.message.ends_with("\n  },\n  \"wallet_owner\": \"" + signer + "\"\n}")) << window.message;

  // Guards the index below, and shows that exactly one record existed before anything was sent.
  ASSERT_EQ(at_token_time.size(), 1u);
  const journal::TransactionRecord& record = at_token_time[0];
  EXPECT_EQ(record.chain_id, kChainId);
  EXPECT_EQ(record.sequence, "0");
  // No outcome yet: at this point the transaction was signed and saved but not broadcast.
  EXPECT_FALSE(record.outcome.has_value());

  // The node received exactly the journaled bytes, with the token.
  auto sent = broadcasts();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/cosmos/tx/v1beta1/txs");
  // Equal bytes mean an equal hash, so the record's hash names the very transaction the node got.
  EXPECT_EQ(broadcast_tx_base64(sent[0]), record_tx_base64(record));
  // The value the token handler above returned, carried on to the broadcast.
  EXPECT_EQ(sent[0].header("X-API-Key"), kToken);
  Json checked = stand_in().checked();
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(checked[0]["signature_valid"], true);
  EXPECT_EQ(checked[0]["memo"], "rent");

  // Included: the answer carries the hash and the block's code, and the status query after the
  // broadcast has journaled the outcome.
  EXPECT_TRUE(Replied(reply, R"({"txhash":")" + record.hash + R"(","code":0,"raw_log":"","pending":false})"))
      << reply.text;
  // Was 0 before; one accepted transaction moves it to 1.
  EXPECT_EQ(stand_in().get_account(signer)["sequence"], "1");
  auto after = journaled();
  ASSERT_EQ(after.size(), 1u);
  // The snapshot taken at token time had no outcome, so it was written after the broadcast.
  ASSERT_TRUE(after[0].outcome.has_value());
  EXPECT_EQ(after[0].outcome->code, 0u);
  {
    // The block frees the mutex before sign runs again below.
    std::lock_guard guard(pause_mu);
    ASSERT_FALSE(pauses.empty());
    EXPECT_EQ(pauses[0], kInclusionPause);
  }

  // The same request approved again answers the retained receipt and sends nothing.
  EXPECT_TRUE(Replied(sign(request()), R"({"txhash":")" + record.hash +
                                           R"(","code":0,"raw_log":"Retained native inclusion receipt","pending":false})"));
  EXPECT_EQ(broadcasts().size(), 1u);
  // The repeat still asked for approval: the receipt spares the broadcast, not the window.
  EXPECT_EQ(dialogs.presenter->seen.size(), 2u);
}

TEST_F(SignAndBroadcast, ANonEmptyRpcBroadcastsThroughComet) {
  approve_all();
  // The lambda edits the request's JSON before it is signed; here it adds an "rpc" beside the REST
  // endpoint.
  app::CommandReply reply = sign(request(0, [](Json& r) { r["rpc"] = node_url("/"); }));
  ASSERT_TRUE(reply.ok) << reply.text;
  auto sent = broadcasts();
  ASSERT_EQ(sent.size(), 1u);
  // Comet takes JSON-RPC at the root path, so the target alone tells the two routes apart.
  EXPECT_EQ(sent[0].target, "/");
  EXPECT_EQ(broadcast_tx_base64(sent[0]), record_tx_base64(journaled().at(0)));
  // An empty "rpc" goes through REST.
  reply = sign(request(1, [](Json& r) { r["rpc"] = ""; }));
  // Uses sequence 1, since the first transaction was included at 0.
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(broadcasts().at(1).target, "/cosmos/tx/v1beta1/txs");
}

// Each case spoils an otherwise good request, and the exact error shows which check caught it.
TEST_F(SignAndBroadcast, RefusalsBeforeTheWindowLeaveNothingJournaled) {
  approve_all();
  // The endpoint cases keep the real port, so only the scheme or the host differs from an accepted
  // address.
  const std::string port = std::to_string(stand_in().port());
  struct Case {
    const char* what;
    // Applied to a fresh request for each case, so changes do not pile up.
    std::function<void(Json&)> change;
    std::string error;
  };
  // A line feed in a field would print as an extra line of the window: the denom case would show a
  // second "Amount (base units)" line. The bidi memo holds U+202E, and its literal is split
  // because the "e" of "evil" is a hex digit and would be read as part of the \xAE escape.
  const std::vector<Case> cases = {
      {"rest over http", [&](Json& r) { r["rest"] = "http://node.velk.test:" + port; },
       "refusing to broadcast to a non-stack endpoint"},
      {"rest off the stack", [&](Json& r) { r["rest"] = "https://node.elsewhere.test:" + port; },
       "refusing to broadcast to a non-stack endpoint"},
      {"empty rpc, rest off the stack",
       [&](Json& r) {
         // An empty "rpc" selects REST, so the REST endpoint must still be checked.
         r["rest"] = "https://node.elsewhere.test:" + port;
         r["rpc"] = "";
       },
       "refusing to broadcast to a non-stack endpoint"},
      {"rpc off the stack", [&](Json& r) { r["rpc"] = "https://node.elsewhere.test:" + port; },
       "refusing to broadcast to a non-stack endpoint"},
      {"bidi memo", [](Json& r) { r["memo"] = "pay \xE2\x80\xAE" "evil"; },
       "transaction contains misleading directional text"},
      {"line feed in the denom",
       [](Json& r) { r["intent"]["denom"] = "uvelk\nAmount (base units): 1 uvelk"; },
       "transaction contains control characters that the approval window cannot show"},
      {"line feed in the fee denom", [](Json& r) { r["fee_denom"] = "uvelk\nRecipient: velk1else"; },
       "transaction contains control characters that the approval window cannot show"},
      {"line feed in the chain id", [](Json& r) { r["chain_id"] = "velk-test-1\nAction: send"; },
       "transaction contains control characters that the approval window cannot show"},
      {"line feed in the amount", [](Json& r) { r["intent"]["amount"] = "1\n"; },
       "transaction contains control characters that the approval window cannot show"},
      {"operation context",
       [](Json& r) { r["operation_context"] = {{"kind", "bond"}, {"intent", Json::object()}}; },
       "createdAt required"},
      {"memo naming a bond", [](Json& r) { r["memo"] = R"({"type":"sorvat_native_yield_bond"})"; },
       "bond/LP transfer requires its complete prepared intent"},
      {"pool payment without its quote",
       [this](Json& r) { r["intent"]["to"] = services.settings->bridge_pool_address; },
       "Bridge payment requires its reviewed quote binding"},
      {"bad amount", [](Json& r) { r["intent"]["amount"] = "12x"; }, "invalid amount: 12x"},
      {"bad sequence", [](Json& r) { r["sequence"] = "-1"; }, "invalid number: -1"},
      {"policy refusal", [](Json& r) { r["chain_id"] = std::string(51, 'c'); },
       "could not build or sign the transaction"},
      {"packet memo the signing rules refuse",
       [this](Json& r) {
         // Replaces the whole intent. The timeout is 600'000'000'000 ns, or ten minutes, ahead of
         // the test clock, so it has not run out and the packet memo is what gets refused.
         r["intent"] = {{"kind", "ibctransfer"},
                        {"source_channel", "channel-12"},
                        {"receiver", signer},
                        {"denom", "uvelk"},
                        {"amount", "5"},
                        {"timeout_timestamp", std::to_string(wall_clock->unix_nanos() + 600'000'000'000ULL)},
                        {"packet_memo", R"({"note":"x"})"}};
       },
       "could not build or sign the transaction"},
      {"a bad fee granter", [](Json& r) { r["fee_granter"] = "granter"; }, "could not build or sign the transaction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Refused(sign(request(0, c.change)), c.error));
  }
  // Checked once after the loop, so these hold for all the cases together; a failure here does not
  // name the case.
  EXPECT_TRUE(dialogs.presenter->seen.empty());
  EXPECT_TRUE(journaled().empty());
  EXPECT_TRUE(broadcasts().empty());
}

TEST_F(SignAndBroadcast, ACancelledApprovalJournalsNothing) {
  // With no answer function set, the window counts as cancelled.
  dialogs.presenter->answer_with(nullptr);
  EXPECT_TRUE(Refused(sign(request()), "Cancelled in native wallet dialog"));
  // The window did open, so the refusal comes from the dialog and not from an earlier check.
  EXPECT_EQ(dialogs.presenter->seen.size(), 1u);
  EXPECT_TRUE(journaled().empty());
  EXPECT_TRUE(broadcasts().empty());
}

// The answer function runs while the window is open, so it can change the wallet and then still
// approve. The approval must not outlive the session state it was given in.
TEST_F(SignAndBroadcast, AWalletChangeWhileTheWindowIsOpenIsRefused) {
  dialogs.presenter->answer_with([this](const review::NativeDialogRequest&) -> review::DialogOutcome {
    state->advance_session_epoch();  // an account switch, say
    // An outcome with texts is an approval, even when there are none to fill in.
    return review::DialogTexts{};
  });
  EXPECT_TRUE(Refused(sign(request()), "native approval expired or the wallet/transaction changed; review again"));
  // Locking while the window is open: the same.
  dialogs.presenter->answer_with([this](const review::NativeDialogRequest&) -> review::DialogOutcome {
    // Placed last because the vault stays locked: a further sign would be refused earlier, before
    // any window.
    state->lock_vault_session();
    return review::DialogTexts{};
  });
  EXPECT_TRUE(Refused(sign(request()), "native approval expired or the wallet/transaction changed; review again"));
  EXPECT_TRUE(journaled().empty());
  EXPECT_TRUE(broadcasts().empty());
}

TEST_F(SignAndBroadcast, ABridgePaymentBoundToItsQuote) {
  // The payer's address is derived inside the open session, and the quote is built for it, so
  // quote, request and signer agree.
  const std::string own = state->with_session(
      [](std::optional<UnlockedVault>& session) { return active_cosmos_address(*session, "bridge").value(); });
  bridge_quote::testing::QuoteCase bound(*services.settings, own);
  // Serves the quote that the request is bound to; sign reads it from the service itself.
  bridge_service->on("/api/bridge/intake/quote/q-1", testkit::Reply::json(200, canonical_json_text(bound.reply)));
  const Json req = requests::serialize_sign_request(bound.request);

  // The quote expires while the window is open: refused after the approval, nothing journaled.
  dialogs.presenter->answer_with([this](const review::NativeDialogRequest&) -> review::DialogOutcome {
    // Milliseconds times 1'000'000 gives the clock's nanoseconds. The clock stands exactly at the
    // expiry, so that instant already counts as expired.
    wall_clock->set(bridge_quote::testing::kExpiresMs * 1'000'000);
    return review::DialogTexts{};
  });
  EXPECT_TRUE(Refused(sign(req), "Bridge quote expired or has an invalid lifetime; request a fresh quote"));
  // The window was shown, so the quote was still good before it and was checked again after it.
  EXPECT_EQ(dialogs.presenter->seen.size(), 1u);
  EXPECT_TRUE(journaled().empty());

  // Still alive at the approval: signed, journaled and sent to the bridge chain's endpoint (which
  // answers with an error page here).
  wall_clock->set(bridge_quote::testing::kNowMs * 1'000'000);
  approve_all();
  app::CommandReply reply = sign(req);
  auto records = journaled();
  ASSERT_EQ(records.size(), 1u);
  // The record keeps the request that led to it, not only the signed bytes.
  EXPECT_TRUE(json_structurally_equal(records[0].request, req));
  ASSERT_FALSE(reply.ok);
  // The middle of the text depends on the error page, so only its start and end are compared.
  EXPECT_TRUE(reply.text.starts_with("bad response: ")) << reply.text;
  EXPECT_TRUE(reply.text.ends_with(". Signed transaction " + records[0].hash +
                                   " is retained; check Recovery before another payment."))
      << reply.text;
  std::vector<std::string> paths;
  for (const auto& r : bridge_service->requests()) paths.push_back(r.method + " " + r.target);
  // Two sign calls make two quote reads in all and a single POST, which comes last: the expired
  // attempt sent nothing.
  EXPECT_EQ(paths, (std::vector<std::string>{"GET /api/bridge/intake/quote/q-1", "GET /api/bridge/intake/quote/q-1",
                                             "POST /rest/cosmos/tx/v1beta1/txs"}));
}

// The token is optional for sending: when the service is down the broadcast goes out all the same.
TEST_F(SignAndBroadcast, TheTokenServiceUnreachableBroadcastsWithoutTheHeader) {
  approve_all();
  token_service->stop();
  app::CommandReply reply = sign(request());
  ASSERT_TRUE(reply.ok) << reply.text;
  auto sent = broadcasts();
  ASSERT_EQ(sent.size(), 1u);
  // The header must be absent, not present with an empty value.
  EXPECT_FALSE(sent[0].header("X-API-Key").has_value());
}

// The account is at sequence 0 and the request says 2. A refusal by the node is still an ok
// command reply, with the node's code in it and pending false.
TEST_F(SignAndBroadcast, TheNodeRefusesAWrongSequence) {
  approve_all();
  app::CommandReply reply = sign(request(2));
  ASSERT_TRUE(reply.ok) << reply.text;
  auto answer = parse_json(reply.text);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ((*answer)["code"], 32);
  EXPECT_EQ((*answer)["pending"], false);
  EXPECT_TRUE((*answer)["raw_log"].get<std::string>().starts_with("account sequence mismatch, expected 0, got 2"))
      << reply.text;
  // The signed transaction stays journaled and unresolved.
  auto records = journaled();
  ASSERT_EQ(records.size(), 1u);
  // A refusal at broadcast is not a block's result, so it does not settle the record.
  EXPECT_FALSE(records[0].outcome.has_value());
  // Nothing was included, so the sequence has not moved.
  EXPECT_EQ(stand_in().get_account(signer)["sequence"], "0");
}

// The node's log is the peer's own text: the answer carries it with control and bidirectional
// characters written as escapes, so that the page's details show what was received, as it reads.
TEST_F(SignAndBroadcast, TheNodesLogIsAnsweredAsPeerText) {
  approve_all();
  // Sets the code and log of the block's result, with U+202E, U+202C, two terminal escapes and a
  // line feed in the log. The literal is split before "1 ATOM" because the 1 would otherwise
  // extend the hex escape.
  stand_in().set({{"deliver_code", 11}, {"deliver_log", "out of gas \xE2\x80\xAE" "1 ATOM\xE2\x80\xAC \x1B[31mred\x1B[0m\n"}});
  app::CommandReply reply = sign(request());
  ASSERT_TRUE(reply.ok) << reply.text;
  auto answer = parse_json(reply.text);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ((*answer)["code"], 11);
  EXPECT_EQ((*answer)["raw_log"], "out of gas \\u202e1 ATOM\\u202c \\u001b[31mred\\u001b[0m\\u000a") << reply.text;
}

TEST_F(SignAndBroadcast, AFailedBroadcastNamesTheRetainedTransactionWhichBlocksTheNext) {
  approve_all();
  // Keeps transactions out of blocks, so asking about the saved one again cannot settle it.
  stand_in().set({{"include_after", nullptr}});
  // One scripted answer outside 2xx; its message becomes the first part of the error.
  stand_in().script(NodeRoute::rest_broadcast, {{500, R"({"code":13,"message":"node overloaded"})"}});
  app::CommandReply reply = sign(request());
  auto records = journaled();
  ASSERT_EQ(records.size(), 1u);
  // A failed broadcast does not prove that the node dropped the transaction, so the reply names
  // the saved hash and warns against paying again.
  EXPECT_TRUE(Refused(reply, "node overloaded. Signed transaction " + records[0].hash +
                                 " is retained; check Recovery before another payment."));

  // Another payment on the chain: the saved one is asked about again and still unresolved, and
  // the payment is refused before the approval window opens.
  const std::size_t windows = dialogs.presenter->seen.size();
  EXPECT_TRUE(Refused(sign(request(1)),
                      "another signed transaction requires reconciliation before a new transaction on this account "
                      "and chain"));
  EXPECT_EQ(dialogs.presenter->seen.size(), windows);
  EXPECT_EQ(journaled().size(), 1u);

  // Abandoned in Recovery, the same transaction approved again is not resent.
  ASSERT_TRUE(state
                  ->with_session([&](std::optional<UnlockedVault>& session) {
                    // The record is named by both its id and its hash, and the call needs the open
                    // session to work on the journal.
                    return journal::abandon_transaction_record(
                        journal::JournalContext{*session, vault, *protection}, records[0].id, records[0].hash, 1);
                  })
                  .ok());
  EXPECT_TRUE(Refused(sign(request()), "This saved transaction was abandoned and cannot be resent"));
  // The one broadcast is the failed one: neither the blocked payment nor the abandoned one reached
  // the node.
  EXPECT_EQ(broadcasts().size(), 1u);
}

// A payment the journal would refuse is refused before the window: nobody approves what cannot
// be signed.
TEST_F(SignAndBroadcast, ASequenceOwnedByAnotherTransactionNeverAsksForApproval) {
  approve_all();
  ASSERT_TRUE(sign(request()).ok);  // included at sequence 0
  ASSERT_EQ(dialogs.presenter->seen.size(), 1u);
  // The same sequence 0 with another memo makes a different transaction. An unchanged request
  // would get the retained receipt instead.
  EXPECT_TRUE(Refused(sign(request(0, [](Json& r) { r["memo"] = "other"; })),
                      "a different signed transaction already owns this account sequence or nonce"));
  // Still the first payment's window: the journal was asked before the dialog.
  EXPECT_EQ(dialogs.presenter->seen.size(), 1u);
  EXPECT_EQ(journaled().size(), 1u);
  EXPECT_EQ(broadcasts().size(), 1u);
}

TEST_F(SignAndBroadcast, APendingBroadcastAnswersPending) {
  approve_all();
  // Accepted by the node but not put in a block, so each inclusion query finds nothing.
  stand_in().set({{"include_after", nullptr}});
  app::CommandReply reply = sign(request());
  auto records = journaled();
  ASSERT_EQ(records.size(), 1u);
  // Code 0 here means accepted for broadcast, and pending true says that no block result is known.
  // The text uses ordinary literals because the dash is written as its UTF-8 bytes, which a raw
  // literal would not decode.
  EXPECT_TRUE(Replied(reply, R"({"txhash":")" + records[0].hash +
                                 "\",\"code\":0,\"raw_log\":\"accepted \xE2\x80\x94 pending block inclusion\","
                                 "\"pending\":true}"));
  std::lock_guard guard(pause_mu);
  // One pause for each inclusion query, so the command gives up after a fixed number instead of
  // waiting on.
  EXPECT_EQ(pauses.size(), static_cast<std::size_t>(kInclusionQueries));
}

TEST_F(SignAndBroadcast, AViewOnlyDeviceAndALockedVault) {
  state->lock_vault_session();
  approve_all();
  EXPECT_TRUE(Refused(sign(request()), "vault is locked"));
  use_other_machine();
  // The endpoint is bad as well, yet the view-only text is expected: the device check comes before
  // the endpoint check.
  EXPECT_TRUE(Refused(sign(request(0, [](Json& r) { r["rest"] = "http://elsewhere.test"; })),
                      "signing is disabled on this device \xE2\x80\x94 machine identity is uncertain (view-only). "
                      "Re-import from your recovery phrase to sign here."));
  EXPECT_TRUE(dialogs.presenter->seen.empty());
  // Looks at all requests, not just broadcasts: a refusal of this kind must not contact the node
  // at all.
  EXPECT_TRUE(stand_in().requests().empty());
}

}  // namespace
}  // namespace velk::cosmos::test
