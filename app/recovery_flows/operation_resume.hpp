#pragma once
// Driving a saved operation (a bond, an LP deposit or an Osmosis pool join) forward after an
// interruption: its linked deposits are asked again, an intent the intake never admitted is
// submitted again (a self-stake bond only has its funding checked), the host chain is searched
// for the operation's outcome, and evidence found is journaled as its terminal receipt. A search
// that finds nothing yet is no failure: the answer is the summary with the phase unchanged, and
// calling again is safe.
//
// Nothing here signs or broadcasts. Blocks on the network and on the approval window; run it on
// a task, never under a lock. Locks are taken only inside the loads and around the one write.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/result.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "app/recovery/summaries.hpp"
#include "vault/journal/records.hpp"

namespace velk::recovery_flows {

inline constexpr const char* kSavedOperationNotFoundText = "saved operation not found";
inline constexpr const char* kAbandonedOperationText = "abandoned operation cannot be submitted";
inline constexpr const char* kSavedOperationChangedText = "saved operation changed";
inline constexpr const char* kHostVerificationSessionChangedText = "wallet changed during host verification";

// The first record whose id is byte-equal to `id`; the others are dropped.
std::optional<journal::OperationRecord> find_saved_operation(std::vector<journal::OperationRecord> records,
                                                             std::string_view id);

// Linked to `root` (as the summaries link them) and with an outcome of code 0; abandonment does
// not count. The first in list order, or null.
bool any_included_transaction_for_root(const std::vector<journal::TransactionRecord>& transactions,
                                       std::string_view root);
const journal::TransactionRecord* first_included_transaction_for_root(
    const std::vector<journal::TransactionRecord>& transactions, std::string_view root);

// Asks the chain of every saved transaction linked to `root`, one after another in list order,
// whatever its outcome or abandonment; outcomes found are journaled. The first failure's text.
Status<std::string> refresh_linked_transactions(const app::Services& services, app::WalletState& state,
                                                const std::vector<journal::TransactionRecord>& transactions,
                                                std::string_view root);

// The body of `operation_resume`: the operation's summary after this round, or one error text.
Result<recovery::OperationSummary> resume_operation(const app::Services& services, app::WalletState& state,
                                                    std::string_view id);

}  // namespace velk::recovery_flows
