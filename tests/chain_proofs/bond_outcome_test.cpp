// The bond outcome search against the Cosmos node stand-in acting as Sorvat: the maker's locator
// route, the controller transaction and the relayer transactions put in its blocks with their
// events, and its "/tx_search".

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/chain_proofs/bond_outcome.hpp"
#include "tests/chain_proofs/bond_chain.hpp"
#include "tests/testkit/cosmos_node.hpp"

namespace velk::chain_proofs {
namespace {

using namespace bond_chain;

constexpr const char* kSorvatHost = "sorvat.velk.test";
// Shared by every case where the locator answer contradicts the saved intent, whichever field
// differs.
constexpr const char* kBinding = "bond receipt locator does not bind the saved intent and own ICA";
// Has to equal the root in the outcome fixture, since the golden evidence was written for it. The
// golden test checks this first.
constexpr const char* kRoot = "5e0f2a61c1b7d1a5a8c47e4bd3c0b1f8e2d9a7c6b5a4f3e2d1c0b9a8f7e6d5c4";

// The records made with cosmjs-types and the evidence written by Python (tests/crosscheck/bond/outcome.mjs).
const Json& outcome_fixture() {
  static const Json fixture = [] {
    std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/bond/bond_outcome_fixture.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_json(text).value();
  }();
  return fixture;
}

// What the test puts on the stand-in; each case bends one part.
struct Chain {
  // The packet as the wallet saved it. The other members are what the network reports about it.
  Json intent_packet;
  Json locator_reply;
  Json locator;  // null: no bond operation for the root
  Json controller_events;
  // False leaves the controller transaction off the node, either to test its absence or because
  // the test adds its own.
  bool add_controller = true;
  // run() puts each entry at its own height, counting up from 130 in list order.
  std::vector<std::pair<Bytes, Json>> relayer;  // transaction, events
  // Applies to the controller and the relayer transactions alike.
  bool base64_events = false;
};

// Returns a state in which all parts agree, ending in success evidence. It is built anew on each
// call, so what one case bends cannot reach the next.
Chain bond_chain_state() {
  const Json& bond = cosmoshub_bond();
  Chain chain;
  chain.intent_packet = Json{{"HostID", kHost},
                             {"SorvatWalletAddress", kWallet},
                             {"ICAPrincipalUnits", 1000000U},
                             {"ValidatorAddress", bond["validator"]}};
  chain.locator_reply =
      Json{{"host_id", kHost}, {"sorvat_wallet", kWallet}, {"ica_address", bond["host_account"]}, {"resolved", true}};
  chain.locator = locator();
  // The shared locator() carries no root. It is added here because the search compares it with the
  // root of the operation record.
  chain.locator["operation_root"] = kRoot;
  chain.controller_events = Json::array({send_packet_event()});
  const Json item = bond_ack_item();
  // Decoded back to bytes because run() does its own base64 encoding when it adds the transaction.
  chain.relayer.emplace_back(from_base64_strict(item["tx"].get<std::string>()).value(), item["tx_result"]["events"]);
  return chain;
}

// Shares one node across the suite and resets it before each test. Tests describe the network as a
// Chain, run() loads it onto the node and starts the search, and outcome_of() reduces the result
// to one comparable string.
class BondOutcome : public ::testing::Test {
 protected:
  // release() hands ownership to the static pointer, so TearDownTestSuite has to delete it.
  static void SetUpTestSuite() { node_ = testkit::CosmosNode::start(testkit::TestCa::shared(), {kSorvatHost}).release(); }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }

  void SetUp() override {
    node_->reset("sorvat-1", "sorvat");
    auto settings = std::make_shared<settings::Settings>(settings::built_in_settings());
    // Sends the test host name to the local node and trusts the test certificate authority, so
    // both base URLs below keep a realistic host without leaving the machine.
    settings->transport = testkit::loopback_transport(testkit::TestCa::shared(), {node_->resolve_entry(kSorvatHost)});
    settings->sorvat_rest_base = node_->url("/rest", kSorvatHost);
    settings->sorvat_rpc_base = node_->url("/rpc", kSorvatHost);
    services_.settings = settings;
  }

  // Fills in just the root and the packet under intent.message, the two things these tests vary in
  // the record.
  static journal::OperationRecord operation(const Json& packet) {
    journal::OperationRecord record;
    record.root = kRoot;
    record.intent = Json{{"message", {{"packet", packet}}}};
    return record;
  }

