#pragma once
// Swap records of the four rails as the journal holds them, for the bridge delivery tests. The
// values are plain and fixed; the request's golden bodies are written from them.

#include <string>
#include <string_view>
#include <utility>

#include "base/json/json.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::bridge_delivery::testing {

inline const std::string kSamplePayTx = "0x1e081b4515307761aa00bb11cc22dd33ee44ff5566778899aabbccddeeff0011";
inline const std::string kSampleOwner = "0x00000000000000000000000000000000000000a1";
inline const std::string kSampleEvidenceRef = "0x5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e";

// The value of a JSON text the test wrote itself (null when it does not parse).
inline Json json_of(std::string_view text) {
  auto parsed = parse_json(text);
  return parsed ? std::move(parsed).value() : Json();
}

// A record of `rail` ("eth-pol", "pol-eth", "eth-cosmos" or "pol-cosmos"), status "source_succeeded".
inline swap_journal::EvmVaultSwapRecord sample_record(std::string_view rail) {
  const bool from_eth = rail.starts_with("eth-");
  swap_journal::EvmVaultSwapBinding b;
  b.chain_id = from_eth ? "1" : "137";
  b.nonce = "7";
  b.owner = kSampleOwner;
  b.source_amount_base_units = "1000000000000000000";
  b.rail = std::string(rail);
  b.recipient = "0x00000000000000000000000000000000000000b2";
  b.min_output_base = "4000";
  b.pool = std::string(swap_journal::swap::kPoolAddress);
  b.tx_to = from_eth ? "0x00000000000000000000000000000000000000c3" : "0x00000000000000000000000000000000000000c4";
  b.account_id = "acct-7";
  b.pay_denom = from_eth ? "ueth" : "upol";
  if (rail == "eth-pol") {
    b.route_id = "ethereum-eth-pol-opening", b.target_asset = "POL", b.target_denom = "upol";
  } else if (rail == "pol-eth") {
    b.route_id = "polygon-pol-eth-opening", b.target_asset = "ETH", b.target_denom = "ueth";
  } else if (rail == "eth-cosmos") {
    b.route_id = "ethereum-eth-atom-opening", b.target_asset = "ATOM", b.target_denom = "uatom";
    b.recipient = "cosmos1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5lzv7xu";
  } else {
    b.route_id = "polygon-pol-osmo-opening", b.target_asset = "OSMO", b.target_denom = "uosmo";
    b.recipient = "osmo1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5g8ejdz";
  }
  swap_journal::EvmVaultSwapRecord r;
  r.schema = std::string(swap_journal::swap::kRecordSchemaV3);
  r.status = std::string(swap_journal::swap::kStatusSourceSucceeded);
  r.created_at_unix_ms = 1765000000000;
  r.pay_tx = kSamplePayTx;
  r.binding = b;
  r.authorization = {std::string(swap_journal::swap::kAuthorizationSchema),
                     std::string(swap_journal::swap::kAuthorizationProofKind), kSamplePayTx, kSampleEvidenceRef, b};
  return r;
}

}  // namespace velk::bridge_delivery::testing
