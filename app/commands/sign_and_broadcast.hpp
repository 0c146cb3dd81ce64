#pragma once
// The Cosmos payment road: `run_sign_and_broadcast` takes one signing request through the
// view-only guard, the endpoint check, the saved-transaction blocker, the bridge quote binding and
// the operation preflight, checks the journal's rules as they stand (a payment the journal would
// refuse never asks for approval), shows the exact transaction in the native approval window,
// checks the approval, journals the signed transaction (the rules run again there, under the
// lock), and only then broadcasts the journaled bytes and follows them into a block. The emergency sweep of Cosmos balances sends each of its transfers
// through the same road.
//
// Blocks on the network and on the approval window: run it on a task, never under a lock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/common/result.hpp"
#include "model/requests/sign_request.hpp"
#include "model/requests/simulate_sweep.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "app/cosmos/broadcast.hpp"

namespace velk::commands {

inline constexpr const char* kSignViewOnlyText =
    "signing is disabled on this device \xE2\x80\x94 machine identity is uncertain (view-only). Re-import from your "
    "recovery phrase to sign here.";
inline constexpr const char* kPreflightExpiredText = "Operation preflight expired; review again";
inline constexpr const char* kRetainedReceiptLog = "Retained native inclusion receipt";
inline constexpr const char* kAbandonedRecordText = "This saved transaction was abandoned and cannot be resent";
inline constexpr const char* kCorruptRecordText = "saved transaction is corrupt";
// An operation deposit must be approved within this long after its preflight.
inline constexpr std::uint64_t kPreflightLifetimeMs = 60'000;

// The road of one Cosmos transaction; its result or the first failure's text.
Result<cosmos::BroadcastResult> run_sign_and_broadcast(const app::Services& services, app::WalletState& state,
                                                       const requests::SignRequest& request);

// {"txhash","code","raw_log","pending"}, compact, in that order.
std::string serialize_broadcast_result(const cosmos::BroadcastResult& result);

// ---- emergency sweep of Cosmos balances ------------------------------------------------------

inline constexpr const char* kSweepViewOnlyText =
    "signing is disabled on this device \xE2\x80\x94 machine identity is uncertain (view-only).";
inline constexpr const char* kNoSafeAddressText = "no safe address is set";
inline constexpr const char* kNoSafeCosmosText = "no safe cosmos address is set";
inline constexpr const char* kSafeAddressInvalidText = "the stored safe address is invalid";
inline constexpr const char* kSafeAddressNotStandardText = "the stored safe address is not a standard account";
inline constexpr const char* kNothingToSweepText = "nothing to sweep after the fee reserve";
inline constexpr const char* kSweepFeeTooHighText =
    "fee too high relative to the swept amount \xE2\x80\x94 refusing to burn the balance as fees";
inline constexpr std::uint64_t kMaxSweepGasLimit = 3'000'000;

// One leg's outcome as the page receives it.
struct SweepLegResult {
  std::string prefix;
  std::string denom;
  std::string to;  // empty when the safe address could not be encoded with the leg's prefix
  bool ok = false;
  std::optional<std::string> txhash;
  std::optional<std::uint32_t> code;
  bool pending = false;
  std::optional<std::string> error;
  bool operator==(const SweepLegResult&) const = default;
};

// {"prefix","denom","to","ok","txhash","code","pending","error"}, compact, in that order.
std::string serialize_sweep_leg_result(const SweepLegResult& result);

// The signing request of a leg that passed the sweep rules, to `to`; or the leg's refusal text.
// Rules in order: amount (u128, not zero), fee (unparsable counts as the largest value), gas
// limit (1 to 3,000,000), fee denomination equal to the swept one, fee at most a third of the
// amount.
Result<requests::SignRequest> sweep_leg_request(const requests::SweepLeg& leg, const std::string& to);

// The preparation guards, then every leg in order; the whole command fails only in preparation.
Result<std::vector<SweepLegResult>> run_emergency_sweep(const app::Services& services, app::WalletState& state,
                                                        const std::vector<requests::SweepLeg>& legs);

}  // namespace velk::commands