  Result<std::optional<Json>> run(const Chain& chain) {
    Json operations = Json::object();
    // Without an entry for the root the node's answer holds no bond operation, which the search
    // reports as nothing found, not as an error.
    if (!chain.locator.is_null()) operations[kRoot] = chain.locator;
    node_->ica(kWallet, kHost, chain.locator_reply, operations);
    if (chain.add_controller) node_->add_tx(to_base64(controller_tx()), chain.controller_events, 120, chain.base64_events);
    std::uint64_t height = 130;
    // The first relayer transaction lands at height 130, the second at 131. This is why the
    // successful case expects 130 as its acknowledgement height.
    for (const auto& [tx, events] : chain.relayer) node_->add_tx(to_base64(tx), events, height++, chain.base64_events);
    return find_bond_outcome(services_, operation(chain.intent_packet));
  }

  // "evidence <verdict>", "nothing" or the error text.
  std::string outcome_of(const Chain& chain) {
    auto outcome = run(chain);
    // Two layers are unwrapped here: the Result says whether the search failed, and the optional
    // inside says whether it found evidence. No evidence is a valid answer, so it must not be
    // mixed up with an error.
    if (!outcome) return outcome.error();
    if (!*outcome) return "nothing";
    return "evidence " + (**outcome)["hostVerdict"].get<std::string>();
  }

  static testkit::CosmosNode* node_;
  app::Services services_;
};

testkit::CosmosNode* BondOutcome::node_ = nullptr;

// The HTTP client writes percent escapes with lower-case hex digits, which servers read alike.
std::string upper_escapes(std::string text) {
  // The bound makes sure that two characters follow the percent sign, so a cut-off "%2" at the end
  // is left alone. For example, "%3d" becomes "%3D".
  for (std::size_t at = text.find('%'); at != std::string::npos && at + 2 < text.size(); at = text.find('%', at + 1)) {
    // The cast matters because toupper is undefined for negative char values other than EOF.
    text[at + 1] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 1])));
    text[at + 2] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 2])));
  }
  return text;
}

TEST_F(BondOutcome, ProvesTheAcknowledgedBond) {
  auto outcome = run(bond_chain_state());
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  ASSERT_TRUE(outcome->has_value());
  const Json& evidence = **outcome;
  // Pins the exact number of fields, so an added or dropped one fails here even if the fields
  // checked below are right.
  EXPECT_EQ(evidence.size(), 14U);
  EXPECT_EQ(evidence["schema"], "velk.wallet.bondReceiptEvidence.v1");
  EXPECT_EQ(evidence["hostVerdict"], "success");
  EXPECT_EQ(evidence["controllerHeight"], "120");
  EXPECT_EQ(evidence["acknowledgementHeight"], "130");
  EXPECT_EQ(evidence["amount"], "1000000");
  EXPECT_EQ(evidence["packet"]["packet_dst_port"], "icahost");

  const auto requests = node_->requests();
  // The search takes three requests in a fixed order: the locator, the controller transaction by
  // hash, then the acknowledgement search. An extra or repeated request fails this count.
  ASSERT_EQ(requests.size(), 3U);
  EXPECT_EQ(requests[0].path, "/rest/native-yield/ica/" + std::string(kWallet));
  EXPECT_EQ(requests[0].target, "/rest/native-yield/ica/" + std::string(kWallet) + "?host=cosmoshub-4&operation_root=" + kRoot);
  EXPECT_EQ(requests[1].target, "/rpc/tx?hash=0x" + cosmos::cosmos_tx_hash(controller_tx()));
  // The query text is compared with one written outside this program, after evening out the case
  // of the escape digits.
  EXPECT_EQ(upper_escapes(requests[2].target), outcome_fixture()["search_target"]);
}

