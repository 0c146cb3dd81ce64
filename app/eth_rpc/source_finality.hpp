#pragma once
// Whether a mined EVM transaction is final on its chain (Ethereum 1 and Polygon 137), and with
// which evidence.
//
// The receipt must name the block at its height, and that block must list the transaction: a
// receipt naming a real block that mined other transactions proves nothing. The node's
// "finalized" block tag is asked first; only a node that says it does not support the
// tag is judged by the number of confirmations under its latest head (12 on both chains). Either
// way the receipt is read again at the end and the answer is refused when it changed meanwhile
// (a re-organisation moved the transaction, or its status flipped).
//
//   auto receipt = parse_eth_receipt(reply, hash);           // the caller's fresh receipt
//   auto final = evm_source_finality(services, {token, override_url}, hash, 1, *receipt);
//   if (!final) return err(final.error());
//   if (auto* pending = std::get_if<EvmFinalityPending>(&*final)) ...  // ask again later
//
// Blocks on three or four JSON-RPC calls in sequence; run it on a task. It keeps no state, takes
// no lock and writes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/common/decimal.hpp"
#include "base/common/result.hpp"
#include "app/core/services.hpp"
#include "app/eth_rpc/rpc_readers.hpp"

namespace velk::eth_rpc {

inline constexpr std::uint64_t kFinalityConfirmations = 12;
inline constexpr const char* kFinalizedTagMethod = "canonical_finalized_block_tag_v1";
inline constexpr const char* kHeadConfirmationsMethod = "canonical_head_confirmations_v1";

// Where the JSON-RPC calls go, as `eth_rpc_call` takes it: the caller's endpoint override, or the
// access token of the maker's endpoint (or neither). Both are only borrowed.
struct RpcEndpointChoice {
  std::optional<std::string_view> token;
  std::optional<std::string_view> override_url;
};

// Not final yet, and why.
struct EvmFinalityPending {
  std::string message;
  bool operator==(const EvmFinalityPending&) const = default;
};

// Final, with the evidence of the rule that decided it.
struct EvmFinalityFinal {
  std::string finalized_block_number;        // the transaction's block, canonical decimal
  std::string finalized_block_hash;          // the receipt's block hash, "0x" and 64 lower-case digits
  std::string finality_method;               // kFinalizedTagMethod or kHeadConfirmationsMethod
  std::string finalized_head_number;         // the finalized block (tag) or the latest head, decimal
  std::uint64_t finality_confirmations = 0;  // head - block + 1
  bool operator==(const EvmFinalityFinal&) const = default;
};

using EvmSourceFinality = std::variant<EvmFinalityPending, EvmFinalityFinal>;

// `receipt` is the caller's reading of the transaction's receipt (none: not mined).
Result<EvmSourceFinality> evm_source_finality(const app::Services& services, const RpcEndpointChoice& endpoints,
                                              std::string_view tx_hash, std::uint64_t chain_id,
                                              const std::optional<EthReceipt>& receipt);

// 12 for chains 1 and 137; "EVM vault-swap finality is not defined for chain N" otherwise.
Result<std::uint64_t> required_finality_confirmations(std::uint64_t chain_id);
// head - source + 1, refused when the head is behind or the count does not fit 64 bits.
Result<std::uint64_t> check_finality_bounds(U128 source_block, U128 head_block);
// The two rules, given the source block, its hash and the finalized block or the latest head.
Result<EvmSourceFinality> check_finality_by_finalized_tag(U128 source_block, std::string_view block_hash,
                                                          U128 finalized_block);
Result<EvmSourceFinality> check_finality_by_confirmations(std::uint64_t chain_id, U128 source_block,
                                                          std::string_view block_hash, U128 head_block);
// "0x" and the value in lower-case hexadecimal without leading zeros, as a block parameter.
std::string block_quantity(U128 value);
// The mined receipt's block number; "EVM source transaction is not mined" or "EVM receipt block
// number is not canonical decimal".
Result<U128> source_block_of(const std::optional<EthReceipt>& receipt);
// The receipt is mined and names exactly this block (number and hash).
Status<> require_canonical_source_block(const std::optional<EthReceipt>& receipt, const RpcBlock& block);
// The source block's reply lists the transaction: a receipt that names a real block but not one
// that holds the transaction is refused.
Status<> require_source_block_lists(const Json& block_reply, std::string_view tx_hash);
// Both mined, with the same status, block number and block hash.
Status<> require_same_source_receipt(const std::optional<EthReceipt>& earlier, const std::optional<EthReceipt>& fresh);

namespace text {
inline constexpr const char* kFinalityUndefinedPrefix = "EVM vault-swap finality is not defined for chain ";
inline constexpr const char* kSourceNotMined = "EVM source transaction is not mined";
inline constexpr const char* kReceiptBlockNotDecimal = "EVM receipt block number is not canonical decimal";
inline constexpr const char* kSourceNotCanonical =
    "EVM source receipt does not match the canonical block at its mined height";
inline constexpr const char* kSourceNotListed =
    "EVM source block at the receipt's height does not list the transaction";
inline constexpr const char* kZeroHead = "latest EVM head has a zero block number";
inline constexpr const char* kHeadBehind = "EVM finality head is behind the mined source block";
inline constexpr const char* kCountBounds = "EVM finality confirmation count exceeds native bounds";
inline constexpr const char* kReceiptChanged =
    "EVM source receipt changed while its canonical finality was being checked";
inline constexpr const char* kSourceBlockLabel = "canonical source block";
inline constexpr const char* kFinalizedBlockLabel = "authoritative finalized block";
inline constexpr const char* kHeadLabel = "latest EVM head block number";
}  // namespace text

}  // namespace velk::eth_rpc
