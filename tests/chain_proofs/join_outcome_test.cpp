// The Osmosis pool join proofs and the join outcome search against two Cosmos node stand-ins:
// Sorvat holds the controller transaction that sent the join packet (built with osmojs by the
// fixture script), Osmosis the host transaction that received it, its REST search and the
// acknowledgement commitment it stores.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/chain_proofs/join_outcome.hpp"
#include "tests/chain_proofs/osmosis_chain.hpp"

namespace velk::chain_proofs::join_tests {
namespace {

using namespace osmosis_chain;

// Hands out a const reference into the loaded fixture; a case that bends a part must copy it
// first, as the members of JoinChain do.
const Json& join_fixture() { return lp_join_fixture()["join"]; }
std::string join_text(const char* key) { return join_fixture()[key].get<std::string>(); }

// The attribute `key` of `event` set to `value` (added when absent); null erases it.
void set_attribute(Json& event, std::string_view key, const Json& value) {
  // A reference, so that the changes below reach the caller's event and not a copy.
  Json& list = event["attributes"];
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)["key"] == key) {
      if (value.is_null()) {
        list.erase(it);
      } else {
        (*it)["value"] = value;
      }
      // Erasing makes the loop's iterator invalid, so the function has to leave here. It also
      // means that just the first attribute with this key changes if the event holds the key
      // twice.
      return;
    }
  }
  // Erasing a key that is not there does nothing; without this test it would add an attribute
  // whose value is null.
  if (!value.is_null()) list.push_back(Json{{"key", key}, {"value", value}});
}

// The pointer leads into `events`, so it must not be used after the array has grown or been
// replaced. It is null when no event has the type, and the first match wins.
Json* event_of(Json& events, std::string_view type) {
  for (Json& event : events) {
    if (event["type"] == type) return &event;
  }
  return nullptr;
}

// What the test puts on the two chains; each case bends one part.
struct JoinChain {
  // Changes to the join go through intent() into both the operation and the deposit, so the two
  // still agree and the case gets past the binding check to the comparison with the packet.
  Json join = join_fixture()["record"];
  Json controller_events = join_fixture()["controller"]["events"];
  bool add_controller = true;
  std::uint32_t controller_code = 0;
  // Picks the host transaction and height that seed() takes from the fixture. It must fit
  // `host_events`, which is why use_error() sets the two together.
  std::string verdict = "success";
  Json host_events = join_fixture()["hosts"]["success"]["events"];
  bool add_host = true;
  std::uint32_t host_code = 0;
  // Adds the other verdict's transaction as well, with the same events as the first, so that the
  // search for one packet finds two transactions.
  bool second_host = false;
  // Applies to the controller's events; seed() adds the host's events as plain text whatever this
  // says.
  bool base64_events = false;
  // The saved deposit; its request's context carries `bound_intent` (null: the operation's).
  std::string raw_hex = join_text_from("controller", "raw_hex");
  std::string hash = join_text_from("controller", "hash");
  Json bound_intent;
  bool has_context = true;
  // Goes into the operation record alone. The deposit's context says "lp_join" in any case, so
  // another kind here makes the two disagree.
  requests::OperationKind kind = requests::OperationKind::LpJoin;

  static std::string join_text_from(const char* part, const char* key) {
    return join_fixture()[part][key].get<std::string>();
  }
  // Replaces `host_events` as a whole, so a case that also bends a host event must call this first
  // or its change is lost.
  void use_error() {
    verdict = "error";
    host_events = join_fixture()["hosts"]["error"]["events"];
  }
  // The root is the fixture's and is not recomputed when a case bends `join`. The search's
  // expected answers for such cases name the packet or the field, not the root.
  Json intent() const { return Json{{"messageRoot", join_fixture()["root"]}, {"join", join}}; }
  journal::OperationRecord operation() const {
    journal::OperationRecord record;
    record.kind = kind;
    record.root = join_text("root");
    record.intent = intent();
    return record;
  }
  // Built from the same members as operation(), so the saved deposit binds the operation unless a
  // case sets `bound_intent`, `has_context` or `kind`. The hash and the signed bytes belong to one
  // fixture transaction; changing one without the other makes the node's bytes differ from the
  // saved ones.
  journal::TransactionRecord deposit() const {
    journal::TransactionRecord record;
    record.chain_id = "sorvat-1";
    record.hash = hash;
    record.raw_hex = raw_hex;
    record.request = Json{{"chain_id", "sorvat-1"}};
    if (has_context) {
      // A null `bound_intent` stands for the operation's own intent, computed here and not
      // earlier, so a change a case makes to `join` is still picked up.
      record.request["operation_context"] =
          Json{{"kind", "lp_join"}, {"intent", bound_intent.is_null() ? intent() : bound_intent}};
    }
    return record;
  }
};

