// `transaction_reconcile` as the page calls it: the status query first, and on request the resend
// of the journaled bytes after a fresh approval, against the Cosmos node stand-in, ganache and
// the test kit's Ethereum node.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/eth_rpc/rpc_client.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "app/recovery_flows/transaction_reconcile.hpp"
#include "tests/recovery_flows/fixture.hpp"
#include "tests/support/ganache_proxy.hpp"

namespace velk::recovery::test {
namespace {

// Shared by the tests in which the saved record is altered while the window is open, once by an
// abandon and once by a recorded outcome.
constexpr const char* kChangedDuringReview = "transaction changed during review; check its status again";

// ---- without a resend, and resends that the stored facts settle before any window -------------

TEST_F(Reconcile, QueryAndSettledRecordsNeedNoWindow) {
  // Each case gives the state before the call and what the call may do: how many status requests
  // it makes, and whether it answers or refuses. None of them may open a window or broadcast.
  struct Case {
    const char* name;
    bool resend;
    // Prepares the saved transaction; answers it as the chain or the journal now stand.
    std::function<journal::TransactionRecord()> prepare;
    std::size_t queries;  // status requests the call makes
    const char* status;   // the answer's status, or empty for a refusal
    const char* refusal;
  };
  // A stored outcome needs no query. An abandoned record is still queried, because an outcome
  // found on chain settles it; only when none is found does a resend get refused and a plain query
  // answer "abandoned".
  const std::vector<Case> cases = {
      {"pending, no resend", false, [this] { return journal_cosmos(0, cosmos_request(0)); }, 1,
       "pending", ""},
      {"outcome recorded earlier", true,
       [this] { return record_outcome(journal_cosmos(0, cosmos_request(0))); }, 0, "included", ""},
      {"the query finds the outcome", true,
       [this] {
         // The broadcast puts the transaction on the chain, while the journal keeps its record
         // without an outcome until the call under test finds it.
         auto record = journal_cosmos(0, cosmos_request(0));
         broadcast(record);
         return record;
       },
       1, "included", ""},
      {"the query finds a failed outcome", true,
       [this] {
         // The failing code is set before the broadcast, so that it applies when this transaction
         // is executed.
         stand_in().set({{"deliver_code", 11}});
         auto record = journal_cosmos(0, cosmos_request(0));
         broadcast(record);
         return record;
       },
       1, "failed", ""},
      {"abandoned without outcome", true,
       [this] { return abandon(journal_cosmos(0, cosmos_request(0))); }, 1, "",
       "This transaction was abandoned and will not be resent. Its chain outcome remains unknown."},
      {"abandoned, the query finds the outcome", true,
       [this] {
         auto record = abandon(journal_cosmos(0, cosmos_request(0)));
         broadcast(record);
         return record;
       },
       1, "included", ""},
      {"abandoned, no resend", false,
       [this] { return abandon(journal_cosmos(0, cosmos_request(0))); }, 1, "abandoned", ""},
  };
  // Any window would be approved and its transaction sent, so a resend that should have stopped
  // earlier shows up in the window and broadcast checks alike.
  approve_all();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    const journal::TransactionRecord record = c.prepare();
    // Both counts are taken after `prepare`, since several cases broadcast there; what is measured
    // is the reconcile call alone.
    const std::size_t sent_before = broadcasts().size();
    const std::size_t queries_before = tx_queries();
    auto reply = reconcile(record.id, c.resend);
    EXPECT_EQ(tx_queries() - queries_before, c.queries);
    EXPECT_EQ(broadcasts().size(), sent_before);
    EXPECT_TRUE(dialogs.presenter->seen.empty());
    if (*c.refusal) {
      EXPECT_TRUE(Refused(reply, c.refusal));
      continue;
    }
    Json answer = summary(reply);
    EXPECT_EQ(answer["id"], record.id);
    EXPECT_EQ(answer["status"], c.status);
    // The reply is the summary of the record as it is now saved, so an outcome that was answered
    // but not stored would fail here.
    EXPECT_EQ(reply.text, transaction_summary_json(transaction_summary(saved().at(0))));
  }
}

// Ids, account and arguments are all checked before any status request, as the count near the end
// confirms for the whole test.
TEST_F(Reconcile, UnknownIdsAndBadArguments) {
  const auto record = journal_cosmos(0, cosmos_request(0));
  // The upper-case form of a real id is not found either: the match is by exact text.
  std::string upper = record.id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& id : {upper, std::string(64, '0'), std::string()}) {
    EXPECT_TRUE(Refused(reconcile(id, false), "transaction was not found for this account"));
  }
  // The saved id is valid, but it belongs to the first account. With the second selected it must
  // look the same as an unknown one.
  ASSERT_TRUE(call("account_add", Json{{"label", "second"}}).ok);
  ASSERT_TRUE(call("account_select", Json{{"index", 1}}).ok);
  EXPECT_TRUE(Refused(reconcile(record.id, true), "transaction was not found for this account"));
  // Back to the owning account, so that the refusals below can only come from the arguments.
  ASSERT_TRUE(call("account_select", Json{{"index", 0}}).ok);

