// `operation_import` as the page calls it: deposits made elsewhere (cosmjs) broadcast to three
// node stand-ins ("sorvat-1", "bridge-1" and "velk", Comet under "/rpc"), found by hash or by the
// depositor's newest transactions, approved in the scripted window and journaled in a real vault.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/recovery_commands.hpp"
#include "app/net/http.hpp"
#include "app/operations/admission.hpp"
#include "app/operations/deposit_guards.hpp"
#include "app/recovery_flows/legacy_funding.hpp"
#include "app/recovery_flows/operation_import.hpp"
#include "base/hash/hash.hpp"
#include "model/intents/signing.hpp"
#include "tests/commands/fixture.hpp"
#include "tests/recovery_flows/import_fixture.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/testkit/cosmos_node.hpp"
#include "vault/cosmos/messages.hpp"
#include "vault/journal/operation_journal.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace velk::recovery_flows::test {
namespace {

using commands::test::Refused;

constexpr const char* kSorvatHost = "sorvat.velk.test";
constexpr const char* kBridgeHost = "bridge.velk.test";
constexpr const char* kHomeHost = "home.velk.test";

// Borrows the node from the suite's static pointers, so a Chain must not outlive
// TearDownTestSuite.
struct Chain {
  testkit::CosmosNode* node;
  const char* host;
  const char* fee_denom;
};

// The three nodes live as long as the suite, while settings, dispatcher, vault and scripted window
// are set up for each test. A test therefore leaves node state behind, and SetUp has to reset it
// before the next one runs.
class OperationImport : public commands::test::Commands {
 protected:
  static void SetUpTestSuite() {
    // release() hands ownership to a raw static pointer, which TearDownTestSuite deletes.
    sorvat_ = testkit::CosmosNode::start(testkit::TestCa::shared(), {kSorvatHost}).release();
    bridge_ = testkit::CosmosNode::start(testkit::TestCa::shared(), {kBridgeHost}).release();
    home_ = testkit::CosmosNode::start(testkit::TestCa::shared(), {kHomeHost}).release();
  }
  static void TearDownTestSuite() {
    delete sorvat_;
    delete bridge_;
    delete home_;
    sorvat_ = bridge_ = home_ = nullptr;
  }

  void SetUp() override {
    // Resetting gives each test an empty node, which is what lets the first broadcast of a test
    // land at height 101 and the recorded requests be compared as a whole list.
    sorvat_->reset("sorvat-1", "sorvat");
    bridge_->reset("bridge-1", "bridge");
    home_->reset("velk", "velk");
    settings::Settings s = settings::built_in_settings();
    s.stack_domain = "velk.test";
    s.sorvat_rpc_base = sorvat_->url("/rpc", kSorvatHost);
    s.bridge_chain_rpc = bridge_->url("/rpc", kBridgeHost);
    s.home_chain_rpc = home_->url("/rpc", kHomeHost);
    s.transport = testkit::loopback_transport(
        testkit::TestCa::shared(),
        {sorvat_->resolve_entry(kSorvatHost), bridge_->resolve_entry(kBridgeHost), home_->resolve_entry(kHomeHost)});
    // The services must be complete before the dispatcher is built below, because its ShellContext
    // is made from them. Tests also pass this same member straight to the admission and guard
    // functions, so both paths see the same settings and clock.
    services = fixture_services();
    services.wall_clock = wall_clock;
    services.settings = std::make_shared<const settings::Settings>(std::move(s));
    dispatcher.reset();
    auto table = std::make_shared<app::CommandTable>();
    commands::register_recovery_commands(*table);
    auto registry = std::make_shared<app::StateRegistry>();
    // The command works on the fixture's own state object, so a test that locks the vault or reads
    // the journal through `state` acts on the session the command uses.
    registry->manage(state);
    dispatcher = std::make_unique<app::Dispatcher>(table, app::ShellContext{registry, services}, runtime);
    // The vault has to exist and be unlocked before a test imports or calls with_journal(). Tests
    // of the locked case lock it again themselves.
    make_phrase_vault();
    unlock();
    approve_all();
  }

