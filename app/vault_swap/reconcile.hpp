#pragma once
// `evm_vault_swap_reconcile`: one pass that carries a journaled vault swap toward its delivery.
//
// Each call starts from the journal: it loads the authenticated record, asks the source chain
// about the payment, sends the journaled bytes again when no node knows them, proves the payment
// final, journals the signed outcome, asks the bridge to deliver, verifies the reply and journals
// the signed delivery. It makes at most one journal transition of each kind, never loops and
// never waits for the chain; whatever it cannot settle now it reports, and the next call goes on
// from the journal. "delivered" and "source_reverted_manual" are final and answered from the
// record alone, with no request at all; so is a paid swap the person left ("left_receipt_gone"). A prepared payment without receipt whose nonce the chain
// counts as used by another transaction, or whose nonce stands above the chain's count, is
// reported in words and nothing is sent (never_minable.hpp closes such a swap). A closed swap is
// answered from its record after one read-only question: whether its payment has a receipt after
// all; if two distinct endpoints, each asked on its own, show it in one block that lists it, the
// swap is opened again (its reopening names that block) and goes on as a paid swap would, its
// outcome signed only in that block. A paid swap whose receipt is gone is asked of two endpoints
// as well: when both no longer know it, the answer says so and the person may leave it.
//
// Locks: the lifecycle lock, then the session lock, around each journal read or write (the
// journal takes the vault-wide lock inside); none is held across a request.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/services.hpp"
#include "app/bridge_delivery/delivery_request.hpp"
#include "app/core/wallet_state.hpp"
#include "base/common/result.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::vault_swap {

// What one call established, in this order. The values run from 0 without gaps:
// reconcile_state_words walks them, and the page's list of states is written from that walk.
enum class EvmVaultSwapReconcileState {
  pending,                 // held unmined by a node, or mined but not final (then with the reason)
  accepted,                // no node knew the payment; its journaled bytes were sent again
  source_succeeded,        // final and journaled; the delivery was not obtained in this call
  source_reverted_manual,  // reverted on chain and journaled; needs manual handling
  delivered,               // the bridge's delivery is verified and journaled
  outcome_unknown,         // the payment's state could not be established; nothing journaled
  never_minable,           // two nodes agree its nonce was used by another transaction and neither knows it
  closed_never_mined,      // closed by the person; no node has shown its payment mined since
  nonce_gap,               // its nonce stands above the chain's count: the nonces between are missing
  receipt_gone,            // paid, but two nodes no longer show its payment: it may be left
  left_receipt_gone,       // left by the person after two nodes no longer showed its paid payment
};

std::string_view reconcile_state_word(EvmVaultSwapReconcileState state);

// The word of a member of the enum; none for any other value.
std::optional<std::string_view> known_reconcile_state_word(EvmVaultSwapReconcileState state);

// Every state's word, in the order of the enum: the states this command can answer, as the page
// must know them (scripts/gen-commands writes them into the page's generated module).
std::vector<std::string_view> reconcile_state_words();

struct EvmVaultSwapReconcileResult {
  swap_journal::EvmVaultSwapRecordView record;
  EvmVaultSwapReconcileState reconcile_state = EvmVaultSwapReconcileState::outcome_unknown;
  std::optional<std::string> error;
};

// The answer for the record as it stands at the end of the call.
EvmVaultSwapReconcileResult reconcile_result(const swap_journal::EvmVaultSwapRecord& record,
                                             EvmVaultSwapReconcileState state, std::optional<std::string> text);

// {"record":{view},"reconcile_state":"...","error":"..."}; no "error" member without a text.
std::string write_evm_vault_swap_reconcile_result(const EvmVaultSwapReconcileResult& result);

namespace text {
inline constexpr const char* kReconcileUncertainDevice =
    "EVM vault-swap reconciliation is disabled on this uncertain device";
inline constexpr const char* kInvalidStatus = "authenticated EVM vault-swap record has an invalid status";
inline constexpr const char* kCorruptChainId = "corrupt EVM swap chain id";
inline constexpr const char* kNoLongerMined = "signed successful EVM source outcome no longer has a mined receipt";
inline constexpr const char* kFreshContradicts = "fresh EVM source receipt contradicts the signed successful outcome";
inline constexpr const char* kNotEligible = "EVM vault swap is not eligible for Bridge delivery";
inline constexpr const char* kDeliveryVaultLocked = "vault locked before Bridge delivery could be journaled";
inline constexpr const char* kClosedNotAsked = "Could not ask whether this closed swap's payment was mined after all: ";
inline constexpr const char* kOutsideReopening =
    "This swap was opened again on a receipt in block {reopened}, but its payment is now final in block {final}: "
    "no outcome is signed in another block than its reopening names";
}  // namespace text

// The authenticated record of `pay_tx` (canonical), refused on a device whose identity is
// uncertain and without a session.
Result<swap_journal::EvmVaultSwapRecord> load_swap_for_reconcile(const app::Services& services, app::WalletState& state,
                                                            std::string_view pay_tx);

// Journals the verified, unsigned delivery; without a session the evidence is dropped.
Result<swap_journal::EvmVaultSwapRecord> record_delivery_evidence(const app::Services& services, app::WalletState& state,
                                                             const swap_journal::EvmVaultSwapRecord& record,
                                                             const swap_journal::EvmVaultSwapDeliveryEvidence& evidence);

// One pass for the swap of `pay_tx` ("0x" or "0X" optional, 64 digits of either case). `rpc`,
// when not blank, is the one JSON-RPC endpoint of the call (no access token is fetched). The
// bridge has `delivery_timeout` to answer the delivery request, 210 s unless a test shortens it.
// A failure is the command's error text; every other ending is a result.
Result<EvmVaultSwapReconcileResult> reconcile_evm_vault_swap(
    const app::Services& services, app::WalletState& state, std::string_view pay_tx,
    const std::optional<std::string>& rpc, std::chrono::nanoseconds delivery_timeout = bridge_delivery::kDeliveryTimeout);

}  // namespace velk::vault_swap