// Feeds in records encoded by another implementation, so an encoding mistake shared by the
// header's builders and the reader cannot hide. It runs once for each verdict.
TEST_F(BondOutcome, EvidenceOfCosmjsRecordsEqualsTheGoldenText) {
  const Json& fixture = outcome_fixture();
  ASSERT_EQ(fixture["wallet"], kWallet);
  ASSERT_EQ(fixture["root"], kRoot);
  for (const char* verdict : {"success", "error"}) {
    SCOPED_TRACE(verdict);
    // SetUp runs once per test, not per verdict. Without this reset the second round would still
    // see the first round's acknowledgement and its three requests.
    node_->reset("sorvat-1", "sorvat");
    Chain chain = bond_chain_state();
    // Stops run() from adding its own controller transaction, since the fixture's one is added
    // below.
    chain.add_controller = false;
    chain.relayer.clear();
    // The locator has to point to the fixture's transaction. With the default hash the search
    // would ask for one that the node does not hold.
    chain.locator["controller_tx_hash"] = fixture["controller"]["hash"];
    const Json& controller = fixture["controller"];
    node_->add_tx(controller["tx"].get<std::string>(), controller["events"], controller["height"].get<std::uint64_t>());
    const Json& relayer = fixture["relayer"][verdict];
    node_->add_tx(relayer["tx"].get<std::string>(), relayer["events"], relayer["height"].get<std::uint64_t>());
    auto outcome = run(chain);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    ASSERT_TRUE(outcome->has_value());
    // Compares the whole serialized text, so field names, value types and formatting all have to
    // agree with the golden evidence.
    EXPECT_EQ(canonical_json_text(**outcome), fixture["evidence"][verdict].get<std::string>());
    const auto requests = node_->requests();
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(upper_escapes(requests[2].target), fixture["search_target"]);
  }
}

// Starts every row from the consistent state and bends one thing, so the expected text can be put
// down to that change. The amount rows show that the locator's amount must be the plain decimal
// string: "1000000.0", "01000000" and a JSON number are all refused although they mean the same
// value.
TEST_F(BondOutcome, EveryFixtureChange) {
  Route other_route;
  other_route.sequence = "8";
  struct Case {
    const char* name;
    std::function<void(Chain&)> bend;
    std::string expected;
  };
  const Case cases[] = {
      {"as saved", [](Chain&) {}, "evidence success"},
      {"error acknowledgement",
       [](Chain& c) {
         // A failed bond is still proven. The acknowledgement with an error produces evidence with
         // the verdict "error", not a failed search.
         const Json item = bond_ack_item(kErrorAck);
         c.relayer = {{from_base64_strict(item["tx"].get<std::string>()).value(), item["tx_result"]["events"]}};
       },
       "evidence error"},
      {"base64 events", [](Chain& c) { c.base64_events = true; }, "evidence success"},
      {"axelar with no request", [](Chain& c) { c.intent_packet["HostID"] = "axelar-dojo-1"; }, "nothing"},
      {"akash with no request", [](Chain& c) { c.intent_packet["HostID"] = "akashnet-2"; }, "nothing"},
      {"HostID padded", [](Chain& c) { c.intent_packet["HostID"] = "cosmoshub-4 "; }, "join HostID missing or malformed"},
      {"wallet missing", [](Chain& c) { c.intent_packet.erase("SorvatWalletAddress"); }, "join SorvatWalletAddress missing or malformed"},
      {"pending", [](Chain& c) { c.locator["status"] = "pending"; }, "nothing"},
      {"absent", [](Chain& c) { c.locator = nullptr; }, "nothing"},
      {"principal as a string", [](Chain& c) { c.intent_packet["ICAPrincipalUnits"] = "1000000"; },
       "Bridge delivery receipt principal must be an integer"},
      {"amount 1000000.0", [](Chain& c) { c.locator["amount"] = "1000000.0"; }, kBinding},
      {"amount 01000000", [](Chain& c) { c.locator["amount"] = "01000000"; }, kBinding},
      {"amount a number", [](Chain& c) { c.locator["amount"] = 1000000; }, kBinding},
      {"other root", [](Chain& c) { c.locator["operation_root"] = std::string(64, 'a'); }, kBinding},
      {"other host account", [](Chain& c) { c.locator_reply["ica_address"] = "cosmos1other"; }, kBinding},
      {"other wallet's port", [](Chain& c) { c.locator["controller_port"] = "icacontroller-sorvat1other"; }, kBinding},
      {"other validator", [](Chain& c) { c.locator["validator"] = "cosmosvaloper1other"; }, kBinding},
      {"other host id", [](Chain& c) { c.locator_reply["host_id"] = "osmosis-1"; }, kBinding},
      {"other wallet", [](Chain& c) { c.locator_reply["sorvat_wallet"] = "sorvat1other"; }, kBinding},
      {"resolved as text", [](Chain& c) { c.locator_reply["resolved"] = "true"; }, kBinding},
      {"controller unknown to the node", [](Chain& c) { c.add_controller = false; }, "bond controller transaction is not observable"},
      {"empty search", [](Chain& c) { c.relayer.clear(); }, "nothing"},
      {"two acknowledging items",
       [](Chain& c) {
         const Json item = bond_ack_item(kErrorAck);
         // Appended behind the successful item, so two acknowledgements claim the same packet. The
         // search refuses to choose between them.
         c.relayer.emplace_back(from_base64_strict(item["tx"].get<std::string>()).value(), item["tx_result"]["events"]);
       },
       "multiple bond terminal receipts"},
      {"a failing item ends the search",
       [](Chain& c) {
         const Route route;
         // The good item at height 130 comes first and this one follows at 131. The expected error
         // shows that evidence already found does not hide a later malformed item.
         const Bytes tx = relayer_tx({update_client_message(), ack_message(route, packet_text(), R"({"result":""})")});
         c.relayer.emplace_back(tx, Json::array({ack_event(route, "1")}));
       },
       "empty bond acknowledgement"},
      {"other packet only",
       [&](Chain& c) {
         // The packet's number and the event's text are both 8, so this is a consistent
         // acknowledgement of a different packet, which a search for sequence 7 must not report.
         const Bytes tx = relayer_tx({ack_message(other_route, "other", kSuccessAck, 8)});
         c.relayer = {{tx, Json::array({ack_event(other_route, "0")})}};
       },
       "nothing"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Clears what the previous row put on the node, such as its acknowledgements, which would
    // otherwise count as further receipts.
    node_->reset("sorvat-1", "sorvat");
    Chain chain = bond_chain_state();
    test.bend(chain);
    EXPECT_EQ(outcome_of(chain), test.expected);
  }
}

TEST_F(BondOutcome, HostsWithoutProofMakeNoRequest) {
  Chain chain = bond_chain_state();
  chain.intent_packet["HostID"] = "axelar-dojo-1";
  // Called without run(), so no locator or transaction is loaded and the empty answer can rest on
  // the saved host alone.
  auto outcome = find_bond_outcome(services_, operation(chain.intent_packet));
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_FALSE(outcome->has_value());
  EXPECT_TRUE(node_->requests().empty());
  // A null intent, a message without a packet, and a packet under the wrong case. The last one
  // shows that the key is matched exactly.
  for (const Json& intent : {Json(), Json{{"message", Json::object()}}, Json{{"message", {{"Packet", Json::object()}}}}}) {
    journal::OperationRecord record;
    record.root = kRoot;
    record.intent = intent;
    auto missing = find_bond_outcome(services_, record);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "bond packet missing");
  }
  // The missing packet was noticed before anything was sent.
  EXPECT_TRUE(node_->requests().empty());
}

}  // namespace
}  // namespace velk::chain_proofs