  // A name other than "sorvat" or "bridge" falls through to the home chain, so a mistyped name
  // shows up as a transaction on the wrong node and not as an error here.
  static Chain chain(const std::string& name) {
    if (name == "sorvat") return {sorvat_, kSorvatHost, "usorvat"};
    if (name == "bridge") return {bridge_, kBridgeHost, "ubridge"};
    return {home_, kHomeHost, "uvelk"};
  }

  // Broadcasts a fixture deposit to its chain, which checks its signature, and answers its height.
  std::string broadcast(const std::string& name) {
    const Json& d = deposit(name);
    const std::string chain_name = d["chain"].get<std::string>();
    const Chain c = chain(chain_name);
    // The fixture's transaction is already signed, and a Cosmos signature covers the account
    // number and sequence. The node's account is therefore set to exactly those values before the
    // bytes are sent. Doing so for each deposit lets several with different sequences be broadcast
    // in a row.
    c.node->account(address_on(chain_name), import_fixture()["account_number"].get<std::uint64_t>(),
                    d["sequence"].get<std::uint64_t>(), {{c.fee_denom, "1000000"}});
    auto client = net::build_http_client(std::chrono::seconds(10), services.settings->transport);
    EXPECT_TRUE(client.ok());
    // broadcast_tx_sync answers with the result of the node's transaction check, so code 0 below
    // means that the node accepted the bytes.
    const Json call = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "broadcast_tx_sync"}, {"params", {{"tx", d["tx"]}}}};
    auto sent = client->send(net::HttpRequest::post_json(c.node->url("/rpc", c.host), call.dump()));
    EXPECT_TRUE(sent.ok());
    auto body = parse_json(sent->read_body(1 << 20).value()).value();
    EXPECT_EQ(body["result"]["code"], 0) << body.dump();
    EXPECT_EQ(body["result"]["hash"], d["hash"]);
    const Json checked = c.node->checked().back();
    // Asserted apart from the result code, so that a deposit whose signature does not fit the
    // account is noticed here and not later as a puzzling import result.
    EXPECT_EQ(checked["signature_valid"], true);
    // Counts on the node placing its n-th checked transaction at height 100 + n: the first after a
    // reset gives "101", the third "103". The answer is text because the journal's summary holds
    // heights as strings.
    return std::to_string(100 + c.node->checked().size());
  }

  // Empty DialogTexts approve a window that asks for no typed fields; a null handler, used further
  // down, cancels it instead.
  void approve_all() {
    dialogs.presenter->answer_with(
        [](const review::NativeDialogRequest&) -> review::DialogOutcome { return review::DialogTexts{}; });
  }

  // Sends the arguments in the page's form. Any kind other than Lp is sent as "bond", so a test of
  // another kind, such as "lp_join", has to use call() directly.
  app::CommandReply import(const std::string& intent, const std::string& hash) {
    return call("operation_import", {{"context", {{"kind", context_of(intent).kind == requests::OperationKind::Lp
                                                                ? "lp"
                                                                : "bond"},
                                                  {"intent", context_of(intent).intent}}},
                                     {"txHash", hash}});
  }

  template <class F>
  auto with_journal(F&& fn) {
    // The journal context is built from the unlocked session and dereferences it, so this may only
    // be called while the vault is unlocked. Tests that end with a locked vault look at
    // journal_files() instead.
    return state->with_session([&](std::optional<UnlockedVault>& session) {
      return fn(journal::JournalContext{*session, state->vault_path(), *protection});
    });
  }
  std::vector<journal::OperationRecord> operations() {
    return with_journal([](const journal::JournalContext& c) { return journal::list_operation_records(c).value(); });
  }

  // Every file beside the vault and its bytes.
  std::map<std::string, std::string> journal_files() const {
    // Keyed by path, so comparing two maps notices added, removed and changed files alike. It
    // reads the disk directly and so works with a locked vault.
    std::map<std::string, std::string> out;
    for (const char* dir : {"vault.operations", "vault.transactions"}) {
      const std::filesystem::path path = root / "app" / dir;
      // A journal directory that does not exist yet is skipped, so an empty map means that no
      // journal file was written.
      if (!std::filesystem::exists(path)) continue;
      for (const auto& entry : std::filesystem::directory_iterator(path))
        out[entry.path().string()] = commands::test::read_text(entry.path());
    }
    return out;
  }

  // The "/tx" and "/tx_search" targets a stand-in was asked.
  static std::vector<std::string> asked(testkit::CosmosNode& node) {
    std::vector<std::string> out;
    for (const auto& r : node.requests()) {
      // broadcast() reaches the node by POST and is left out by this filter, which leaves the
      // reads made by the import, its "/rpc/status" check included.
      if (r.method == "GET") out.push_back(r.target);
    }
    return out;
  }

  app::Services services;
  std::shared_ptr<test_clock::FakeWallClock> wall_clock = std::make_shared<test_clock::FakeWallClock>();
  static testkit::CosmosNode* sorvat_;
  static testkit::CosmosNode* bridge_;
  static testkit::CosmosNode* home_;
};

