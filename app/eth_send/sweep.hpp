#pragma once
// The emergency ETH sweep: the active account's whole native balance, less the gas reserve of one
// plain transfer, to the user's safe Ethereum address, through the ordinary sign-and-send flow
// (view-only guard, chain check, pending re-query, approval window, journal, hash check).
//
// Failures while the sweep is prepared are errors of the command; once the value is known the
// answer is always a result record, whose "error" says why nothing was sent.

#include <optional>
#include <string>

#include "base/common/decimal.hpp"
#include "base/common/result.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"

namespace velk::eth_send {

inline constexpr const char* kSweepViewOnlyText =
    "signing is disabled on this device \xE2\x80\x94 machine identity is uncertain (view-only).";
inline constexpr const char* kNoSafeAddressText = "no safe address is set";
inline constexpr const char* kNoSafeEthAddressText = "no safe ETH address is set";
inline constexpr const char* kNothingToSweepText = "nothing to sweep after the gas reserve";
inline constexpr const char* kSweepCapText =
    "balance/params exceed the single-tx sweep cap (~18.4 ETH) \xE2\x80\x94 sweep manually";
// Ethereum and Polygon have a base fee in every block since London: a latest block without one
// comes from a node that cannot be trusted with the fee.
inline constexpr const char* kNoBaseFeeText = "latest block has no base fee; try another endpoint";
inline constexpr std::uint64_t kTransferGas = 21'000;

struct EthSweepResult {
  std::string to;
  U128 value_wei = 0;
  std::optional<std::string> hash;
  std::optional<std::string> error;
};

// {"to","value_wei","hash","error"}, the value as a decimal string, absent options as null.
std::string serialize_eth_sweep_result(const EthSweepResult& result);

// The fee cap and the value of a sweep: max fee = 2 x base fee + priority fee, each step
// saturating; value = balance - 21000 x max fee, 0 when the balance is not larger or the reserve
// does not fit in 128 bits.
struct SweepAmounts {
  U128 max_fee = 0;
  U128 value = 0;
};
SweepAmounts sweep_amounts(U128 balance, U128 base_fee, U128 priority_fee);

// `rpc` as the page sent it (blank counts as absent; passed on unchanged in the request).
Result<EthSweepResult> run_emergency_sweep_eth(const app::Services& services, const std::optional<std::string>& rpc,
                                               app::WalletState& state);

}  // namespace velk::eth_send
