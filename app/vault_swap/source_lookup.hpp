#pragma once
// A prepared swap whose payment has no receipt: does a node still hold it? A node that knows a
// transaction under the payment's hash must hold exactly the journaled one (every field the
// wallet signed), and the swap is pending. When no node knows it, the journaled raw bytes go out
// again, exactly as the journal authenticated them, and the node must answer with the payment's
// own hash. Nothing new is ever signed here.

#include "app/eth_rpc/chain_reads.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::vault_swap {

enum class SourceLookup { pending, accepted };

namespace text {
inline constexpr const char* kLookupNotObject = "exact EVM transaction lookup was not an object";
inline constexpr const char* kLookupOmitted = "exact EVM transaction omitted ";
inline constexpr const char* kLookupMismatch = "exact EVM transaction does not match the authenticated recovery record";
inline constexpr const char* kRebroadcastOtherHash =
    "RPC returned a different transaction hash for the authenticated raw bytes";
}  // namespace text

// The node's transaction object against the record: hash, sender and recipient first (read, then
// compared), then input, type, chain id, nonce, value, gas and the two fee caps one at a time.
// Quantities must be canonical ("0x", lower-case, no leading zero) and are compared as decimals;
// addresses in lower case; input byte for byte; type exactly "0x2".
Status<> match_recovery_transaction(const Json& transaction, const swap_journal::EvmVaultSwapRecord& record);

// eth_getTransactionByHash, then, only when the node answers null, eth_sendRawTransaction of the
// journaled bytes. Two requests at most, each with the call's endpoint choice.
Result<SourceLookup> lookup_and_rebroadcast(const eth_rpc::EthAccess& access, const swap_journal::EvmVaultSwapRecord& record);

}  // namespace velk::vault_swap
