#pragma once
// The swap's source outcome: journaling the payment's final result as a signed outcome, and the
// two checks that tie fresh chain data to an outcome already journaled.
//
// `record_source_outcome` holds the lifecycle lock, then the session lock, across the journal's
// write (the journal takes the vault-wide lock inside it); the checks take no lock.

#include <string_view>

#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "app/eth_rpc/source_finality.hpp"
#include "base/common/result.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::vault_swap {

namespace text {
inline constexpr const char* kOutcomeVaultLocked = "vault locked before exact source outcome could be journaled";
inline constexpr const char* kNoSignedOutcome = "source-succeeded EVM vault swap has no signed source outcome";
inline constexpr const char* kFreshReceiptMismatch = "fresh EVM source receipt does not match the signed journaled outcome";
inline constexpr const char* kDeliveryNeedsOutcome = "Bridge delivery requires a signed source outcome";
inline constexpr const char* kFreshFinalityUnbound = "fresh EVM finality does not bind the signed successful source outcome";
inline constexpr const char* kFreshNoncanonical = "fresh EVM finality contains a noncanonical block number";
inline constexpr const char* kFreshBlockBounds = "fresh EVM source block exceeds native bounds";
inline constexpr const char* kFreshHeadBounds = "fresh EVM finality head exceeds native bounds";
inline constexpr const char* kFreshCountInconsistent = "fresh EVM finality confirmation count is inconsistent";
inline constexpr const char* kSignedChainInvalid = "signed EVM source chain id is invalid";
inline constexpr const char* kFallbackTooShallow = "fresh EVM confirmation fallback has not reached the required depth";
inline constexpr const char* kFreshMethodUnsupported = "fresh EVM finality method is unsupported";
}  // namespace text

inline constexpr std::string_view kOutcomeSuccess = "success";
inline constexpr std::string_view kOutcomeReverted = "reverted";

// The unsigned outcome the journal signs: the record's chain and payment, `outcome_word`, the
// finality evidence, observed at `observed_at_unix_ms`.
swap_journal::EvmVaultSwapSourceOutcome build_source_outcome(const swap_journal::EvmVaultSwapRecord& record,
                                                        std::string_view outcome_word,
                                                        const eth_rpc::EvmFinalityFinal& final,
                                                        std::uint64_t observed_at_unix_ms);

// Journals the outcome ("success" or "reverted") of a prepared swap, timed by the services' wall
// clock; the journal's record, or its error's text. The same outcome journaled before (its head
// may have moved on since) answers the stored record.
Result<swap_journal::EvmVaultSwapRecord> record_source_outcome(const app::Services& services, app::WalletState& state,
                                                          const swap_journal::EvmVaultSwapRecord& record,
                                                          std::string_view outcome_word,
                                                          const eth_rpc::EvmFinalityFinal& final);

// A receipt read now agrees with the journaled outcome: chain, payment, success or revert, block
// number and hash.
Status<> require_fresh_receipt_matches_outcome(const swap_journal::EvmVaultSwapRecord& record,
                                               const std::optional<eth_rpc::EthReceipt>& fresh);

// Right before a delivery: this call's finality binds the journaled successful outcome, and is
// itself consistent (canonical numbers, its count, and the depth its rule needs).
Status<> recheck_source_before_delivery(const swap_journal::EvmVaultSwapRecord& record, const eth_rpc::EvmFinalityFinal& fresh);

}  // namespace velk::vault_swap
