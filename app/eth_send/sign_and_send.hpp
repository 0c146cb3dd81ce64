#pragma once
// Signing and sending one EIP-1559 transaction on Ethereum (chain 1) or Polygon (chain 137) with
// the active account's EVM key.
//
// The request is checked against the chain and the journal's rules (a payment the journal would
// refuse never asks for approval), the user approves the exact transaction in the native
// approval window, the signed transaction is stored in the transaction journal before anything
// leaves the machine, and the node's answer is accepted only when it names the hash of exactly the
// bytes that were signed. Every failure after the journal step leaves the record there
// ("retained") for recovery. The ETH emergency sweep runs the same flow with a request it builds.
//
// Blocks on the network and on the approval window; run it on a task, never under a lock.

#include <string>

#include "base/common/result.hpp"
#include "model/requests/eth_requests.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"

namespace velk::eth_send {

inline constexpr const char* kSignViewOnlyText =
    "signing is disabled on this device \xE2\x80\x94 machine identity is uncertain (view-only). Re-import from your "
    "recovery phrase to sign here.";
inline constexpr const char* kZeroMaxFeeText = "a max fee per gas of 0 can never be mined";
inline constexpr const char* kRetainedRevertedText = "This retained transaction reverted; no new transaction was sent";
inline constexpr const char* kAbandonedText = "This saved transaction was abandoned and cannot be resent";
inline constexpr const char* kSendRetainedPrefix = ". Signed transaction ";
inline constexpr const char* kSendRetainedSuffix = " is retained; check Recovery before another payment.";
inline constexpr const char* kWrongHashPrefix = "RPC returned the wrong hash; native transaction ";
inline constexpr const char* kWrongHashSuffix = " remains retained";
inline constexpr const char* kRpcHashLabel = "RPC transaction hash";

// The transaction hash ("0x" and 64 lower-case digits), or the first failure's text. A max fee per
// gas of 0 is refused before anything is asked: no block of either chain has a base fee of 0, so
// such a transaction would hold the account's nonce for good.
Result<std::string> run_eth_sign_and_send(const app::Services& services, const requests::EthTxRequest& request,
                                          app::WalletState& state);

// {"hash": hash}
std::string serialize_eth_send_result(const std::string& hash);

}  // namespace velk::eth_send
