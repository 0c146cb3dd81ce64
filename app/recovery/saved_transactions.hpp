#pragma once
// Saved transactions: what became of a journaled transaction on its chain, and the blocker that
// re-queries the unresolved ones of an account and chain before a new payment is built.
//
// Both calls block on the network and run on a task thread, never on the main thread.

#include <chrono>
#include <string_view>

#include "base/common/result.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "vault/journal/records.hpp"

namespace velk::recovery {

// How long the Cosmos status request may take, as a whole.
inline constexpr std::chrono::seconds kStatusQueryTimeout{20};

struct StatusQueryLimits {
  std::chrono::nanoseconds cosmos_timeout = kStatusQueryTimeout;
};

// Queries the record's chain (Cosmos through its stored Comet RPC or REST endpoint, EVM through
// the Ethereum client) and records an outcome it finds in the transaction journal. Answers the
// record with its outcome, or a copy unchanged when the chain does not show it yet; or one error
// text.
Result<journal::TransactionRecord> query_transaction_status(const app::Services& services, app::WalletState& state,
                                                            const journal::TransactionRecord& record);
// The same with the Cosmos request's time-out given by the caller.
Result<journal::TransactionRecord> query_transaction_status(const app::Services& services, app::WalletState& state,
                                                            const journal::TransactionRecord& record,
                                                            const StatusQueryLimits& limits);

// Re-queries every unresolved saved transaction of the unlocked account whose kind is `kind`
// and whose chain id text is exactly `chain_id`, in listing order; the first failure stops the
// walk and is the answer. Refuses nothing by itself: the transaction journal then refuses a new
// transaction while one stays unresolved.
Status<std::string> require_no_pending_transactions(const app::Services& services, app::WalletState& state,
                                                    journal::TransactionKind kind, std::string_view chain_id);

namespace text {
inline constexpr const char* kInvalidCosmosRequest = "stored Cosmos request is invalid";
inline constexpr const char* kEndpointNotAllowed = "stored Cosmos endpoint is not allowed";
inline constexpr const char* kQueryFailedPrefix = "transaction query failed: ";
inline constexpr const char* kQueryTooLarge = "transaction query exceeds the 1MiB limit";
inline constexpr const char* kQueryBodyFailedPrefix = "transaction query body failed: ";
inline constexpr const char* kInvalidQueryResponse = "invalid transaction query response";
inline constexpr const char* kQueryReturnedPrefix = "transaction query returned ";
inline constexpr const char* kNoHeight = "included transaction has no height";
inline constexpr const char* kInvalidEvmRequest = "stored EVM request is invalid";
inline constexpr const char* kSessionChanged = "wallet session changed during reconciliation";
}  // namespace text

}  // namespace velk::recovery