testkit::CosmosNode* OperationImport::sorvat_ = nullptr;
testkit::CosmosNode* OperationImport::bridge_ = nullptr;
testkit::CosmosNode* OperationImport::home_ = nullptr;

TEST_F(OperationImport, ADepositFoundByItsHashIsShownApprovedAndJournaled) {
  // The fixture's hash is in upper case, the form the journal keeps; the import is given the lower
  // case form so that the conversion is exercised.
  const std::string hash = deposit_hash("sorvat_send");
  ASSERT_EQ(broadcast("sorvat_send"), "101");
  const Json& golden = import_fixture()["golden"];
  app::CommandReply reply = import("bond_sorvat", lower(hash));
  ASSERT_TRUE(reply.ok) << reply.text;

  // The window opens with its own sentences (what is taken up, and the deposit found for it), then
  // shows the golden message byte for byte; the approval binds the golden text.
  ASSERT_EQ(dialogs.presenter->seen.size(), 1u);
  EXPECT_EQ(dialogs.presenter->seen[0].title, "VELK Wallet - approve transaction");
  EXPECT_EQ(dialogs.presenter->seen[0].confirm_label, "Approve transaction");
  EXPECT_TRUE(dialogs.presenter->seen[0].fields.empty());
  EXPECT_EQ(dialogs.presenter->seen[0].message,
            "Take up a bond that was paid elsewhere: Bond 0.9 ATOM (900000 uatom) on cosmoshub-4 through Sorvat.\n"
            "Its deposit of 1 ATOM (1000000 uatom), sent by sorvat1avgyh77ycn997ja45q5q8ss8y9mr424j2ppu4d on "
            "sorvat-1 in transaction " + hash + ", was included at height 101.\n"
            "The wallet adds the bond to its saved operations; nothing is signed, sent or paid.\n\n" +
                golden["message"].get<std::string>());
  const std::string details = import_approval_details(context_of("bond_sorvat"), golden["receipt"]);
  // The details are computed again from the golden receipt and compared both as text and by
  // digest. A change of a single byte in the approval text fails here, even when the window's
  // message still matches.
  EXPECT_EQ(details, golden["approval_text"]);
  EXPECT_EQ(crypto::sha256_hex(as_bytes(details)), golden["approval_sha256"]);

  // Queried in lower case, recorded in upper case; the reader was checked first.
  EXPECT_EQ(asked(*sorvat_), (std::vector<std::string>{"/rpc/status", "/rpc/tx?hash=0x" + lower(hash)}));
  // With a deposit but no admission response the phase is "included". The funding id is the prefix
  // "legacy:" followed by the upper case hash.
  const Json summary = parse_json(reply.text).value();
  EXPECT_EQ(summary["phase"], "included");
  EXPECT_EQ(summary["kind"], "bond");
  EXPECT_EQ(summary["funding"],
            Json::array({{{"abandoned", false}, {"hash", hash}, {"id", "legacy:" + hash},
                          {"outcome", {{"code", 0}, {"height", "101"}}}}}));
  const std::vector<journal::OperationRecord> stored = operations();
  ASSERT_EQ(stored.size(), 1u);
  // Both sides are put in canonical JSON first, so the order of keys does not matter but every
  // value does.
  EXPECT_EQ(canonical_json_text(stored[0].funding_receipt.value()), canonical_json_text(golden["receipt"]));

  // A second import of the same deposit writes nothing and answers the same summary.
  const auto files = journal_files();
  // The hash comes back in upper case with blanks and line breaks around it, as a pasted value
  // might, and must still be taken as the same deposit.
  app::CommandReply again = import("bond_sorvat", " \n" + hash + "\t\n");
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_EQ(again.text, reply.text);
  EXPECT_EQ(journal_files(), files);

  // A new deposit of the root is refused; the bond may now be admitted.
  requests::SignRequest second;
  // The request carries nothing but its operation context, which is enough for the guard to find
  // the funded operation and refuse.
  second.operation_context = context_of("bond_sorvat");
  auto guarded = with_journal([&](const journal::JournalContext& c) {
    return operations::guard_operation_deposit(c, *services.settings, *wall_clock, second);
  });
  ASSERT_FALSE(guarded.ok());
  EXPECT_EQ(guarded.error(), operations::kAlreadyFundedText);
  // The other side of the same record: the imported receipt alone, without a transaction saved by
  // this wallet, counts as funding for the admission.
  auto funded = operations::require_bond_admission_funding(services, *state, context_of("bond_sorvat").intent);
  EXPECT_TRUE(funded.ok()) << funded.error();
}

