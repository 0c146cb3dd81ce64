/*
 * Reads transaction receipts and raw protobuf bytes strictly, refusing non-canonical encodings and
 * repeated entries. On the event side, receipt_events lists the events and read_receipt_attributes
 * turns one into a map of kept names, from which the hex, message and search-term helpers work. On
 * the protobuf side, decode_proof_fields splits a message into fields, and the readers after it
 * fetch one field by number or descend into a nested message. Event pointers and field bytes are
 * borrowed, so the JSON or buffer behind them must outlive them.
 */
#include "app/chain_proofs/receipts.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "base/common/decimal.hpp"
#include "base/common/text.hpp"
#include "app/bridge_delivery/receipt_texts.hpp"
#include "app/chain_proofs/join_records.hpp"

namespace velk::chain_proofs {
namespace {

// The last five are names from the list above with the prefix ibccallbackerror-. A name absent
// here never reaches the attribute map, so a reader that needs a new one must add it.
constexpr std::array<std::string_view, 19> kKeptAttributes = {
    "packet_sequence",
    "packet_src_port",
    "packet_src_channel",
    "packet_dst_port",
    "packet_dst_channel",
    "packet_data",
    "packet_data_hex",
    "packet_ack",
    "packet_ack_hex",
    "msg_index",
    "module",
    "host_channel_id",
    "success",
    "error",
    "ibccallbackerror-msg_index",
    "ibccallbackerror-module",
    "ibccallbackerror-host_channel_id",
    "ibccallbackerror-success",
    "ibccallbackerror-error",
};


std::string text_of(ByteView bytes) { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement is not scanned again. The from
  // text must not be empty, since an empty text matches everywhere and the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

bool is_kept_receipt_attribute(std::string_view name) {
  return std::find(kKeptAttributes.begin(), kKeptAttributes.end(), name) != kKeptAttributes.end();
}

Result<Bytes> decode_receipt_base64(std::string_view text) {
  auto bytes = from_base64_strict(text);
  if (!bytes) return err("invalid receipt base64");
  // Encoding back leaves one accepted text per byte string: QR== holds the same byte as QQ== plus
  // stray trailing bits, and is refused.
  if (to_base64(*bytes) != text) return err("noncanonical receipt base64");
  return std::move(*bytes);
}

Result<std::vector<const Json*>> receipt_events(const Json& events) {
  if (!events.is_array()) return err("receipt events missing");
  std::vector<const Json*> out;
  out.reserve(events.size());
  for (const Json& event : events) out.push_back(&event);
  return out;
}

Result<ReceiptAttributes> read_receipt_attributes(const Json& event) {
  const Json* attributes = json_member(event, "attributes");
  if (attributes == nullptr || !attributes->is_array()) return err("missing receipt attributes");
  ReceiptAttributes out;
  for (const Json& attribute : *attributes) {
    auto key = join_text_field(attribute, "key");
    if (!key) return err(std::move(key).error());
    const Json* value = json_member(attribute, "value");
    // Key and value are checked before the name is looked at, so a malformed attribute of an
    // unrelated module also refuses the event.
    if (value == nullptr || !value->is_string()) return err("invalid attribute value");
    std::string name = std::move(*key);
    std::string text = value->get<std::string>();
    // A plain kept name is taken as it stands, with its value. Only otherwise is the key tried as
    // base64, and once it decodes to a kept name the value must be base64 too.
    if (!is_kept_receipt_attribute(name)) {
      // A node that base64-encodes attributes: a key that is not a kept name in either form is
      // some other module's attribute and is passed over.
      auto decoded_key = decode_receipt_base64(name);
      if (!decoded_key) continue;
      std::string decoded_name = text_of(*decoded_key);
      if (!is_valid_utf8(decoded_name) || !is_kept_receipt_attribute(decoded_name)) continue;
      auto decoded_value = decode_receipt_base64(text);
      if (!decoded_value) return err(std::move(decoded_value).error());
      text = text_of(*decoded_value);
      if (!is_valid_utf8(text)) return err("bad value UTF-8");
      name = std::move(decoded_name);
    }
    // The plain and the base64 form of one name meet here under the same key, so an event holding
    // both is refused.
    if (!out.emplace(std::move(name), std::move(text)).second) return err("duplicate receipt attribute");
  }
  return out;
}

Result<std::string> receipt_attribute(const ReceiptAttributes& attributes, std::string_view name) {
  const auto found = attributes.find(name);
  if (found == attributes.end()) return err("receipt " + std::string(name) + " missing");
  return found->second;
}

Result<Bytes> receipt_hex_bytes(const ReceiptAttributes& attributes, std::string_view hex_name,
                                std::string_view raw_name, bool raw_required) {
  auto hex = receipt_attribute(attributes, hex_name);
  if (!hex) return err(std::move(hex).error());
  auto bytes = from_hex(*hex);
  if (!bytes) return err("bad receipt hex");
  // Only the letter case that to_hex writes is accepted, and empty data is refused.
  if (bytes->empty() || to_hex(*bytes) != *hex) return err("noncanonical receipt hex");
  const auto raw = attributes.find(raw_name);
  // A raw copy must agree with the hex whenever it is present, required or not.
  if (raw != attributes.end()) {
    if (raw->second != text_of(*bytes)) return err("receipt raw and hex bytes conflict");
  } else if (raw_required) {
    return err("receipt raw bytes missing");
  }
  return std::move(*bytes);
}

Status<> check_receipt_channel(std::string_view channel) {
  constexpr std::string_view kPrefix = "channel-";
  if (channel.size() < kPrefix.size() || channel.substr(0, kPrefix.size()) != kPrefix)
    return err("receipt channel malformed");
  auto number = bridge_delivery::receipt_decimal_text(parse_canonical_u128(channel.substr(kPrefix.size()), "channel", false));
  if (!number) return err(std::move(number).error());
  // The number was parsed with 128 bits, so 18446744073709551616 is seen here as too large and
  // does not wrap to 0.
  if (*number > std::numeric_limits<std::uint64_t>::max()) return err("channel exceeds uint64");
  return ok_status;
}

std::string chain_json_text(const Json& value) {
  std::string text = canonical_json_text(value);
  // Go's JSON encoder writes these five characters as escapes by default, so the text comes out
  // the way a Go-based chain writes it. JSON has none of them outside its strings, so replacing
  // over the whole text does not touch the structure.
  replace_all(text, "<", "\\u003c");
  replace_all(text, ">", "\\u003e");
  replace_all(text, "&", "\\u0026");
  replace_all(text, "\u2028", "\\u2028");
  replace_all(text, "\u2029", "\\u2029");
  return text;
}

std::vector<const Json*> read_send_packet_events(const std::vector<const Json*>& events) {
  std::vector<const Json*> out;
  for (const Json* event : events) {
    const Json* type = json_member(*event, "type");
    if (type != nullptr && type->is_string() && type->get_ref<const std::string&>() == "send_packet")
      out.push_back(event);
  }
  return out;
}

void retain_message_events(std::vector<ReceiptAttributes>& events, std::string_view message_index) {
  // An event without msg_index is dropped as well, and the index is compared as text.
  std::erase_if(events, [&](const ReceiptAttributes& attributes) {
    const auto found = attributes.find(std::string_view("msg_index"));
    return found == attributes.end() || found->second != message_index;
  });
}

Result<std::vector<std::string>> collect_packet_terms(const ReceiptAttributes& packet, std::string_view event) {
  std::vector<std::string> terms;
  for (const std::string_view name : kPacketAttributeNames) {
    auto value = receipt_attribute(packet, name);
    if (!value) return err(std::move(value).error());
    // Builds one search condition per name: for the event recv_packet, a packet_sequence of 7
    // would give recv_packet.packet_sequence='7'. One missing attribute fails the whole list,
    // because a shorter list could match other packets.
    std::string term(event);
    term += '.';
    term += name;
    term += "='";
    term += *value;
    term += '\'';
    terms.push_back(std::move(term));
  }
  return terms;
}

Result<std::vector<std::string>> collect_recv_packet_terms(const ReceiptAttributes& packet) {
  return collect_packet_terms(packet, "recv_packet");
}

Result<std::vector<ProofField>> decode_proof_fields(ByteView bytes) {
  std::vector<ProofField> fields;
  std::size_t position = 0;
  while (position < bytes.size()) {
    if (fields.size() == kMaxProofFields) return err("too many bond proof fields");
    auto tag = read_join_varint(bytes, position);
    if (!tag) return err(std::move(tag).error());
    ProofField field;
    // The low three bits of the tag are the wire type and the rest is the field number: 0x12 is
    // field 2 with wire type 2.
    field.number = *tag >> 3;
    if (field.number == 0) return err("bad bond proof tag");
    switch (*tag & 7) {
      case 0: {
        auto value = read_join_varint(bytes, position);
        if (!value) return err(std::move(value).error());
        field.value = *value;
        break;
      }
      case 2: {
        auto length = read_join_varint(bytes, position);
        if (!length) return err(std::move(length).error());
        // The position never exceeds the size, so this subtraction cannot wrap, whereas position
        // plus a huge length could.
        if (*length > bytes.size() - position) return err("truncated bond proof");
        field.length_delimited = true;
        field.bytes = bytes.subspan(position, static_cast<std::size_t>(*length));
        position += static_cast<std::size_t>(*length);
        break;
      }
      default:
        return err("unexpected bond proof wire type");
    }
    fields.push_back(field);
  }
  return fields;
}

namespace {

// The one field carrying `number`, or nullptr when none or several do.
const ProofField* single_field(const std::vector<ProofField>& fields, std::uint64_t number) {
  const ProofField* found = nullptr;
  for (const ProofField& field : fields) {
    if (field.number != number) continue;
    // A repeated field gives no result, since picking the first or the last could prove something
    // other than what another protobuf reader sees.
    if (found != nullptr) return nullptr;
    found = &field;
  }
  return found;
}

}  // namespace

Result<ByteView> proof_bytes_field(const std::vector<ProofField>& fields, std::uint64_t number) {
  const ProofField* field = single_field(fields, number);
  if (field == nullptr) return err("missing/duplicate bond proof field");
  if (!field->length_delimited) return err("wrong bond proof field type");
  return field->bytes;
}

Result<std::vector<ProofField>> proof_message_field(const std::vector<ProofField>& fields, std::uint64_t number) {
  auto bytes = proof_bytes_field(fields, number);
  if (!bytes) return err(std::move(bytes).error());
  return decode_proof_fields(*bytes);
}

Result<std::uint64_t> proof_number_field(const std::vector<ProofField>& fields) {
  const ProofField* field = single_field(fields, 1);
  if (field == nullptr) return err("missing/duplicate bond proof number");
  // A proto3 writer leaves out a zero, so a number of 0 usually ends in the missing error above.
  if (field->length_delimited) return err("wrong bond proof number type");
  return field->value;
}

bool is_hex_text(std::string_view text) {
  // An empty text passes, so a caller that needs digits has to check the length itself.
  return std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

bool is_json_string(const Json& value, std::string_view expected) {
  return value.is_string() && value.get_ref<const std::string&>() == expected;
}

}  // namespace velk::chain_proofs
