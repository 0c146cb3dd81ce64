#pragma once
// A prepared swap whose payment the chain can never mine: the node counts the owner's nonce as
// used by another transaction and knows neither a receipt nor the payment itself. The reconcile
// reports it in words; the person may close the swap after typing STOP in the wallet's own
// window, as for a saved transaction. Closing keeps the record and its evidence, ends the swap
// (it no longer blocks the owner's payments on the chain) and keeps its nonce taken. A swap with
// a receipt, or that any node still knows, is never offered this.
//
// Both run on a task: they block on the network and on the dialog, and hold no lock across either.

#include <optional>
#include <string>
#include <string_view>

#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "app/eth_rpc/chain_reads.hpp"
#include "app/recovery/transaction_abandon.hpp"
#include "base/common/result.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::vault_swap {

namespace text {
inline constexpr const char* kCloseTitle = "VELK Wallet - close a vault swap that can never be paid";
inline constexpr const char* kCloseConfirmLabel = "Close swap";
inline constexpr const char* kCloseNotConfirmed = "Closing was not confirmed; the swap stays open";
inline constexpr const char* kCloseOnlyUnpaid =
    "Only a prepared swap whose payment can never be made may be closed; this swap is not one";
inline constexpr const char* kCloseStillPossible =
    "The chain does not show that this payment can never be made (its nonce is not used, or a node still knows "
    "the payment); the swap stays open";
inline constexpr const char* kCloseSessionChanged = "wallet session changed; review again";
}  // namespace text

// "This payment can never be made: nonce N was used by another transaction. Nothing was paid."
std::string never_minable_text(std::string_view nonce);

// For a "prepared" record whose payment has no receipt: the unsigned closure when the endpoint of
// `access` and then a second endpoint (the settings' backup when `access` uses the primary with
// its token; else the same one again) each count the owner's nonce used and know neither a receipt
// nor the payment. None when either does not; an error when one cannot be asked.
Result<std::optional<swap_journal::EvmVaultSwapClosure>> find_never_minable(const app::Services& services,
                                                                      const eth_rpc::EthAccess& access,
                                                                      const swap_journal::EvmVaultSwapRecord& record);

// The close action: the chain asked again, the typed-STOP window, then the journal's closure.
// Answers the closed record. A swap closed already answers its record with no window.
Result<swap_journal::EvmVaultSwapRecord> close_never_minable_swap(const app::Services& services, app::WalletState& state,
                                                            std::string_view pay_tx,
                                                            const recovery::DialogOpener& open_dialog);

}  // namespace velk::vault_swap