namespace velk::chain_proofs {
namespace {

// The stand-in's "/tx_search" reads its arguments as CometBFT's URI handler does, so a query the
// wallet wrote wrongly finds nothing instead of matching by accident.
TEST_F(BondOutcome, StandInSearchReadsArgumentsAsCometDoes) {
  const Route bond;
  for (std::uint64_t k = 0; k < 3; ++k) {
    // The counter is added as another body entry to make the three transactions differ in their
    // bytes and so in their hashes, while their events stay the same.
    const Bytes tx = relayer_tx({ack_message(bond, packet_text(), kSuccessAck), field(0x0A, as_bytes(std::to_string(k)))});
    // The last of the three carries base64 events. The total of 3 below therefore also shows that
    // the search matches events in either encoding.
    node_->add_tx(to_base64(tx), Json::array({ack_event(bond, "0")}), 140 + k, k == 2);
  }
  // Its body holds no acknowledgement at all, yet the search for sequence 8 finds it: matching
  // goes by events, not by the transaction's messages.
  node_->add_tx(to_base64(relayer_tx({update_client_message()})), Json::array({ack_event(Route{.sequence = "8"}, "0")}), 150);
  // An empty page or per_page leaves that argument out of the URL. The query is passed on as
  // given, including its quotes.
  auto search = [&](std::string_view query, std::string_view page, std::string_view per_page) {
    auto url = endpoint_url(node_->url("/rpc", kSorvatHost), "/tx_search");
    net::append_query_pair(*url, "query", query);
    if (!page.empty()) net::append_query_pair(*url, "page", page);
    if (!per_page.empty()) net::append_query_pair(*url, "per_page", per_page);
    return fetch_receipt_json(services_, net::serialize_url(*url));
  };
  // The double quotes are part of the argument, since a string in a URI call has to be quoted. The
  // single quotes inside mark the values of the conditions.
  const std::string sequence7 = R"("acknowledge_packet.packet_sequence='7' AND acknowledge_packet.packet_dst_port='icahost'")";
  struct Case {
    const char* name;
    std::string query, page, per_page;
    std::string total;  // empty: refused
    // Counts the entries on the requested page, while total counts all matches: three matches at
    // two per page give 2 on page 1 and 1 on page 2.
    std::size_t items;
  };
  const Case cases[] = {
      {"all of one page", sequence7, "1", "30", "3", 3},
      {"first of two", sequence7, "1", "2", "3", 2},
      {"second of two", sequence7, "2", "2", "3", 1},
      {"quoted numbers", sequence7, "\"2\"", "\"2\"", "3", 1},
      {"page past the end", sequence7, "3", "2", "", 0},
      {"other sequence", R"("acknowledge_packet.packet_sequence='8'")", "1", "2", "1", 1},
      {"no such value", R"("acknowledge_packet.packet_sequence='70'")", "1", "2", "0", 0},
      {"query not quoted", "acknowledge_packet.packet_sequence='7'", "1", "2", "", 0},
      {"value not in single quotes", R"("acknowledge_packet.packet_sequence=7")", "1", "2", "", 0},
      {"form-encoded twice", "%22acknowledge_packet.packet_sequence%3D%277%27%22", "1", "2", "", 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto reply = search(test.query, test.page, test.per_page);
    // A refused query answers with a server error, so there is no result to inspect. A query that
    // is valid but matches nothing differs from this: it succeeds with a total of "0".
    if (test.total.empty()) {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error(), "host receipt request returned 500 Internal Server Error");
      continue;
    }
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ((*reply)["result"]["total_count"], test.total);
    EXPECT_EQ((*reply)["result"]["txs"].size(), test.items);
  }
}

}  // namespace
}  // namespace velk::chain_proofs

