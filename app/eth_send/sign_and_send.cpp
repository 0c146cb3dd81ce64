#include "app/eth_send/sign_and_send.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "base/common/decimal.hpp"
#include "base/json/json.hpp"
#include "app/core/session_review.hpp"
#include "app/eth_rpc/chain_reads.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "app/eth_rpc/source_finality.hpp"
#include "app/eth_rpc/tx_request.hpp"
#include "app/recovery/saved_transactions.hpp"
#include "app/review/native_review.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/evm/evm.hpp"
#include "vault/journal/transaction_journal.hpp"
#include "vault/lifecycle/unlock.hpp"

namespace velk::eth_send {
namespace {

// The review under the lifecycle lock and the session lock, with no wait in between. The
// journal's rules run first, as they stand: a payment they would refuse never reaches the window.
// With `unless_pending`, the same read of the journal first asks whether a transaction of the
// account on this chain is still pending; then no review is made (none), and the caller has the
// chain asked about it first.
Result<std::optional<app::SessionReview>> prepare_review(const app::Services& services, app::WalletState& state,
                                                         const requests::EthTxRequest& request, const EvmTx& tx,
                                                         bool unless_pending) {
  bool pending = false;
  auto review = app::review_in_session(state, [&](const UnlockedVault& vault) -> Result<review::ApprovalTexts> {
    const Json request_json = requests::serialize_eth_tx_request(request);
    const journal::JournalContext context{vault, state.vault_path(), services.data_protection(),
                                          services.journal_memo.get()};
    const std::string chain_id = std::to_string(tx.chain_id);
    const std::string nonce = std::to_string(tx.nonce);
    if (unless_pending) {
      auto free = journal::check_transaction_rules_unless_pending(context, journal::TransactionKind::Evm, chain_id,
                                                                  nonce, request_json);
      if (!free) return err(journal::journal_error_message(free.error()));
      pending = *free;
      if (pending) return err(std::string());
    } else if (auto free = journal::check_transaction_rules(context, journal::TransactionKind::Evm, chain_id, nonce,
                                                            request_json);
               !free) {
      return err(journal::journal_error_message(free.error()));
    }
    auto owner = account_eth_address(vault);
    if (!owner) return err(vault_error_message(owner.error()));
    return review::approval_texts(request_json, *owner, true);
  });
  if (pending) return std::optional<app::SessionReview>();
  if (!review) return err(std::move(review).error());
  return std::optional<app::SessionReview>(std::move(*review));
}

// The approval check and the journal write, again under both locks.
Result<journal::TransactionRecord> check_and_journal(const app::Services& services, app::WalletState& state,
                                                     const requests::EthTxRequest& request, const EvmTx& tx,
                                                     const review::NativeApproval& approval,
                                                     const std::string& subject) {
  return app::without_lock_wait(state, [&]() -> Result<journal::TransactionRecord> {
    auto held = app::hold_fresh_approval(services.dialog_host(), state, approval, subject);
    if (!held) return err(std::move(held).error());
    return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<journal::TransactionRecord> {
      auto vault = app::require_unlocked_vault(session);
      if (!vault) return err(std::move(vault).error());
      const Json request_json = requests::serialize_eth_tx_request(request);
      journal::JournalContext context{vault->get(), state.vault_path(), services.data_protection(), services.journal_memo.get(),
                    services.wall_clock.get()};
      auto record = journal::journal_evm_transaction(context, tx, request_json);
      if (!record) return err(journal::journal_error_message(record.error()));
      return std::move(*record);
    });
  });
}

}  // namespace

std::string serialize_eth_send_result(const std::string& hash) {
  JsonObjectWriter out;
  out.member_string("hash", hash);
  return out.finish();
}

Result<std::string> run_eth_sign_and_send(const app::Services& services, const requests::EthTxRequest& request,
                                          app::WalletState& state) {
  state.expire_idle_session();
  if (lifecycle::machine_identity_uncertain(state.vault_path(), services.data_protection()))
    return err(kSignViewOnlyText);

  auto chain_id = parse_decimal_u64(request.chain_id);
  if (!chain_id) return err(std::move(chain_id).error());
  // Only chains whose finality the wallet can judge (Ethereum, Polygon); the refusal is that
  // policy's own.
  if (auto defined = eth_rpc::required_finality_confirmations(*chain_id); !defined)
    return err(std::move(defined).error());

  eth_rpc::EthAccess access(services, state, request.rpc);
  auto chain_reply = access.call("eth_chainId", Json::array());
  if (!chain_reply) return err(std::move(chain_reply).error());
  if (auto same_chain = eth_rpc::check_eth_chain_id(*chain_id, *chain_reply); !same_chain)
    return err(std::move(same_chain).error());

  EvmTx tx;
  tx.chain_id = *chain_id;
  auto to = eth_rpc::read_eth_recipient(request.to);
  if (!to) return err(std::move(to).error());
  tx.to = *to;
  auto data = eth_rpc::read_eth_calldata(request.data);
  if (!data) return err(std::move(data).error());
  tx.data = std::move(*data);
  if (auto quantities = eth_rpc::read_eth_tx_quantities(request, tx); !quantities)
    return err(std::move(quantities).error());
  if (tx.max_fee_per_gas == 0) return err(kZeroMaxFeeText);

  // One read of the journal answers whether a transaction of the account on this chain is still
  // pending and, when none is, what the rules say. A pending one is asked of the chain first (which
  // refuses while it stays pending), then the rules are judged on the journal as it then stands.
  auto reviewed = prepare_review(services, state, request, tx, /*unless_pending=*/true);
  if (!reviewed) return err(std::move(reviewed).error());
  if (!*reviewed) {
    // Saved records hold the chain id as its canonical decimal, so "+1" or "01" must select them
    // as "1" does.
    if (auto settled = recovery::require_no_pending_transactions(services, state, journal::TransactionKind::Evm,
                                                                 std::to_string(*chain_id));
        !settled)
      return err(std::move(settled).error());
    reviewed = prepare_review(services, state, request, tx, /*unless_pending=*/false);
    if (!reviewed) return err(std::move(reviewed).error());
  }
  app::SessionReview* review = &**reviewed;
  auto approval = review::request_native_approval(services.dialog_host(), std::move(review->texts.message),
                                                  review->texts.subject, review->epoch);
  if (!approval) return err(std::move(approval).error());

  auto record = check_and_journal(services, state, request, tx, *approval, review->texts.subject);
  if (!record) return err(std::move(record).error());

  if (record->outcome) {
    if (record->outcome->code == 0) return record->hash;
    return err(kRetainedRevertedText);
  }
  if (record->abandoned_at_ms) return err(kAbandonedText);

  // From here on the signed transaction is journaled and holds the account: every refusal says so.
  auto retained = [&](std::string text) {
    return err(std::move(text) + kSendRetainedPrefix + record->hash + kSendRetainedSuffix);
  };
  access.refresh_token(state);
  auto sent = access.call("eth_sendRawTransaction", Json::array({"0x" + record->raw_hex}));
  if (!sent) return retained(std::move(sent).error());
  auto returned = eth_rpc::eth_rpc_result_string(*sent);
  if (!returned) return retained(std::move(returned).error());
  auto hash = eth_rpc::decode_prefixed_hex(*returned, kRpcHashLabel);
  if (!hash) return retained(std::move(hash).error());
  if (*hash != record->hash) return err(kWrongHashPrefix + record->hash + kWrongHashSuffix);
  return std::move(*hash);
}

}  // namespace velk::eth_send