  // Some refusals quote the offending value in the middle. Those are checked by their start and
  // end; an empty end means the whole text must match.
  struct Bad {
    Json args;
    std::string refusal_start;
    std::string refusal_end;
  };
  const std::vector<Bad> bad = {
      {Json{{"id", record.id}},
       "invalid args `resend` for command `transaction_reconcile`: command transaction_reconcile missing required key "
       "resend",
       ""},
      {Json{{"id", record.id}, {"resend", "true"}},
       "invalid args `resend` for command `transaction_reconcile`: invalid type: string", ", expected a boolean"},
      {Json{{"id", 5}, {"resend", false}},
       "invalid args `id` for command `transaction_reconcile`: invalid type: integer `5`, expected a string", ""},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.args.dump());
    auto reply = call("transaction_reconcile", b.args);
    EXPECT_FALSE(reply.ok);
    if (b.refusal_end.empty()) {
      EXPECT_EQ(reply.text, b.refusal_start);
    } else {
      EXPECT_TRUE(reply.text.starts_with(b.refusal_start)) << reply.text;
      EXPECT_TRUE(reply.text.ends_with(b.refusal_end)) << reply.text;
    }
  }
  EXPECT_EQ(tx_queries(), 0u);
  EXPECT_TRUE(dialogs.presenter->seen.empty());

  // Kept for last, since the checks above need an open vault.
  state->lock_vault_session();
  EXPECT_TRUE(Refused(reconcile(record.id, false), "vault is locked"));
}

// ---- Cosmos resends ----------------------------------------------------------------------------

TEST_F(Reconcile, ResendSendsTheJournaledBytesThroughRestOrComet) {
  // The saved `rpc` chooses the route: null and an empty string go through REST, a node address
  // goes through Comet. Both routes must carry the same journaled bytes and the same token header.
  struct Case {
    const char* name;
    Json rpc;
    bool comet;
  };
  const std::vector<Case> cases = {
      {"no rpc", nullptr, false},
      {"empty rpc", "", false},
      {"comet rpc", Json(), true},
  };
  approve_all();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    // The Comet address is filled in here, after `fresh`, in place of the empty Json of the table.
    const Json rpc = c.comet ? Json(node_url()) : c.rpc;
    const auto record = journal_cosmos(0, cosmos_request(0, [&](Json& r) { r["rpc"] = rpc; }));
    auto reply = reconcile(record.id, true);
    Json answer = summary(reply);
    EXPECT_EQ(answer["status"], "included");
    EXPECT_EQ(answer["outcome"]["height"].is_string(), true);

    auto sent = broadcasts();
    ASSERT_EQ(sent.size(), 1u);
    // Compares two booleans: the REST path must be used exactly when the case is not a Comet one.
    EXPECT_EQ(sent[0].path == "/cosmos/tx/v1beta1/txs", !c.comet) << sent[0].path;
    // The body is unpacked to the transaction itself, because the two routes wrap it differently.
    // It must equal the saved one, so a resend never signs anew.
    EXPECT_EQ(broadcast_tx_base64(sent[0]), record_tx_base64(record));
    EXPECT_EQ(sent[0].header("X-API-Key"), kToken);
    // The node's own view: one transaction arrived, its signature verified, and its hash is the
    // one the journal had recorded.
    Json checked = stand_in().checked();
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0]["signature_valid"], true);
    EXPECT_EQ(checked[0]["hash"], record.hash);
    ASSERT_EQ(dialogs.presenter->seen.size(), 1u);
    EXPECT_EQ(dialogs.presenter->seen[0].title, "VELK Wallet - approve transaction");
    EXPECT_EQ(dialogs.presenter->seen[0].confirm_label, "Approve transaction");
  }
}

