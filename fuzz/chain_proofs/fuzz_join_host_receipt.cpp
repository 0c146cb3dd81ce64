// The host half of a pool join's proof on arbitrary input. The first byte picks the form: even,
// the rest is the whole REST search reply as JSON text; odd, the rest is the acknowledgement the
// host's write_acknowledgement event carries (raw and hex) beside a receipt and an ICA host result
// of the packet (sequence 7, channel-3 to icahost on channel-9). Whatever the proof accepts is a
// "success" or "error" verdict over a one-member JSON object, its SHA-256 as commitment, the
// lower-case host hash, and "hostError" exactly for an error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/chain_proofs/join_outcome.hpp"
#include "base/hash/hash.hpp"

namespace {

using velk::Json;
using velk::chain_proofs::ReceiptAttributes;

constexpr std::string_view kPacketData = R"({"type":"TYPE_EXECUTE_TX","data":"AA==","memo":""})";

const ReceiptAttributes& sent_packet() {
  static const ReceiptAttributes packet{{"packet_sequence", "7"},
                                        {"packet_src_port", "icacontroller-sorvat1w"},
                                        {"packet_src_channel", "channel-3"},
                                        {"packet_dst_port", "icahost"},
                                        {"packet_dst_channel", "channel-9"}};
  return packet;
}

Json packet_event(std::string_view type, std::string_view acknowledgement, bool with_ack) {
  Json attributes = Json::array();
  for (const auto& [key, value] : sent_packet()) attributes.push_back(Json{{"key", key}, {"value", value}});
  attributes.push_back(Json{{"key", "packet_data"}, {"value", kPacketData}});
  attributes.push_back(Json{{"key", "packet_data_hex"}, {"value", velk::to_hex(velk::as_bytes(kPacketData))}});
  attributes.push_back(Json{{"key", "msg_index"}, {"value", "1"}});
  if (with_ack) {
    attributes.push_back(Json{{"key", "packet_ack"}, {"value", std::string(acknowledgement)}});
    attributes.push_back(Json{{"key", "packet_ack_hex"}, {"value", velk::to_hex(velk::as_bytes(acknowledgement))}});
  }
  return Json{{"type", type}, {"attributes", attributes}};
}

Json host_result(bool success) {
  auto pair = [](std::string_view key, std::string_view value) { return Json{{"key", key}, {"value", value}}; };
  if (success) {
    return Json{{"type", "ics27_packet"},
                {"attributes", Json::array({pair("module", "interchainaccounts"), pair("host_channel_id", "channel-9"),
                                            pair("success", "true"), pair("msg_index", "1")})}};
  }
  return Json{{"type", "ibccallbackerror-ics27_packet"},
              {"attributes", Json::array({pair("ibccallbackerror-module", "interchainaccounts"),
                                          pair("ibccallbackerror-host_channel_id", "channel-9"),
                                          pair("ibccallbackerror-success", "false"),
                                          pair("ibccallbackerror-error", "failed"), pair("msg_index", "1")})}};
}

Json reply_with(std::string_view acknowledgement) {
  Json events = Json::array({packet_event("recv_packet", {}, false), host_result(true), host_result(false),
                             packet_event("write_acknowledgement", acknowledgement, true)});
  return Json{{"tx_responses", Json::array({Json{{"txhash", std::string(64, 'C')},
                                                 {"height", "9"},
                                                 {"code", 0},
                                                 {"events", events}}})}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  Json reply;
  if ((data[0] & 1) == 0) {
    auto parsed = velk::parse_json(rest);
    if (!parsed) return 0;
    reply = std::move(*parsed);
  } else {
    // Both host results are present, so one verdict always conflicts unless the input drops one:
    // keep only the result that matches the acknowledgement's first member name.
    reply = reply_with(rest);
    Json& events = reply["tx_responses"][0]["events"];
    events.erase(events.begin() + (rest.find("\"error\"") == 1 ? 1 : 2));
  }
  auto verdict = velk::chain_proofs::verify_join_host_receipt(reply, sent_packet(), velk::as_bytes(kPacketData));
  if (!verdict || !*verdict) return 0;
  const auto& found = **verdict;
  if (found.verdict != "success" && found.verdict != "error") std::abort();
  if (found.host_error.has_value() != (found.verdict == "error")) std::abort();
  if (found.host_tx_hash.size() != 64 || velk::to_hex(*velk::from_hex(found.host_tx_hash)) != found.host_tx_hash) std::abort();
  auto bytes = velk::from_hex(found.acknowledgement_hex);
  if (!bytes || velk::to_hex(*bytes) != found.acknowledgement_hex) std::abort();
  if (velk::crypto::sha256_hex(*bytes) != found.acknowledgement_commitment_hex) std::abort();
  auto parsed = velk::parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!parsed || !parsed->is_object() || parsed->size() != 1) std::abort();
  return 0;
}