class JoinOutcome : public TwoChains {
 protected:
  void add_tx(testkit::CosmosNode& node, const std::string& tx, const Json& events, std::uint64_t height,
              std::uint32_t code, bool base64) {
    node.control({{"cmd", "add_tx"}, {"tx", tx}, {"events", events}, {"height", height}, {"code", code}, {"base64", base64}});
  }

  // Puts the case on the two chains. It adds to what the nodes already hold, so a test that runs
  // several cases must call SetUp() before each, or the transactions of the last case would be
  // found too.
  void seed(const JoinChain& chain) {
    const Json& controller = join_fixture()["controller"];
    if (chain.add_controller)
      add_tx(*sorvat_, controller["tx"].get<std::string>(), chain.controller_events, 120, chain.controller_code,
             chain.base64_events);
    const Json& host = join_fixture()["hosts"][chain.verdict];
    if (chain.add_host)
      add_tx(*osmosis_, host["tx"].get<std::string>(), chain.host_events, host["height"].get<std::uint64_t>(),
             chain.host_code, false);
    // The second transaction takes the other verdict's bytes and height but the first one's
    // events, and code 0, so nothing but the number of matches can be what the search refuses.
    if (chain.second_host) {
      const Json& other = join_fixture()["hosts"][chain.verdict == "success" ? "error" : "success"];
      add_tx(*osmosis_, other["tx"].get<std::string>(), chain.host_events, other["height"].get<std::uint64_t>(), 0, false);
    }
  }

  // Seeds first, since the search reads the nodes at once. The answer has three forms: an error
  // when something is refused, an empty optional when a transaction is not on its chain yet, and
  // the evidence otherwise.
  Result<std::optional<Json>> run(const JoinChain& chain) {
    seed(chain);
    return find_join_outcome(services_, chain.operation(), chain.deposit());
  }

  // "evidence <verdict>", "nothing" or the error text.
  std::string outcome_of(const JoinChain& chain) {
    // The order matters: the result must be known to hold a value before the optional in it is
    // read, and the optional before the evidence.
    auto outcome = run(chain);
    if (!outcome) return outcome.error();
    if (!*outcome) return "nothing";
    return "evidence " + (**outcome)["hostVerdict"].get<std::string>();
  }
};

TEST_F(JoinOutcome, ProvesBothVerdictsIntoTheGoldenEvidence) {
  for (const char* verdict : {"success", "error"}) {
    SCOPED_TRACE(verdict);
    // gtest calls SetUp() once before the body, so the loop calls it again for each verdict. The
    // exact request counts below hold on the second pass because the nodes then start with an
    // empty log.
    SetUp();
    JoinChain chain;
    if (std::string_view(verdict) == "error") chain.use_error();
    auto outcome = run(chain);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    ASSERT_TRUE(outcome->has_value());
    // Compares the canonical text byte for byte, so an added, lost or renamed member of the
    // evidence fails here even if the members looked at singly are right.
    EXPECT_EQ(canonical_json_text(**outcome), join_fixture()["evidence"][verdict].get<std::string>());
    EXPECT_EQ((**outcome)["packetDataHex"], to_hex(as_bytes(join_text("packet_data"))));

    // The controller is asked once, by hash. The host is asked twice: the search for the receiving
    // transaction, then the stored commitment that the acknowledgement found there is checked
    // against.
    const auto controller = sorvat_->requests();
    ASSERT_EQ(controller.size(), 1U);
    EXPECT_EQ(controller[0].target, "/rpc/tx?hash=0x" + chain.hash + "&prove=false");
    const auto host = osmosis_->requests();
    ASSERT_EQ(host.size(), 2U);
    // Percent escapes mean the same in either hex case, so the target goes through
    // upper_hex_escapes before it is compared with the fixture's text.
    EXPECT_EQ(upper_hex_escapes(host[0].target), join_text("search_target"));
    EXPECT_EQ(host[1].target, join_text("acks_path"));
  }
}

