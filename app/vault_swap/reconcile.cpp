/*
 * Carries one journaled swap as far as a single call can take it and turns the outcome into a
 * state word, a record view and an optional text. The main function loads the record, answers
 * settled swaps at once, then puts read-only questions to the source chain. From there a payment
 * without a receipt is judged and perhaps sent again, while a mined one must be final before its
 * outcome is journaled and the bridge is asked to deliver. Network work happens between the short
 * locked journal calls, so another call may move the same swap meanwhile; a refused write is
 * therefore followed by a fresh read of the journal.
 */
#include "app/vault_swap/reconcile.hpp"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/bridge_delivery/delivery_reply.hpp"
#include "app/bridge_delivery/delivery_request.hpp"
#include "app/eth_rpc/chain_reads.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "app/eth_rpc/source_finality.hpp"
#include "app/net/capped_reply.hpp"
#include "app/net/http.hpp"
#include "app/vault_swap/never_minable.hpp"
#include "app/vault_swap/source_lookup.hpp"
#include "app/vault_swap/source_outcome.hpp"
#include "base/common/decimal.hpp"
#include "base/json/json.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_error.hpp"
#include "vault/swap_journal/swap_queries.hpp"
#include "vault/swap_journal/swap_transitions.hpp"
#include "vault/lifecycle/unlock.hpp"

namespace velk::vault_swap {

using State = EvmVaultSwapReconcileState;
using swap_journal::EvmVaultSwapRecord;
namespace swap = swap_journal::swap;

// The switch names every member (the build refuses one left out).
std::optional<std::string_view> known_reconcile_state_word(EvmVaultSwapReconcileState state) {
  // There is no default case on purpose: a default would silence the check for a member left out,
  // and reconcile_state_words relies on an unnamed value giving no word.
  switch (state) {
    case State::pending: return "pending";
    case State::accepted: return "accepted";
    case State::source_succeeded: return "source_succeeded";
    case State::source_reverted_manual: return "source_reverted_manual";
    case State::delivered: return "delivered";
    case State::outcome_unknown: return "outcome_unknown";
    case State::never_minable: return "never_minable";
    case State::closed_never_mined: return "closed_never_mined";
    case State::nonce_gap: return "nonce_gap";
    case State::receipt_gone: return "receipt_gone";
    case State::left_receipt_gone: return "left_receipt_gone";
  }
  // Reached only by a value outside the enum, which is how the walk below finds its end.
  return std::nullopt;
}

std::string_view reconcile_state_word(EvmVaultSwapReconcileState state) {
  // A value without a word is written as the state that claims nothing about the payment.
  return known_reconcile_state_word(state).value_or("outcome_unknown");
}

std::vector<std::string_view> reconcile_state_words() {
  std::vector<std::string_view> words;
  using Underlying = std::underlying_type_t<EvmVaultSwapReconcileState>;
  // The loop has no bound of its own and ends at the first value without a word. With the eleven
  // members numbered 0 to 10, value 11 gives none and the list returns with eleven words. A gap in
  // the numbering would cut the list short there, dropping every later state.
  for (Underlying value = 0;; ++value) {
    const std::optional<std::string_view> word = known_reconcile_state_word(static_cast<EvmVaultSwapReconcileState>(value));
    if (!word) return words;
    words.push_back(*word);
  }
}

EvmVaultSwapReconcileResult reconcile_result(const EvmVaultSwapRecord& record, EvmVaultSwapReconcileState state,
                                             std::optional<std::string> text) {
  return {swap_journal::evm_vault_swap_record_view(record), state, std::move(text)};
}

std::string write_evm_vault_swap_reconcile_result(const EvmVaultSwapReconcileResult& result) {
  std::string out = "{\"record\":";
  swap_journal::serialize_evm_vault_swap_view(result.record, out);
  out += ",\"reconcile_state\":";
  append_json_string(out, reconcile_state_word(result.reconcile_state));
  // The member is left out when there is no text, so a reader must test for its presence and not
  // for null.
  if (result.error) {
    out += ",\"error\":";
    append_json_string(out, *result.error);
  }
  out += '}';
  return out;
}

Result<EvmVaultSwapRecord> load_swap_for_reconcile(const app::Services& services, app::WalletState& state,
                                                   std::string_view pay_tx) {
  return app::without_lock_wait(state, [&]() -> Result<EvmVaultSwapRecord> {
    // The lifecycle lock comes before the session lock taken by with_session; keep this order in
    // each function that needs both, or two calls could wait on each other.
    auto held = state.lock_lifecycle();
    // Expiry is applied before the session is looked at, so a session that has run out is meant to
    // meet the locked-vault refusal below and not serve one more read.
    state.lock_if_expired(held);
    if (lifecycle::machine_identity_uncertain(state.vault_path(), services.data_protection()))
      return err(text::kReconcileUncertainDevice);
    return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<EvmVaultSwapRecord> {
      if (!session) return err(app::kVaultLockedText);
      const journal::JournalContext context{*session, state.vault_path(), services.data_protection(), services.journal_memo.get()};
      auto record = swap_journal::load_evm_vault_swap(context, pay_tx);
      if (!record) return err(swap_journal::evm_vault_swap_error_message(record.error()));
      return std::move(*record);
    });
  });
}

