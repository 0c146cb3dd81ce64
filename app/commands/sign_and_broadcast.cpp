/*
 * Takes one Cosmos payment from request to broadcast, and builds the emergency sweep on top of
 * that. The work has two locked stages with the approval window between them: `prepare_review`
 * checks and words the payment, and `approve_and_journal` checks again, since time has passed and
 * the session may have changed. The signed transaction is in the journal before the first byte is
 * sent, so a failed broadcast leaves a record that Recovery can follow. The sweep turns each leg
 * into an ordinary signing request and runs them one after another, recording a leg's failure
 * instead of stopping.
 */
#include "app/commands/sign_and_broadcast.hpp"

#include <utility>

#include "base/common/bytes.hpp"
#include "base/common/decimal.hpp"
#include "base/common/text.hpp"
#include "base/json/json.hpp"
#include "model/intents/signing.hpp"
#include "app/bridge_quote/binding.hpp"
#include "app/bridge_quote/quote.hpp"
#include "app/core/session_review.hpp"
#include "app/eth_rpc/session_token.hpp"
#include "app/operations/deposit_guards.hpp"
#include "app/operations/operation_packet.hpp"
#include "app/recovery/saved_transactions.hpp"
#include "app/review/native_review.hpp"
#include "vault/cosmos/messages.hpp"
#include "vault/cosmos/transaction.hpp"
#include "vault/crypto/secret.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/journal/transaction_journal.hpp"
#include "vault/keys/keys.hpp"
#include "vault/lifecycle/accounts_file.hpp"
#include "vault/lifecycle/unlock.hpp"

