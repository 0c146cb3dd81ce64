#pragma once
// A prepared swap whose payment the chain cannot mine as it stands: its nonce was used by another
// transaction of the owner (the count stands past it), or the count stands below it (the nonces
// between were never used). The reconcile reports either in words; the person may close the swap
// after typing STOP in the wallet's own window, as for a saved transaction. Closing keeps the
// record and its evidence and ends the swap (it no longer blocks the owner's payments on the
// chain); a nonce used elsewhere stays taken, a nonce above the count is left free.
//
// The evidence of a closure comes from two nodes, the primary endpoint (the maker's with its
// access token; a person's own node without one) and the public one, each asked on its own for the
// count, the receipt and the payment: no failover inside one asking, so one node never answers for
// both, and two names of one server (the same scheme, host and port; every name of this machine is
// one host) are one node. When two cannot be asked,
// nothing is closed. Honest nodes forget old payments, so the texts say what was asked and found,
// not that nothing was paid; a closed swap's reconcile still asks for its payment's receipt, and
// a receipt that two endpoints each show in one block that lists the payment opens the swap again
// (find_backed_receipt, reopen_closed_swap): one node's word neither closes nor reopens a swap.
//
// The same holds the other way for a paid swap: when two endpoints no longer show its receipt,
// the person may leave it after typing STOP (find_receipt_gone), so that honest nodes that forget
// an old payment never hold the account's payments for good.
//
// All run on a task: they block on the network and on the dialog, and hold no lock across either.

#include <cstdint>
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
inline constexpr const char* kCloseTitle = "VELK Wallet - close a vault swap whose payment cannot be mined";
inline constexpr const char* kCloseConfirmLabel = "Close swap";
inline constexpr const char* kCloseNotConfirmed = "Closing was not confirmed; the swap stays open";
inline constexpr const char* kCloseOnlyUnpaid =
    "Only a prepared swap whose payment cannot be mined may be closed; this swap is not one";
inline constexpr const char* kCloseStillPossible =
    "Two nodes did not both show that this payment cannot be mined (its nonce is the next one the chain will "
    "mine, or a node knows the payment); the swap stays open";
inline constexpr const char* kCloseSessionChanged = "wallet session changed; review again";
// The last sentence of a nonce gap's text when a node holds the payment: closing is refused then.
inline constexpr const char* kGapHeld = "A node holds this payment and will mine it then.";
// Between an endpoint's name and its own error, where one of the two endpoints could not answer.
inline constexpr const char* kEndpointCouldNotAnswer = " could not answer: ";
// A swap older than this is warned of in the close window: nodes may no longer index its payment.
inline constexpr std::uint64_t kOldSwapMillis = 30ULL * 24 * 60 * 60 * 1000;
// A closed swap whose payment the call's endpoint shows mined, not backed by two endpoints.
inline constexpr const char* kReopenNotBacked =
    "A node shows this closed swap's payment mined, but two nodes did not both show it in one block that lists "
    "it, so the swap stays closed: ";
// Leaving a paid swap whose receipt two nodes no longer show.
inline constexpr const char* kLeaveTitle = "VELK Wallet - leave a paid vault swap whose payment nodes no longer show";
inline constexpr const char* kLeaveConfirmLabel = "Leave swap";
inline constexpr const char* kLeaveNotConfirmed = "Leaving was not confirmed; the swap stays open";
inline constexpr const char* kLeaveStillShown =
    "Two nodes did not both show that this paid payment is gone (a node still knows it, or does not count its nonce "
    "used); the swap stays open: check its delivery";
}  // namespace text

// What two nodes answered, in words: "Two nodes count N transactions of this account and neither
// knows this payment: ..." and why that means it cannot be mined. It does not say who used the
// nonce: nodes that no longer index an old payment may be counting this very one.
std::string unminable_text(const swap_journal::EvmVaultSwapClosure& closure);

// A payment's nonce above the chain's count of `count`: which nonces are missing and what the
// person may do; `held` when a node holds the payment waiting for them.
std::string nonce_gap_text(std::string_view nonce, U128 count, bool held);

// The two endpoints' closure evidence for a "prepared" record, unsigned; `asked` names them.
struct UnminableEvidence {
  swap_journal::EvmVaultSwapClosure closure;
  std::string asked;
};

// None when either endpoint knows a receipt or the payment, or counts the payment's nonce as the
// next one (or, below it, sees the missing nonces waiting in the network), or the two disagree; an
// error naming the endpoint that could not answer, or why two could not be asked.
Result<std::optional<UnminableEvidence>> find_unminable(const app::Services& services,
                                                        std::optional<std::string_view> token,
                                                        const swap_journal::EvmVaultSwapRecord& record);

// What the reconcile makes of a prepared payment that has no receipt at the call's endpoint.
struct UnminedVerdict {
  enum class Kind {
    mineable,       // go on: look the payment up and send it again when no node knows it
    nonce_gap,      // its nonce stands above the count; `text` says which nonces are missing
    never_minable,  // two endpoints agree its nonce was used elsewhere; `text` says so
    unanswered,     // its nonce is counted used, but two endpoints could not both be asked
  };
  Kind kind = Kind::mineable;
  std::string text;
};
Result<UnminedVerdict> judge_unmined_payment(const app::Services& services, const eth_rpc::EthAccess& access,
                                             const swap_journal::EvmVaultSwapRecord& record);

// The payment's receipt as two distinct endpoints show it, each asked on its own: mined in the
// same block (number and hash), which is the block at that height on each and lists the payment.
// Else why not, naming the endpoint.
struct BackedReceipt {
  eth_rpc::EthReceipt receipt;
  std::string asked;
};
Result<BackedReceipt> find_backed_receipt(const app::Services& services, std::optional<std::string_view> token,
                                          const swap_journal::EvmVaultSwapRecord& record);

// A closed swap whose payment two endpoints show in this receipt's block: opened again through
// the journal's signed reopening, which names the block, answered as the journal returns it
// ("prepared", with its closure and reopening).
Result<swap_journal::EvmVaultSwapRecord> reopen_closed_swap(const app::Services& services, app::WalletState& state,
                                                            const swap_journal::EvmVaultSwapRecord& record,
                                                            const eth_rpc::EthReceipt& receipt);

// A paid ("source_succeeded") swap whose receipt two distinct endpoints no longer show, each
// knowing neither the receipt nor the payment and counting its nonce used: the unsigned closure
// of the receipt-gone kind, with the endpoints asked. None when either still knows the payment or
// does not count the nonce used, or the two disagree; an error when two cannot be asked.
Result<std::optional<UnminableEvidence>> find_receipt_gone(const app::Services& services,
                                                           std::optional<std::string_view> token,
                                                           const swap_journal::EvmVaultSwapRecord& record);

// What two nodes found of a paid swap's payment, in words.
std::string receipt_gone_text(const swap_journal::EvmVaultSwapRecord& record,
                              const swap_journal::EvmVaultSwapClosure& closure);

// The close action: the two endpoints asked, the typed-STOP window, then the journal's closure.
// Answers the closed record. A swap closed already answers its record with no window. For a paid
// swap whose receipt two endpoints no longer show, the same action leaves it after its own window
// (what was found, that nodes may forget an old payment, that the bridge is no longer asked).
Result<swap_journal::EvmVaultSwapRecord> close_never_minable_swap(const app::Services& services, app::WalletState& state,
                                                                  std::string_view pay_tx,
                                                                  const recovery::DialogOpener& open_dialog);

}  // namespace velk::vault_swap
