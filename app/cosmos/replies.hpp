#pragma once
// Readers of a Cosmos node's answers on the broadcast road: the broadcast reply of the REST
// endpoint and of Comet RPC `broadcast_tx_sync`, the inclusion-query reply of the REST
// transaction query and of the Comet `/tx` query, and the binding of a broadcast reply's hash to
// the signed bytes.
//
// Pure functions over a JSON value the caller has already received and decoded: no input or
// output, no state. The saved-transaction status query and the outcome verifiers read Comet
// `/tx` and REST query replies with the same functions. Within a reader the checks run in a
// fixed order and the first that fails decides the error text.
//
// The transaction hash of this road is SHA-256 of the signed bytes as 64 upper-case hexadecimal
// digits; hashes compare without ASCII case.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"

namespace velk::cosmos {

// What a broadcast reply says about the submitted transaction.
struct BroadcastReply {
  std::uint32_t code = 0;  // the node's check result; 0: accepted into its pool
  std::string txhash;      // as the node sent it; 64 hex digits when code is 0, else anything
  std::string raw_log;     // empty when the node sent none
  bool operator==(const BroadcastReply&) const = default;
};

// What an inclusion query says: not yet in a block (only the Comet reader answers this), or in
// a block with its execution result. The block height is checked, not kept.
struct TxInclusion {
  bool included = false;
  std::uint32_t code = 0;  // 0 when the reply leaves it out
  std::string raw_log;
  bool operator==(const TxInclusion&) const = default;

  static TxInclusion not_yet_included() { return {}; }
  static TxInclusion in_block(std::uint32_t code, std::string raw_log) { return {true, code, std::move(raw_log)}; }
};

// The reply of the REST broadcast (POST ".../cosmos/tx/v1beta1/txs"); `status_ok` when its HTTP
// status was 200-299. Anything but a 2xx reply with a "tx_response" is a refusal worded by the
// reply's top-level "message" string, else "broadcast rejected by the node".
Result<BroadcastReply> parse_rest_broadcast_reply(bool status_ok, const Json& reply);

// The JSON-RPC reply of Comet `broadcast_tx_sync`. A member "error" of any value is a refusal.
Result<BroadcastReply> parse_comet_broadcast_reply(const Json& reply);

// A 2xx reply of the REST transaction query; always in a block (the caller treats a reply
// outside 2xx as not yet included).
Result<TxInclusion> parse_rest_tx_reply(const Json& reply, std::string_view queried_hash);

// The JSON-RPC reply of the Comet `/tx` query. Comet's own not-found error for exactly this
// hash means not yet included.
Result<TxInclusion> parse_comet_tx_reply(const Json& reply, std::string_view queried_hash);

// True when the reply is Comet's not-found error for `queried_hash` (a hash of 64 hex digits):
// an "error" object with code -32603, message "Internal error" and data "tx (HASH) not found".
bool is_comet_tx_not_found(const Json& reply, std::string_view queried_hash);

// The expected hash of the signed bytes (64 upper-case hex digits) when `reply_hash` is 64 hex
// digits equal to it without case; the caller uses this form from then on.
Result<std::string> require_broadcast_hash_match(ByteView signed_tx, std::string_view reply_hash);

// SHA-256 of the signed bytes as 64 upper-case hexadecimal digits.
std::string cosmos_tx_hash(ByteView signed_tx);

// The error texts of the readers.
inline constexpr const char* kBroadcastRejectedText = "broadcast rejected by the node";
inline constexpr const char* kBroadcastHashMismatchText =
    "broadcast reply transaction hash does not match the signed transaction bytes";
inline constexpr const char* kQueriedHashMalformedText = "queried transaction hash is malformed";

}  // namespace velk::cosmos