namespace velk::commands {
namespace {

// The signing rules of `request`: the bridge pool, the wall clock and, for a deposit that carries
// its operation, that operation's root memo (a context without one lets no memo through).
cosmos::MessagePolicy message_policy(const app::Services& services, const settings::Settings& settings,
                                     const requests::SignRequest& request) {
  cosmos::MessagePolicy policy{settings.bridge_pool_address, services.wall_clock};
  if (request.operation_context) {
    if (auto memo = operations::operation_root_memo(*request.operation_context)) policy.operation_root_memo = *memo;
  }
  return policy;
}

// Review (under the lifecycle and session locks, without waiting): the journal's rules as they
// stand and the signing rules (a payment either would refuse never reaches the window), the owner
// address, the texts and the session epoch the approval will carry.
Result<app::SessionReview> prepare_review(const app::Services& services, app::WalletState& state,
                                          const requests::SignRequest& request) {
  return app::review_in_session(state, [&](const UnlockedVault& vault) -> Result<review::ApprovalTexts> {
    // One serialized form feeds both the journal's rules and the approval texts, and
    // `approve_and_journal` builds it again from the same unchanged request.
    const Json request_json = requests::serialize_sign_request(request);
    auto params = requests::parse_sign_params(request);
    if (!params) return err(std::move(params).error());
    // The rules are asked by chain id and sequence, the sequence as decimal text, so sequence 7 is
    // passed as "7". This stage only checks; nothing is written until the approval is in hand.
    if (auto free = journal::check_transaction_rules(
            journal::JournalContext{vault, state.vault_path(), services.data_protection(), services.journal_memo.get()},
            journal::TransactionKind::Cosmos, params->chain_id, std::to_string(params->sequence), request_json);
        !free)
      return err(journal::journal_error_message(free.error()));
    // The owner shown comes from the unlocked vault and the request's prefix, not from a field the
    // page fills in.
    auto owner = active_cosmos_address(vault, request.prefix);
    if (!owner) return err(vault_error_message(owner.error()));
    auto shown = review::approval_texts(request_json, *owner, false);
    if (!shown) return err(std::move(shown).error());
    auto intent = parse_intent_payload(request.intent);
    if (!intent) return err(std::move(intent).error());
    // A trial of the signing rules whose only use here is its error: a payment they refuse ends
    // before the window opens.
    if (auto signable = cosmos::check_cosmos_tx(vault, *intent, request.prefix, *params,
                                                message_policy(services, *services.settings_or_built_in(), request));
        !signable)
      return err(vault_error_message(signable.error()));
    return std::move(*shown);
  });
}

// Approval check and journal (under the lifecycle lock, then also the session lock, without
// waiting): the record to broadcast.
Result<journal::TransactionRecord> approve_and_journal(const app::Services& services, app::WalletState& state,
                                                       const requests::SignRequest& request,
                                                       const review::NativeApproval& approval,
                                                       const app::SessionReview& review, std::uint64_t preflight_ms) {
  return app::without_lock_wait(state, [&]() -> Result<journal::TransactionRecord> {
    // `held` stays in scope until this lambda returns, so what it holds covers the journaling
    // below. The approval is checked together with the subject text of the review it answers.
    auto held = app::hold_fresh_approval(services.dialog_host(), state, approval, review.texts.subject);
    if (!held) return err(std::move(held).error());
    // The quote may have run out while the window was open, so its lifetime is measured again with
    // the clock as it stands now.
    if (request.bridge_quote) {
      if (auto alive = bridge_quote::check_bridge_quote_lifetime(request.bridge_quote, services.wall_clock->unix_millis());
          !alive)
        return err(std::move(alive).error());
    }
    // Settings are loaded afresh after the approval. This pointer keeps one snapshot alive for the
    // whole session block, so the deposit guard and the message policy judge by the same values.
    std::shared_ptr<const settings::Settings> settings = services.settings_or_built_in();
    return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<journal::TransactionRecord> {
      // The wallet can have been locked while the user was reading, so an open vault is required
      // anew.
      auto vault = app::require_unlocked_vault(session);
      if (!vault) return err(std::move(vault).error());
      if (request.operation_context) {
        const std::uint64_t now = services.wall_clock->unix_millis();
        // A preflight at 1,000,000 ms still passes at 1,060,000 (age 60,000) and is refused at
        // 1,060,001. If the wall clock was set back, the age counts as 0; a plain unsigned
        // subtraction would wrap to a huge number and refuse.
        if ((now > preflight_ms ? now - preflight_ms : 0) > kPreflightLifetimeMs) return err(kPreflightExpiredText);
      }
      const journal::JournalContext journal{vault->get(), state.vault_path(), services.data_protection(), services.journal_memo.get(),
                    services.wall_clock.get()};
      // The guard runs under the same session lock as the journal write that follows, so no other
      // holder of that lock can come between the check and the record.
      if (auto guarded = operations::guard_operation_deposit(journal, *settings, *services.wall_clock, request);
          !guarded)
        return err(std::move(guarded).error());
      auto intent = parse_intent_payload(request.intent);
      if (!intent) return err(std::move(intent).error());
      auto params = requests::parse_sign_params(request);
      if (!params) return err(std::move(params).error());
      const Json request_json = requests::serialize_sign_request(request);
      // From here on a record exists, and each later failure in `run_sign_and_broadcast` leaves it
      // in place.
      auto record = journal::journal_cosmos_transaction(journal, *intent, request.prefix, *params, request_json,
                                                        message_policy(services, *settings, request));
      if (!record) return err(journal::journal_error_message(record.error()));
      return std::move(*record);
    });
  });
}

// The broadcast goes through Comet RPC when "rpc" is present and not empty, else through REST.
bool broadcasts_through_comet(const requests::SignRequest& request) { return request.rpc && !request.rpc->empty(); }
// Returns a reference into `request`, so the request must outlive its use.
const std::string& broadcast_endpoint(const requests::SignRequest& request) {
  return broadcasts_through_comet(request) ? *request.rpc : request.rest;
}

}  // namespace

