#pragma once
// The guards that a Cosmos payment passes on its way to the approval window and to its signature,
// as far as they concern multi-step operations (bond, LP and pool-join deposits).
//
// A transfer that declares an operation in its memo, and every pool join, must travel with its
// operation context. Deposits that do carry an operation context are refused in this version:
// the wallet does not make operation deposits yet.

#include <cstdint>

#include "base/common/result.hpp"
#include "model/requests/sign_request.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "vault/keys/unlocked_vault.hpp"

namespace velk::operations {

inline constexpr const char* kIncompleteOperationText = "bond/LP transfer requires its complete prepared intent";
inline constexpr const char* kOperationDepositsUnavailableText = "operation deposits are not available yet";

// The memo, or else the packet memo of an IBC transfer, is a JSON object whose "type" is
// "sorvat_native_yield_bond" or "sorvat_venue_lp_bond".
bool declares_operation_memo(const requests::SignRequest& request);

// Re-checks the request against the operation it may fund, before the approval window opens.
// Without an operation context: refuses a transfer that declares an operation and every pool join,
// else answers the wall-clock time in Unix milliseconds. With one: refused (not available yet).
Result<std::uint64_t> preflight_operation(const app::Services& services, app::WalletState& state,
                                          const requests::SignRequest& request);

// Runs under the session lock, after the approval and before the request is signed. A request
// without an operation context passes and nothing is read or written; one with a context is
// refused (not available yet).
Status<> guard_operation_deposit(const UnlockedVault& vault, const std::filesystem::path& vault_path,
                                 const requests::SignRequest& request);

}  // namespace velk::operations
