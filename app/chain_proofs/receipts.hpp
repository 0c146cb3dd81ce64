#pragma once
// The pieces every outcome proof reads chain data with: the canonical base64 and hexadecimal
// readers, the attributes of one chain event, the channel identifier rule, JSON rendered as the
// chain renders acknowledgements and packets, event selection, the search terms of a packet on
// the receiving chain, and a schema-less protobuf field list.
//
// Chain text is accepted in its one canonical form only, so a proof compares exactly what the
// chain committed to. Every failure is one fixed text that the calling proof returns unchanged.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"

namespace velk::chain_proofs {

// The attributes that name a packet: its sequence, then source and destination port and channel.
inline constexpr std::array<std::string_view, 5> kPacketAttributeNames = {
    "packet_sequence", "packet_src_port", "packet_src_channel", "packet_dst_port", "packet_dst_channel"};

// Name to value of the kept attributes of one chain event (each name once).
using ReceiptAttributes = std::map<std::string, std::string, std::less<>>;

// The bytes read as text, unchanged.
inline std::string_view bytes_text(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// Hexadecimal digits of either case only (the empty text too).
bool is_hex_text(std::string_view text);

// `value` is a JSON string equal to `expected`.
bool is_json_string(const Json& value, std::string_view expected);

// The 19 attribute names a proof may read; every other attribute is dropped while reading.
bool is_kept_receipt_attribute(std::string_view name);

// Canonical padded standard base64 (the empty text is no bytes). "invalid receipt base64",
// "noncanonical receipt base64".
Result<Bytes> decode_receipt_base64(std::string_view text);

// The event objects of a transaction's "events" value (views into it). "receipt events missing".
Result<std::vector<const Json*>> receipt_events(const Json& events);

// The kept attributes of one event, whether the node wrote them plainly or base64-encoded.
// "missing receipt attributes", "join key missing or malformed", "invalid attribute value",
// "duplicate receipt attribute", "bad value UTF-8" and the base64 texts.
Result<ReceiptAttributes> read_receipt_attributes(const Json& event);

// "receipt <name> missing".
Result<std::string> receipt_attribute(const ReceiptAttributes& attributes, std::string_view name);

// The bytes of the lower-case hex attribute `hex_name`, equal to the raw attribute `raw_name`
// when that is present (required when `raw_required`). "bad receipt hex", "noncanonical receipt
// hex", "receipt raw and hex bytes conflict", "receipt raw bytes missing", "receipt <name> missing".
Result<Bytes> receipt_hex_bytes(const ReceiptAttributes& attributes, std::string_view hex_name,
                                std::string_view raw_name, bool raw_required);

// "channel-" and a canonical decimal within 64 bits. "receipt channel malformed", the decimal
// reader's texts for the field "channel", "channel exceeds uint64".
Status<> check_receipt_channel(std::string_view channel);

// Compact JSON with keys in byte order, as the chain writes acknowledgements and packet texts:
// one-letter escapes for \b \f \n \r \t, \u00xx for other control characters, and "<", ">",
// "&", U+2028, U+2029 written as \u003c, \u003e, \u0026, \u2028, \u2029.
std::string chain_json_text(const Json& value);

// The events whose "type" is the string "send_packet", in order.
std::vector<const Json*> read_send_packet_events(const std::vector<const Json*>& events);

// Keeps the maps whose "msg_index" is exactly `message_index`.
void retain_message_events(std::vector<ReceiptAttributes>& events, std::string_view message_index);

// The five terms "<event>.<name>='<value>'" of a packet's sequence, ports and channels, for a
// search on the chain at the packet's other end. "receipt <name> missing".
Result<std::vector<std::string>> collect_packet_terms(const ReceiptAttributes& packet, std::string_view event);
// The terms of the packet's "recv_packet" event.
Result<std::vector<std::string>> collect_recv_packet_terms(const ReceiptAttributes& packet);

// One protobuf field: varint (wire type 0) or length-delimited (wire type 2, a view into the input).
struct ProofField {
  std::uint64_t number = 0;
  bool length_delimited = false;
  std::uint64_t value = 0;
  ByteView bytes;
};

inline constexpr std::size_t kMaxProofFields = 128;

// Every field of a message, in wire order, without a schema. "too many bond proof fields",
// "bad bond proof tag", "truncated bond proof", "unexpected bond proof wire type" and the join
// varint texts.
Result<std::vector<ProofField>> decode_proof_fields(ByteView bytes);

// The one length-delimited field `number`. "missing/duplicate bond proof field",
// "wrong bond proof field type".
Result<ByteView> proof_bytes_field(const std::vector<ProofField>& fields, std::uint64_t number);

// The one length-delimited field `number` read as a message: proof_bytes_field, then
// decode_proof_fields of its bytes (views into the same input), with their texts.
Result<std::vector<ProofField>> proof_message_field(const std::vector<ProofField>& fields, std::uint64_t number);

// The one varint field 1. "missing/duplicate bond proof number", "wrong bond proof number type".
Result<std::uint64_t> proof_number_field(const std::vector<ProofField>& fields);

}  // namespace velk::chain_proofs