TEST_F(OperationImport, TheOtherChainsAndTheAdmittedPhase) {
  // An IBC deposit from the home chain, for a bond that already holds its admission response.
  const requests::Context bond = context_of("bond_core");
  const Json body = {{"intent", bond.intent}};
  // The operation is admitted before its deposit is imported, the reverse of the usual order. The
  // import must then add the funding to the existing record and keep the phase "admitted" instead
  // of setting it back to "included".
  ASSERT_TRUE(operations::admit_operation(services, *state, state->session_epoch(), bond.kind, body, Json::object()).ok());
  const std::string height = broadcast("core_transfer");
  app::CommandReply core = import("bond_core", deposit_hash("core_transfer"));
  ASSERT_TRUE(core.ok) << core.text;
  EXPECT_EQ(parse_json(core.text).value()["phase"], "admitted");
  EXPECT_EQ(parse_json(core.text).value()["funding"][0]["outcome"]["height"], height);

  // An LP bank send on the bridge chain.
  broadcast("bridge_lp_send");
  // Taken after the bond's import, so the check below counts only the window opened for the LP
  // deposit.
  const std::size_t windows = dialogs.presenter->seen.size();
  app::CommandReply lp = import("lp_bridge", deposit_hash("bridge_lp_send"));
  ASSERT_TRUE(lp.ok) << lp.text;
  ASSERT_EQ(dialogs.presenter->seen.size(), windows + 1);
  // rfind with position 0 only matches at the very start, so this is a prefix test. The text stops
  // before the height, which this test does not pin.
  EXPECT_EQ(dialogs.presenter->seen.back().message.rfind(
                "Take up a liquidity deposit that was paid elsewhere: Add 0.9 ATOM (900000 uatom) to venue "
                "osmosis-pool-uatom on osmosis-1 through Sorvat.\nIts deposit of 1 ATOM (1000000 uatom), sent by "
                "bridge1avgyh77ycn997ja45q5q8ss8y9mr424j4tdpwg on bridge-1 in transaction " +
                    deposit_hash("bridge_lp_send") + ", was included at height ",
                0),
            0u)
      << dialogs.presenter->seen.back().message;
  EXPECT_EQ(parse_json(lp.text).value()["phase"], "included");
  // One bond and one LP operation; importing into the admitted bond made no second record for it.
  EXPECT_EQ(operations().size(), 2u);
}

