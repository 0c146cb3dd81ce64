#pragma once
// Whether the host chain has executed a saved bond, proven from Sorvat chain data alone. Three
// GETs, strictly one after another:
//
//   <rest>/native-yield/ica/<SorvatWalletAddress>?host=<HostID>&operation_root=<root>
//       the locator: which controller transaction sent the bond's packet, on which route
//   <rpc>/tx?hash=0x<controller_tx_hash>                   the controller transaction
//   <rpc>/tx_search?query="acknowledge_packet.packet_sequence='7' AND ..."&prove=false&page=1&per_page=2
//       the relayer transactions that acknowledged that very packet
//
// The answer is the evidence record the resume command journals as the operation's terminal
// receipt, no outcome yet, or an error text. Nothing is kept between calls; nothing is written.

#include <optional>
#include <string>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/chain_proofs/bond_proofs.hpp"
#include "app/chain_proofs/receipt_fetch.hpp"
#include "app/core/services.hpp"
#include "vault/journal/records.hpp"

namespace velk::chain_proofs {

inline constexpr std::string_view kBondReceiptEvidenceSchema = "velk.wallet.bondReceiptEvidence.v1";

// The acknowledgement search of the sent packet: its five terms joined by " AND ", in double quotes.
Result<std::string> bond_ack_search_query(const ReceiptAttributes& packet);

// The values one proven acknowledgement is recorded with.
struct BondEvidenceParts {
  std::string operation_root;
  std::string host_id;
  std::string amount;               // canonical decimal of the principal
  const Json* locator = nullptr;    // the bond locator
  const Json* controller = nullptr;  // the controller "/tx" reply
  const Json* item = nullptr;       // the acknowledging search item
  const BondControllerProof* sent = nullptr;
  const BondAcknowledgement* acknowledgement = nullptr;
};

// The fourteen-member "velk.wallet.bondReceiptEvidence.v1" record; heights, host account and
// validator as received.
Json build_bond_receipt_evidence(const BondEvidenceParts& parts);

// The evidence, nullopt for no outcome yet, or the first failure's text. The Sorvat REST and
// RPC bases are the settings' `sorvat_rest_base` and `sorvat_rpc_base`.
Result<std::optional<Json>> find_bond_outcome(const app::Services& services, const journal::OperationRecord& operation,
                                              const ReceiptFetchLimits& limits = {});

}  // namespace velk::chain_proofs