Result<EvmVaultSwapRecord> record_delivery_evidence(const app::Services& services, app::WalletState& state,
                                                    const EvmVaultSwapRecord& record,
                                                    const swap_journal::EvmVaultSwapDeliveryEvidence& evidence) {
  return app::without_lock_wait(state, [&]() -> Result<EvmVaultSwapRecord> {
    auto held = state.lock_lifecycle();
    state.lock_if_expired(held);
    return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<EvmVaultSwapRecord> {
      // No lock was held while the bridge was answering, so the vault may have been locked since
      // the record was loaded. Nothing is written then: the record stays at source_succeeded and a
      // later call asks the bridge again.
      if (!session) return err(text::kDeliveryVaultLocked);
      const journal::JournalContext context{*session, state.vault_path(), services.data_protection(), services.journal_memo.get()};
      // Only the payment's hash is taken from the caller's record, which may be out of date by
      // now.
      auto written = swap_journal::record_evm_vault_swap_delivery(context, record.pay_tx, evidence);
      if (!written) return err(swap_journal::evm_vault_swap_error_message(written.error()));
      return std::move(*written);
    });
  });
}

namespace {

using Answer = Result<EvmVaultSwapReconcileResult>;

Answer answer(const EvmVaultSwapRecord& record, State state, std::optional<std::string> text = std::nullopt) {
  return reconcile_result(record, state, std::move(text));
}

// One pass's working values.
struct Pass {
  // Both references are borrowed from the running call, so a Pass must not outlive it.
  const app::Services& services;
  app::WalletState& state;
  std::chrono::nanoseconds delivery_timeout;
};

// The delivery stage: the bridge asked once, its reply verified and journaled.
Answer deliver(const Pass& pass, const EvmVaultSwapRecord& record, const eth_rpc::EvmFinalityFinal& final) {
  // A record can arrive here already delivered when another call finished it between this call's
  // refused write and its second read; the bridge is not asked again.
  if (record.status == swap::kStatusDelivered) return answer(record, State::delivered);
  if (record.status != swap::kStatusSourceSucceeded) return err(text::kNotEligible);
  // A mismatch here ends the command with an error instead of a state, and it comes before any
  // request to the bridge.
  if (auto fresh = recheck_source_before_delivery(record, final); !fresh) return err(std::move(fresh).error());
  // Every failure from here up to the journal write keeps the journaled success: the answer is
  // source_succeeded with the reason, and the next call starts again at the delivery.
  const auto stopped = [&](std::string why) { return answer(record, State::source_succeeded, std::move(why)); };

  // One settings object is held for the whole delivery, so the reply is verified against the same
  // settings the request was built from.
  const std::shared_ptr<const settings::Settings> settings = pass.services.settings_or_built_in();
  auto request = bridge_delivery::build_bridge_delivery_request(*settings, record);
  if (!request) return stopped(std::move(request).error());

  net::HttpClientOptions options;
  options.timeout = pass.delivery_timeout;
  // The payment's data goes to the built address alone; a redirect comes back as an ordinary
  // reply, to be judged by its status below.
  options.follow_redirects = false;
  options.transport = settings->transport;
  auto client = pass.services.http ? pass.services.http->build_client(std::move(options))
                                   : net::build_http_client(std::move(options));
  if (!client)
    return stopped(std::string(bridge_delivery::kDeliveryClientPrefix) + net::http_error_text(client.error()));

  // One POST; its only header of our own is the content type.
  net::HttpRequest post;
  post.method = "POST";
  post.url = net::serialize_url(request->url);
  post.headers.emplace_back("content-type", std::string(bridge_delivery::kDeliveryContentType));
  post.body = std::move(request->body);
  auto response = client->send(post);
  if (!response)
    return stopped(std::string(bridge_delivery::kDeliveryRequestFailedPrefix) + net::http_error_text(response.error()));
  auto reply = net::read_capped_json_reply(std::move(*response), net::kBridgeDeliveryService);
  if (!reply) return stopped(std::move(reply).error());

  // A reply that is not a delivery receipt is turned into the bridge's error text here, so
  // verification only sees replies that claim a delivery.
  if (!bridge_delivery::is_delivered_receipt(reply->status, reply->object))
    return stopped(bridge_delivery::bridge_delivery_error_text(reply->status, reply->object));
  // The raw body is moved out while the parsed object is still read, and endpoint_path is still
  // intact because only the request's body was moved earlier.
  auto evidence = bridge_delivery::verify_bridge_delivery(*settings, *pass.services.wall_clock, std::move(reply->body),
                                                 reply->object, record, request->endpoint_path);
  if (!evidence) return stopped(std::move(evidence).error());

  auto journaled = record_delivery_evidence(pass.services, pass.state, record, *evidence);
  if (journaled) return answer(*journaled, State::delivered);
  // Another call may have journaled its delivery first: answer from what the journal holds.
  auto reread = load_swap_for_reconcile(pass.services, pass.state, record.pay_tx);
  // Only a delivered record settles a refused write. With any other status, or when the second
  // read fails too, the first refusal is what the caller gets.
  if (reread && reread->status == swap::kStatusDelivered) return answer(*reread, State::delivered);
  return err(std::move(journaled).error());
}

// A final payment of a prepared swap: its outcome journaled, or, when the journal refuses, what
// another call journaled for it, provided the receipt read now agrees with it.
Answer journal_final_outcome(const Pass& pass, const EvmVaultSwapRecord& record, const eth_rpc::EthReceipt& receipt,
                             const eth_rpc::EvmFinalityFinal& final) {
  // Any outcome other than Success is handled as a revert from here on.
  const bool success = receipt.outcome == eth_rpc::EthReceiptOutcome::Success;
  auto written = record_source_outcome(pass.services, pass.state, record, success ? kOutcomeSuccess : kOutcomeReverted,
                                       final);
  if (written) {
    if (!success) return answer(*written, State::source_reverted_manual);
    return deliver(pass, *written, final);
  }
  // The write may have been refused because another call was quicker. For a successful payment
  // both source_succeeded and delivered count as that, since the other call may have gone on to
  // the bridge; for a reverted one only source_reverted_manual does.
  auto reread = load_swap_for_reconcile(pass.services, pass.state, record.pay_tx);
  const bool moved = reread && (success ? reread->status == swap::kStatusSourceSucceeded ||
                                              reread->status == swap::kStatusDelivered
                                        : reread->status == swap::kStatusSourceRevertedManual);
  if (!moved) return err(std::move(written).error());
  // The other call's outcome is not taken on its status alone: if this call's receipt disagrees
  // with it, the answer is outcome_unknown and no delivery is asked for.
  if (auto agrees = require_fresh_receipt_matches_outcome(*reread, receipt); !agrees)
    return answer(*reread, State::outcome_unknown, std::move(agrees).error());
  if (!success) return answer(*reread, State::source_reverted_manual);
  return deliver(pass, *reread, final);
}

}  // namespace

