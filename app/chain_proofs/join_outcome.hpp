#pragma once
// What became of the Osmosis pool join of a saved "lp_join" operation, proven from chain data
// alone. The join runs through an interchain account: the wallet's deposit on Sorvat (the
// controller) sends one packet to Osmosis (the host), which executes its one
// MsgJoinSwapExternAmountIn and writes an acknowledgement. Three links, each byte for byte:
//
//   <sorvat rpc>/tx?hash=0x<saved hash>&prove=false
//       the controller: exactly the saved signed deposit, successful, one packet carrying
//       exactly the reviewed join on the join record's route
//   <osmosis>/cosmos/tx/v1beta1/txs?query=recv_packet.packet_sequence='7' AND ...&limit=2&order_by=ORDER_BY_DESC
//       the host: one transaction received that packet, wrote one acknowledgement for the same
//       message, and the ICA host module reported one agreeing result
//   <osmosis>/ibc/core/channel/v1/channels/<dst channel>/ports/icahost/packet_acks/<sequence>
//       the commitment Osmosis stores: SHA-256 of the acknowledgement the host transaction reported
//
// An error acknowledgement proven the same way is evidence too ("hostVerdict" "error"). A
// controller transaction the node does not show yet, or a packet the host has not received yet,
// is no outcome yet.

#include <optional>
#include <string>
#include <string_view>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/chain_proofs/receipt_fetch.hpp"
#include "app/chain_proofs/receipts.hpp"
#include "app/core/services.hpp"
#include "vault/journal/records.hpp"

namespace velk::chain_proofs {

inline constexpr std::string_view kOsmosisJoinReceiptEvidenceSchema = "velk.wallet.osmosisJoinReceiptEvidence.v1";
inline constexpr std::string_view kJoinSwapTypeUrl = "/osmosis.gamm.v1beta1.MsgJoinSwapExternAmountIn";

// The host half of the evidence.
struct JoinHostVerdict {
  std::string host_tx_hash;  // lower case
  Json host_height;          // as received
  std::string message_index;
  std::string verdict;  // "success" or "error"
  std::string acknowledgement_hex;
  std::string acknowledgement_commitment_hex;
  std::optional<std::string> host_error;  // the error acknowledgement's text

  // "hostTxHash", "hostHeight", "messageIndex", "hostVerdict", "acknowledgementHex",
  // "acknowledgementCommitmentHex" and, for an error, "hostError".
  Json to_json() const;
};

// The packet text of the join record's one MsgJoinSwapExternAmountIn:
// {"type":"TYPE_EXECUTE_TX","data":"<base64 CosmosTx>","memo":""}. "join <key> missing or
// malformed", the join integer texts for "poolId", "pool exceeds uint64".
Result<std::string> expected_join_packet_data(const Json& join);

// The controller "/tx" reply against the saved deposit and the join record: nullopt while the
// node does not show it, else the attributes of its one send_packet event. "controller join
// failed; no host success may be inferred", "join tx missing or malformed", "controller bytes
// differ from native signed bytes", "controller must emit exactly one packet", "controller packet
// route differs from signed join", "controller packet does not execute exactly the reviewed
// join", and the texts of the readers it calls.
Result<std::optional<ReceiptAttributes>> verify_join_controller_tx(const Json& reply,
                                                                   const journal::TransactionRecord& deposit,
                                                                   const Json& join);

// The REST search reply of the packet's recv_packet terms: nullopt while it lists no
// transaction, else the host's verdict. The one transaction must have executed, received the
// packet once with exactly its data, written one acknowledgement for the same message in the
// chain's own JSON form, and carry one ICA host result of that message agreeing with it.
// "host receipt list missing", "ambiguous host receipt", "join txhash missing or malformed",
// "host transaction did not execute successfully", "host packet differs from controller", "one
// exact host receipt required", "one same-message acknowledgement required", "bad acknowledgement
// JSON", "bad acknowledgement shape", "noncanonical acknowledgement", "empty acknowledgement
// result", "invalid acknowledgement verdict", "namespaced message index refused", "mixed host
// callback namespaces", "wrong host callback module", "host event conflicts with success ACK",
// "host event conflicts with error ACK", "one exact same-message host result required", and the
// texts of the readers it calls.
Result<std::optional<JoinHostVerdict>> verify_join_host_receipt(const Json& reply, const ReceiptAttributes& packet,
                                                                ByteView packet_data);

// The event carries the packet's five identity attributes, each equal to the packet's.
bool same_packet_route(const ReceiptAttributes& event, const ReceiptAttributes& packet);

// False only for the integer 0 and the string "0".
bool tx_code_is_nonzero(const Json& code);

// The "velk.wallet.osmosisJoinReceiptEvidence.v1" record, nullopt for no outcome yet, or the
// first failure's text. `deposit` is the saved controller transaction of the operation. The
// Sorvat RPC base and the Osmosis endpoint are the settings' `sorvat_rpc_base` and `osmosis_rpc`.
Result<std::optional<Json>> find_join_outcome(const app::Services& services, const journal::OperationRecord& operation,
                                              const journal::TransactionRecord& deposit,
                                              const ReceiptFetchLimits& limits = {});

}  // namespace velk::chain_proofs
