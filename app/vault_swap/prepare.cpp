#include "app/vault_swap/prepare.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "app/core/session_review.hpp"
#include "app/eth_rpc/chain_reads.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "app/eth_rpc/tx_request.hpp"
#include "app/eth_send/sign_and_send.hpp"
#include "app/review/native_review.hpp"
#include "app/vault_swap/views.hpp"
#include "base/common/decimal.hpp"
#include "base/common/text.hpp"
#include "base/json/json.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/evm/evm.hpp"
#include "vault/swap_journal/swap_error.hpp"
#include "vault/swap_journal/swap_prepare.hpp"
#include "vault/lifecycle/unlock.hpp"

namespace velk::vault_swap {
namespace {

// What the window shows and what its approval binds, fixed under both locks before it opens,
// after every rule of the swap journal has passed without writing (when `check_journal`): a
// payment the journal would refuse is never shown for approval. `journaled` tells whether the
// journal holds this very payment already.
Result<app::SessionReview> prepare_review(const app::Services& services, app::WalletState& state,
                                          const requests::EvmVaultSwapPrepareRequest& request, bool check_journal,
                                          bool& journaled) {
  return app::review_in_session(state, [&](const UnlockedVault& vault) -> Result<review::ApprovalTexts> {
    const Json transaction = evm_vault_swap_prepare_request_to_value(request);
    auto address = account_eth_address(vault);
    if (!address) return err(vault_error_message(address.error()));
    // The owner as the journal stores it: lower-case, as the review's owner is compared.
    std::string owner = std::move(*address);
    for (char& c : owner) c = ascii_lower(c);
    // The review lines read the payment under "tx"; what the swap delivers and where comes from
    // its "review", which the payment's call data commits to.
    auto texts = review::approval_texts(transaction, owner, true);
    if (!texts || !check_journal) return texts;
    auto tx = eth_rpc::eth_tx_request_to_evm_tx(request.tx);
    if (!tx) return err(std::move(tx).error());
    const journal::JournalContext context{vault, state.vault_path(), services.data_protection(), services.journal_memo.get()};
    auto free = swap_journal::check_evm_vault_swap_prepare(context, *tx, request.review);
    if (!free) return err(swap_journal::evm_vault_swap_error_message(free.error()));
    journaled = *free;
    return texts;
  });
}

// The owner's transaction counts on the chain, from the endpoint the swap's reconcile uses: only
// the next nonce the chain will mine is taken. A nonce below the latest count was used by another
// transaction; one above it could not be mined while the nonces between stay unused (and would
// hold the account's payments on the chain); and while the node's pending count stands higher,
// another transaction of the account waits on that nonce.
Status<> check_nonce_against_chain(const app::Services& services, app::WalletState& state, const EvmTx& tx,
                                   const std::string& owner) {
  const auto unreadable = [&](const std::string& why) {
    return err("Could not ask chain " + std::to_string(tx.chain_id) +
               " for this account's transaction count, so nonce " + std::to_string(tx.nonce) +
               " cannot be checked; nothing was signed: " + why);
  };
  const eth_rpc::EthAccess access(services, state, std::nullopt);
  auto chain = access.call("eth_chainId", Json::array());
  if (!chain) return unreadable(chain.error());
  if (auto same = eth_rpc::check_eth_chain_id(tx.chain_id, *chain); !same) return unreadable(same.error());
  auto latest = access.transaction_count(owner, "latest");
  if (!latest) return unreadable(latest.error());
  const std::string nonce = std::to_string(tx.nonce);
  const std::string chain_id = std::to_string(tx.chain_id);
  const std::string counted = u128_to_decimal(*latest);
  if (U128{tx.nonce} < *latest) {
    return err("Nonce " + nonce + " on chain " + chain_id + " was already used: this account has " + counted +
               " transactions on the chain, so a payment on that nonce could never be made. Refresh the account "
               "and prepare the swap again.");
  }
  if (U128{tx.nonce} > *latest) {
    return err("Nonce " + nonce + " on chain " + chain_id + " is not the next one: this account has " + counted +
               " transactions on the chain, so the next payment takes nonce " + counted +
               ", and one on nonce " + nonce + " could not be mined before the nonces between are used. Refresh the "
               "account and prepare the swap again.");
  }
  auto pending = access.transaction_count(owner, "pending");
  if (!pending) return unreadable(pending.error());
  if (*pending > *latest) {
    return err("Another transaction of this account is waiting in the network on nonce " + counted + " of chain " +
               chain_id + ": a swap on that nonce would compete with it. Wait until it is mined, then refresh the "
               "account and prepare the swap again.");
  }
  return ok_status;
}

// After the window: the device check, the approval against the epoch now, and the journal's
// preparation, under both locks.
Result<swap_journal::EvmVaultSwapRecord> check_and_prepare(const app::Services& services, app::WalletState& state,
                                                      const requests::EvmVaultSwapPrepareRequest& request,
                                                      const review::NativeApproval& approval,
                                                      const std::string& subject) {
  return app::without_lock_wait(state, [&]() -> Result<swap_journal::EvmVaultSwapRecord> {
    auto held = state.lock_lifecycle();
    state.lock_if_expired(held);
    if (lifecycle::machine_identity_uncertain(state.vault_path(), services.data_protection()))
      return err(eth_send::kSignViewOnlyText);
    if (auto fresh = review::check_native_approval(services.dialog_host(), approval, subject, state.session_epoch());
        !fresh)
      return err(std::move(fresh).error());
    auto tx = eth_rpc::eth_tx_request_to_evm_tx(request.tx);
    if (!tx) return err(std::move(tx).error());
    return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<swap_journal::EvmVaultSwapRecord> {
      auto vault = app::require_unlocked_vault(session);
      if (!vault) return err(std::move(vault).error());
      const journal::JournalContext context{vault->get(), state.vault_path(), services.data_protection(), services.journal_memo.get()};
      auto record = swap_journal::prepare_evm_vault_swap(context, *services.wall_clock, *tx, request.review);
      if (!record) return err(swap_journal::evm_vault_swap_error_message(record.error()));
      return std::move(*record);
    });
  });
}

}  // namespace

