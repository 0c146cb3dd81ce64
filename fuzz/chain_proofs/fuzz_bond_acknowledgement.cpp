// Reads arbitrary bytes as the signed transaction of a relayer, found by the acknowledgement
// search of one bond packet (sequence 7, channel-3 to icahost on channel-9), with an
// acknowledge_packet event of that packet for each of its first four messages. Whatever the
// proof accepts is a verdict of "success" or "error" and the lower-case hex of a one-member
// JSON object.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/chain_proofs/bond_proofs.hpp"
#include "app/cosmos/replies.hpp"

namespace {

using velk::Json;
using velk::chain_proofs::ReceiptAttributes;

const ReceiptAttributes& sent_packet() {
  static const ReceiptAttributes packet{{"packet_sequence", "7"},
                                        {"packet_src_port", "icacontroller-sorvat1w"},
                                        {"packet_src_channel", "channel-3"},
                                        {"packet_dst_port", "icahost"},
                                        {"packet_dst_channel", "channel-9"}};
  return packet;
}

constexpr std::string_view kPacketData = R"({"type":"TYPE_EXECUTE_TX","data":"AA==","memo":""})";

Json events() {
  Json list = Json::array();
  for (int k = 0; k < 4; ++k) {
    Json attributes = Json::array();
    for (const auto& [key, value] : sent_packet()) attributes.push_back(Json{{"key", key}, {"value", value}});
    attributes.push_back(Json{{"key", "msg_index"}, {"value", std::to_string(k)}});
    list.push_back(Json{{"type", "acknowledge_packet"}, {"attributes", attributes}});
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Json kEvents = events();
  const velk::ByteView tx(data, size);
  const Json item{{"hash", velk::cosmos::cosmos_tx_hash(tx)},
                  {"height", "5"},
                  {"tx", velk::to_base64(tx)},
                  {"tx_result", {{"code", 0U}, {"events", kEvents}}}};
  auto acknowledgement =
      velk::chain_proofs::verify_bond_acknowledgement(item, sent_packet(), velk::as_bytes(kPacketData));
  if (!acknowledgement || !*acknowledgement) return 0;
  const auto& found = **acknowledgement;
  if (found.verdict != "success" && found.verdict != "error") std::abort();
  auto bytes = velk::from_hex(found.acknowledgement_hex);
  if (!bytes || velk::to_hex(*bytes) != found.acknowledgement_hex) std::abort();
  auto parsed = velk::parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!parsed || !parsed->is_object() || parsed->size() != 1) std::abort();
  return 0;
}