// The steps run from cheap refusals to lasting effects. A return before `approve_and_journal`
// leaves no journal record of this payment; a return after it does.
Result<cosmos::BroadcastResult> run_sign_and_broadcast(const app::Services& services, app::WalletState& state,
                                                       const requests::SignRequest& request) {
  // An idle session is ended first, so that the later steps which need the vault do not work with
  // one past its deadline.
  state.expire_idle_session();
  if (lifecycle::machine_identity_uncertain(state.vault_path(), services.data_protection()))
    return err(kSignViewOnlyText);
  // An endpoint off the stack is refused before anything is signed or journaled: a journaled
  // transaction whose endpoint can never be queried could never be resolved.
  std::shared_ptr<const settings::Settings> settings = services.settings_or_built_in();
  if (!settings::is_stack_endpoint(*settings, broadcast_endpoint(request))) return err(cosmos::kNonStackBroadcastText);

  if (auto pending = recovery::require_no_pending_transactions(services, state, journal::TransactionKind::Cosmos,
                                                               request.chain_id);
      !pending)
    return err(std::move(pending).error());
  if (auto bound = bridge_quote::require_bridge_quote_binding(services, state, request); !bound)
    return err(std::move(bound).error());
  // The time is taken before the window opens, so the minutes or seconds spent reading count
  // against `kPreflightLifetimeMs`.
  auto preflight_ms = operations::preflight_operation(services, state, request);
  if (!preflight_ms) return err(std::move(preflight_ms).error());

  auto reviewed = prepare_review(services, state, request);
  if (!reviewed) return err(std::move(reviewed).error());
  // The window is opened after `prepare_review` has returned and its locks are released, so a slow
  // answer does not hold them. The subject and epoch tie the approval to this one review.
  auto approval = review::request_native_approval(services.dialog_host(), reviewed->texts.message,
                                                  reviewed->texts.subject, reviewed->epoch);
  if (!approval) return err(std::move(approval).error());

  auto record = approve_and_journal(services, state, request, *approval, *reviewed, *preflight_ms);
  if (!record) return err(std::move(record).error());

  // The journal can hand back a record whose outcome is already known. Its stored code is then the
  // answer and nothing is sent; the log is a fixed text because no node was asked.
  if (record->outcome) return cosmos::BroadcastResult{record->hash, record->outcome->code, kRetainedReceiptLog, false};
  // Tested after the outcome, so a record that carries both marks reports its outcome.
  if (record->abandoned_at_ms) return err(kAbandonedRecordText);
  // The bytes to send are read back from the record, which keeps the broadcast identical to what
  // was journaled.
  auto signed_tx = from_hex(record->raw_hex);
  if (!signed_tx) return err(kCorruptRecordText);

  std::optional<std::string> token = eth_rpc::eth_rpc_session_token(services, state);
  cosmos::NodeAccess access;
  // The same snapshot that passed the endpoint check above, not the one `approve_and_journal`
  // loaded for itself.
  access.settings = settings;
  access.transport = services.http;
  access.pause = services.pause;
  auto sent = broadcasts_through_comet(request)
                  ? cosmos::broadcast_via_comet(access, broadcast_endpoint(request), *signed_tx, token)
                  : cosmos::broadcast_via_rest(access, broadcast_endpoint(request), *signed_tx, token);
  // Wiped before the result is examined, so the failure return below is covered as well.
  if (token) crypto::wipe(*token);
  // A failed send does not prove that the node never received the bytes. The text therefore names
  // the hash and points to Recovery, where a second payment might otherwise be made.
  if (!sent) {
    return err(std::move(sent).error() + ". Signed transaction " + record->hash +
               " is retained; check Recovery before another payment.");
  }
  // Journals an outcome the chain already shows; its answer does not change ours.
  (void)recovery::query_transaction_status(services, state, *record);
  // A transaction the chain rejected also returns here as a value: callers must look at `code` and
  // `pending`, as the sweep does.
  return std::move(*sent);
}

std::string serialize_broadcast_result(const cosmos::BroadcastResult& result) {
  JsonObjectWriter out;
  out.member_string("txhash", result.txhash);
  out.member("code", Json(result.code));
  // The node's own text, shown in the page's details: control and bidirectional characters escaped.
  out.member_string("raw_log", peer_text(result.raw_log));
  out.member("pending", Json(result.pending));
  return out.finish();
}

// ---- emergency sweep of Cosmos balances ------------------------------------------------------

std::string serialize_sweep_leg_result(const SweepLegResult& result) {
  JsonObjectWriter out;
  out.member_string("prefix", result.prefix);
  out.member_string("denom", result.denom);
  out.member_string("to", result.to);
  out.member("ok", Json(result.ok));
  // Absent values are written as null rather than left out, so the page finds the same keys for a
  // sent leg and a refused one.
  out.member("txhash", result.txhash ? Json(*result.txhash) : Json(nullptr));
  out.member("code", result.code ? Json(*result.code) : Json(nullptr));
  out.member("pending", Json(result.pending));
  out.member("error", result.error ? Json(*result.error) : Json(nullptr));
  return out.finish();
}

