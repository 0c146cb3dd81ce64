#pragma once
// The two halves of a bond's proof, both read from the Sorvat chain (the interchain-account
// controller) and never from the host chain:
//
// - the controller transaction: included, successful, exactly the transaction the locator names
//   (its upper-case hash), with exactly one send_packet event that carries the one packet a bond
//   may send, on the locator's route, to the host's "icahost" port;
// - the acknowledgement: a later relayer transaction whose MsgAcknowledgement carries that very
//   packet and a canonical acknowledgement, confirmed by exactly one acknowledge_packet event of
//   the same message.
//
// Pure checks over JSON the outcome search has fetched. Every failure is one fixed text, handed
// back unchanged.
//
//   auto sent = verify_bond_controller_tx(settings, tx_reply, host_id, locator);
//   for (const Json& item : search_items) auto ack = verify_bond_acknowledgement(item, sent->packet, sent->packet_data);

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/chain_proofs/receipts.hpp"
#include "app/settings/settings.hpp"

namespace velk::chain_proofs {

inline constexpr std::string_view kAcknowledgementTypeUrl = "/ibc.core.channel.v1.MsgAcknowledgement";

// What the controller transaction proves: its send_packet event and the packet it carried.
struct BondControllerProof {
  ReceiptAttributes packet;
  Bytes packet_data;
};

// The host's answer to the bond packet: "success" or "error", and the lower-case hex of the
// acknowledgement bytes exactly as the relayer carried them.
struct BondAcknowledgement {
  std::string verdict;
  std::string acknowledgement_hex;
  bool operator==(const BondAcknowledgement&) const = default;
};

// A Comet "/tx" reply of the controller transaction against the bond locator ("controller_tx_hash",
// "packet_sequence", "controller_port", "channel_id", and the packet's "host_account", "validator",
// "amount"). "bond controller transaction is not observable", "bond controller transaction failed",
// "bond controller hash mismatch", "bond controller events missing", "one bond packet required",
// "bond locator does not match controller packet", "bond is not an ICA packet", and the texts of
// the readers it calls.
Result<BondControllerProof> verify_bond_controller_tx(const settings::Settings& settings, const Json& reply,
                                                      std::string_view host_id, const Json& locator);

// One "/tx_search" item: nothing when it does not acknowledge the packet, else the host's
// verdict. "acknowledgement hash malformed", "acknowledgement signed bytes mismatch",
// "acknowledgement transaction failed", "invalid acknowledgement Any",
// "acknowledged bond data differs from sent packet", "invalid bond acknowledgement",
// "noncanonical bond acknowledgement", "empty bond acknowledgement",
// "invalid bond acknowledgement verdict", "ack events missing",
// "acknowledgement lacks its exact committed message event",
// "duplicate exact bond acknowledgements", and the texts of the readers it calls.
Result<std::optional<BondAcknowledgement>> verify_bond_acknowledgement(const Json& item,
                                                                       const ReceiptAttributes& packet,
                                                                       ByteView packet_data);

// The five "acknowledge_packet.<name>='<value>'" terms of the sent packet. "bond proof <name> missing".
Result<std::vector<std::string>> collect_ack_packet_terms(const ReceiptAttributes& packet);

}  // namespace velk::chain_proofs