TEST_F(JoinOutcome, PacketDataEqualsTheOsmojsPacket) {
  // The packet is rebuilt from the join record alone, without asking a node, and has to equal byte
  // for byte the one in the fixture.
  EXPECT_EQ(expected_join_packet_data(join_fixture()["record"]).value(), join_text("packet_data"));
  struct Case {
    const char* key;
    Json value;  // null: erased
    std::string expected;
  };
  // The large pools fail at different steps. 18446744073709551616 is 2^64: it is read as a 128-bit
  // integer and then refused as a pool. 340282366920938463463374607431768211456 is 2^128, so
  // reading the integer itself overflows. The number 1 is refused because amounts and ids must be
  // texts.
  const Case cases[] = {
      {"tokenInDenom", nullptr, "join tokenInDenom missing or malformed"},
      {"tokenInAmount", " 250000", "join tokenInAmount missing or malformed"},
      {"senderIca", "", "join senderIca missing or malformed"},
      {"poolId", 1, "join poolId missing or malformed"},
      {"poolId", "01", "join poolId is not an exact integer"},
      {"poolId", "0", "join poolId must be positive"},
      {"poolId", "18446744073709551616", "pool exceeds uint64"},
      {"poolId", "340282366920938463463374607431768211456", "join poolId overflows"},
      {"minShareOutAmount", nullptr, "join minShareOutAmount missing or malformed"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.key) + " " + test.value.dump());
    Json join = join_fixture()["record"];
    if (test.value.is_null()) {
      join.erase(test.key);
    } else {
      join[test.key] = test.value;
    }
    EXPECT_EQ(expected_join_packet_data(join).error(), test.expected);
  }
  // 2^64 - 1 is the largest pool accepted, one below the refused case above.
  Json largest = join_fixture()["record"];
  largest["poolId"] = "18446744073709551615";
  EXPECT_TRUE(expected_join_packet_data(largest).ok());
}

