#pragma once
// The proof that one transaction already on a Cosmos chain is the exact funding deposit of a
// saved bond or LP operation, read from the chain's own copy of the signed bytes and nothing else.
// The proof is the legacy funding receipt ("velk.wallet.legacyFundingReceipt.v1"), which the
// operation journal keeps as the operation's funding receipt.
//
// A deposit is accepted in two forms: a bank send of exactly the packet's gross deposit of its
// source denomination to the source chain's deposit account, with the operation's root memo as
// the transaction memo; or, for a bond to a self-stake host funded from the home chain, an IBC
// transfer of that coin over "channel-12" to the bridge chain's deposit account with the root memo
// as the packet memo. Pure functions: no network, vault or file.
//
//   auto source = legacy_funding_source(settings, context);       // where to look, and as whom
//   auto receipt = verify_legacy_funding_tx(settings, reply, hash, context, depositor, root_memo);

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "model/requests/operation_context.hpp"
#include "app/chain_proofs/receipts.hpp"
#include "app/settings/settings.hpp"

namespace velk::recovery_flows {

inline constexpr const char* kFundingNotIncludedText = "funding transaction is not included";
inline constexpr const char* kFundingFailedText = "funding transaction failed";
inline constexpr const char* kFundingHashMismatchText = "funding signed bytes do not match the hash";
inline constexpr const char* kInvalidFundingText = "invalid funding text";
inline constexpr const char* kFundingSourceUnsupportedText = "legacy funding source is unsupported";
inline constexpr const char* kNoVerifiableRootText =
    "this old transaction does not carry a verifiable operation root; it remains unresolved";
inline constexpr const char* kIbcFundingChangedText = "funding IBC route or amount changed";
inline constexpr const char* kBankFundingChangedText = "funding sender, recipient, denomination or amount changed";
inline constexpr const char* kFundingMemoMissingText = "funding root memo missing";
inline constexpr const char* kFundingMemoUnboundText = "funding memo does not bind the exact saved root";

// One chain a legacy deposit may have been made on, by the packet's "SourceChain".
struct LegacyFundingSource {
  std::string rpc_url;              // Comet RPC base (path "/rpc"); request paths are appended as text
  std::string_view chain_id;        // what "/status" must report, and what the receipt records
  std::string_view address_prefix;  // the depositor's address on that chain
  std::string deposit_address;      // where a bank-send deposit goes
};

// "bridge", "sorvat" or "core" (exact bytes). "join SourceChain missing or malformed",
// "legacy funding source is unsupported".
Result<LegacyFundingSource> legacy_funding_source(const settings::Settings& settings, const requests::Context& context);

// Field `number` of a decoded message as UTF-8 text. The field readers' texts,
// "invalid funding text".
Result<std::string> parse_funding_text(const std::vector<chain_proofs::ProofField>& fields, std::uint64_t number);

// The receipt of the deposit in `reply` (a Comet "/tx" answer, or one "/tx_search" item wrapped as
// {"result": item}) looked up as `queried_hash` (any letter case), sent by `sender` on the source
// chain, whose memo must equal `root_memo` as JSON. Keys, in byte order: "chainId", "code" (0),
// "hash" (upper case), "height" (the reply's, as it stands), "operationRoot" (the intent's
// "messageRoot", null when missing), "rawHex", "schema", "sender".
Result<Json> verify_legacy_funding_tx(const settings::Settings& settings, const Json& reply, std::string_view queried_hash,
                                      const requests::Context& context, std::string_view sender,
                                      const Json& root_memo);

}  // namespace velk::recovery_flows
