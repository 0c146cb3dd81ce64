#pragma once
// The fixed values of the EVM vault-swap journal and of the bridge flows that feed it. Each is
// held here once; the settings and the flows take them from this header.

#include <cstddef>
#include <string_view>

namespace velk::swap_journal::swap {

namespace detail {
constexpr bool is_lower_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
// "0x" and 40 lower-case hexadecimal digits, not all zero.
constexpr bool is_canonical_address(std::string_view text) {
  if (text.size() != 42 || text[0] != '0' || text[1] != 'x') return false;
  bool nonzero = false;
  for (std::size_t i = 2; i < text.size(); ++i) {
    if (!is_lower_hex_digit(text[i])) return false;
    nonzero = nonzero || text[i] != '0';
  }
  return nonzero;
}
}  // namespace detail

// The origin of the bridge service: delivery requests go there, and delivery evidence names it.
inline constexpr std::string_view kBridgeOrigin = "https://bridge.uvelk.io";
// The pool that receives a vault swap's amount: the first argument of the vault call.
inline constexpr std::string_view kPoolAddress = "0x3445b025977ca236335563117b4a69789d0889a4";
// The assigned vault's intake address on chain 1 and on chain 137.
inline constexpr std::string_view kChain1IntakeAddress = "0x2538874800a5e1aa50b4be9a3d776a2f9dcf2b43";
inline constexpr std::string_view kChain137IntakeAddress = "0xf6fec4b80cb2f767e0eff026f7cd97febdd7d654";

static_assert(detail::is_canonical_address(kPoolAddress));
static_assert(detail::is_canonical_address(kChain1IntakeAddress));
static_assert(detail::is_canonical_address(kChain137IntakeAddress));
static_assert(kChain1IntakeAddress != kChain137IntakeAddress);
static_assert(kBridgeOrigin.starts_with("https://") && !kBridgeOrigin.ends_with("/"));

// The largest record file written or read, in bytes. A delivery keeps the bridge's reply (up to
// 48 KiB) as a JSON string whose escapes can double it, so the file needs room beyond 64 KiB.
inline constexpr std::size_t kMaxRecordFileBytes = 131072;

// The directory of the state files, beside the vault file, and the record file's kinds.
inline constexpr std::string_view kSwapDirectoryName = "vault.evm-vault-swaps";
inline constexpr std::string_view kRecordSchemaV3 = "wallet.evm_vault_swap.journal.v3";
inline constexpr std::string_view kRecordSchemaV2 = "wallet.evm_vault_swap.journal.v2";
inline constexpr std::string_view kRecordSchemaV1 = "wallet.evm_vault_swap.journal.v1";
inline constexpr std::string_view kAuthorizationSchema = "wallet.evm_vault_swap.authorization.v1";
inline constexpr std::string_view kAuthorizationProofKind = "eip1559_user_withdraw_evidence_v1";
inline constexpr std::string_view kSourceOutcomeSchema = "wallet.evm_vault_swap.source_outcome.v2";
inline constexpr std::string_view kSourceOutcomeVerification = "native_rpc_exact_finalized_receipt_signed_v2";
inline constexpr std::string_view kDeliverySchema = "wallet.evm_vault_swap.delivery.v2";
// The closure of a swap whose payment can never be mined: the chain counted the owner's nonce
// used by another transaction, and no node holds a receipt of the payment.
inline constexpr std::string_view kClosureSchema = "wallet.evm_vault_swap.closure.v1";
// The first closures: the count asked of one or two endpoints (a record may still hold one).
inline constexpr std::string_view kClosureVerification = "native_rpc_nonce_used_without_receipt_signed_v1";
// Two distinct endpoints each counted the nonce used and knew neither a receipt nor the payment.
inline constexpr std::string_view kClosureVerificationNonceUsed =
    "native_rpc_two_endpoints_nonce_used_payment_unknown_signed_v2";
// Two distinct endpoints each counted fewer transactions than the payment's nonce (the nonces
// between were never used) and knew neither a receipt nor the payment. Such a closure leaves the
// nonce free for another payment of the account.
inline constexpr std::string_view kClosureVerificationNonceGap =
    "native_rpc_two_endpoints_nonce_above_count_payment_unknown_signed_v2";
// A closed swap whose payment a node later showed mined: opened again to go on to its delivery.
inline constexpr std::string_view kReopeningSchema = "wallet.evm_vault_swap.reopening.v1";
// The first reopenings: one endpoint's receipt (a record may still hold one).
inline constexpr std::string_view kReopeningVerification = "native_rpc_receipt_found_after_closure_signed_v1";
// Two distinct endpoints, each asked on its own, showed the receipt in the same block, and that
// block lists the payment. The outcome of a swap opened so is signed only in the block it names.
inline constexpr std::string_view kReopeningVerificationTwoEndpoints =
    "native_rpc_two_endpoints_receipt_in_listing_block_signed_v2";
// A paid swap (its success signed) whose receipt two distinct endpoints no longer show, each
// counting the nonce used: the person left it, and the bridge is no longer asked to deliver.
inline constexpr std::string_view kClosureVerificationReceiptGone =
    "native_rpc_two_endpoints_receipt_gone_after_success_signed_v1";
// The bridge's delivered reply: its "status" and "receipt_schema".
inline constexpr std::string_view kDeliveryReplyStatus = "delivered";
inline constexpr std::string_view kDeliveryReceiptSchema = "wallet_swap_delivery.v1";
inline constexpr std::string_view kDeliveryVerification = "native_https_exact_bridge_receipt_signed_v2";
inline constexpr std::string_view kCompletionSchema = "wallet.evm_vault_swap.completion.v1";
inline constexpr std::string_view kCompletionVerification = "caller_asserted_unverified";

// The status words of a record.
inline constexpr std::string_view kStatusPrepared = "prepared";
inline constexpr std::string_view kStatusSourceSucceeded = "source_succeeded";
inline constexpr std::string_view kStatusSourceRevertedManual = "source_reverted_manual";
inline constexpr std::string_view kStatusDelivered = "delivered";
// The person closed the swap: two nodes showed its payment could not be mined as things stood
// and neither knew it. Final unless a receipt of the payment turns up (then it is opened again).
inline constexpr std::string_view kStatusClosedNeverMined = "closed_never_mined";
// The person left a paid swap whose receipt two nodes no longer show (nodes forget old payments):
// final, its signed outcome kept, its nonce taken; the bridge is no longer asked for its delivery.
inline constexpr std::string_view kStatusLeftReceiptGone = "left_receipt_gone";
// The status words of an older record.
inline constexpr std::string_view kLegacyStatusPrepared = "prepared";
inline constexpr std::string_view kLegacyStatusCompleted = "completed";

}  // namespace velk::swap_journal::swap