TEST_F(JoinOutcome, EveryChainChange) {
  const std::string route = "controller packet route differs from signed join";
  struct Case {
    const char* name;
    std::function<void(JoinChain&)> bend;
    std::string expected;
    // Shows how far the search got: 0 when the saved records are refused before a node is asked, 1
    // when the controller's answer ends it, 2 when the host search does, 3 when the commitment was
    // read as well.
    std::size_t requests;  // to both chains
  };
  // Makes a change to one attribute of the controller's first event, the packet; a null value
  // erases it. The key is kept as a view, so pass a literal, which outlives the returned function.
  auto controller_attribute = [](std::string_view key, Json value) {
    return [key, value](JoinChain& c) { set_attribute(c.controller_events[0], key, value); };
  };
  // Makes a change to the first host event of a type. The pointer from event_of is used without a
  // test, so the type must occur in the fixture's events.
  auto host_event = [](std::string_view type, std::function<void(Json&)> bend) {
    return [type, bend](JoinChain& c) { bend(*event_of(c.host_events, type)); };
  };
  // Each entry departs from a chain that is accepted, so its text names the check that caught the
  // change. The raw packet may be absent from the controller's event, where the hex is enough, but
  // not from the host's acknowledgement event. A sequence of "0" is refused as text that is not
  // canonical, while 2^64 is refused as another route.
  const Case cases[] = {
      {"success", [](JoinChain&) {}, "evidence success", 3},
      {"error", [](JoinChain& c) { c.use_error(); }, "evidence error", 3},
      {"base64 controller events", [](JoinChain& c) { c.base64_events = true; }, "evidence success", 3},
      {"saved hash in lower case",
       [](JoinChain& c) {
         // std::tolower takes an int in the range of unsigned char; a negative char passed
         // straight in would be undefined behaviour.
         for (char& ch : c.hash) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
       },
       "evidence success", 3},
      {"controller unknown to the node", [](JoinChain& c) { c.add_controller = false; }, "nothing", 1},
      {"no host receipt yet", [](JoinChain& c) { c.add_host = false; }, "nothing", 2},
      {"another intent bound", [](JoinChain& c) { c.bound_intent = Json{{"messageRoot", "other"}}; },
       "join transaction does not bind this operation", 0},
      {"no operation context", [](JoinChain& c) { c.has_context = false; }, "join transaction does not bind this operation", 0},
      {"an lp operation", [](JoinChain& c) { c.kind = requests::OperationKind::Lp; },
       "join transaction does not bind this operation", 0},
      {"controller failed", [](JoinChain& c) { c.controller_code = 5; },
       "controller join failed; no host success may be inferred", 1},
      {"other signed bytes", [](JoinChain& c) { c.raw_hex += "00"; }, "controller bytes differ from native signed bytes", 1},
      {"two packets",
       [](JoinChain& c) { c.controller_events.push_back(c.controller_events[0]); },
       "controller must emit exactly one packet", 1},
      {"no packet", [](JoinChain& c) { c.controller_events = Json::array(); }, "controller must emit exactly one packet", 1},
      {"to the transfer port", controller_attribute("packet_dst_port", "transfer"), route, 1},
      {"from another port", controller_attribute("packet_src_port", "icacontroller-sorvat1other"), route, 1},
      {"from another channel", controller_attribute("packet_src_channel", "channel-4"), route, 1},
      {"sequence 0", controller_attribute("packet_sequence", "0"),
       "Bridge delivery receipt packet sequence is not canonical", 1},
      {"sequence 2^64", controller_attribute("packet_sequence", "18446744073709551616"), route, 1},
      {"sequence missing", controller_attribute("packet_sequence", nullptr), "receipt packet_sequence missing", 1},
      {"destination channel malformed", controller_attribute("packet_dst_channel", "chan-9"), "receipt channel malformed", 1},
      {"packet hex missing", controller_attribute("packet_data_hex", nullptr), "receipt packet_data_hex missing", 1},
      {"raw packet only in hex", controller_attribute("packet_data", nullptr), "evidence success", 3},
      {"another minimum signed", [](JoinChain& c) { c.join["minShareOutAmount"] = "1"; },
       "controller packet does not execute exactly the reviewed join", 1},
      {"join record without its port", [](JoinChain& c) { c.join.erase("controllerPort"); },
       "join controllerPort missing or malformed", 1},
      {"pool beyond 64 bits", [](JoinChain& c) { c.join["poolId"] = "18446744073709551616"; }, "pool exceeds uint64", 1},
      {"two host receipts", [](JoinChain& c) { c.second_host = true; }, "ambiguous host receipt", 2},
      {"host transaction failed", [](JoinChain& c) { c.host_code = 5; }, "host transaction did not execute successfully", 2},
      {"acknowledgement without raw packet", host_event("write_acknowledgement", [](Json& e) { set_attribute(e, "packet_data", nullptr); }),
       "receipt raw bytes missing", 2},
      {"acknowledgement without raw bytes", host_event("write_acknowledgement", [](Json& e) { set_attribute(e, "packet_ack", nullptr); }),
       "receipt raw bytes missing", 2},
      {"success with a failed host event", host_event("ics27_packet", [](Json& e) { set_attribute(e, "success", "false"); }),
       "host event conflicts with success ACK", 2},
      {"error with a plain host event",
       [](JoinChain& c) {
         // use_error() comes first because it replaces the events; the success run's host event is
         // then put beside the error acknowledgement, and the two contradict each other.
         c.use_error();
         c.host_events[2] = join_fixture()["hosts"]["success"]["events"][2];
       },
       "host event conflicts with error ACK", 2},
      {"error event with a bare module",
       [](JoinChain& c) {
         c.use_error();
         // The event keeps its other attributes in their error form, so the bare name stands
         // beside prefixed ones, and that mixture is refused.
         set_attribute(c.host_events[2], "module", "interchainaccounts");
       },
       "mixed host callback namespaces", 2},
      {"two host results", [](JoinChain& c) { c.host_events.push_back(c.host_events[2]); },
       "one exact same-message host result required", 2},
      {"host result of another message", host_event("ics27_packet", [](Json& e) { set_attribute(e, "msg_index", "2"); }),
       "one exact same-message host result required", 2},
      {"and one of this message too",
       [](JoinChain& c) {
         // A failed result of message 2 is added beside the one of this message. It must be passed
         // over: if the message index were not compared, there would be two results, or one that
         // contradicts the success acknowledgement.
         Json other = c.host_events[2];
         set_attribute(other, "msg_index", "2");
         set_attribute(other, "success", "false");
         c.host_events.push_back(other);
       },
       "evidence success", 3},
      {"host result on another channel is passed over",
       host_event("ics27_packet", [](Json& e) { set_attribute(e, "host_channel_id", "channel-10"); }),
       "one exact same-message host result required", 2},
      {"wrong host module", host_event("ics27_packet", [](Json& e) { set_attribute(e, "module", "transfer"); }),
       "wrong host callback module", 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Clears the transactions and the request log of the case before; the counts compared below
    // are exact.
    SetUp();
    JoinChain chain;
    test.bend(chain);
    EXPECT_EQ(outcome_of(chain), test.expected);
    // Read after outcome_of has run, since that call is what sends the requests.
    EXPECT_EQ(sorvat_->requests().size() + osmosis_->requests().size(), test.requests);
  }
}

TEST_F(JoinOutcome, CommitmentAndScriptedReplies) {
  struct Case {
    const char* name;
    // Taken before the loop calls SetUp(), so SetUp() must reset the nodes in place; if it made
    // new ones, the scripts would go to nodes that the search does not ask.
    testkit::CosmosNode* node;
    testkit::NodeRoute route;
    int status;
    std::string body;
    std::string expected;
  };
  // Well-formed base64 of 32 bytes, the length of a SHA-256 digest, so the case gets past the
  // reading of the field and fails on the comparison.
  const std::string other = to_base64(Bytes(32, 7));
  // The base64 cases differ in one point each. "AQ==" would be the byte 01; "AQ=" lacks a padding
  // sign. In "AR==" the R is 17, binary 010001: two bits finish the byte 01 and the last four,
  // 0001, are left over. They must be zero, or several texts would stand for the same bytes.
  const Case cases[] = {
      {"commitment of other bytes", osmosis_, testkit::NodeRoute::packet_acks, 200, R"({"acknowledgement":")" + other + "\"}",
       "host acknowledgement commitment mismatch"},
      {"commitment empty", osmosis_, testkit::NodeRoute::packet_acks, 200, R"({"acknowledgement":""})",
       "join acknowledgement missing or malformed"},
      {"commitment padded", osmosis_, testkit::NodeRoute::packet_acks, 200, R"({"acknowledgement":" )" + other + "\"}",
       "join acknowledgement missing or malformed"},
      {"commitment missing", osmosis_, testkit::NodeRoute::packet_acks, 200, "{}", "join acknowledgement missing or malformed"},
      {"commitment not base64", osmosis_, testkit::NodeRoute::packet_acks, 200, R"({"acknowledgement":"AQ="})",
       "invalid receipt base64"},
      {"commitment with trailing bits", osmosis_, testkit::NodeRoute::packet_acks, 200, R"({"acknowledgement":"AR=="})",
       "invalid receipt base64"},
      {"commitment not found", osmosis_, testkit::NodeRoute::packet_acks, 404, R"({"code":5})",
       "host receipt request returned 404 Not Found"},
      {"host search refused", osmosis_, testkit::NodeRoute::rest_tx_search, 400, R"({"code":3})",
       "host receipt request returned 400 Bad Request"},
      {"host search without list", osmosis_, testkit::NodeRoute::rest_tx_search, 200, R"({"txs":[]})",
       "host receipt list missing"},
      {"controller query failing", sorvat_, testkit::NodeRoute::comet_tx, 500, "{}",
       "host receipt request returned 500 Internal Server Error"},
      {"controller another node error", sorvat_, testkit::NodeRoute::comet_tx, 200,
       R"({"jsonrpc":"2.0","id":-1,"error":{"code":-32603,"message":"Internal error","data":"height 120 is not available"}})",
       "Comet transaction query failed: height 120 is not available"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    SetUp();
    // Must come after SetUp() and before outcome_of. The scripted reply takes the place of the
    // node's own on this one route; the others still answer from the seeded transactions, so the
    // search gets as far as the route under test.
    test.node->script(test.route, {testkit::ScriptedReply(test.status, test.body)});
    EXPECT_EQ(outcome_of(JoinChain{}), test.expected);
  }
}

