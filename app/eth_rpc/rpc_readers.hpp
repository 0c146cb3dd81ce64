#pragma once
// Readers of Ethereum JSON-RPC replies: the envelope, the result or error message, quantities,
// hashes, addresses, blocks and receipts, in exactly the forms the wallet accepts, each with fixed
// error texts. Pure functions; callers call `eth_rpc_call`, then read.
//
// Which readers check the envelope themselves: `check_eth_chain_id`, `parse_rpc_block`,
// `parse_eth_receipt` and `finalized_tag_unsupported` do; `eth_rpc_result` and
// `eth_rpc_result_string` do not.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/common/decimal.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"

namespace velk::eth_rpc {

enum class EthReceiptOutcome { Success, Reverted };

// A mined transaction's receipt as the wallet keeps it.
struct EthReceipt {
  EthReceiptOutcome outcome = EthReceiptOutcome::Success;
  std::string block_number;  // canonical decimal, never "0"
  std::string block_hash;    // "0x" and 64 lower-case hexadecimal digits
  bool operator==(const EthReceipt&) const = default;
};

// A block header as the wallet keeps it.
struct RpcBlock {
  U128 number = 0;   // never 0
  std::string hash;  // "0x" and 64 lower-case hexadecimal digits
  bool operator==(const RpcBlock&) const = default;
};

using EthAddressBytes = std::array<std::uint8_t, 20>;

// An object with "jsonrpc" "2.0", "id" the unsigned integer 1, and exactly one of "result" and
// "error" (a null member counts as present); else "malformed ETH RPC response envelope".
Status<> check_eth_rpc_envelope(const Json& reply);

// "error" first: its "message" string exactly as sent, else "eth rpc error"; then the "result"
// value, whatever it is (null included); else "no result in eth rpc response".
Result<Json> eth_rpc_result(const Json& reply);
// `eth_rpc_result`, which must be a string ("eth rpc result not a string").
Result<std::string> eth_rpc_result_string(const Json& reply);

// The envelope, a canonical quantity result, equal to `expected`.
Status<> check_eth_chain_id(std::uint64_t expected, const Json& reply);

// The canonical quantity form, where a value is proven or compared: "0x", lower-case digits, no
// leading zero ("0x0" for zero), at most 128 bits. Errors name the label.
Result<U128> parse_evm_quantity(std::string_view text, std::string_view label);

// An eth_getTransactionCount reply, read strictly: the envelope, a string result, the canonical
// quantity form (label "transaction count"). A count decides which nonce a payment may take and
// whether one can still be mined, so no lenient reading: "0x" is no count and "10" no hex 16.
Result<U128> read_transaction_count(const Json& reply);

// The lenient form, for balances, fees and gas amounts: an optional "0x", one optional "+",
// digits in either case, leading zeros allowed; "" and "0x" are 0. Else "bad hex number".
Result<U128> parse_hex_quantity(std::string_view text);

// A 32-byte value ("0x" or "0X" optional, digits in either case) in the canonical text "0x" and
// 64 lower-case digits. Errors name the label.
Result<std::string> decode_prefixed_hex(std::string_view text, std::string_view label);

// 40 hexadecimal digits in either case after an optional "0x"; no checksum test.
Result<EthAddressBytes> parse_eth_address(std::string_view text);

// An eth_getBlockByNumber reply: number (not 0) and hash. Errors start with the label.
Result<RpcBlock> parse_rpc_block(const Json& reply, std::string_view label);

// Whether the block of an eth_getBlockByNumber reply (read by parse_rpc_block first) lists the
// transaction `tx_hash` (canonical): its "transactions" hold hashes, or transaction objects with a
// "hash" when the node was asked for them whole. No list, or a list without it, is no.
bool rpc_block_lists_transaction(const Json& reply, std::string_view tx_hash);

// An eth_getTransactionReceipt reply for `requested_hash`: the receipt, or none when the node
// answered null (not mined yet).
Result<std::optional<EthReceipt>> parse_eth_receipt(const Json& reply, std::string_view requested_hash);

// True when the reply is a JSON-RPC error saying that the block tag "finalized" is not supported.
bool finalized_tag_unsupported(const Json& reply);

}  // namespace velk::eth_rpc