namespace velk::chain_proofs {
namespace {

// Replaces the reply to one request and leaves the rest of the chain intact, so the result depends
// on how that reply is handled. A repeated key makes a reply malformed even when both values are
// equal, at the top level as well as in a nested object.
TEST_F(BondOutcome, ScriptedRepliesEndTheSearch) {
  struct Case {
    const char* name;
    // Selects which of the three requests gets the scripted reply: the locator, the controller
    // transaction or the search.
    testkit::NodeRoute route;
    std::string body;
    int status;
    std::string expected;
  };
  const Case cases[] = {
      {"locator not JSON", testkit::NodeRoute::ica_locator, "<html>", 200, "receipt JSON malformed"},
      {"locator refused", testkit::NodeRoute::ica_locator, "{}", 503, "host receipt request returned 503 Service Unavailable"},
      {"locator without bond operation", testkit::NodeRoute::ica_locator, R"({"resolved":true})", 200, "nothing"},
      {"locator with a key twice", testkit::NodeRoute::ica_locator, R"({"resolved":true,"resolved":true})", 200,
       "receipt JSON malformed"},
      {"locator with a key twice inside", testkit::NodeRoute::ica_locator,
       R"({"bond_operation":{"status":"pending","status":"pending"}})", 200, "receipt JSON malformed"},
      {"controller query failing", testkit::NodeRoute::comet_tx, "{}", 500, "host receipt request returned 500 Internal Server Error"},
      {"search without txs", testkit::NodeRoute::comet_tx_search, R"({"result":{"total_count":"0"}})", 200,
       "bond acknowledgement search missing"},
      {"search txs not an array", testkit::NodeRoute::comet_tx_search, R"({"result":{"txs":{}}})", 200,
       "bond acknowledgement search missing"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    node_->reset("sorvat-1", "sorvat");
    // Set after the reset and before outcome_of() loads the full chain. The scripted reply takes
    // precedence over that data; otherwise each row would end in success evidence.
    node_->script(test.route, {testkit::ScriptedReply(test.status, test.body)});
    EXPECT_EQ(outcome_of(bond_chain_state()), test.expected);
  }
}

}  // namespace
}  // namespace velk::chain_proofs
