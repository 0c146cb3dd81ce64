/*
 * Keeps the wording apart from the code that chooses it. Whole messages stand alone, while pieces
 * are joined to a label or value with no separator added, so a space at the start or end of a
 * piece belongs to the message. The finality texts are declared in this same namespace by another
 * header, so names must differ across the two.
 */
#pragma once
// The fixed texts of the Ethereum JSON-RPC client, its endpoint policy and its readers, in one table.
// Texts that carry a label or a value are built where they are used, from the pieces here.

namespace velk::eth_rpc::text {

// Endpoint policy.
inline constexpr const char* kMalformedEndpoint = "malformed ETH endpoint URL";
inline constexpr const char* kEndpointCredentials = "ETH endpoint credentials or fragments are not allowed";
inline constexpr const char* kEndpointNoHost = "ETH endpoint URL has no host";
inline constexpr const char* kEndpointNotApproved = "ETH endpoint URL is not approved for this role";

// The client.
inline constexpr const char* kClientPrefix = "eth rpc client: ";
inline constexpr const char* kOverrideRefused = "refusing to reach a non-allowlisted ETH/EVM RPC host";
// Ends in a space because the cause is appended directly.
inline constexpr const char* kRequestFailedPrefix = "eth rpc request failed: ";
inline constexpr const char* kReturnedPrefix = "eth rpc returned ";
inline constexpr const char* kBadResponsePrefix = "bad eth rpc response: ";
inline constexpr const char* kUnreachable = "eth rpc unreachable";

// Readers.
inline constexpr const char* kMalformedEnvelope = "malformed ETH RPC response envelope";
// Stands in when the error member carries no "message" string; otherwise the node's own words are
// passed on.
inline constexpr const char* kRpcError = "eth rpc error";
// Means the member is absent. A null result is present and is returned as a value.
inline constexpr const char* kNoResult = "no result in eth rpc response";
inline constexpr const char* kResultNotString = "eth rpc result not a string";
inline constexpr const char* kChainIdLabel = "ETH RPC chain id";
// Labels of the quantities read from a node, for the canonical-quantity refusals.
inline constexpr const char* kTransactionCountLabel = "transaction count";
// These labels open the sentence: with the piece below, this one reads "balance is not a canonical
// EVM quantity".
inline constexpr const char* kBalanceLabel = "balance";
inline constexpr const char* kBaseFeeLabel = "base fee";
inline constexpr const char* kPriorityFeeLabel = "priority fee";
inline constexpr const char* kGasEstimateLabel = "gas estimate";
inline constexpr const char* kChainIdMismatchPrefix = "ETH RPC chain-id mismatch: expected ";
inline constexpr const char* kNotCanonicalQuantity = " is not a canonical EVM quantity";
inline constexpr const char* kExceedsNativeBounds = " exceeds native bounds";
// Has no leading space and takes no label, since the lenient reader is given only the text.
inline constexpr const char* kBadHexNumber = "bad hex number";
// Follows the caller's label, as in "transaction hash must be 32 bytes".
inline constexpr const char* kMustBe32Bytes = " must be 32 bytes";
inline constexpr const char* kInvalidAddressHex = "invalid eth address hex";
inline constexpr const char* kAddressNot20Bytes = "eth address must be 20 bytes";
// The block pieces follow the label given to parse_rpc_block, for example "canonical source block
// is null", which tells a bad source block from a bad finalized one.
inline constexpr const char* kBlockIsNull = " is null";
inline constexpr const char* kBlockNotObject = " is not an object";
inline constexpr const char* kBlockNoNumber = " has no block number";
inline constexpr const char* kBlockZeroNumber = " has a zero block number";
inline constexpr const char* kBlockNoHash = " has no block hash";
// The receipt texts are whole sentences, as parse_eth_receipt takes no label. A null result has no
// text here because it means "not mined yet" and is no error.
inline constexpr const char* kReceiptNotObject = "eth transaction receipt is not an object";
inline constexpr const char* kReceiptNoHash = "eth transaction receipt has no transactionHash";
inline constexpr const char* kReceiptHashMismatch = "eth transaction receipt hash does not match the requested transaction";
inline constexpr const char* kReceiptNoBlockHash = "eth transaction receipt has no mined block hash";
inline constexpr const char* kReceiptNoBlockNumber = "eth transaction receipt has no mined block number";
// Zero is refused apart from a missing number, which upholds the rule that a kept receipt never
// names block 0.
inline constexpr const char* kReceiptZeroBlockNumber = "eth transaction receipt has a zero mined block number";
inline constexpr const char* kReceiptNoStatus = "eth transaction receipt has no execution status";
inline constexpr const char* kReceiptBadStatus = "eth transaction receipt has an invalid execution status";

}  // namespace velk::eth_rpc::text