Result<requests::SignRequest> sweep_leg_request(const requests::SweepLeg& leg, const std::string& to) {
  auto amount = parse_decimal_u128(leg.amount);
  if (!amount) return err(std::move(amount).error());
  if (*amount == 0) return err(kNothingToSweepText);
  auto fee = parse_decimal_u128(leg.fee_amount);
  // An unreadable fee becomes the largest u128, which is above a third of any amount, so it ends
  // in the "fee too high" refusal unless an earlier rule refuses first.
  const U128 fee_value = fee ? *fee : kU128Max;
  auto gas = parse_decimal_u64(leg.gas_limit);
  if (!gas || *gas == 0 || *gas > kMaxSweepGasLimit) return err("gas limit out of range: " + leg.gas_limit);
  // This has to come before the ratio below, which compares two bare numbers and means something
  // only within one denomination.
  if (leg.fee_denom != leg.denom)
    return err("sweep fee must be paid in the swept denom (fee in " + leg.fee_denom + ", sweeping " + leg.denom + ")");
  // The division rounds down: for an amount of 100 the limit is 33, so a fee of 33 passes and 34
  // is refused; for an amount of 2 only a zero fee passes. Dividing the amount also avoids
  // `fee_value * 3`, which would overflow for the largest value.
  if (fee_value > *amount / 3) return err(kSweepFeeTooHighText);

  // `rpc`, the bridge quote and the operation context are left unset, so a leg is broadcast
  // through its `rest` endpoint and skips the checks tied to those fields.
  requests::SignRequest request;
  request.prefix = leg.prefix;
  request.rest = leg.rest;
  request.chain_id = leg.chain_id;
  request.account_number = leg.account_number;
  request.sequence = leg.sequence;
  request.fee_denom = leg.fee_denom;
  request.fee_amount = leg.fee_amount;
  request.gas_limit = leg.gas_limit;
  request.memo = "";
  // The leg's amount is sent whole and the fee is not taken off here, so the caller must already
  // have left room for it in the balance.
  request.intent = intent::Send{to, leg.denom, leg.amount};
  return request;
}

Result<std::vector<SweepLegResult>> run_emergency_sweep(const app::Services& services, app::WalletState& state,
                                                        const std::vector<requests::SweepLeg>& legs) {
  state.expire_idle_session();
  if (lifecycle::machine_identity_uncertain(state.vault_path(), services.data_protection()))
    return err(kSweepViewOnlyText);
  // Asked once up front, so a locked wallet gives one error for the command instead of the same
  // error for each leg.
  if (!state.session_open()) return err(app::kVaultLockedText);
  const std::optional<lifecycle::SafeAddress> safe = lifecycle::load_safe_address(state.vault_path());
  if (!safe) return err(kNoSafeAddressText);
  if (!safe->cosmos) return err(kNoSafeCosmosText);
  auto account = parse_cosmos_address(*safe->cosmos);
  if (!account) return err(kSafeAddressInvalidText);
  // The same account bytes are encoded again under the prefix of each leg's chain, which suits a
  // standard 20-byte account. A 32-byte contract address, for example, is refused.
  if (account->size() != 20) return err(kSafeAddressNotStandardText);

  std::vector<SweepLegResult> results;
  results.reserve(legs.size());
  for (const requests::SweepLeg& leg : legs) {
    SweepLegResult result;
    result.prefix = leg.prefix;
    result.denom = leg.denom;
    auto to = encode_bech32_account(*account, leg.prefix);
    if (!to) {
      result.error = vault_error_message(to.error());
      results.push_back(std::move(result));
      continue;
    }
    result.to = *to;
    auto request = sweep_leg_request(leg, *to);
    if (!request) {
      result.error = std::move(request).error();
      results.push_back(std::move(result));
      continue;
    }
    // Each leg goes through all the guards and its own approval again. If the user declines one,
    // or the session expires midway, that leg gets the error and the loop goes on.
    auto sent = run_sign_and_broadcast(services, state, *request);
    if (!sent) {
      result.error = std::move(sent).error();
    } else {
      if (!sent->txhash.empty()) result.txhash = sent->txhash;
      result.code = sent->code;
      result.pending = sent->pending;
      if (sent->code != 0) result.error = peer_text(sent->raw_log);
      // Code 0 alone is not success: a leg still pending has `ok` false and no error, and the page
      // tells it from a failure by `pending`.
      result.ok = sent->code == 0 && !sent->pending && !sent->txhash.empty();
    }
    results.push_back(std::move(result));
  }
  return results;
}

}  // namespace velk::commands