Result<std::string> run_evm_vault_swap_prepare(const app::Services& services, app::WalletState& state,
                                               const requests::EvmVaultSwapPrepareRequest& request) {
  // A device that may only view is told so after the window, as before; it signs nothing, so
  // its payment is neither checked against the journal nor against the chain.
  state.expire_idle_session();
  const bool view_only = lifecycle::machine_identity_uncertain(state.vault_path(), services.data_protection());
  bool journaled = false;
  auto review = prepare_review(services, state, request, !view_only, journaled);
  if (!review) return err(std::move(review).error());
  auto tx = eth_rpc::eth_tx_request_to_evm_tx(request.tx);
  if (!tx) return err(std::move(tx).error());
  std::string owner = request.review.owner;
  for (char& c : owner) c = ascii_lower(c);
  // The payment the journal holds already (a form sent twice) is answered with its record, whatever
  // became of it: the chain's count is past the nonce of a payment that was made.
  if (!view_only && !journaled) {
    if (auto fresh = check_nonce_against_chain(services, state, *tx, owner); !fresh) return err(std::move(fresh).error());
  }
  auto approval = review::request_native_approval(services.dialog_host(), std::move(review->texts.message),
                                                  review->texts.subject, review->epoch);
  if (!approval) return err(std::move(approval).error());
  // The same rule after the window: the chain may have moved while it was open.
  if (!view_only && !journaled) {
    if (auto fresh = check_nonce_against_chain(services, state, *tx, owner); !fresh) return err(std::move(fresh).error());
  }
  auto record = check_and_prepare(services, state, request, *approval, review->texts.subject);
  if (!record) return err(std::move(record).error());
  return swap_journal::encode_evm_swap_record(swap_journal::evm_vault_swap_record_view(std::move(*record)));
}

}  // namespace velk::vault_swap
