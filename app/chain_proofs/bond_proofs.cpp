/*
 * Checks the two transactions that prove a bond: the one that sent the packet and the one that
 * brought back the host's answer. The controller check ties a reply to the locator by hash, route
 * and packet content, and returns the packet's attributes and data. The caller hands both to the
 * acknowledgement check, which walks the messages of one search item and looks for that same
 * packet. There, an empty result means the item does not settle this packet, while an error means
 * it is malformed or contradicts the proof. No state is kept between calls.
 */
#include "app/chain_proofs/bond_proofs.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "app/chain_proofs/bond_packet.hpp"
#include "app/chain_proofs/join_records.hpp"
#include "app/cosmos/replies.hpp"

namespace velk::chain_proofs {
namespace {

// Borrows the bytes without copying, so the view must not outlive them.
std::string_view view_text(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string to_upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The locator pairs the send_packet event must repeat: attribute, locator member.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kLocatorPairs = {{
    {"packet_sequence", "packet_sequence"},
    {"packet_src_port", "controller_port"},
    {"packet_src_channel", "channel_id"},
}};

// Packet fields 2..5 and the attribute each must equal.
constexpr std::array<std::pair<std::uint64_t, std::string_view>, 4> kRouteFields = {{
    {2, "packet_src_port"},
    {3, "packet_src_channel"},
    {4, "packet_dst_port"},
    {5, "packet_dst_channel"},
}};

// Absent from both maps, or present in both with equal values.
bool same_packet_attributes(const ReceiptAttributes& a, const ReceiptAttributes& b) {
  // Two maps that both lack a name agree on it. check_message has by then required the sequence
  // and the four route attributes of the packet, so an event lacking one of those cannot match
  // through a shared absence.
  for (const std::string_view name : kPacketAttributeNames) {
    const auto in_a = a.find(name);
    const auto in_b = b.find(name);
    const bool has_a = in_a != a.end();
    if (has_a != (in_b != b.end())) return false;
    if (has_a && in_a->second != in_b->second) return false;
  }
  return true;
}

// The host's verdict in an acknowledgement: {"result": base64} or {"error": text}, written as
// the chain writes it.
Result<std::string> acknowledgement_verdict(ByteView acknowledgement) {
  auto parsed = parse_json(view_text(acknowledgement));
  if (!parsed) return err("invalid bond acknowledgement");
  const Json& object = *parsed;
  // One member means result and error cannot both be present, and the text comparison refuses
  // extra spacing or other spellings of the same JSON.
  if (!object.is_object() || object.size() != 1 || chain_json_text(object) != view_text(acknowledgement))
    return err("noncanonical bond acknowledgement");
  if (const Json* result = json_member(object, "result"); result != nullptr && result->is_string()) {
    // The result is decoded to prove it is valid, non-empty base64; its content does not affect
    // the verdict.
    auto bytes = decode_receipt_base64(result->get_ref<const std::string&>());
    if (!bytes) return err(std::move(bytes).error());
    if (bytes->empty()) return err("empty bond acknowledgement");
    return std::string("success");
  }
  // An error acknowledgement is a valid answer from the host, so it returns as a verdict and not
  // as a failure of this check. An empty error text falls through to the refusal below.
  if (const Json* error = json_member(object, "error");
      error != nullptr && error->is_string() && !error->get_ref<const std::string&>().empty())
    return std::string("error");
  return err("invalid bond acknowledgement verdict");
}

// The acknowledge_packet events of the item that name the packet and message `index`.
Result<std::size_t> count_message_events(const Json& events, const ReceiptAttributes& packet,
                                         const std::string& index) {
  std::size_t count = 0;
  for (const Json& event : events) {
    const Json* type = json_member(event, "type");
    // Other event types are passed over before their attributes are read, so an odd one among them
    // cannot fail the proof.
    if (type == nullptr || !type->is_string() || type->get_ref<const std::string&>() != "acknowledge_packet") continue;
    auto attributes = read_receipt_attributes(event);
    if (!attributes) return err(std::move(attributes).error());
    if (!same_packet_attributes(*attributes, packet)) continue;
    // The msg_index ties the event to one message of the transaction. An event without it is not
    // counted.
    const auto message = attributes->find(std::string_view("msg_index"));
    if (message != attributes->end() && message->second == index) ++count;
  }
  return count;
}

// One body message: nothing when it acknowledges another packet.
Result<std::optional<BondAcknowledgement>> check_message(const ProofField& field, std::size_t index, const Json& item,
                                                         const ReceiptAttributes& packet, ByteView packet_data) {
  using Outcome = std::optional<BondAcknowledgement>;
  if (!field.length_delimited) return err("invalid acknowledgement Any");
  // An Any holds its type URL in field 1 and the encoded message in field 2.
  auto any = decode_proof_fields(field.bytes);
  if (!any) return err(std::move(any).error());
  auto type_url = proof_bytes_field(*any, 1);
  if (!type_url) return err(std::move(type_url).error());
  // Relayers batch messages, so another type here, such as a client update, is skipped and not
  // refused.
  if (view_text(*type_url) != kAcknowledgementTypeUrl) return Outcome{};

  auto message = proof_message_field(*any, 2);
  if (!message) return err(std::move(message).error());
  // In MsgAcknowledgement the packet is field 1 and the acknowledgement bytes are field 2; the
  // packet's own data is field 6.
  auto sent = proof_message_field(*message, 1);
  if (!sent) return err(std::move(sent).error());
  auto sequence = proof_number_field(*sent);
  if (!sequence) return err(std::move(sequence).error());
  auto expected_sequence = bond_attribute(packet, "packet_sequence");
  if (!expected_sequence) return err(std::move(expected_sequence).error());
  // Compared as decimal text: sequence 7 matches the attribute "7" but not "07".
  if (std::to_string(*sequence) != *expected_sequence) return Outcome{};

  // A route mismatch is noted and the loop goes on, so that a packet with an unreadable later
  // field is reported as an error and not skipped as somebody else's.
  bool same_route = true;
  for (const auto& [number, name] : kRouteFields) {
    auto bytes = proof_bytes_field(*sent, number);
    if (!bytes) return err(std::move(bytes).error());
    auto expected = bond_attribute(packet, name);
    if (!expected) return err(std::move(expected).error());
    if (view_text(*bytes) != *expected) same_route = false;
  }
  if (!same_route) return Outcome{};

  auto data = proof_bytes_field(*sent, 6);
  if (!data) return err(std::move(data).error());
  // Sequence and route already identify the packet, so different data is a contradiction and not
  // another packet.
  if (!std::ranges::equal(*data, packet_data)) return err("acknowledged bond data differs from sent packet");

  auto acknowledgement = proof_bytes_field(*message, 2);
  if (!acknowledgement) return err(std::move(acknowledgement).error());
  auto verdict = acknowledgement_verdict(*acknowledgement);
  if (!verdict) return err(std::move(verdict).error());

  const Json& events = member_or_null(member_or_null(item, "tx_result"), "events");
  if (!events.is_array()) return err("ack events missing");
  // The message alone shows what the relayer submitted; the event shows that the chain processed
  // it. Exactly one event must name both this packet and this message's position.
  auto count = count_message_events(events, packet, std::to_string(index));
  if (!count) return err(std::move(count).error());
  if (*count != 1) return err("acknowledgement lacks its exact committed message event");
  return Outcome{BondAcknowledgement{std::move(*verdict), to_hex(*acknowledgement)}};
}

}  // namespace

// Runs from the outside in: inclusion and result code, hash of the returned bytes, the single
// send_packet event, its route, and last the packet content. The attributes and data are returned
// once all of these hold.
Result<BondControllerProof> verify_bond_controller_tx(const settings::Settings& settings, const Json& reply,
                                                      std::string_view host_id, const Json& locator) {
  auto hash = join_text_field(locator, "controller_tx_hash");
  if (!hash) return err(std::move(hash).error());
  auto inclusion = cosmos::parse_comet_tx_reply(reply, *hash);
  if (!inclusion) return err(std::move(inclusion).error());
  // A transaction that is not included is an error here, whereas verify_bond_acknowledgement
  // treats the same state as nothing found.
  if (!inclusion->included) return err("bond controller transaction is not observable");
  if (inclusion->code != 0) return err("bond controller transaction failed");

  const Json& result = member_or_null(reply, "result");
  auto tx_text = join_text_field(result, "tx");
  if (!tx_text) return err(std::move(tx_text).error());
  auto tx = decode_receipt_base64(*tx_text);
  if (!tx) return err(std::move(tx).error());
  // Hashing the returned bytes again ties them to the locator, whatever hash the reply reports.
  // The comparison is case-sensitive, so the locator must use the upper-case form.
  if (cosmos::cosmos_tx_hash(*tx) != *hash) return err("bond controller hash mismatch");

  const Json& events = member_or_null(member_or_null(result, "tx_result"), "events");
  if (!events.is_array()) return err("bond controller events missing");
  auto all = receipt_events(events);
  if (!all) return err(std::move(all).error());
  const auto sent = read_send_packet_events(*all);
  // With two packets it would be unclear which one the locator's sequence and the later
  // acknowledgement belong to, and with none there is nothing to prove.
  if (sent.size() != 1) return err("one bond packet required");
  auto attributes = read_receipt_attributes(*sent.front());
  if (!attributes) return err(std::move(attributes).error());

  for (const auto& [name, key] : kLocatorPairs) {
    auto attribute = bond_attribute(*attributes, name);
    if (!attribute) return err(std::move(attribute).error());
    auto expected = join_text_field(locator, key);
    if (!expected) return err(std::move(expected).error());
    if (*attribute != *expected) return err("bond locator does not match controller packet");
  }
  auto destination_port = bond_attribute(*attributes, "packet_dst_port");
  if (!destination_port) return err(std::move(destination_port).error());
  if (*destination_port != "icahost") return err("bond is not an ICA packet");
  // The locator names the source channel but not the destination one, so for the destination the
  // form of the identifier is what can be checked.
  for (const std::string_view name : {std::string_view("packet_src_channel"), std::string_view("packet_dst_channel")}) {
    auto channel = bond_attribute(*attributes, name);
    if (!channel) return err(std::move(channel).error());
    if (auto checked = check_receipt_channel(*channel); !checked) return err(std::move(checked).error());
  }
  auto data = receipt_hex_bytes(*attributes, "packet_data_hex", "packet_data", false);
  if (!data) return err(std::move(data).error());
  if (auto checked = verify_bond_packet(settings, *data, host_id, locator); !checked)
    return err(std::move(checked).error());
  return BondControllerProof{std::move(*attributes), std::move(*data)};
}

Result<std::optional<BondAcknowledgement>> verify_bond_acknowledgement(const Json& item,
                                                                       const ReceiptAttributes& packet,
                                                                       ByteView packet_data) {
  using Outcome = std::optional<BondAcknowledgement>;
  auto hash = join_text_field(item, "hash");
  if (!hash) return err(std::move(hash).error());
  // A SHA-256 hash is 32 bytes, hence 64 hex digits. Either case is accepted here, and the text is
  // raised to upper case before it is compared with the computed hash.
  if (hash->size() != 64 || !std::all_of(hash->begin(), hash->end(), is_hex_digit))
    return err("acknowledgement hash malformed");
  auto tx_text = join_text_field(item, "tx");
  if (!tx_text) return err(std::move(tx_text).error());
  auto tx = decode_receipt_base64(*tx_text);
  if (!tx) return err(std::move(tx).error());
  if (cosmos::cosmos_tx_hash(*tx) != to_upper_ascii(*hash)) return err("acknowledgement signed bytes mismatch");

  // A search item has the shape of the "result" member of a "/tx" reply, so wrapping it lets the
  // same reader serve both.
  const Json wrapped{{"result", item}};
  auto inclusion = cosmos::parse_comet_tx_reply(wrapped, *hash);
  if (!inclusion) return err(std::move(inclusion).error());
  if (!inclusion->included) return Outcome{};
  if (inclusion->code != 0) return err("acknowledgement transaction failed");

  auto fields = decode_proof_fields(*tx);
  if (!fields) return err(std::move(fields).error());
  // Field 1 of the transaction is its body, and each field 1 of the body is one message.
  auto body = proof_message_field(*fields, 1);
  if (!body) return err(std::move(body).error());

  std::vector<BondAcknowledgement> kept;
  std::size_t index = 0;
  for (const ProofField& field : *body) {
    if (field.number != 1) continue;
    // The index advances for skipped messages too, because it must equal the chain's msg_index. In
    // a transaction of a client update and two acknowledgements, the last one is checked against
    // index 2.
    auto checked = check_message(field, index++, item, packet, packet_data);
    if (!checked) return err(std::move(checked).error());
    if (*checked) kept.push_back(std::move(**checked));
  }
  // Two messages that both pass for the same packet are refused, even when their verdicts agree.
  if (kept.size() > 1) return err("duplicate exact bond acknowledgements");
  if (kept.empty()) return Outcome{};
  return Outcome{std::move(kept.front())};
}

Result<std::vector<std::string>> collect_ack_packet_terms(const ReceiptAttributes& packet) {
  // All names are checked first, so a missing one is reported with the bond's own text before the
  // terms are collected.
  for (const std::string_view name : kPacketAttributeNames) {
    if (auto present = bond_attribute(packet, name); !present) return err(std::move(present).error());
  }
  return collect_packet_terms(packet, "acknowledge_packet");
}

}  // namespace velk::chain_proofs