TEST_F(Reconcile, ResendNeverRewritesTheRecord) {
  // Without this the node would include the transaction and the record would gain an outcome; the
  // point here is a resend that stays pending.
  stand_in().set({{"include_after", nullptr}});
  approve_all();
  const auto record = journal_cosmos(0, cosmos_request(0));
  const auto before = journal_files();
  // An empty snapshot would make the comparisons in the loop pass without proving anything.
  ASSERT_FALSE(before.empty());
  // Two rounds, so that a resend is also tried on a transaction the node already holds. Each must
  // leave the journal files byte for byte as they were.
  for (int round = 0; round < 2; ++round) {
    auto reply = reconcile(record.id, true);
    EXPECT_EQ(summary(reply)["status"], "pending");
    EXPECT_EQ(journal_files(), before);
  }
  // The second resend reached the node as the same bytes, which it already holds.
  auto sent = broadcasts();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(broadcast_tx_base64(sent[1]), record_tx_base64(record));

  // Once the chain shows it, a query without a resend records the outcome.
  stand_in().set({{"include_now", true}});
  EXPECT_EQ(summary(reconcile(record.id, false))["status"], "included");
  // The counterpart of the unchanged files above: recording the outcome does alter the journal, so
  // the snapshot is able to notice a write.
  EXPECT_NE(journal_files(), before);
}

