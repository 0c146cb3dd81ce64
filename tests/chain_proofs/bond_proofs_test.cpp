// The controller transaction and acknowledgement proofs of a bond, against the bond packet of
// the frozen cosmjs fixture and relayer transactions bent one way at a time.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/chain_proofs/bond_proofs.hpp"
#include "tests/chain_proofs/bond_chain.hpp"

namespace velk::chain_proofs {
namespace {

using namespace bond_chain;

// Folds the result into one string, so the table below can list an accepted reply as "ok" next to
// the refusals and compare both the same way.
std::string verify_controller(const Json& reply, const Json& locator) {
  auto proof = verify_bond_controller_tx(settings::built_in_settings(), reply, kHost, locator);
  return proof ? std::string("ok") : proof.error();
}

// Returns a reference into the reply, so a change made through it lands there. The packet
// attributes must stay on the first event of controller_reply for the cases below to bend the
// right one.
Json& attributes_of(Json& reply) { return reply["result"]["tx_result"]["events"][0]["attributes"]; }

// Overwrites the first attribute with this key, or appends one if there is none. A null value
// removes the attribute and needs a key that is present: appending would try to read a string from
// null.
void set_attribute(Json& event_attributes, std::string_view key, const Json& value) {
  for (Json& attribute : event_attributes) {
    if (attribute["key"] == key) {
      if (value.is_null()) {
        // Array elements lie side by side, so the pointer difference is the index that erase
        // takes.
        event_attributes.erase(&attribute - &event_attributes[0]);
      } else {
        attribute["value"] = value;
      }
      // Leaving at once matters after an erase, which invalidates the iterators of the running
      // loop.
      return;
    }
  }
  event_attributes.push_back(attribute(key, value.get<std::string>()));
}

TEST(BondControllerTx, ProvesTheSentPacket) {
  auto proof = verify_bond_controller_tx(settings::built_in_settings(), controller_reply(), kHost, locator());
  ASSERT_TRUE(proof.ok()) << proof.error();
  EXPECT_EQ(std::string(proof->packet_data.begin(), proof->packet_data.end()), packet_text());
  EXPECT_EQ(proof->packet.at("packet_sequence"), "7");
  EXPECT_EQ(proof->packet.at("packet_dst_channel"), "channel-9");
  EXPECT_EQ(proof->packet.at("msg_index"), "0");
}

TEST(BondControllerTx, RefusesEveryBentReplyOrLocator) {
  struct Case {
    const char* name;
    // Gets both reply and locator, because some checks are reached only when the two change
    // together: the malformed channel-03 is put in both, so they still match and the channel's
    // form is what gets refused.
    std::function<void(Json& reply, Json& locator)> bend;
    const char* error;
  };
  const std::string hash = locator()["controller_tx_hash"].get<std::string>();
  // The lower-case form goes into locator and reply alike, so they agree with each other and the
  // refusal shows that letter case counts here. The acknowledgement proof further down accepts a
  // lower-case hash.
  std::string lower = hash;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Some lambdas capture hash and lower by reference, so both strings must outlive the table. The
  // row without packet_data is accepted: the hex attribute alone is enough, while a raw value that
  // is present must agree with it.
  const Case cases[] = {
      {"hash missing", [](Json&, Json& l) { l.erase("controller_tx_hash"); }, "join controller_tx_hash missing or malformed"},
      {"hash padded", [&](Json&, Json& l) { l["controller_tx_hash"] = " " + hash; }, "join controller_tx_hash missing or malformed"},
      {"hash not hex", [](Json&, Json& l) { l["controller_tx_hash"] = "XYZ"; }, "queried transaction hash is malformed"},
      {"hash lower case", [&](Json& r, Json& l) { l["controller_tx_hash"] = lower; r["result"]["hash"] = lower; }, "bond controller hash mismatch"},
      {"not found",
       [&](Json& r, Json&) {
         // An unknown transaction arrives as an internal error whose data text says "not found",
         // and gets its own message. Another node error has its data passed on, as "busy" is in
         // the next row.
         r = Json{{"jsonrpc", "2.0"}, {"id", -1},
                  {"error", {{"code", -32603}, {"message", "Internal error"}, {"data", "tx (" + hash + ") not found"}}}};
       },
       "bond controller transaction is not observable"},
      {"other node error", [](Json& r, Json&) { r = Json{{"error", {{"code", -32600}, {"data", "busy"}}}}; }, "Comet transaction query failed: busy"},
      {"failed", [](Json& r, Json&) { r["result"]["tx_result"]["code"] = 5U; }, "bond controller transaction failed"},
      {"tx missing", [](Json& r, Json&) { r["result"].erase("tx"); }, "join tx missing or malformed"},
      {"tx not base64", [](Json& r, Json&) { r["result"]["tx"] = "AAA"; }, "invalid receipt base64"},
      {"other bytes", [](Json& r, Json&) { r["result"]["tx"] = to_base64(as_bytes(std::string_view("other"))); }, "bond controller hash mismatch"},
      {"events missing", [](Json& r, Json&) { r["result"]["tx_result"].erase("events"); }, "bond controller events missing"},
      {"events an object", [](Json& r, Json&) { r["result"]["tx_result"]["events"] = Json::object(); }, "bond controller events missing"},
      {"no send_packet", [](Json& r, Json&) { r["result"]["tx_result"]["events"] = Json::array(); }, "one bond packet required"},
      {"two send_packet",
       [](Json& r, Json&) { r["result"]["tx_result"]["events"].push_back(send_packet_event(Route{.sequence = "8"})); },
       "one bond packet required"},
      {"sequence missing", [](Json& r, Json&) { set_attribute(attributes_of(r), "packet_sequence", nullptr); }, "bond proof packet_sequence missing"},
      {"locator sequence missing", [](Json&, Json& l) { l.erase("packet_sequence"); }, "join packet_sequence missing or malformed"},
      {"other sequence", [](Json&, Json& l) { l["packet_sequence"] = "70"; }, "bond locator does not match controller packet"},
      {"other port", [](Json&, Json& l) { l["controller_port"] = "icacontroller-sorvat1other"; }, "bond locator does not match controller packet"},
      {"other channel", [](Json&, Json& l) { l["channel_id"] = "channel-4"; }, "bond locator does not match controller packet"},
      {"transfer port", [](Json& r, Json&) { set_attribute(attributes_of(r), "packet_dst_port", "transfer"); }, "bond is not an ICA packet"},
      {"source channel malformed",
       [](Json& r, Json& l) { set_attribute(attributes_of(r), "packet_src_channel", "channel-03"); l["channel_id"] = "channel-03"; },
       "Bridge delivery receipt channel is not canonical"},
      {"destination channel malformed", [](Json& r, Json&) { set_attribute(attributes_of(r), "packet_dst_channel", "chan-9"); }, "receipt channel malformed"},
      {"hex upper case",
       [](Json& r, Json&) {
         // Upper-casing leaves the decoded bytes unchanged, for example 7b and 7B both stand for
         // "{", so the refusal is about the written form.
         std::string hex = to_hex(as_bytes(packet_text()));
         for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         set_attribute(attributes_of(r), "packet_data_hex", hex);
       },
       "noncanonical receipt hex"},
      {"raw and hex differ", [](Json& r, Json&) { set_attribute(attributes_of(r), "packet_data", "{}"); }, "receipt raw and hex bytes conflict"},
      {"raw absent", [](Json& r, Json&) { set_attribute(attributes_of(r), "packet_data", nullptr); }, "ok"},
      {"other amount", [](Json&, Json& l) { l["amount"] = "1000001"; }, "bond packet amount, owner, validator or provider differs"},
      {"other account", [](Json&, Json& l) { l["host_account"] = "cosmos1other"; }, "bond packet amount, owner, validator or provider differs"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Json reply = controller_reply();
    Json bond_locator = locator();
    test.bend(reply, bond_locator);
    EXPECT_EQ(verify_controller(reply, bond_locator), test.error);
  }
}

// Runs the two proofs in their order: the attributes and bytes proven from the controller
// transaction identify the packet that the acknowledgement must belong to. The prefix "controller:
// " separates a failure of that first step from an expected acknowledgement error.
std::string verify_ack(const Json& item) {
  auto proof = verify_bond_controller_tx(settings::built_in_settings(), controller_reply(), kHost, locator());
  if (!proof) return "controller: " + proof.error();
  auto ack = verify_bond_acknowledgement(item, proof->packet, proof->packet_data);
  if (!ack) return ack.error();
  // Two layers are unpacked: the outer one holds an error or a result, and the inner one is empty
  // when the item passes the checks but has no acknowledgement for this packet.
  if (!*ack) return "nothing";
  return (*ack)->verdict + " " + (*ack)->acknowledgement_hex;
}

std::string hex_of(std::string_view text) { return to_hex(as_bytes(text)); }

// Messages and events are passed separately, so a case can make them disagree.
Json item_of(const std::vector<Bytes>& messages, const Json& events) { return search_item(relayer_tx(messages), events); }

Json update_event() { return Json{{"type", "update_client"}, {"attributes", Json::array()}}; }

// base64 keys and values, as Tendermint 0.34 nodes write events.
Json base64_event(const Json& event) {
  Json out = event;
  for (Json& attribute : out["attributes"]) {
    attribute["key"] = to_base64(as_bytes(attribute["key"].get<std::string>()));
    attribute["value"] = to_base64(as_bytes(attribute["value"].get<std::string>()));
  }
  return out;
}

TEST(BondAcknowledgementProof, ReadsEveryMessageAndItsOwnEvent) {
  // A default Route is the bond's own. The other two differ from it in one field each, so a match
  // on part of the route would pick the wrong message.
  const Route bond;
  Route other_channel;
  other_channel.src_channel = "channel-4";
  Route other_packet;
  other_packet.sequence = "6";
  const std::string data = packet_text();
  const std::string success = "success " + hex_of(kSuccessAck);
  const std::string error = "error " + hex_of(kErrorAck);
  // Fixes the bond at message 1 with a matching event, which leaves the acknowledgement text as
  // the one variable.
  auto ack_at = [&](std::string_view acknowledgement) {
    return item_of({update_client_message(), ack_message(bond, data, acknowledgement)},
                   Json::array({update_event(), ack_event(bond, "1")}));
  };
  Json lower_hash = bond_ack_item();
  std::string lower = lower_hash["hash"].get<std::string>();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  lower_hash["hash"] = lower;
  Json short_hash = bond_ack_item();
  short_hash["hash"] = short_hash["hash"].get<std::string>().substr(1);

  // Puts the bond at message index 10: one client update at 0, unrelated packets at 1 to 9 with
  // sequences 101 to 109, then the bond. A reader that took a single digit of msg_index would miss
  // it.
  std::vector<Bytes> eleven{update_client_message()};
  Json eleven_events = Json::array({update_event()});
  for (int k = 1; k < 10; ++k) {
    Route unrelated;
    unrelated.sequence = std::to_string(100 + k);
    eleven.push_back(ack_message(unrelated, "other", kSuccessAck, 100 + k));
    eleven_events.push_back(ack_event(unrelated, std::to_string(k)));
  }
  eleven.push_back(ack_message(bond, data, kSuccessAck));
  // Copied before the bond's event is added, so the two lists differ in that last event alone. 010
  // would equal 10 as a number, so its refusal shows that the index is matched as written.
  Json at_ten_zero = eleven_events;
  eleven_events.push_back(ack_event(bond, "10"));
  at_ten_zero.push_back(ack_event(bond, "010"));

  Json without_port = ack_event(bond, "1");
  // Removes the second attribute that ack_event writes. The case relies on that being a port, so
  // the order of attributes in ack_event matters here.
  without_port["attributes"].erase(1);

  struct Case {
    const char* name;
    Json item;
    std::string expected;
  };
  // The route decides whether a message is the bond's: the same data on another channel gives
  // "nothing", while the same route with other data is an error. A matching message also needs
  // exactly one event with its index and route, so a missing, misplaced or doubled event fails the
  // same way. Acknowledgement text that parses can still be refused as noncanonical, for a blank
  // or a second member.
  const Case cases[] = {
      {"success", bond_ack_item(), success},
      {"error verdict", bond_ack_item(kErrorAck), error},
      {"base64 events",
       item_of({update_client_message(), ack_message(bond, data, kSuccessAck)},
               Json::array({update_event(), base64_event(ack_event(bond, "1"))})),
       success},
      {"hash in lower case", lower_hash, success},
      {"hash of 63 characters", short_hash, "acknowledgement hash malformed"},
      {"several packets, the bond's one among them",
       item_of({update_client_message(), ack_message(other_packet, "other", kSuccessAck, 6),
                ack_message(bond, data, kErrorAck), ack_message(other_channel, data, kSuccessAck)},
               Json::array({update_event(), ack_event(other_packet, "1"), ack_event(bond, "2"), ack_event(other_channel, "3")})),
       error},
      {"message index 10", item_of(eleven, eleven_events), success},
      {"message index written 010", item_of(eleven, at_ten_zero), "acknowledgement lacks its exact committed message event"},
      {"no bond message", item_of({update_client_message(), ack_message(other_channel, data, kSuccessAck)},
                                  Json::array({ack_event(other_channel, "1")})),
       "nothing"},
      {"same route, other data", item_of({ack_message(bond, "other", kSuccessAck)}, Json::array({ack_event(bond, "0")})),
       "acknowledged bond data differs from sent packet"},
      {"two bond messages",
       item_of({ack_message(bond, data, kSuccessAck), ack_message(bond, data, kSuccessAck)},
               Json::array({ack_event(bond, "0"), ack_event(bond, "1")})),
       "duplicate exact bond acknowledgements"},
      {"msg_index missing", item_of({update_client_message(), ack_message(bond, data, kSuccessAck)}, Json::array({ack_event(bond, "")})),
       "acknowledgement lacks its exact committed message event"},
      {"msg_index names another message",
       item_of({update_client_message(), ack_message(bond, data, kSuccessAck)}, Json::array({ack_event(bond, "0")})),
       "acknowledgement lacks its exact committed message event"},
      {"two events for the message",
       item_of({update_client_message(), ack_message(bond, data, kSuccessAck)},
               Json::array({ack_event(bond, "1"), ack_event(bond, "1")})),
       "acknowledgement lacks its exact committed message event"},
      {"event lacks a port the send_packet event has",
       item_of({update_client_message(), ack_message(bond, data, kSuccessAck)}, Json::array({without_port})),
       "acknowledgement lacks its exact committed message event"},
      {"empty result", ack_at(R"({"result":""})"), "empty bond acknowledgement"},
      {"result without padding", ack_at(R"({"result":"AQ"})"), "invalid receipt base64"},
      {"empty error", ack_at(R"({"error":""})"), "invalid bond acknowledgement verdict"},
      {"result a number", ack_at(R"({"result":1})"), "invalid bond acknowledgement verdict"},
      {"both members", ack_at(R"({"error":"x","result":"AQ=="})"), "noncanonical bond acknowledgement"},
      {"blank after the brace", ack_at(R"({ "result":"AQ=="})"), "noncanonical bond acknowledgement"},
      {"an array", ack_at(R"(["AQ=="])"), "noncanonical bond acknowledgement"},
      {"not JSON", ack_at("AQ=="), "invalid bond acknowledgement"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(verify_ack(test.item), test.expected);
  }
}

TEST(BondAcknowledgementProof, RefusesBrokenItems) {
  struct Case {
    const char* name;
    std::function<void(Json&)> bend;
    const char* error;
  };
  // Replacing the transaction leaves the stored hash as it was, so that row tests the tie between
  // the two. The failed row keeps bytes and hash matching and is refused for its non-zero code.
  const Case cases[] = {
      {"hash missing", [](Json& i) { i.erase("hash"); }, "join hash missing or malformed"},
      {"hash not hex", [](Json& i) { i["hash"] = std::string(64, 'G'); }, "acknowledgement hash malformed"},
      {"other bytes", [](Json& i) { i["tx"] = to_base64(relayer_tx({update_client_message()})); }, "acknowledgement signed bytes mismatch"},
      {"tx missing", [](Json& i) { i.erase("tx"); }, "join tx missing or malformed"},
      {"failed", [](Json& i) { i["tx_result"]["code"] = 11U; }, "acknowledgement transaction failed"},
      {"height missing", [](Json& i) { i.erase("height"); }, "malformed tx reply (no height)"},
      {"events missing", [](Json& i) { i["tx_result"].erase("events"); }, "ack events missing"},
      {"attribute without key",
       [](Json& i) { i["tx_result"]["events"][1]["attributes"][0].erase("key"); },
       "join key missing or malformed"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Json item = bond_ack_item();
    test.bend(item);
    EXPECT_EQ(verify_ack(item), test.error);
  }

  // A varint where a message belongs.
  Bytes body = field(0x0A, update_client_message());
  Bytes varint_body;
  // Field 1 is where the messages stand, but here it has wire type 0 instead of 2. The two writes
  // give the bytes 08 05: readable as protobuf, yet refused for the type of the field.
  proto::put_key(varint_body, 1, proto::WireType::Varint);
  proto::put_varint(varint_body, 5);
  const Bytes tx = join({field(0x0A, varint_body), field(0x12, "auth")});
  EXPECT_EQ(verify_ack(search_item(tx, Json::array())), "invalid acknowledgement Any");
  // A relayer transaction of more than 128 messages.
  std::vector<Bytes> many(128, update_client_message());
  // 128 messages are still read, and since none is an acknowledgement the answer is "nothing"; the
  // 129th crosses the limit and is an error. Messages of other kinds count too, as the list holds
  // client updates alone.
  EXPECT_EQ(verify_ack(search_item(relayer_tx(many), Json::array())), "nothing");
  many.push_back(update_client_message());
  EXPECT_EQ(verify_ack(search_item(relayer_tx(many), Json::array())), "too many bond proof fields");
}

TEST(AckPacketTerms, NamesThePacketOnTheControllerChain) {
  ReceiptAttributes packet{{"packet_sequence", "7"},       {"packet_src_port", "P"},
                           {"packet_src_channel", "channel-3"}, {"packet_dst_port", "icahost"},
                           {"packet_dst_channel", "channel-9"}, {"msg_index", "0"}};
  // Five of the six attributes become terms, in a fixed order. msg_index is left out: it numbers a
  // message of the sending transaction, not of the acknowledging one.
  auto terms = collect_ack_packet_terms(packet);
  ASSERT_TRUE(terms.ok()) << terms.error();
  const std::vector<std::string> expected{
      "acknowledge_packet.packet_sequence='7'", "acknowledge_packet.packet_src_port='P'",
      "acknowledge_packet.packet_src_channel='channel-3'", "acknowledge_packet.packet_dst_port='icahost'",
      "acknowledge_packet.packet_dst_channel='channel-9'"};
  EXPECT_EQ(*terms, expected);
  packet.erase("packet_dst_port");
  // With two attributes missing, the error names the one that comes first in term order, not the
  // one erased first.
  packet.erase("packet_src_channel");
  auto missing = collect_ack_packet_terms(packet);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "bond proof packet_src_channel missing");
}

}  // namespace
}  // namespace velk::chain_proofs