// The controller packet of the fixture, as verify_join_controller_tx answers it.
ReceiptAttributes controller_packet() {
  ReceiptAttributes packet;
  for (const Json& attribute : join_fixture()["controller"]["events"][0]["attributes"]) {
    const std::string key = attribute["key"].get<std::string>();
    // Drops the attributes that a receipt does not keep, so the map has the form that the host
    // check compares against.
    if (is_kept_receipt_attribute(key)) packet[key] = attribute["value"].get<std::string>();
  }
  return packet;
}

// One host transaction response of the fixture's success events, with an acknowledgement.
Json host_reply(const std::string& acknowledgement) {
  Json events = join_fixture()["hosts"]["success"]["events"];
  // The raw text and its hex must change together, or the receipt would be refused for their
  // conflict before the acknowledgement is looked at.
  set_attribute(events[3], "packet_ack", acknowledgement);
  set_attribute(events[3], "packet_ack_hex", to_hex(as_bytes(acknowledgement)));
  // The height is a text and the code a number. The cases below rely on the order of the events: 1
  // is the received packet, 2 the host result and 3 the acknowledgement.
  return Json{{"tx_responses", Json::array({Json{{"txhash", std::string(64, 'A')},
                                                 {"height", "5000"},
                                                 {"code", 0},
                                                 {"events", events}}})}};
}

