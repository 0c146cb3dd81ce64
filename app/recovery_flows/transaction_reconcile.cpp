/*
 * Looks up a saved transaction, asks the chain for its outcome and, when a resend is wanted and no
 * outcome is known, sends the journaled bytes again once the user has approved.
 * reconcile_transaction drives the steps in a fixed order, and the first one that fails ends the
 * run with its error text. The record returned by the first status query is the thread through the
 * run: the window is built from it, the journal is compared with it after the approval, and its
 * bytes are what goes out. The session epoch and the approved subject tie the window to the check
 * that follows it, and the preflight time does the same for a Cosmos deposit.
 */
#include "app/recovery_flows/transaction_reconcile.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/common/bytes.hpp"
#include "base/values/json_values.hpp"
#include "model/requests/eth_requests.hpp"
#include "model/requests/sign_request.hpp"
#include "app/bridge_quote/binding.hpp"
#include "app/bridge_quote/quote.hpp"
#include "app/core/session_review.hpp"
#include "app/cosmos/broadcast.hpp"
#include "app/eth_rpc/rpc_client.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "app/eth_rpc/session_token.hpp"
#include "app/operations/deposit_guards.hpp"
#include "app/recovery/loaders.hpp"
#include "app/recovery/saved_transactions.hpp"
#include "app/recovery/transaction_abandon.hpp"
#include "vault/crypto/secret.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/evm/evm.hpp"
#include "vault/journal/journal_error.hpp"
#include "vault/journal/transaction_journal.hpp"
#include "vault/keys/keys.hpp"

namespace velk::recovery_flows {

using recovery::find_saved_transaction;
using recovery::journal_context;
using recovery::load_saved_transactions;
using recovery::query_transaction_status;
using recovery::transaction_summary;
using recovery::transaction_summary_json;
using recovery::TransactionSummary;
namespace {

// Passes a failed result with an empty text through invalid_saved_request_error and keeps only the
// error, so callers answer one common text and the reader's own message is dropped.
Err<std::string> invalid_saved_request() {
  return err(invalid_saved_request_error(Result<Json>(err(std::string()))).error());
}

Result<requests::SignRequest> saved_sign_request(const Json& request) {
  auto read = requests::kSignRequest.read(request);
  if (!read) return invalid_saved_request();
  return std::move(*read);
}

Result<requests::EthTxRequest> saved_eth_request(const Json& request) {
  auto read = requests::kEthTxRequest.read(request);
  if (!read) return invalid_saved_request();
  return std::move(*read);
}

// The access token for one resend, wiped when it goes.
class ResendToken {
 public:
  explicit ResendToken(std::optional<std::string> token) : token_(std::move(token)) {}
  ~ResendToken() {
    if (token_) crypto::wipe(*token_);
  }
  // A copy would be a second token in memory with its own lifetime, so the class is neither copied
  // nor assigned.
  ResendToken(const ResendToken&) = delete;
  ResendToken& operator=(const ResendToken&) = delete;
  const std::optional<std::string>& get() const { return token_; }
  // The view points into token_, so it must not outlive this object.
  std::optional<std::string_view> view() const {
    if (!token_) return std::nullopt;
    return std::string_view(*token_);
  }