// Refusals come from two sides. Content that cannot be shown properly is refused before a window
// opens; after an approval, the time, the session and the saved record are checked again before
// sending.
TEST_F(Reconcile, RefusalsAroundTheWindowSendNothing) {
  struct Case {
    const char* name;
    std::function<Json()> request;             // the saved request
    std::function<void()> during;              // while the window is open; null: Cancel
    const char* refusal;
    bool window_shown;
  };
  // The saved request of the cases where the trouble lies in the window and not in the content.
  const auto plain = [this] { return cosmos_request(0); };
  // The text checks cover the whole request, from the memo to a string nested in the intent. In
  // the U+202E case the literal is split before "b", which would otherwise be read as another
  // digit of the hex escape. The 16,400 characters of the long memo pass the limit of 16,384 on
  // their own.
  const std::vector<Case> cases = {
      {"cancel", plain, nullptr, "Cancelled in native wallet dialog", true},
      {"approval checked 61 s after it was given", plain, [this] { window_clock->set_step(std::chrono::seconds(61)); },
       "native approval expired or the wallet/transaction changed; review again", true},
      {"session changed", plain, [this] { state->advance_session_epoch(); },
       "native approval expired or the wallet/transaction changed; review again", true},
      {"locked during the window", plain, [this] { state->lock_vault_session(); },
       "native approval expired or the wallet/transaction changed; review again", true},
      {"abandoned during the window", plain, [this] { abandon(saved().at(0)); }, kChangedDuringReview,
       true},
      {"U+202E in the memo", [this] { return cosmos_request(0, [](Json& r) { r["memo"] = "a\xE2\x80\xAE" "b"; }); },
       nullptr, "transaction contains misleading directional text", false},
      {"U+2066 deep in the intent",
       [this] {
         return cosmos_request(0, [](Json& r) { r["intent"]["note"] = Json::array({"x\xE2\x81\xA6"}); });
       },
       nullptr, "transaction contains misleading directional text", false},
      {"message over 16,384 bytes",
       [this] { return cosmos_request(0, [](Json& r) { r["memo"] = std::string(16'400, 'm'); }); },
       nullptr, "native review content exceeds its bounds", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    const auto record = journal_cosmos(0, c.request());
    // The cases refused for their content also take the cancelling branch, but no window reaches
    // it; the count of windows below tells them apart from the real cancel.
    if (c.during) {
      approve_after(c.during);
    } else {
      dialogs.presenter->answer_with(nullptr);
    }
    EXPECT_TRUE(Refused(reconcile(record.id, true), c.refusal));
    EXPECT_EQ(dialogs.presenter->seen.size(), c.window_shown ? 1u : 0u);
    EXPECT_TRUE(broadcasts().empty());
    // One case leaves the vault locked, and the query that follows needs it open.
    if (!state->session_open()) unlock();
    // A query without a resend still answers.
    EXPECT_TRUE(reconcile(record.id, false).ok);
  }
}

// The resend's own status query comes before the window and finds nothing. The outcome appears
// while the window is open, so only a second look at the saved record after approval can stop the
// send.
TEST_F(Reconcile, AnOutcomeRecordedDuringTheWindowStopsTheResend) {
  stand_in().set({{"include_after", nullptr}});
  const auto record = journal_cosmos(0, cosmos_request(0));
  broadcast(record, false);  // the chain holds it, but has not shown it yet
  const std::size_t sent_before = broadcasts().size();

  app::CommandReply second;
  // A second reconcile runs to its end inside the first one's window, so the first must not hold
  // on to anything the second needs while it waits for an answer.
  approve_after([&] {
    stand_in().set({{"include_now", true}});
    second = reconcile(record.id, false);
  });
  EXPECT_TRUE(Refused(reconcile(record.id, true), kChangedDuringReview));
  // Shows that the refusal above came from an outcome truly recorded by the nested query, not from
  // that query failing.
  EXPECT_EQ(summary(second)["status"], "included");
  EXPECT_EQ(broadcasts().size(), sent_before);
  EXPECT_TRUE(saved().at(0).outcome.has_value());
}

TEST_F(Reconcile, TheWindowShowsTheSummaryAndTheOwner) {
  struct Case {
    const char* name;
    Json request;
    const char* owner_prefix;
  };
  approve_all();
  stand_in().set({{"include_after", nullptr}});
  // The same request as a list of values in a fixed order instead of an object with names. Absent
  // fields become null so that the later ones keep their positions.
  Json array_form = Json::array();
  const Json object_form = cosmos_request(0);
  for (const char* key : {"operation_context", "bridge_quote", "prefix", "rest", "chain_id", "account_number",
                          "sequence", "fee_denom", "fee_amount", "gas_limit", "memo", "intent", "fee_granter", "rpc"})
    array_form.push_back(object_form.contains(key) ? object_form[key] : Json(nullptr));
  const std::vector<Case> cases = {
      {"prefix velk", object_form, "velk"},
      {"prefix sorvat", cosmos_request(0, [](Json& r) { r["prefix"] = "sorvat"; }), "sorvat"},
      {"array form", array_form, "velk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    stand_in().set({{"include_after", nullptr}});
    const auto record = journal_cosmos(0, c.request);
    ASSERT_TRUE(reconcile(record.id, true).ok);
    ASSERT_EQ(dialogs.presenter->seen.size(), 1u);
    // The address is derived from the vault under the prefix the case expects, independently of
    // how the command picked it.
    const std::string owner =
        with_vault([&](const UnlockedVault& v) { return active_cosmos_address(v, c.owner_prefix).value(); });
    // The record from before the call is used, because the window was built before anything was
    // sent.
    auto texts = reconcile_review_texts(record, owner);
    ASSERT_TRUE(texts) << texts.error();
    EXPECT_EQ(dialogs.presenter->seen[0].message, texts->message);
    // The expected message comes from the same function the command uses, so the owner and the
    // status are also looked for as literal text.
    EXPECT_NE(texts->message.find("\"wallet_owner\": \"" + owner + "\""), std::string::npos);
    EXPECT_NE(texts->message.find("\"status\": \"pending\""), std::string::npos);
  }
}

// ---- the review texts against the fixture of tests/crosscheck/reconcile -------------------------

TEST(ReconcileTexts, ApprovedAndShownTextsMatchTheFixture) {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/reconcile/reconcile_fixture.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Json fixture = parse_json(text).value();
  // Guards against a fixture with no cases, over which the loop would pass without checking
  // anything.
  ASSERT_EQ(fixture["cases"].size(), 2u);
  for (const Json& c : fixture["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    journal::TransactionRecord record;
    record.id = c["record"]["id"];
    record.kind = c["record"]["kind"] == "evm" ? journal::TransactionKind::Evm : journal::TransactionKind::Cosmos;
    record.chain_id = c["record"]["chain_id"];
    record.hash = c["record"]["hash"];
    record.request = c["record"]["request"];
    // The raw bytes, the signature and the time below have values that are not in the fixture. The
    // texts still have to match it, which shows that none of the three enters them.
    record.raw_hex = "00";
    record.native_signature = "ignored";
    record.created_at_ms = 1'765'432'100'123;  // not part of what is approved
    const std::string owner = c["owner"];
    auto texts = reconcile_review_texts(record, owner);
    ASSERT_TRUE(texts) << texts.error();
    // `subject` is the compact form that the approval's hash covers, while `message` holds the
    // indented form for reading. The fixture pins both, and the hash as well.
    EXPECT_EQ(texts->subject, c["compact"].get<std::string>());
    EXPECT_EQ(crypto::sha256_hex(as_bytes(texts->subject)), c["compact_sha256"].get<std::string>());
    // The window text is the readable review, then the approval notice, then the indented JSON.
    const std::string shown = review::native_review_text(record.request, owner, record.kind == journal::TransactionKind::Evm) +
                              review::kApprovalNotice + c["indented"].get<std::string>();
    EXPECT_EQ(texts->message, shown);

    // The approval binds the compact text and nothing else.
    review::NativeApproval approval;
    auto digest = from_hex(c["compact_sha256"].get<std::string>()).value();
    std::copy(digest.begin(), digest.end(), approval.text_sha256.begin());
    // Epoch 3 and a clock at zero, with 60 seconds to go, make this approval valid in session and
    // time. The text is then the only thing that differs between the next two checks.
    approval.session_epoch = 3;
    approval.expires = MonoInstant{} + std::chrono::seconds(60);
    EXPECT_TRUE(review::check_native_approval(approval, texts->subject, 3, MonoInstant{}));
    // The indented text says the same but hashes differently, so it is refused.
    EXPECT_FALSE(review::check_native_approval(approval, c["indented"].get<std::string>(), 3, MonoInstant{}));
  }
}

// A `prefix` that is a string wins, even over an `authority` in the message. Otherwise the mere
// presence of `authority`, even as null, gives "sorvat". Everything else falls back to "velk".
TEST(ReconcileTexts, OwnerPrefixOfASavedRequest) {
  struct Case {
    Json request;
    const char* prefix;
  };
  // The number 5 counts as no prefix. The list form is not read by position: "osmo" in third place
  // still gives "velk".
  const std::vector<Case> cases = {
      {Json{{"prefix", "osmo"}, {"intent", {{"message", {{"authority", "x"}}}}}}, "osmo"},
      {Json{{"prefix", 5}, {"intent", {{"message", {{"authority", "x"}}}}}}, "sorvat"},
      {Json{{"intent", {{"message", {{"authority", nullptr}}}}}}, "sorvat"},
      {Json{{"intent", {{"message", {{"sender", "x"}}}}}}, "velk"},
      {Json{{"intent", "message"}}, "velk"},
      {Json::array({nullptr, nullptr, "osmo"}), "velk"},
      {Json(nullptr), "velk"},
  };
  for (const Case& c : cases) EXPECT_EQ(reconcile_owner_prefix(c.request), c.prefix) << c.request.dump();
}

// ---- EVM resends ---------------------------------------------------------------------------------

class EvmReconcile : public Reconcile {
 protected:
  void SetUp() override {
    Reconcile::SetUp();
    // Started before the variables below, which take its address.
    ganache = std::make_unique<test_ganache::GanacheProxy>();
    // Ganache, through the proxy, is the maker's endpoint and the public one alike.
    env[eth_rpc::kPrimaryVariable] = ganache->url();
    env[eth_rpc::kBackupVariable] = ganache->url();
  }
  // Asks the chain for the account's next nonce, counting pending transactions too. Each transfer
  // that is sent uses one up, so a fixed number would only do for the first.
  std::uint64_t next_nonce() {
    auto reply = eth_rpc::eth_rpc_call(services, "eth_getTransactionCount", Json::array({eth_owner(), "pending"}),
                                   std::nullopt, std::nullopt);
    EXPECT_TRUE(reply) << reply.error();
    // The answer is a hex quantity in a string: "0x5", for example, becomes 5.
    return static_cast<std::uint64_t>(*eth_rpc::parse_hex_quantity(*eth_rpc::eth_rpc_result_string(*reply)));
  }

  std::unique_ptr<test_ganache::GanacheProxy> ganache;
};

// The full course on a real node: nothing is found, the window is approved, the saved bytes are
// sent and the outcome is recorded. The nonce has to be the next one, as a transaction beyond a
// gap would not be mined.
TEST_F(EvmReconcile, AnUnsentTransferIsResentMinedAndFinalOnGanache) {
  approve_all();
  // The null leaves the saved transaction without an endpoint of its own, so the configured ones
  // are used.
  const auto record = journal_evm(next_nonce(), nullptr);
  EXPECT_EQ(summary(reconcile(record.id, false))["status"], "pending");
  EXPECT_TRUE(dialogs.presenter->seen.empty());

  auto reply = reconcile(record.id, true);
  Json answer = summary(reply);
  // The call that sends also looks for the outcome afterwards, which is how its answer can already
  // say "included".
  EXPECT_EQ(answer["status"], "included");
  ASSERT_EQ(dialogs.presenter->seen.size(), 1u);
  auto texts = reconcile_review_texts(record, eth_owner());
  ASSERT_TRUE(texts) << texts.error();
  EXPECT_EQ(dialogs.presenter->seen[0].message, texts->message);
  EXPECT_NE(texts->message.find("\"wallet_owner\": \"" + eth_owner() + "\""), std::string::npos);

  // The node holds the transaction under the saved hash, from the saved bytes.
  auto mined = eth_rpc::eth_rpc_call(services, "eth_getTransactionByHash", Json::array({record.hash}), std::nullopt,
                                 std::nullopt);
  ASSERT_TRUE(mined) << mined.error();
  EXPECT_EQ((*mined)["result"]["hash"], record.hash);
  // The journal still holds the bytes it had before the resend.
  EXPECT_EQ(saved().at(0).raw_hex, record.raw_hex);
}

// The hash a node returns is checked against the saved one by value. Upper-case digits or a
// missing 0x are accepted, and a different hash is refused.
TEST_F(EvmReconcile, GanacheAnsweringTheHashInAnotherFormOrAnotherHash) {
  struct Case {
    const char* name;
    std::function<std::string(std::string)> answer;  // what the node answers, from ganache's hash
    const char* refusal;                             // empty: accepted
  };
  const auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  const std::vector<Case> cases = {
      {"upper-case digits", [&](std::string hash) { return "0x" + upper(hash.substr(2)); }, ""},
      {"without 0x", [](std::string hash) { return hash.substr(2); }, ""},
      {"another hash", [](std::string) { return "0x" + std::string(64, '1'); },
       "RPC returned a different transaction hash"},
  };
  approve_all();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every round reaches ganache, the refused one included, so each needs a new record with the
    // next nonce.
    const auto record = journal_evm(next_nonce(), nullptr);
    std::vector<Json> sent;
    // The hook notes what was sent and forwards it, then changes only the hash in the reply. The
    // chain is therefore in the same state whether the answer is accepted or not.
    ganache->hook("eth_sendRawTransaction", [&](const Json& call) -> std::optional<testkit::Reply> {
      sent.push_back(call["params"]);
      Json reply = parse_json(ganache->forward(call.dump()).body).value();
      reply["result"] = c.answer(reply["result"].get<std::string>());
      return testkit::Reply::json(200, reply.dump());
    });
    auto reply = reconcile(record.id, true);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Json::array({"0x" + record.raw_hex}));
    if (*c.refusal) {
      EXPECT_TRUE(Refused(reply, c.refusal));
      // Ganache took the transaction all the same; a query records it.
      EXPECT_EQ(summary(reconcile(record.id, false))["status"], "included");
    } else {
      EXPECT_EQ(summary(reply)["status"], "included");
    }
    // Removed before the round ends, because the hook refers to `sent` and to this round's case.
    ganache->hook("eth_sendRawTransaction", nullptr);
  }
}

// One saved record serves all the cases, since this node never mines it. It stays pending and can
// be sent again each time, with only the node's reply changing.
TEST_F(EvmReconcile, TheReturnedHashIsComparedInCanonicalForm) {
  // The endpoint is saved with a space on either side, which must be trimmed before it is used.
  const auto record = journal_evm(0, std::string(" https://") + kRpcHost + " ");
  std::string upper = record.hash.substr(2);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    Json reply;
    const char* refusal;  // empty: accepted
  };
  // Length and digits are told apart: 62 digits are 31 bytes, while 64 times "g" has the right
  // length but is not hex. A node's own error comes through with its message unchanged.
  const std::vector<Case> cases = {
      {"lower case", FakeEvmNode::result(record.hash), ""},
      {"0X and upper case", FakeEvmNode::result("0X" + upper), ""},
      {"31 bytes", FakeEvmNode::result("0x" + std::string(62, '1')), "returned hash must be 32 bytes"},
      {"not hex", FakeEvmNode::result("0x" + std::string(64, 'g')), "invalid returned hash hex"},
      {"not a string", FakeEvmNode::result(5), "eth rpc result not a string"},
      {"node error", FakeEvmNode::error(-32000, "nonce too low"), "nonce too low"},
  };
  approve_all();
  std::size_t sends = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    evm_node->set_send_reply(c.reply);
    auto reply = reconcile(record.id, true);
    if (*c.refusal) {
      EXPECT_TRUE(Refused(reply, c.refusal));
    } else {
      EXPECT_EQ(summary(reply)["status"], "pending");  // not mined on this node
    }
    auto sent = evm_node->sent();
    // One more send per round, for refused replies too: the reply can only be judged once the
    // bytes have gone out, and a refusal does not trigger another attempt.
    ASSERT_EQ(sent.size(), ++sends);
    EXPECT_EQ(sent.back(), Json::array({"0x" + record.raw_hex}));
  }
  // The trimmed override alone, never with the token.
  EXPECT_EQ(eth_host->request_count(), 0u);
}

}  // namespace
}  // namespace velk::recovery::test