Result<EvmVaultSwapReconcileResult> reconcile_evm_vault_swap(const app::Services& services, app::WalletState& state,
                                                             std::string_view pay_tx,
                                                             const std::optional<std::string>& rpc,
                                                             std::chrono::nanoseconds delivery_timeout) {
  // The hash is brought to one form first, because the journal is searched by the canonical text.
  auto hash = eth_rpc::decode_prefixed_hex(pay_tx, "transaction hash");
  if (!hash) return err(std::move(hash).error());
  auto loaded = load_swap_for_reconcile(services, state, *hash);
  if (!loaded) return err(std::move(loaded).error());
  EvmVaultSwapRecord record = std::move(*loaded);

  // These three statuses need nothing more from the chain, so they are answered before an endpoint
  // is even chosen.
  if (record.status == swap::kStatusDelivered) return answer(record, State::delivered);
  if (record.status == swap::kStatusSourceRevertedManual) return answer(record, State::source_reverted_manual);
  if (record.status == swap::kStatusLeftReceiptGone) return answer(record, State::left_receipt_gone);
  // Neither flag is const: opening a closed swap again below changes both, and the later branches
  // read the new values.
  bool closed = record.status == swap::kStatusClosedNeverMined;
  bool prepared = record.status == swap::kStatusPrepared;
  if (!prepared && !closed && record.status != swap::kStatusSourceSucceeded) return err(text::kInvalidStatus);

  auto chain_id = parse_decimal_u64(record.tx.chain_id);
  if (!chain_id) return answer(record, closed ? State::closed_never_mined : State::outcome_unknown, text::kCorruptChainId);
  // A chain without a finality rule could never get past the finality step, so it is turned away
  // before any request.
  if (auto defined = eth_rpc::required_finality_confirmations(*chain_id); !defined)
    return answer(record, closed ? State::closed_never_mined : State::outcome_unknown, std::move(defined).error());

  // The one endpoint choice of the call; the token (when needed) is its first wait.
  const eth_rpc::EthAccess access(services, state, rpc);
  // A closed swap stays closed when its payment cannot be asked about; the text says why.
  const auto unknown = [&](std::string why) {
    // The lambda captures by reference, so it follows the swap: after a reopening has cleared
    // `closed`, the same failure is reported as outcome_unknown on the reopened record.
    if (closed) return answer(record, State::closed_never_mined, text::kClosedNotAsked + why);
    return answer(record, State::outcome_unknown, std::move(why));
  };

  // The chain is confirmed first, since a missing receipt from an endpoint on another chain would
  // say nothing about this payment.
  auto chain_reply = access.call("eth_chainId", Json::array());
  if (!chain_reply) return unknown(std::move(chain_reply).error());
  if (auto same = eth_rpc::check_eth_chain_id(*chain_id, *chain_reply); !same) return unknown(std::move(same).error());

  auto receipt_reply = access.call("eth_getTransactionReceipt", Json::array({record.pay_tx}));
  if (!receipt_reply) return unknown(std::move(receipt_reply).error());
  auto receipt = eth_rpc::parse_eth_receipt(*receipt_reply, record.pay_tx);
  if (!receipt) return unknown(std::move(receipt).error());

  if (closed) {
    // The result has two layers: the outer one failed if the reply could not be read, the inner
    // one is empty if the endpoint knows no receipt.
    if (!*receipt) return answer(record, State::closed_never_mined);
    // Mined after all, on one node's word: opened again only when two endpoints, each asked on its
    // own, show it in one block that lists it. Then it goes on from here as a paid one.
    auto backed = find_backed_receipt(services, access.endpoints().token, record);
    if (!backed) return answer(record, State::closed_never_mined, text::kReopenNotBacked + backed.error() + ".");
    auto reopened = reopen_closed_swap(services, state, record, backed->receipt);
    if (!reopened) return err(std::move(reopened).error());
    // From here the record must be the reopened one, because its reopening is compared with the
    // final block further down.
    record = std::move(*reopened);
    closed = false;
    prepared = record.status == swap::kStatusPrepared;
    // The status is checked anew because the reopened record need not be a prepared one; a
    // delivered one is answered straight away.
    if (!prepared && record.status != swap::kStatusSourceSucceeded && record.status != swap::kStatusDelivered)
      return err(text::kInvalidStatus);
    if (record.status == swap::kStatusDelivered) return answer(record, State::delivered);
  }

  if (!*receipt) {
    if (!prepared) {
      // Paid, but gone from this endpoint: when two no longer know it, the person may leave it.
      auto gone = find_receipt_gone(services, access.endpoints().token, record);
      // A failed lookup and a receipt that is not gone from both endpoints end alike, in
      // outcome_unknown, so the person is offered to leave the swap only on a positive finding.
      if (gone && *gone) return answer(record, State::receipt_gone, receipt_gone_text(record, (*gone)->closure));
      return unknown(text::kNoLongerMined);
    }
    // The nonce is judged before anything is sent: bytes whose nonce is used up or still too high
    // must not be broadcast again.
    auto verdict = judge_unmined_payment(services, access, record);
    if (!verdict) return unknown(std::move(verdict).error());
    using Kind = UnminedVerdict::Kind;
    if (verdict->kind == Kind::never_minable) return answer(record, State::never_minable, std::move(verdict->text));
    if (verdict->kind == Kind::nonce_gap) return answer(record, State::nonce_gap, std::move(verdict->text));
    if (verdict->kind == Kind::unanswered) return unknown(std::move(verdict->text));
    auto lookup = lookup_and_rebroadcast(access, record);
    if (!lookup) return unknown(std::move(lookup).error());
    // Accepted means the journaled bytes were sent in this call; pending means they did not have
    // to be.
    return answer(record, *lookup == SourceLookup::accepted ? State::accepted : State::pending);
  }
  const eth_rpc::EthReceipt& mined = **receipt;
  const bool success = mined.outcome == eth_rpc::EthReceiptOutcome::Success;
  if (!prepared) {
    // A journaled success is never overwritten by a later reading: a reverted or differing receipt
    // only yields outcome_unknown, and the record stays as it is.
    if (!success) return unknown(text::kFreshContradicts);
    if (auto agrees = require_fresh_receipt_matches_outcome(record, *receipt); !agrees)
      return unknown(std::move(agrees).error());
  }

  auto finality = eth_rpc::evm_source_finality(services, access.endpoints(), record.pay_tx, *chain_id, *receipt);
  if (!finality) return unknown(std::move(finality).error());
  // Mined but not yet final journals nothing; the message tells what is still awaited, and a later
  // call asks again.
  if (const auto* waiting = std::get_if<eth_rpc::EvmFinalityPending>(&*finality))
    return answer(record, State::pending, waiting->message);
  const auto& final = std::get<eth_rpc::EvmFinalityFinal>(*finality);

  const Pass pass{services, state, delivery_timeout};
  // A swap already journaled as paid has its outcome, so only the delivery is left.
  if (!prepared) return deliver(pass, record, final);
  // A swap reopened on the word of two endpoints is bound to the block they showed. Number and
  // hash must both match: reopened in block 100 but final in block 102 is refused, and so is block
  // 100 with another hash, as after a chain reorganisation.
  if (const auto& reopening = record.reopening;
      reopening && reopening->verification == swap::kReopeningVerificationTwoEndpoints &&
      (reopening->receipt_block_number != final.finalized_block_number ||
       reopening->receipt_block_hash != final.finalized_block_hash)) {
    std::string why = text::kOutsideReopening;
    // The lengths 10 and 7 are those of the placeholders {reopened} and {final}. If the text is
    // reworded, both must stay in it, because replace throws when find does not locate them.
    why.replace(why.find("{reopened}"), 10, reopening->receipt_block_number);
    why.replace(why.find("{final}"), 7, final.finalized_block_number);
    return answer(record, State::outcome_unknown, std::move(why));
  }
  return journal_final_outcome(pass, record, mined, final);
}

}  // namespace velk::vault_swap
