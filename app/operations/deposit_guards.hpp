#pragma once
// The guards that a Cosmos payment passes on its way to the approval window and to its signature,
// as far as they concern multi-step operations (bond, LP and pool-join deposits).
//
// A transfer that declares an operation in its memo, and every pool join, must travel with its
// operation context. A deposit with one is checked before the window against the operation and
// against what the chains themselves say now (preflight_operation), and after the approval, under
// the session lock, journaled as its operation before it is signed (guard_operation_deposit).

#include <cstdint>
#include <string_view>

#include "base/common/clock.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "model/requests/sign_request.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "app/settings/settings.hpp"
#include "vault/journal/transaction_journal.hpp"

namespace velk::operations {

inline constexpr const char* kIncompleteOperationText = "bond/LP transfer requires its complete prepared intent";
inline constexpr const char* kPreflightEpochText = "wallet changed during operation preflight";
inline constexpr const char* kJoinPreflightEpochText = "wallet changed during join preflight";
inline constexpr const char* kSourceNotEnabledText = "operation source chain is not enabled";
inline constexpr const char* kSourceDiffersText = "operation source differs from the signed transfer";
inline constexpr const char* kSelfStakeRouteText =
    "native self-stake requires the established Core-to-Bridge or Bridge deposit route";
inline constexpr const char* kFundingKindText = "operation funding must be its exact bank or IBC deposit";
inline constexpr const char* kBankDepositChangedText =
    "operation recipient, exact gross amount, denom or root memo changed";
inline constexpr const char* kIbcDepositChangedText = "operation IBC deposit changed";
inline constexpr const char* kIbcRouteNotEnabledText = "operation IBC route is not enabled";
inline constexpr const char* kDirectHostNotEnabledText = "direct bond host is not enabled";
inline constexpr const char* kDirectReturnText = "direct bond is not the exact native one-hop return";
inline constexpr const char* kDirectTargetText = "chain-owned direct bond target changed or is unavailable";
inline constexpr const char* kSelfStakeChangedText = "self-stake deposit route changed";
inline constexpr const char* kVenueChangedText = "chain-owned venue account or channel changed";
inline constexpr const char* kAlreadyFundedText = "this operation already has verified funding; another deposit is refused";
inline constexpr const char* kLpNotAdmittedText = "LP deposit requires its native retained admission receipt";
inline constexpr const char* kSecondDepositText =
    "this operation already has a signed deposit; reconcile its exact saved transaction";

// The memo, or else the packet memo of an IBC transfer, is a JSON object whose "type" is
// "sorvat_native_yield_bond" or "sorvat_venue_lp_bond".
bool declares_operation_memo(const requests::SignRequest& request);

// Re-checks the request against the operation it may fund, before the approval window opens, and
// answers the wall-clock time in Unix milliseconds at which it passed. Without an operation
// context: refuses a transfer that declares an operation and every pool join. With one: the
// operation's packet, then for a pool join the chain-owned venue account and a fresh native quote,
// for a bond or LP deposit its exact funding route (and for a direct bond the chain-owned target).
// Holds the locks only to read the Sorvat address and the session epoch; writes nothing; refuses
// when the session changed while it waited on the network.
Result<std::uint64_t> preflight_operation(const app::Services& services, app::WalletState& state,
                                          const requests::SignRequest& request);

// Runs under the session lock, after the approval and before the request is signed. A request
// without an operation context passes and nothing is read or written. With one: the operation
// record is made (or found) in the journal, then a funded operation, an LP not yet admitted, a
// join whose quotes expired at `clock`'s time, and a second deposit that is not the exact saved
// one (pending, included or abandoned) are refused. A refusal keeps the record.
Status<> guard_operation_deposit(const journal::JournalContext& journal, const settings::Settings& settings,
                                 const WallClock& clock, const requests::SignRequest& request);

}  // namespace velk::operations
