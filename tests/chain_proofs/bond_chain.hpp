/*
 * Builds the two on-chain sides of one interchain-account bond from a single packet text and a
 * Route. On the controller side, controller_tx() wraps the packet, and its hash ties locator() to
 * controller_reply(). On the relayer side, ack_message() wraps the packet with an acknowledgement,
 * relayer_tx() packs such messages, and search_item() pairs the transaction with events from
 * ack_event(). With default arguments the records agree; giving one builder another Route creates
 * a mismatch.
 */
#pragma once
// A bond as the Sorvat chain records it, for the proof tests: the packet of the frozen cosmjs
// fixture (cosmoshub-4), its locator, the controller transaction and its "/tx" reply, and relayer
// transactions whose MsgAcknowledgement messages and acknowledge_packet events a test can bend.

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/json/json.hpp"
#include "base/proto/wire.hpp"
#include "app/cosmos/replies.hpp"

namespace velk::chain_proofs::bond_chain {

inline Json load_bond_fixture() {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/bond/bond_fixture.json");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. A file that cannot be opened reads as empty text.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_json(text).value();
}

inline const Json& cosmoshub_bond() {
  // Parsed on first use and kept until the program ends, so the returned reference stays valid.
  // The row is copied out of the local fixture. If no bond has this host the result is a null
  // Json, and the failure shows up later, where a field is read.
  static const Json row = [] {
    const Json fixture = load_bond_fixture();
    for (const Json& bond : fixture.at("bonds")) {
      if (bond["host"] == "cosmoshub-4") return bond;
    }
    return Json();
  }();
  return row;
}

inline constexpr std::string_view kHost = "cosmoshub-4";
inline constexpr std::string_view kWallet = "sorvat1wallet0000000000000000000000000000qq";

inline std::string packet_text() { return cosmoshub_bond()["packet"].get<std::string>(); }

// The key is the whole protobuf tag byte, not the field number: (1 << 3) | 2 = 0x0A is field 1
// with a length-delimited value, 0x12 is field 2 and 0x1A is field 3.
inline Bytes field(std::uint8_t key, ByteView value) {
  Bytes out;
  proto::put_length_delimited_field(key, value, out);
  return out;
}
inline Bytes field(std::uint8_t key, std::string_view text) { return field(key, as_bytes(text)); }
// A protobuf message is its encoded fields one after another, so joining fields yields a message,
// which field() can then nest inside another.
inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The route of the bond's packet.
struct Route {
  // Kept as text because event attributes are text. ack_message() takes the numeric sequence as a
  // separate argument.
  std::string sequence = "7";
  std::string src_port = "icacontroller-" + std::string(kWallet);
  std::string src_channel = "channel-3";
  std::string dst_port = "icahost";
  std::string dst_channel = "channel-9";
};

inline Json attribute(std::string_view key, std::string_view value) { return Json{{"key", key}, {"value", value}}; }

// The send_packet event of the bond's packet.
inline Json send_packet_event(const Route& route = {}) {
  // Read once, so the plain and the hex attribute describe the same bytes.
  const std::string data = packet_text();
  return Json{{"type", "send_packet"},
              {"attributes", Json::array({attribute("packet_data", data), attribute("packet_data_hex", to_hex(as_bytes(data))),
                                          attribute("packet_sequence", route.sequence),
                                          attribute("packet_src_port", route.src_port),
                                          attribute("packet_src_channel", route.src_channel),
                                          attribute("packet_dst_port", route.dst_port),
                                          attribute("packet_dst_channel", route.dst_channel),
                                          attribute("msg_index", "0")})}};
}

// A signed controller transaction: the bytes only matter through their hash here.
inline Bytes controller_tx() {
  // From the outside in: field 1 of the transaction is the body, field 1 of the body is the
  // message, and that holds a type URL and a value. The packet text is placed directly as the
  // value.
  return join({field(0x0A, field(0x0A, join({field(0x0A, "/ibc.applications.interchain_accounts.controller.v1.MsgSendTx"),
                                              field(0x12, packet_text())}))),
               field(0x12, "auth"), field(0x1A, "signature")});
}

inline Json locator(const Route& route = {}) {
  const Json& bond = cosmoshub_bond();
  // The hash is recomputed from controller_tx(), so it follows any change to those bytes. Port,
  // sequence and channel come from the route and have to match the send_packet event for the bond
  // to be found.
  return Json{{"status", "located"},
              {"host_account", bond["host_account"]},
              {"validator", bond["validator"]},
              {"amount", bond["amount"]},
              {"controller_port", route.src_port},
              {"controller_tx_hash", cosmos::cosmos_tx_hash(controller_tx())},
              {"packet_sequence", route.sequence},
              {"channel_id", route.src_channel}};
}

inline Json controller_reply(const Route& route = {}) {
  // Hash and base64 text come from the same bytes, so the reply is consistent with itself and with
  // the hash in locator().
  const Bytes tx = controller_tx();
  return Json{{"jsonrpc", "2.0"},
              {"id", -1},
              {"result",
               {{"hash", cosmos::cosmos_tx_hash(tx)},
                {"height", "120"},
                {"tx", to_base64(tx)},
                {"tx_result", {{"code", 0U}, {"log", ""}, {"events", Json::array({send_packet_event(route)})}}}}}};
}

// One MsgAcknowledgement as an Any.
inline Bytes ack_message(const Route& route, std::string_view data, std::string_view acknowledgement,
                         std::uint64_t sequence = 7) {
  // The sequence is a varint, which field() cannot write, so it is encoded by hand ahead of the
  // other packet fields. It comes from the argument, not from route.sequence: a test for sequence
  // 8 has to set both.
  Bytes packet;
  proto::put_key(packet, 1, proto::WireType::Varint);
  proto::put_varint(packet, sequence);
  packet = join({packet, field(0x12, route.src_port), field(0x1A, route.src_channel), field(0x22, route.dst_port),
                 field(0x2A, route.dst_channel), field(0x32, data)});
  const Bytes message = join({field(0x0A, packet), field(0x12, acknowledgement), field(0x22, "relayer")});
  // The outer 0x0A already makes this an entry of a transaction body, so relayer_tx() can append
  // it unchanged.
  return field(0x0A, join({field(0x0A, "/ibc.core.channel.v1.MsgAcknowledgement"), field(0x12, message)}));
}

// Takes up message index 0 when placed first, which moves the acknowledgement after it to index 1.
inline Bytes update_client_message() {
  return field(0x0A, join({field(0x0A, "/ibc.core.client.v1.MsgUpdateClient"), field(0x12, "header")}));
}

// A relayer transaction of the given body messages (each already an Any field).
inline Bytes relayer_tx(const std::vector<Bytes>& messages) {
  Bytes body;
  for (const Bytes& message : messages) body.insert(body.end(), message.begin(), message.end());
  return join({field(0x0A, body), field(0x12, "auth"), field(0x1A, "signature")});
}

inline Json ack_event(const Route& route, std::string_view msg_index) {
  Json event{{"type", "acknowledge_packet"},
             {"attributes", Json::array({attribute("packet_sequence", route.sequence),
                                         attribute("packet_src_port", route.src_port),
                                         attribute("packet_src_channel", route.src_channel),
                                         attribute("packet_dst_port", route.dst_port),
                                         attribute("packet_dst_channel", route.dst_channel)})}};
  // An empty index leaves the attribute out altogether instead of writing an empty value.
  if (!msg_index.empty()) event["attributes"].push_back(attribute("msg_index", msg_index));
  return event;
}

// The hash is derived from the transaction, but the events are taken as given, so a caller can
// pair a transaction with events that do not describe it.
inline Json search_item(const Bytes& tx, const Json& events, std::string_view height = "130") {
  return Json{{"hash", cosmos::cosmos_tx_hash(tx)},
              {"height", height},
              {"index", 0},
              {"tx", to_base64(tx)},
              {"tx_result", {{"code", 0U}, {"log", ""}, {"events", events}}}};
}

inline constexpr std::string_view kSuccessAck = R"({"result":"AQ=="})";
inline constexpr std::string_view kErrorAck = R"({"error":"ABCI code: 5: error handling packet: see events for details"})";

// The usual relayer transaction: MsgUpdateClient, the bond's acknowledgement at message 1.
inline Json bond_ack_item(std::string_view acknowledgement = kSuccessAck, const Route& route = {}) {
  // The index "1" in the event is the position of the acknowledgement in this list, so reordering
  // the messages means changing it too. No sequence is passed on, so the packet bytes keep 7
  // whatever the route says.
  const Bytes tx = relayer_tx({update_client_message(), ack_message(route, packet_text(), acknowledgement)});
  return search_item(tx, Json::array({Json{{"type", "update_client"}, {"attributes", Json::array()}}, ack_event(route, "1")}));
}

}  // namespace velk::chain_proofs::bond_chain
