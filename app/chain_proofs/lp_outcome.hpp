#pragma once
// Whether the LP asset of a saved "lp" operation has reached the wallet's own host account on
// Osmosis, proven from chain data alone. The delivery is one bank send from the fixed LP delivery
// sender (`Settings::lp_delivery_sender`) to the host account. Up to 22 GETs, strictly one after
// another, and never a second page:
//
//   <sorvat rest>/native-yield/ica/<SorvatWalletAddress>?host=osmosis-1&operation_root=<root>
//       the locator: its "lp_operation" says where the delivery stands
//   <osmosis>/tx_search?query="transfer.recipient='..' AND transfer.sender='..' AND transfer.amount='..'"
//       &per_page=20&page=1&order_by="desc"          the delivery candidates (20 at most)
//   <osmosis>/block?height=<H>                       the block of each candidate that proves
//
// The answer is the evidence record the resume command journals as the operation's terminal
// receipt, no outcome yet, or an error text. A result set that may be incomplete, or that holds
// more than one fitting delivery, ends with an error text, never with a pick.
//
//   auto bytes = verify_lp_delivery_tx(settings, candidate, locator);        // one exact bank send
//   auto evidence = build_lp_funding_evidence(settings, root, candidate, block, locator);

#include <optional>
#include <string>
#include <string_view>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/chain_proofs/receipt_fetch.hpp"
#include "app/core/services.hpp"
#include "app/settings/settings.hpp"
#include "vault/journal/records.hpp"

namespace velk::chain_proofs {

inline constexpr std::string_view kLpFundingReceiptEvidenceSchema = "velk.wallet.lpFundingReceiptEvidence.v1";
inline constexpr std::string_view kBankSendTypeUrl = "/cosmos.bank.v1beta1.MsgSend";

// The denomination an LP asset arrives in on Osmosis. "LP host denomination unavailable".
Result<std::string> lp_host_denom(std::string_view asset);

// A "/tx_search" item (hash, height, index, tx, tx_result) against the LP locator ("denom",
// "amount", "host_account"): included, successful, hashing to its hash, and exactly one bank send
// of exactly that coin from the LP delivery sender to the host account. Answers the signed bytes.
// "LP delivery is not included", "LP delivery transaction failed", "LP delivery signed hash
// mismatch", "LP delivery must be one exact bank send", "LP delivery recipient, amount or
// denomination changed", and the texts of the readers it calls.
Result<Bytes> verify_lp_delivery_tx(const settings::Settings& settings, const Json& candidate, const Json& locator);

// The twelve-member "velk.wallet.lpFundingReceiptEvidence.v1" record (keys in byte order), for a
// candidate that verify_lp_delivery_tx accepts, is the transaction at its "index" in the
// "osmosis-1" block of its height (`block`: the Comet "/block" reply), and whose block time lies
// in the locator's funding window. Hashes, heights, time and locator values as received.
// "LP delivery block identity mismatch", "LP delivery index missing", "LP delivery block bytes
// missing", "LP delivery is not the exact indexed transaction in this block", "LP block time
// malformed", "LP start out of range", "LP end out of range", "LP transfer is outside this root's
// funding window", "LP block hash malformed", and the texts of the readers it calls.
Result<Json> build_lp_funding_evidence(const settings::Settings& settings, std::string_view operation_root,
                                       const Json& candidate, const Json& block, const Json& locator);

// The evidence, nullopt for no outcome yet, or the first failure's text. The Sorvat REST base
// and the Osmosis endpoint are the settings' `sorvat_rest_base` and `osmosis_rpc`.
Result<std::optional<Json>> find_lp_outcome(const app::Services& services, const journal::OperationRecord& operation,
                                            const ReceiptFetchLimits& limits = {});

}  // namespace velk::chain_proofs
