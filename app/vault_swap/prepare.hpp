#pragma once
// `evm_vault_swap_prepare`: the user approves the page's vault-swap payment and its review in the
// native window, and the swap journal binds, signs and stores it as "prepared". Before the window
// every rule of the journal runs without writing, and the chain is asked for the owner's
// transaction count (a nonce below it can never be mined), unless the journal holds this very
// payment already, whose record is the answer; the journal's rules run again under
// the lock after it. Nothing is sent. No lock is held while the window is open; the approval is
// checked against the session epoch afterwards, so a lock, unlock or account switch meanwhile
// ends the command.

#include <string>

#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "base/common/result.hpp"
#include "model/requests/swap_requests.hpp"

namespace velk::vault_swap {

// The answer: the stored record's view as JSON, or the first refusal's text.
Result<std::string> run_evm_vault_swap_prepare(const app::Services& services, app::WalletState& state,
                                               const requests::EvmVaultSwapPrepareRequest& request);

}  // namespace velk::vault_swap
