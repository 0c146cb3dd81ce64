/*
 * Establishes what became of a pool join sent through an interchain account, and gathers the proof
 * in one JSON object. find_join_outcome drives the work: it binds the deposit to the operation,
 * fetches the controller transaction, searches the host for the receipt of the packet that
 * transaction sent, and compares the host's acknowledgement with the commitment the host stores.
 * Each step relies on values the step before has checked, so the order matters. The verify
 * functions work on JSON already fetched. An empty result means the transaction or receipt is not
 * there yet; an error means a step failed or the evidence conflicts.
 */
#include "app/chain_proofs/join_outcome.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "base/common/decimal.hpp"
#include "base/common/text.hpp"
#include "base/hash/hash.hpp"
#include "base/proto/wire.hpp"
#include "app/bridge_delivery/receipt_texts.hpp"
#include "app/chain_proofs/join_records.hpp"
#include "app/cosmos/replies.hpp"
#include "model/requests/operation_context.hpp"

namespace velk::chain_proofs {
namespace {

constexpr std::string_view kRouteText = "controller packet route differs from signed join";
constexpr std::string_view kHostFailedText = "host transaction did not execute successfully";
// Marks the events and attributes of a packet the host answered with an error. A success has to
// appear without it.
constexpr std::string_view kCallbackNamespace = "ibccallbackerror-";
// The attribute names that may stand in just one of the two namespaces within an event.
constexpr std::string_view kCallbackNames[] = {"module", "host_channel_id", "success", "error"};

bool is_join_event_type(const Json& event, std::string_view type) {
  const Json* value = json_member(event, "type");
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == type;
}

std::string join_lower_ascii(std::string text) {
  for (char& c : text) c = ascii_lower(c);
  return text;
}

// Returns an optional so that callers can compare directly: a missing attribute is unequal to any
// value that is present.
std::optional<std::string> join_attribute_value(const ReceiptAttributes& attributes, std::string_view name) {
  const auto found = attributes.find(name);
  if (found == attributes.end()) return std::nullopt;
  return found->second;
}

// The host's verdict in the acknowledgement bytes, and the error text of an error acknowledgement.
struct AckVerdict {
  // Either "success" or "error". The host event is later tested against this word.
  std::string verdict;
  // Set for an error acknowledgement and empty for a success.
  std::optional<std::string> error;
};

// Reads the acknowledgement in its exact written form. A host error is returned as a verdict; text
// that is neither a non-empty base64 result nor a non-empty error is a failure of the check.
Result<AckVerdict> join_ack_verdict(ByteView acknowledgement) {
  auto parsed = parse_json(bytes_text(acknowledgement));
  if (!parsed) return err("bad acknowledgement JSON");
  if (!parsed->is_object()) return err("bad acknowledgement shape");
  // A single member rules out a result and an error side by side, and the text comparison rules
  // out other spellings of the same object.
  if (parsed->size() != 1 || chain_json_text(*parsed) != bytes_text(acknowledgement))
    return err("noncanonical acknowledgement");
  if (const Json* result = json_member(*parsed, "result"); result != nullptr && result->is_string()) {
    auto bytes = decode_receipt_base64(result->get_ref<const std::string&>());
    if (!bytes) return err(std::move(bytes).error());
    if (bytes->empty()) return err("empty acknowledgement result");
    return AckVerdict{"success", std::nullopt};
  }
  const Json* error = json_member(*parsed, "error");
  if (error != nullptr && error->is_string() && !error->get_ref<const std::string&>().empty())
    return AckVerdict{"error", error->get<std::string>()};
  return err("invalid acknowledgement verdict");
}

// One ics27_packet event of the host module (plain or error namespace): counted, skipped or refused.
Result<bool> counts_as_host_result(const ReceiptAttributes& event, std::string_view prefix,
                                   const ReceiptAttributes& packet, std::string_view message_index,
                                   const AckVerdict& ack) {
  // Matching below relies on the plain msg_index. An event that carries its index inside the error
  // namespace is refused outright, before it could be skipped as belonging to another message.
  if (event.contains(std::string_view("ibccallbackerror-msg_index"))) return err("namespaced message index refused");
  // The skips for another message or another channel come before the strict checks, so unrelated
  // results in the same transaction do not fail this one.
  if (join_attribute_value(event, "msg_index") != message_index) return false;
  const std::string name_prefix(prefix);
  if (join_attribute_value(event, name_prefix + "host_channel_id") != join_attribute_value(packet, "packet_dst_channel"))
    return false;
  // Looks for the names of the opposite namespace: a plain event must not hold
  // "ibccallbackerror-success", and a namespaced one must not hold "success".
  const std::string other_prefix = prefix.empty() ? std::string(kCallbackNamespace) : std::string();
  for (const std::string_view name : kCallbackNames) {
    if (event.contains(other_prefix + std::string(name))) return err("mixed host callback namespaces");
  }
  auto module = receipt_attribute(event, name_prefix + "module");
  if (!module) return err(std::move(module).error());
  if (*module != "interchainaccounts") return err("wrong host callback module");
  auto success = receipt_attribute(event, name_prefix + "success");
  if (!success) return err(std::move(success).error());
  if (ack.verdict == "success") {
    // The loop above does not look at a plain "error" attribute on a plain event, so it is tested
    // here.
    if (!prefix.empty() || *success != "true" || event.contains(std::string_view("error")))
      return err("host event conflicts with success ACK");
  } else {
    // The event must be namespaced, report "false" and carry some error text. That text is not
    // compared with the one in the acknowledgement.
    const auto error = join_attribute_value(event, "ibccallbackerror-error");
    if (prefix.empty() || *success != "false" || !error || error->empty()) return err("host event conflicts with error ACK");
  }
  return true;
}

// The search terms of the packet's recv_packet event, joined as one query.
Result<std::string> recv_packet_query(const ReceiptAttributes& packet) {
  // Joined with AND, so a transaction has to satisfy every term of the packet to be found.
  auto terms = collect_recv_packet_terms(packet);
  if (!terms) return err(std::move(terms).error());
  std::string query;
  for (const std::string& term : *terms) {
    if (!query.empty()) query += " AND ";
    query += term;
  }
  return query;
}

}  // namespace

Json JoinHostVerdict::to_json() const {
  Json out{{"hostTxHash", host_tx_hash},
           {"hostHeight", host_height},
           {"messageIndex", message_index},
           {"hostVerdict", verdict},
           {"acknowledgementHex", acknowledgement_hex},
           {"acknowledgementCommitmentHex", acknowledgement_commitment_hex}};
  // The member is left out, not set to null, when the host gave no error.
  if (host_error) out["hostError"] = *host_error;
  return out;
}

// Encodes the join from the operation's own fields, so the result can be compared with what the
// controller really sent. The inner messages are finished first because each outer field is
// written with its length.
Result<std::string> expected_join_packet_data(const Json& join) {
  auto denom = join_text_field(join, "tokenInDenom");
  if (!denom) return err(std::move(denom).error());
  auto amount = join_text_field(join, "tokenInAmount");
  if (!amount) return err(std::move(amount).error());
  auto sender = join_text_field(join, "senderIca");
  if (!sender) return err(std::move(sender).error());
  auto pool = join_integer_field(join, "poolId", true);
  if (!pool) return err(std::move(pool).error());
  // The field reader can return a value wider than 64 bits. Without this limit the cast below
  // would cut it down to a different pool number.
  if (*pool > std::numeric_limits<std::uint64_t>::max()) return err("pool exceeds uint64");
  auto minimum = join_text_field(join, "minShareOutAmount");
  if (!minimum) return err(std::move(minimum).error());

  Bytes coin;
  proto::put_length_delimited_field(0x0A, as_bytes(*denom), coin);
  proto::put_length_delimited_field(0x12, as_bytes(*amount), coin);
  Bytes message;
  proto::put_length_delimited_field(0x0A, as_bytes(*sender), message);
  // Tag 0x10 is field 2 with wire type 0, a varint, unlike the length-delimited fields around it.
  // Pool 300 is written as 0x10 0xAC 0x02.
  message.push_back(0x10);
  proto::put_varint(message, static_cast<std::uint64_t>(*pool));
  proto::put_length_delimited_field(0x1A, coin, message);
  proto::put_length_delimited_field(0x22, as_bytes(*minimum), message);
  Bytes any;
  proto::put_length_delimited_field(0x0A, as_bytes(kJoinSwapTypeUrl), any);
  proto::put_length_delimited_field(0x12, message, any);
  Bytes cosmos_tx;
  proto::put_length_delimited_field(0x0A, any, cosmos_tx);
  // Written by hand to fix member order and spacing, since the packet is compared as text. Base64
  // holds no character that JSON would have to escape.
  return R"({"type":"TYPE_EXECUTE_TX","data":")" + to_base64(cosmos_tx) + R"(","memo":""})";
}

// Proves that the included transaction is the deposit that was signed and that it sent exactly the
// reviewed join. Returns the attributes of its one packet, which the host search is built from, or
// nothing while the transaction is not included.
Result<std::optional<ReceiptAttributes>> verify_join_controller_tx(const Json& reply,
                                                                   const journal::TransactionRecord& deposit,
                                                                   const Json& join) {
  using Outcome = std::optional<ReceiptAttributes>;
  auto inclusion = cosmos::parse_comet_tx_reply(reply, deposit.hash);
  if (!inclusion) return err(std::move(inclusion).error());
  if (!inclusion->included) return Outcome{};
  // A failed controller transaction is an error and not a host verdict, because the answer of the
  // host was not examined.
  if (inclusion->code != 0) return err("controller join failed; no host success may be inferred");
  const Json& result = member_or_null(reply, "result");
  auto tx_text = join_text_field(result, "tx");
  if (!tx_text) return err(std::move(tx_text).error());
  auto tx = decode_receipt_base64(*tx_text);
  if (!tx) return err(std::move(tx).error());
  // Two ties to the deposit record: the bytes must equal the recorded signed bytes, and their
  // SHA-256 must be the recorded hash. The hash may be in either case, the raw hex has to match
  // exactly.
  if (to_hex(*tx) != deposit.raw_hex || !ascii_iequals(crypto::sha256_hex(*tx), deposit.hash))
    return err("controller bytes differ from native signed bytes");

  auto events = receipt_events(member_or_null(member_or_null(result, "tx_result"), "events"));
  if (!events) return err(std::move(events).error());
  const auto sent = read_send_packet_events(*events);
  if (sent.size() != 1) return err("controller must emit exactly one packet");
  auto packet = read_receipt_attributes(*sent.front());
  if (!packet) return err(std::move(packet).error());

  auto sequence_text = receipt_attribute(*packet, "packet_sequence");
  if (!sequence_text) return err(std::move(sequence_text).error());
  // The canonical form matters beyond this function, because the text is later placed in a request
  // path as it stands.
  auto sequence = bridge_delivery::receipt_decimal_text(parse_canonical_u128(*sequence_text, "packet sequence", true));
  if (!sequence) return err(std::move(sequence).error());
  auto port = join_text_field(join, "controllerPort");
  if (!port) return err(std::move(port).error());
  auto channel = join_text_field(join, "controllerChannelId");
  if (!channel) return err(std::move(channel).error());
  auto src_port = receipt_attribute(*packet, "packet_src_port");
  if (!src_port) return err(std::move(src_port).error());
  auto src_channel = receipt_attribute(*packet, "packet_src_channel");
  if (!src_channel) return err(std::move(src_channel).error());
  auto dst_port = receipt_attribute(*packet, "packet_dst_port");
  if (!dst_port) return err(std::move(dst_port).error());
  // Parsing allows 128 bits, but a packet sequence is a uint64. The source port and channel must
  // be those of the join, and the destination port that of the interchain-account host.
  if (*sequence > std::numeric_limits<std::uint64_t>::max() || *src_port != *port || *src_channel != *channel ||
      *dst_port != "icahost")
    return err(std::string(kRouteText));
  auto dst_channel = receipt_attribute(*packet, "packet_dst_channel");
  if (!dst_channel) return err(std::move(dst_channel).error());
  // The join does not name the destination channel, so its form is checked instead. It later
  // becomes part of a request path.
  if (auto checked = check_receipt_channel(*dst_channel); !checked) return err(std::move(checked).error());

  auto packet_bytes = receipt_hex_bytes(*packet, "packet_data_hex", "packet_data", false);
  if (!packet_bytes) return err(std::move(packet_bytes).error());
  auto expected = expected_join_packet_data(join);
  if (!expected) return err(std::move(expected).error());
  // A text comparison over the whole packet, so a different amount, pool, sender, minimum or memo
  // fails alike.
  if (bytes_text(*packet_bytes) != *expected) return err("controller packet does not execute exactly the reviewed join");
  return Outcome{std::move(*packet)};
}

// A name missing on either side, or on both, is a mismatch. An event therefore cannot match by
// leaving attributes out.
bool same_packet_route(const ReceiptAttributes& event, const ReceiptAttributes& packet) {
  return std::ranges::all_of(kPacketAttributeNames, [&](std::string_view name) {
    const auto theirs = event.find(name);
    const auto ours = packet.find(name);
    return theirs != event.end() && ours != packet.end() && theirs->second == ours->second;
  });
}

// The unsigned test comes first because is_number_integer also holds for unsigned values. A null,
// boolean or fractional code counts as nonzero, and so does a string such as "00", so a code in an
// unexpected form reads as a failure.
bool tx_code_is_nonzero(const Json& code) {
  if (code.is_number_unsigned()) return code.get<std::uint64_t>() != 0;
  if (code.is_number_integer()) return code.get<std::int64_t>() != 0;
  if (code.is_string()) return code.get_ref<const std::string&>() != "0";
  return true;
}

// Finds the host's answer in two passes over the events. The first finds the receipt and the
// acknowledgement of this packet, which give the message index and the verdict; the second needs
// both to judge the host module's own result event.
Result<std::optional<JoinHostVerdict>> verify_join_host_receipt(const Json& reply, const ReceiptAttributes& packet,
                                                                ByteView packet_data) {
  using Outcome = std::optional<JoinHostVerdict>;
  const Json& responses = member_or_null(reply, "tx_responses");
  if (!responses.is_array()) return err("host receipt list missing");
  // An empty list means that the packet has not been seen on the host yet, which is not an error.
  if (responses.empty()) return Outcome{};
  if (responses.size() > 1) return err("ambiguous host receipt");
  const Json& response = responses.front();
  auto hash = join_text_field(response, "txhash");
  if (!hash) return err(std::move(hash).error());
  if (hash->size() != 64 || !is_hex_text(*hash)) return err(std::string(kHostFailedText));
  auto height = join_integer_field(response, "height", true);
  if (!height) return err(std::move(height).error());
  const Json* code = json_member(response, "code");
  // A missing code is refused like a nonzero one. An error acknowledgement is a different case:
  // the host transaction itself still has code zero.
  if (code == nullptr || tx_code_is_nonzero(*code)) return err(std::string(kHostFailedText));

  auto events = receipt_events(member_or_null(response, "events"));
  if (!events) return err(std::move(events).error());
  std::vector<ReceiptAttributes> receipts;
  std::vector<ReceiptAttributes> acknowledgements;
  for (const Json* event : *events) {
    const bool is_receipt = is_join_event_type(*event, "recv_packet");
    if (!is_receipt && !is_join_event_type(*event, "write_acknowledgement")) continue;
    auto attributes = read_receipt_attributes(*event);
    if (!attributes) return err(std::move(attributes).error());
    // Events of other packets are passed over before the strict checks below, since one relayer
    // transaction can deliver several.
    if (!same_packet_route(*attributes, packet)) continue;
    auto index = receipt_attribute(*attributes, "msg_index");
    if (!index) return err(std::move(index).error());
    // A canonical index can be compared as text, without "1" and "01" naming the same message.
    if (auto canonical = bridge_delivery::receipt_decimal_text(parse_canonical_u128(*index, "message index", false)); !canonical)
      return err(std::move(canonical).error());
    auto bytes = receipt_hex_bytes(*attributes, "packet_data_hex", "packet_data", true);
    if (!bytes) return err(std::move(bytes).error());
    // Sequence and route already match, so different data means that the two chains disagree about
    // the same packet.
    if (!std::ranges::equal(*bytes, packet_data)) return err("host packet differs from controller");
    (is_receipt ? receipts : acknowledgements).push_back(std::move(*attributes));
  }
  if (receipts.size() != 1) return err("one exact host receipt required");
  // The index was read successfully before the event was kept, so it is present here.
  const std::string message_index = receipts.front().at("msg_index");
  // Narrows the list to the receipt's message before it is counted, so an acknowledgement written
  // by another message neither helps nor hurts.
  retain_message_events(acknowledgements, message_index);
  if (acknowledgements.size() != 1) return err("one same-message acknowledgement required");
  auto acknowledgement = receipt_hex_bytes(acknowledgements.front(), "packet_ack_hex", "packet_ack", true);
  if (!acknowledgement) return err(std::move(acknowledgement).error());
  auto verdict = join_ack_verdict(*acknowledgement);
  if (!verdict) return err(std::move(verdict).error());

  std::size_t results = 0;
  for (const Json* event : *events) {
    std::string_view prefix;
    // The event type decides under which prefix its attributes are read: the plain type leaves the
    // prefix empty.
    if (is_join_event_type(*event, "ibccallbackerror-ics27_packet")) {
      prefix = kCallbackNamespace;
    } else if (!is_join_event_type(*event, "ics27_packet")) {
      continue;
    }
    auto attributes = read_receipt_attributes(*event);
    if (!attributes) return err(std::move(attributes).error());
    auto counted = counts_as_host_result(*attributes, prefix, packet, message_index, *verdict);
    if (!counted) return err(std::move(counted).error());
    if (*counted) ++results;
  }
  // None would leave the acknowledgement without a matching result from the host module, and two
  // would be ambiguous.
  if (results != 1) return err("one exact same-message host result required");

  // The height is kept in the JSON form the node sent, having been checked above. The commitment
  // is the SHA-256 of the acknowledgement bytes, which find_join_outcome compares with the value
  // the host stores.
  return Outcome{JoinHostVerdict{
      .host_tx_hash = join_lower_ascii(*hash),
      .host_height = member_or_null(response, "height"),
      .message_index = message_index,
      .verdict = verdict->verdict,
      .acknowledgement_hex = to_hex(*acknowledgement),
      .acknowledgement_commitment_hex = crypto::sha256_hex(*acknowledgement),
      .host_error = verdict->error,
  }};
}

// Makes three requests in turn: the controller transaction, the host receipt and the stored
// acknowledgement. A result is returned after the third has confirmed the second; until the first
// two exist the outcome is empty and the caller can ask again.
Result<std::optional<Json>> find_join_outcome(const app::Services& services, const journal::OperationRecord& operation,
                                              const journal::TransactionRecord& deposit,
                                              const ReceiptFetchLimits& limits) {
  using Outcome = std::optional<Json>;
  // Each step tolerates a missing member, so a deposit without a recorded intent ends in the
  // refusal below.
  const Json* bound_intent = deposit.request.is_object() ? json_member(deposit.request, "operation_context") : nullptr;
  bound_intent = bound_intent != nullptr ? json_member(*bound_intent, "intent") : nullptr;
  // The intent recorded with the deposit must equal that of the operation. Otherwise a valid join
  // could be credited to an operation it was not signed for.
  if (operation.kind != requests::OperationKind::LpJoin || bound_intent == nullptr ||
      !json_structurally_equal(*bound_intent, operation.intent))
    return err("join transaction does not bind this operation");
  const Json& join = member_or_null(operation.intent, "join");

  const auto settings = services.settings_or_built_in();
  auto tx_url = endpoint_url(settings->sorvat_rpc_base, "/tx");
  if (!tx_url) return err(std::move(tx_url).error());
  // The "0x" prefix marks the value as hex for the node's "/tx" endpoint.
  net::append_query_pair(*tx_url, "hash", "0x" + deposit.hash);
  net::append_query_pair(*tx_url, "prove", "false");
  auto controller = fetch_comet_tx_json(services, net::serialize_url(*tx_url), deposit.hash, limits);
  if (!controller) return err(std::move(controller).error());
  auto packet = verify_join_controller_tx(*controller, deposit, join);
  if (!packet) return err(std::move(packet).error());
  if (!*packet) return Outcome{};
  // The controller check has shown the sent packet to equal this text, so it can stand for the
  // packet bytes in the host check and in the evidence.
  auto packet_data = expected_join_packet_data(join);
  if (!packet_data) return err(std::move(packet_data).error());

  auto query = recv_packet_query(**packet);
  if (!query) return err(std::move(query).error());
  auto search_url = endpoint_url(settings->osmosis_rpc, "/cosmos/tx/v1beta1/txs");
  if (!search_url) return err(std::move(search_url).error());
  net::append_query_pair(*search_url, "query", *query);
  // Two results are enough to notice an ambiguous search; with a limit of one, a second receipt
  // would stay hidden.
  net::append_query_pair(*search_url, "limit", "2");
  net::append_query_pair(*search_url, "order_by", "ORDER_BY_DESC");
  auto search = fetch_receipt_json(services, net::serialize_url(*search_url), limits);
  if (!search) return err(std::move(search).error());
  auto host = verify_join_host_receipt(*search, **packet, as_bytes(*packet_data));
  if (!host) return err(std::move(host).error());
  if (!*host) return Outcome{};
  Json evidence = (*host)->to_json();

  auto dst_channel = receipt_attribute(**packet, "packet_dst_channel");
  if (!dst_channel) return err(std::move(dst_channel).error());
  auto sequence = receipt_attribute(**packet, "packet_sequence");
  if (!sequence) return err(std::move(sequence).error());
  // Asks the host for the acknowledgement it keeps for this packet, at its own end of the channel.
  // That is why the destination channel and port are used here, not the source ones.
  auto ack_url = endpoint_url(settings->osmosis_rpc,
                              "/ibc/core/channel/v1/channels/" + *dst_channel + "/ports/icahost/packet_acks/" + *sequence);
  if (!ack_url) return err(std::move(ack_url).error());
  auto stored = fetch_receipt_json(services, net::serialize_url(*ack_url), limits);
  if (!stored) return err(std::move(stored).error());
  auto commitment_text = join_text_field(*stored, "acknowledgement");
  if (!commitment_text) return err(std::move(commitment_text).error());
  // The host stores a hash of the acknowledgement and not its text. The base64 value is turned
  // into hex to compare it with the SHA-256 of the bytes found in the event.
  auto commitment = decode_receipt_base64(*commitment_text);
  if (!commitment) return err(std::move(commitment).error());
  const Json& expected_commitment = evidence["acknowledgementCommitmentHex"];
  if (!expected_commitment.is_string() || to_hex(*commitment) != expected_commitment.get_ref<const std::string&>())
    return err("host acknowledgement commitment mismatch");

  auto src_port = receipt_attribute(**packet, "packet_src_port");
  if (!src_port) return err(std::move(src_port).error());
  auto src_channel = receipt_attribute(**packet, "packet_src_channel");
  if (!src_channel) return err(std::move(src_channel).error());
  // The remaining members are added after the commitment has matched, so the schema name does not
  // appear on partly checked evidence.
  evidence["schema"] = kOsmosisJoinReceiptEvidenceSchema;
  evidence["operationRoot"] = operation.root;
  evidence["controllerTxHash"] = deposit.hash;
  evidence["controllerHeight"] = member_or_null(member_or_null(*controller, "result"), "height");
  // The destination port can be written as a constant because the controller check has already
  // required that value.
  evidence["packet"] = Json{{"sequence", *sequence},
                            {"sourcePort", *src_port},
                            {"sourceChannel", *src_channel},
                            {"destinationPort", "icahost"},
                            {"destinationChannel", *dst_channel}};
  evidence["packetDataHex"] = to_hex(as_bytes(*packet_data));
  // Copied from the operation's join: this is the minimum that was asked for, not a measured
  // balance. It is written for an error verdict as well, so a reader has to look at hostVerdict
  // first.
  evidence["poolShareMinimum"] = Json{{"address", member_or_null(join, "senderIca")},
                                      {"denom", member_or_null(join, "poolShareDenom")},
                                      {"amount", member_or_null(join, "minShareOutAmount")}};
  return Outcome{std::move(evidence)};
}

}  // namespace velk::chain_proofs