// Runs the host check on a reply held in memory, with no node involved, and folds its answer into
// one text: the error, "nothing" for no transaction, or the verdict with the host's error after a
// colon.
std::string host_verdict(const Json& reply) {
  auto verdict = verify_join_host_receipt(reply, controller_packet(), as_bytes(join_text("packet_data")));
  if (!verdict) return verdict.error();
  if (!*verdict) return "nothing";
  std::string text = (*verdict)->verdict;
  if ((*verdict)->host_error) text += ": " + *(*verdict)->host_error;
  return text;
}

TEST(JoinHostReceipt, AcknowledgementForms) {
  struct Case {
    const char* name;
    std::string acknowledgement;
    std::string expected;
  };
  const Case cases[] = {
      {"one byte of result", R"({"result":"AQ=="})", "success"},
      {"empty result", R"({"result":""})", "empty acknowledgement result"},
      {"result not base64", R"({"result":"AQ="})", "invalid receipt base64"},
      {"error text", R"({"error":"ABCI code: 7"})", "host event conflicts with error ACK"},
      {"empty error", R"({"error":""})", "invalid acknowledgement verdict"},
      {"both members", R"({"error":"x","result":"AQ=="})", "noncanonical acknowledgement"},
      {"a blank after the colon", R"({"result": "AQ=="})", "noncanonical acknowledgement"},
      {"result a number", R"({"result":1})", "invalid acknowledgement verdict"},
      {"no members", R"({})", "noncanonical acknowledgement"},
      {"an array", R"(["AQ=="])", "bad acknowledgement shape"},
      {"not JSON", R"({"result":)", "bad acknowledgement JSON"},
      {"escaped as the chain escapes", R"({"error":"a\u003cb"})", "host event conflicts with error ACK"},
      {"unescaped angle", R"({"error":"a<b"})", "noncanonical acknowledgement"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(host_verdict(host_reply(test.acknowledgement)), test.expected);
  }
}

TEST(JoinHostReceipt, TransactionAndEventChecks) {
  const std::string success = R"({"result":"AQ=="})";
  struct Case {
    const char* name;
    std::function<void(Json& response)> bend;
    std::string expected;
  };
  // Changes one attribute of the event at an index, or erases it when the value is null. The index
  // counts in the order that host_reply gives.
  auto in_event = [](std::size_t at, std::string_view key, Json value) {
    return [at, key, value](Json& r) { set_attribute(r["events"][at], key, value); };
  };
  // Code 0 passes as an integer or as the text "0" and in no other form tried here. The height
  // must be a text. A hash of 63 characters and one with a blank in front fail at different
  // checks, hence the two error texts.
  const Case cases[] = {
      {"as received", [](Json&) {}, "success"},
      {"code as the text 0", [](Json& r) { r["code"] = "0"; }, "success"},
      {"code 00", [](Json& r) { r["code"] = "00"; }, "host transaction did not execute successfully"},
      {"code 0.0", [](Json& r) { r["code"] = 0.0; }, "host transaction did not execute successfully"},
      {"code missing", [](Json& r) { r.erase("code"); }, "host transaction did not execute successfully"},
      {"code 5", [](Json& r) { r["code"] = 5; }, "host transaction did not execute successfully"},
      {"hash of 63", [](Json& r) { r["txhash"] = std::string(63, 'a'); }, "host transaction did not execute successfully"},
      {"hash padded", [](Json& r) { r["txhash"] = " " + std::string(64, 'a'); }, "join txhash missing or malformed"},
      {"height 0", [](Json& r) { r["height"] = "0"; }, "join height must be positive"},
      {"height a number", [](Json& r) { r["height"] = 5000; }, "join height missing or malformed"},
      {"events missing", [](Json& r) { r.erase("events"); }, "receipt events missing"},
      {"receipt without message index", in_event(1, "msg_index", nullptr), "receipt msg_index missing"},
      {"receipt message index 01", in_event(1, "msg_index", "01"),
       "Bridge delivery receipt message index is not canonical"},
      {"receipt of other data", in_event(1, "packet_data_hex", "7b7d"), "receipt raw and hex bytes conflict"},
      {"receipt of other packet data",
       [](Json& r) {
         // "{}" is the bytes 7b 7d, so text and hex agree and the check goes on to compare the
         // packet with the controller's. The entry before changes the hex alone and stops at the
         // conflict.
         set_attribute(r["events"][1], "packet_data", "{}");
         set_attribute(r["events"][1], "packet_data_hex", "7b7d");
       },
       "host packet differs from controller"},
      {"receipt of another packet", in_event(1, "packet_sequence", "8"), "one exact host receipt required"},
      {"two receipts", [](Json& r) { r["events"].push_back(r["events"][1]); }, "one exact host receipt required"},
      {"acknowledgement of another message", in_event(3, "msg_index", "2"), "one same-message acknowledgement required"},
      {"two acknowledgements", [](Json& r) { r["events"].push_back(r["events"][3]); },
       "one same-message acknowledgement required"},
      {"acknowledgement hex missing", in_event(3, "packet_ack_hex", nullptr), "receipt packet_ack_hex missing"},
      {"acknowledgement hex in capitals", in_event(3, "packet_ack_hex", "7B22726573756C74223A2241513D3D227D"),
       "noncanonical receipt hex"},
      {"namespaced message index", in_event(2, "ibccallbackerror-msg_index", "1"), "namespaced message index refused"},
      {"host result without success", in_event(2, "success", nullptr), "receipt success missing"},
      {"host result without module", in_event(2, "module", nullptr), "receipt module missing"},
      {"host result with an error", in_event(2, "error", "x"), "host event conflicts with success ACK"},
      {"host result without its channel", in_event(2, "host_channel_id", nullptr),
       "one exact same-message host result required"},
      {"host event base64-encoded",
       [](Json& r) {
         // Keys and values are both encoded, for this one event; the others stay plain, so the
         // form has to be told event by event.
         Json& attributes = r["events"][2]["attributes"];
         for (Json& a : attributes) {
           a["key"] = to_base64(as_bytes(a["key"].get<std::string>()));
           a["value"] = to_base64(as_bytes(a["value"].get<std::string>()));
         }
       },
       "success"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Built anew for each case, because the change below is made in place.
    Json reply = host_reply(success);
    test.bend(reply["tx_responses"][0]);
    EXPECT_EQ(host_verdict(reply), test.expected);
  }
  // An empty list means that the host has not received the packet yet, which is no error. A list
  // of the wrong type, or none, is a reply that cannot be read and must not pass for "not yet".
  EXPECT_EQ(host_verdict(Json{{"tx_responses", Json::array()}}), "nothing");
  EXPECT_EQ(host_verdict(Json{{"tx_responses", Json::object()}}), "host receipt list missing");
  EXPECT_EQ(host_verdict(Json::object()), "host receipt list missing");
  Json two = host_reply(success);
  // The copy is identical to the first, and two responses are still refused: the check does not
  // choose between them or merge them.
  two["tx_responses"].push_back(two["tx_responses"][0]);
  EXPECT_EQ(host_verdict(two), "ambiguous host receipt");
}

TEST(JoinHostReceipt, VerdictRecordsTheHostAsReceived) {
  Json reply = host_reply(R"({"error":"ABCI code: 7"})");
  Json& response = reply["tx_responses"][0];
  // The host event has to be the error run's, or it would contradict the error acknowledgement set
  // by host_reply.
  response["events"][2] = join_fixture()["hosts"]["error"]["events"][2];
  // Capitals here and small letters in the record below: the hash is put into lower case on the
  // way.
  response["txhash"] = std::string(64, 'B');
  auto verdict = verify_join_host_receipt(reply, controller_packet(), as_bytes(join_text("packet_data")));
  ASSERT_TRUE(verdict.ok()) << verdict.error();
  const Json record = (*verdict)->to_json();
  EXPECT_EQ(record["hostTxHash"], std::string(64, 'b'));
  EXPECT_EQ(record["hostHeight"], "5000");
  EXPECT_EQ(record["messageIndex"], "1");
  EXPECT_EQ(record["hostVerdict"], "error");
  EXPECT_EQ(record["hostError"], "ABCI code: 7");
  EXPECT_EQ(record["acknowledgementHex"], to_hex(as_bytes(R"({"error":"ABCI code: 7"})")));
  // Fixes the number of members, so one added to the record fails here until the test knows of it.
  EXPECT_EQ(record.size(), 7U);

  auto success = verify_join_host_receipt(host_reply(R"({"result":"AQ=="})"), controller_packet(),
                                          as_bytes(join_text("packet_data")));
  ASSERT_TRUE(success.ok()) << success.error();
  // A success leaves the member out instead of writing null, which would change the canonical text
  // of the evidence.
  EXPECT_FALSE((*success)->to_json().contains("hostError"));
}

TEST(JoinHostReceipt, CodeAndRouteHelpers) {
  // The second value is whether the code counts as nonzero. What is not exactly the integer 0 or
  // the text "0" does, null and the empty text among it, so a code that cannot be read is never
  // taken for success.
  const std::pair<Json, bool> codes[] = {{0, false}, {0U, false}, {"0", false}, {"00", true}, {0.0, true},
                                         {true, true}, {Json(), true}, {1, true},  {"", true}};
  for (const auto& [code, nonzero] : codes) EXPECT_EQ(tx_code_is_nonzero(code), nonzero) << code.dump();
  const ReceiptAttributes packet = controller_packet();
  // The packet matches itself, so the refusals in the loop come from the one attribute changed
  // there.
  EXPECT_TRUE(same_packet_route(packet, packet));
  for (const std::string_view name : kPacketAttributeNames) {
    ReceiptAttributes missing = packet;
    missing.erase(std::string(name));
    EXPECT_FALSE(same_packet_route(missing, packet)) << name;
    ReceiptAttributes other = packet;
    // Appending a digit gives a different value whatever the attribute holds, so the loop needs no
    // value of its own for each name.
    other[std::string(name)] += "0";
    EXPECT_FALSE(same_packet_route(other, packet)) << name;
  }
}

}  // namespace
}  // namespace velk::chain_proofs::join_tests