 private:
  std::optional<std::string> token_;
};

// Under the lifecycle and session locks, without waiting: the account's address, the texts of
// the window and the session epoch.
Result<app::SessionReview> prepare_resend_review(app::WalletState& state, const journal::TransactionRecord& shown) {
  return app::review_in_session(state, [&](const UnlockedVault& vault) -> Result<review::ApprovalTexts> {
    // An EVM address does not depend on the request, while a Cosmos address is written with a
    // prefix, so the saved request decides which form the window shows.
    auto owner = shown.kind == journal::TransactionKind::Evm
                     ? account_eth_address(vault)
                     : active_cosmos_address(vault, reconcile_owner_prefix(shown.request));
    if (!owner) return err(vault_error_message(owner.error()));
    return reconcile_review_texts(shown, *owner);
  });
}

// Under the lifecycle lock, then also the session lock, without waiting: the approval still holds,
// the saved transaction is exactly the one shown, and for a Cosmos deposit the preflight is fresh
// and the operation's guard passes.
Status<> check_after_approval(const app::Services& services, app::WalletState& state,
                              const journal::TransactionRecord& shown, const review::NativeApproval& approval,
                              const app::SessionReview& review, std::uint64_t preflight_ms) {
  return app::without_lock_wait(state, [&]() -> Status<> {
    // The result stays in a local until the lambda returns, so what it holds lasts through the
    // checks below.
    auto held = app::hold_fresh_approval(services.dialog_host(), state, approval, review.texts.subject);
    if (!held) return err(std::move(held).error());
    // Keeps the settings alive while the guard reads them by reference.
    std::shared_ptr<const settings::Settings> settings = services.settings_or_built_in();
    return state.with_session([&](std::optional<UnlockedVault>& session) -> Status<> {
      auto vault = app::require_unlocked_vault(session);
      if (!vault) return err(std::move(vault).error());
      const journal::JournalContext context = journal_context(services, state, vault->get());
      // The journal is read anew because no lock was held while the window was open, so the record
      // may have gone or changed since it was shown.
      auto listed = journal::list_transaction_records(context);
      if (!listed) return err(journal::journal_error_message(listed.error()));
      auto stored = find_saved_transaction(std::move(*listed), shown.id);
      if (!stored) return err(recovery::text::kTransactionChanged);
      if (!journal::records_equal(*stored, shown)) return err(recovery::text::kTransactionChangedDuringReview);
      // An EVM record needs no more than equality; its preflight_ms is still 0 and is not read.
      if (stored->kind != journal::TransactionKind::Cosmos) return ok_status;

      auto request = saved_sign_request(stored->request);
      if (!request) return err(std::move(request).error());
      if (request->operation_context) {
        const std::uint64_t now = services.wall_clock->unix_millis();
        // The age is clamped at 0 because unsigned subtraction would wrap to a huge value if the
        // wall clock had stepped back. With a preflight at 100,000, a check at 160,000 gives
        // 60,000 and passes, 160,001 is refused, and 99,000 counts as age 0.
        if ((now > preflight_ms ? now - preflight_ms : 0) > kResendPreflightLifetimeMs)
          return err(text::kResendPreflightExpired);
      }
      // Runs for requests without an operation context too; only the age limit above depends on
      // one.
      return operations::guard_operation_deposit(context, *settings, *services.wall_clock, *request);
    });
  });
}

// The journaled bytes once more to the saved request's endpoint: Comet RPC when "rpc" is present
// and not empty, else REST; the token goes along as it does with every stack request.
Status<> resend_cosmos(const app::Services& services, app::WalletState& state,
                       const journal::TransactionRecord& record) {
  auto request = saved_sign_request(record.request);
  if (!request) return err(std::move(request).error());
  // Checked here, after the approval and just before the broadcast, because the quote may run out
  // while the window is open.
  if (auto alive = bridge_quote::check_bridge_quote_lifetime(request->bridge_quote, services.wall_clock->unix_millis());
      !alive)
    return err(std::move(alive).error());
  auto signed_tx = from_hex(record.raw_hex);
  if (!signed_tx) return err(text::kInvalidSavedTransaction);

  const ResendToken token(eth_rpc::eth_rpc_session_token(services, state));
  cosmos::NodeAccess access;
  access.settings = services.settings_or_built_in();
  access.transport = services.http;
  access.pause = services.pause;
  const bool comet = request->rpc && !request->rpc->empty();
  auto sent = comet ? cosmos::broadcast_via_comet(access, *request->rpc, *signed_tx, token.get())
                    : cosmos::broadcast_via_rest(access, request->rest, *signed_tx, token.get());
  if (!sent) return err(std::move(sent).error());
  return ok_status;
}

// eth_sendRawTransaction of the journaled bytes; the node must answer the saved hash. A stored
// endpoint override is asked alone and without the token.
Status<> resend_evm(const app::Services& services, app::WalletState& state, const journal::TransactionRecord& record) {
  auto request = saved_eth_request(record.request);
  if (!request) return err(std::move(request).error());
  const std::optional<std::string> override_url = requests::eth_rpc_endpoint(request->rpc);
  // With an override the session token is not even fetched, so it cannot reach an endpoint taken
  // from the saved request.
  const ResendToken token(override_url ? std::nullopt : eth_rpc::eth_rpc_session_token(services, state));
  // raw_hex is stored without the 0x that the call expects, so it is added here.
  auto reply = eth_rpc::eth_rpc_call(services, "eth_sendRawTransaction", Json::array({"0x" + record.raw_hex}),
                                 token.view(),
                                 override_url ? std::optional<std::string_view>(*override_url) : std::nullopt);
  if (!reply) return err(std::move(reply).error());
  auto returned = eth_rpc::eth_rpc_result_string(*reply);
  if (!returned) return err(std::move(returned).error());
  auto hash = eth_rpc::decode_prefixed_hex(*returned, text::kReturnedHashLabel);
  if (!hash) return err(std::move(hash).error());
  // By now the node has already been given the bytes; a mismatch means its answer cannot be taken
  // as being about this record.
  if (*hash != record.hash) return err(text::kDifferentReturnedHash);
  return ok_status;
}

}  // namespace

std::string reconcile_owner_prefix(const Json& request) {
  if (request.is_object()) {
    // A "prefix" that is not a string is passed over, so {"prefix": 5} without an authority gives
    // "velk", whereas {"prefix": "osmo"} gives "osmo" even when an authority is present.
    if (const Json* prefix = json_member(request, "prefix"); prefix != nullptr && prefix->is_string())
      return prefix->get<std::string>();
    if (request.contains(Json::json_pointer("/intent/message/authority"))) return "sorvat";
  }
  return "velk";
}

Result<review::ApprovalTexts> reconcile_review_texts(const journal::TransactionRecord& shown, std::string_view owner) {
  JsonParseOptions options;
  options.max_depth = kJsonMaxDepth + 2;  // the summary wraps the request
  // The summary is written as text and parsed back, which gives a Json object whose members can be
  // edited before it is shown.
  auto summary = parse_json(transaction_summary_json(transaction_summary(shown)), options);
  if (!summary) return invalid_saved_request();
  // The approval binds what was signed and where it stands, not when the wallet saved it.
  summary->erase("created_at_ms");
  return review::approval_texts(shown.request, *summary, owner, shown.kind == journal::TransactionKind::Evm);
}

Result<TransactionSummary> reconcile_transaction(const app::Services& services, app::WalletState& state,
                                                 std::string_view id, bool resend) {
  // The chain first, always.
  auto loaded = load_saved_transactions(services, state);
  if (!loaded) return err(std::move(loaded).error());
  auto found = find_saved_transaction(std::move(loaded->transactions), id);
  if (!found) return err(text::kReconcileNotFound);
  auto shown = query_transaction_status(services, state, *found);
  if (!shown) return err(std::move(shown).error());
  // An outcome of whatever code ends the work here, since a transaction the chain has already
  // decided gains nothing from a resend.
  if (!resend || shown->outcome) return transaction_summary(*shown);
  // Tested after the query, so an abandoned transaction still has its outcome looked up and only
  // the resend is refused.
  if (shown->abandoned_at_ms) return err(text::kAbandonedNotResent);

  const bool cosmos = shown->kind == journal::TransactionKind::Cosmos;
  // Stays 0 for EVM, which has no preflight.
  std::uint64_t preflight_ms = 0;
  if (cosmos) {
    auto request = saved_sign_request(shown->request);
    if (!request) return err(std::move(request).error());
    if (auto bound = bridge_quote::require_bridge_quote_binding(services, state, *request); !bound)
      return err(std::move(bound).error());
    auto preflight = operations::preflight_operation(services, state, *request);
    if (!preflight) return err(std::move(preflight).error());
    preflight_ms = *preflight;
  }

  auto review = prepare_resend_review(state, *shown);
  if (!review) return err(std::move(review).error());
  // Called with no lock held, since the user may take any length of time; the epoch from the
  // prepared review goes along with the approval.
  auto approval = review::request_native_approval(services.dialog_host(), review->texts.message,
                                                  review->texts.subject, review->epoch);
  if (!approval) return err(std::move(approval).error());
  // Must come between the window and the broadcast: it is what ties the approval to the session
  // and the record as they are now.
  if (auto checked = check_after_approval(services, state, *shown, *approval, *review, preflight_ms); !checked)
    return err(std::move(checked).error());

  auto sent = cosmos ? resend_cosmos(services, state, *shown) : resend_evm(services, state, *shown);
  if (!sent) return err(std::move(sent).error());

  // Asks again so that an outcome already on the chain is in the summary; there may be none yet,
  // and that is still a success. An error from this point on does not mean the broadcast failed,
  // because the bytes have gone out.
  auto after = query_transaction_status(services, state, *shown);
  if (!after) return err(std::move(after).error());
  return transaction_summary(*after);
}

}  // namespace velk::recovery_flows