TEST_F(OperationImport, TheSearchReadsTheDepositorsNewestTransactions) {
  struct Case {
    const char* what;
    std::vector<const char*> broadcasts;
    // The case that succeeds must stay last: its operation remains in the vault, and the refusing
    // cases expect the journal to be empty.
    std::string error;  // empty: the one exact deposit is imported
  } cases[] = {
      {"none", {"sorvat_no_memo", "sorvat_two_coins"}, kNoUniqueFundingText},
      {"two exact deposits", {"sorvat_send", "sorvat_send_again", "sorvat_extra_key"}, kNoUniqueFundingText},
      {"one among refused forms", {"sorvat_no_memo", "sorvat_send", "sorvat_two_coins"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's transactions and recorded requests, without which the search
    // would find older deposits and the list of targets would grow.
    sorvat_->reset("sorvat-1", "sorvat");
    for (const char* name : c.broadcasts) broadcast(name);
    dialogs.presenter->seen.clear();
    app::CommandReply reply = import("bond_sorvat", "");
    // Percent-decoded, the query is "message.sender='<address>'" with its double quotes. One page
    // of 100 in descending order is read, and the list compared below shows that no second page is
    // asked for.
    const std::string query = "/rpc/tx_search?query=%22message.sender%3d%27" + address_on("sorvat") +
                              "%27%22&per_page=100&page=1&order_by=%22desc%22";
    EXPECT_EQ(asked(*sorvat_), (std::vector<std::string>{"/rpc/status", query}));
    if (!c.error.empty()) {
      // Finding none and finding more than one are refused with the same text: the import does not
      // pick between candidates, and it opens no window.
      EXPECT_TRUE(Refused(reply, c.error));
      EXPECT_TRUE(dialogs.presenter->seen.empty());
      EXPECT_TRUE(operations().empty());
      continue;
    }
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(parse_json(reply.text).value()["funding"][0]["hash"], deposit_hash("sorvat_send"));
  }
}

TEST_F(OperationImport, RefusalsBeforeTheWindowWriteNothing) {
  // The deposit is really on the node for the whole loop, so a case that names its hash is refused
  // for the reason it arranges and not because the transaction is missing.
  broadcast("sorvat_send");
  const std::string hash = deposit_hash("sorvat_send");
  // "txs" is an object where a list is expected. It must be refused as an unavailable search and
  // not be read as a search that found nothing.
  const Json not_an_array = {{"jsonrpc", "2.0"}, {"id", -1}, {"result", {{"txs", Json::object()}}}};
  // The network is right but "catching_up" is absent: a reader that does not say it is in step is
  // treated like one that is behind.
  const Json no_catching_up = {{"jsonrpc", "2.0"},
                               {"id", -1},
                               {"result", {{"node_info", {{"network", "sorvat-1"}}}, {"sync_info", Json::object()}}}};
  // The order of checks shows in the cases. A hash with "0x" alone gives the hash error, but the
  // same hash with a reader on the wrong network gives the reader error, so the reader is checked
  // first. 64 times "A" is well formed and therefore gets as far as the lookup.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string intent;
    std::string hash;
    std::string error;
  } cases[] = {
      {"an unknown hash", [] {}, "bond_sorvat", std::string(64, 'A'), kFundingNotIncludedText},
      {"a 0x hash", [] {}, "bond_sorvat", "0x" + hash, kFullHashText},
      {"63 digits", [] {}, "bond_sorvat", hash.substr(1), kFullHashText},
      {"a non-hex letter", [] {}, "bond_sorvat", "G" + hash.substr(1), kFullHashText},
      {"the reader on another network", [] { sorvat_->set({{"status", {{"network", "bridge-1"}}}}); }, "bond_sorvat",
       "0x" + hash, kFundingReaderText},
      {"the reader catching up", [] { sorvat_->set({{"status", {{"catching_up", true}}}}); }, "bond_sorvat", hash,
       kFundingReaderText},
      {"no catching_up",
       [&] { sorvat_->script(testkit::NodeRoute::comet_status, {testkit::ScriptedReply(200, no_catching_up.dump())}); },
       "bond_sorvat", hash, kFundingReaderText},
      {"a reader failing", [] { sorvat_->script(testkit::NodeRoute::comet_status, {testkit::ScriptedReply(502, "")}); },
       "bond_sorvat", hash, "host receipt request returned 502 Bad Gateway"},
      {"a search without txs",
       [&] { sorvat_->script(testkit::NodeRoute::comet_tx_search, {testkit::ScriptedReply(200, not_an_array.dump())}); },
       "bond_sorvat", "", kFundingSearchUnavailableText},
      {"a deposit of another operation", [] {}, "lp_sorvat", hash, kFundingMemoUnboundText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Earlier cases change the shared node's status, so the good values are restored before each
    // case arranges its own.
    sorvat_->set({{"status", {{"network", "sorvat-1"}, {"catching_up", false}}}});
    c.arrange();
    EXPECT_TRUE(Refused(import(c.intent, c.hash), c.error));
  }
  // Checked once after the loop, which covers all cases together: a window or a file left by any
  // of them fails here.
  EXPECT_TRUE(dialogs.presenter->seen.empty());
  EXPECT_TRUE(journal_files().empty());
}

TEST_F(OperationImport, RefusedBeforeTheVaultIsLookedAt) {
  // Locking first proves the order: the two refusals that follow are given although the vault is
  // locked, and only a request that passes them gets "vault is locked".
  state->lock_vault_session();
  // The intent is a valid bond's; only the kind sent with it differs, so the refusal can only come
  // from the kind.
  requests::Context join = context_of("bond_sorvat");
  EXPECT_TRUE(Refused(call("operation_import", {{"context", {{"kind", "lp_join"}, {"intent", join.intent}}},
                                                {"txHash", ""}}),
                      kJoinImportText));
  requests::Context other = context_of("bond_sorvat");
  // Only the source chain is changed and the intent's roots are left as they were, so the expected
  // text also shows that the source is judged before any mismatch of the roots could be reported.
  other.intent["message"]["packet"]["SourceChain"] = "Core";
  EXPECT_TRUE(Refused(call("operation_import", {{"context", {{"kind", "bond"}, {"intent", other.intent}}},
                                                {"txHash", ""}}),
                      kFundingSourceUnsupportedText));
  EXPECT_TRUE(Refused(import("bond_sorvat", ""), "vault is locked"));

  // Arguments that do not decode never reach the body.
  EXPECT_TRUE(Refused(call("operation_import", {{"context", "bond"}, {"txHash", ""}}),
                      "invalid args `context` for command `operation_import`: "
                      "invalid type: string \"bond\", expected struct Context"));
  EXPECT_TRUE(Refused(call("operation_import", {{"context", {{"kind", "bond"}, {"intent", join.intent}}}}),
                      "invalid args `txHash` for command `operation_import`: "
                      "command operation_import missing required key txHash"));
  // Not even the status check was made, so a request refused here costs no network traffic.
  EXPECT_TRUE(sorvat_->requests().empty());
  EXPECT_TRUE(dialogs.presenter->seen.empty());
}

TEST_F(OperationImport, TheWindowRefusedOrOutlivedWritesNothing) {
  broadcast("sorvat_send");
  const std::string hash = deposit_hash("sorvat_send");
  dialogs.presenter->answer_with(nullptr);  // Cancel
  EXPECT_TRUE(Refused(import("bond_sorvat", hash), "Cancelled in native wallet dialog"));
  EXPECT_TRUE(journal_files().empty());

  // The wallet locked while the window was open: the approval no longer holds.
  dialogs.presenter->answer_with([this](const review::NativeDialogRequest&) -> review::DialogOutcome {
    // Runs inside the window's answer, after the import has read the deposit and before it can
    // write. The user's approval is still given, so the refusal comes from the changed session and
    // not from the answer.
    state->lock_vault_session();
    return review::DialogTexts{};
  });
  EXPECT_TRUE(Refused(import("bond_sorvat", hash), review::kApprovalStaleText));
  EXPECT_TRUE(journal_files().empty());
}

// The wallet's own journaled deposit of the root does not block its import; the same bytes
// journaled for another operation, or for none, do.
TEST_F(OperationImport, SavedTransactionsWithTheSameHash) {
  const requests::Context bond = context_of("bond_sorvat");
  // The memo is the bond's in every case, including those saved for another operation or none. The
  // transaction itself thus always fits the bond, and only the context saved beside it differs.
  const Json memo = operations::operation_root_memo(bond).value();
  struct Case {
    const char* what;
    std::optional<requests::Context> saved_context;
    std::string error;
  } cases[] = {
      {"this operation's deposit", bond, ""},
      {"another operation's", context_of("lp_sorvat"), kHashElsewhereText},
      {"no operation", std::nullopt, kHashElsewhereText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sorvat_->reset("sorvat-1", "sorvat");
    // Only the two journals are removed. The vault and its unlocked session are kept, so the next
    // case can write at once.
    std::filesystem::remove_all(root / "app" / "vault.operations");
    std::filesystem::remove_all(root / "app" / "vault.transactions");
    requests::SignRequest request;
    request.prefix = "sorvat";
    request.rest = "https://sorvat.velk.test/rest";
    request.chain_id = "sorvat-1";
    request.account_number = "7";
    request.sequence = "3";
    request.fee_denom = "usorvat";
    request.fee_amount = "500";
    request.gas_limit = "200000";
    request.memo = memo.dump();
    // Pays the configured Sorvat deposit account the amount the bond expects, 1000000 uatom, so
    // that the import takes the transaction as an exact deposit.
    request.intent = intent::Send{services.settings->deposit_accounts.sorvat, "uatom", "1000000"};
    request.operation_context = c.saved_context;
    // Signs the request and journals it without sending it, so the saved record has no outcome of
    // its own when the import runs.
    const journal::TransactionRecord saved = with_journal([&](const journal::JournalContext& context) {
      const cosmos::MessagePolicy policy{services.settings->bridge_pool_address, wall_clock};
      return journal::journal_cosmos_transaction(context, parse_intent_payload(request.intent).value(), request.prefix,
                                                 requests::parse_sign_params(request).value(),
                                                 requests::serialize_sign_request(request), policy)
          .value();
    });
    // The journal keeps the signed bytes as hex and the node takes base64. Adding exactly these
    // bytes makes the hash found on chain equal to the saved one.
    sorvat_->add_tx(to_base64(from_hex(saved.raw_hex).value()), Json::array(), 140);
    app::CommandReply reply = import("bond_sorvat", saved.hash);
    if (!c.error.empty()) {
      EXPECT_TRUE(Refused(reply, c.error));
      EXPECT_TRUE(operations().empty());
      continue;
    }
    ASSERT_TRUE(reply.ok) << reply.text;
    // Both fund the operation: the saved transaction (no outcome yet) and the receipt.
    const Json summary = parse_json(reply.text).value();
    EXPECT_EQ(summary["phase"], "included");
    // The import adds its receipt beside the saved transaction and does not merge the two,
    // although they share one hash. The saved one comes first and keeps its own id.
    ASSERT_EQ(summary["funding"].size(), 2u);
    EXPECT_EQ(summary["funding"][0]["id"], saved.id);
    EXPECT_EQ(summary["funding"][1]["id"], "legacy:" + saved.hash);
  }
}

TEST(FundingHashBelongsElsewhere, OnlyTheSameHashOfAnotherRootCounts) {
  const requests::Context bond = context_of("bond_sorvat");
  const std::string root = bond.intent["messageRoot"].get<std::string>();
  // Fills only the hash and the request, the two parts of a record that these cases vary.
  auto saved = [](std::string hash, Json request) {
    journal::TransactionRecord r;
    r.hash = std::move(hash);
    r.request = std::move(request);
    return r;
  };
  const Json receipt = {{"hash", "H"}};
  const Json own = {{"operation_context", {{"intent", {{"messageRoot", root}}}}}};
  const Json other = {{"operation_context", {{"intent", {{"messageRoot", "r2"}}}}}};
  // One foreign record is enough, even when the operation's own deposit is saved too. Hashes and
  // roots are compared letter for letter: "h" is not "H", so that record is ignored, while a root
  // in upper case counts as another root. A record without context belongs to no operation and so
  // counts as elsewhere.
  struct Case {
    const char* what;
    std::vector<journal::TransactionRecord> saved;
    bool elsewhere;
  } cases[] = {
      {"none", {}, false},
      {"its own deposit", {saved("H", own)}, false},
      {"another hash of another root", {saved("G", other)}, false},
      {"another root", {saved("H", own), saved("H", other)}, true},
      {"no context", {saved("H", Json::object())}, true},
      {"a root in other letter case", {saved("H", {{"operation_context", {{"intent", {{"messageRoot", upper(root)}}}}}})}, true},
      {"a hash in lower case", {saved("h", other)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(funding_hash_belongs_elsewhere(c.saved, receipt, bond), c.elsewhere);
  }
}

// A node's height, or any receipt text, that could break or turn a line of the head is not said
// there: the head keeps its three lines, and the prescribed lines below show the value as JSON.
TEST_F(OperationImport, AReceiptTextThatCouldForgeALineIsLeftToTheLinesBelow) {
  Json receipt = import_fixture()["golden"]["receipt"];
  // Printed as it stands, this height would end the head's line and start a new one that reads
  // like the wallet's own sentence.
  receipt["height"] = "101\nThe wallet adds nothing";
  // The bytes are U+202E, the right-to-left override, which makes the text after it display
  // reversed. The literal is split because the "e" of "evil" is a hex digit and would otherwise be
  // read as part of the escape.
  receipt["sender"] = "sorvat1\xE2\x80\xAE" "evil";
  // A number where text is expected is left out of the head as well, not turned into text.
  receipt["chainId"] = 7;
  const std::string head = import_review_head(context_of("bond_sorvat"), receipt);
  // Two line breaks separate three lines, so a third would mean that the receipt's own line break
  // got through.
  EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 2) << head;
  EXPECT_NE(head.find("sent by (as below) on (as below) in transaction " + receipt["hash"].get<std::string>() +
                      ", was included at height (as below)."),
            std::string::npos)
      << head;
  auto message = import_review_message(context_of("bond_sorvat"), receipt);
  ASSERT_TRUE(message.ok()) << message.error();
  // The body quotes the value as JSON, so the line break appears as a backslash and an "n" within
  // one line: the reader sees the whole value, but it cannot start a line.
  EXPECT_NE(message->find("Included height: \"101\\nThe wallet adds nothing\""), std::string::npos) << *message;
}

}  // namespace
}  // namespace velk::recovery_flows::test
