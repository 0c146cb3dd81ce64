/*
 * Judges from Ethereum JSON-RPC answers whether a vault swap's payment can still be mined, and
 * closes, leaves or reopens the swap in the journal on that evidence. read_endpoint makes one
 * endpoint's replies into a reading, standing_of sets it against the payment's nonce, and
 * read_two_endpoints pairs two readings for find_unminable and find_receipt_gone. A reopening
 * rests on receipts instead, through find_backed_receipt. Closing and leaving keep one order:
 * session epoch noted, record loaded, endpoints asked, STOP typed, then write_journal under that
 * same epoch, so its locks are taken only after the network and the dialog.
 */
#include "app/vault_swap/never_minable.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "app/eth_rpc/rpc_client.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "app/eth_rpc/source_finality.hpp"
#include "app/review/native_review.hpp"
#include "app/vault_swap/reconcile.hpp"
#include "base/common/decimal.hpp"
#include "base/json/json.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_error.hpp"
#include "vault/swap_journal/swap_transitions.hpp"

namespace velk::vault_swap {
namespace {

namespace swap = swap_journal::swap;

// A count or nonce the record checks keep canonical and within 64 bits.
U128 decimal_or_zero(std::string_view text) {
  // Text that does not parse counts as 0 instead of failing, because the callers only build
  // sentences from it.
  auto value = parse_decimal_u64(text);
  return value ? U128{*value} : U128{0};
}

// "nonce 4" or "nonces 4 to 6": the ones from `count` up to the payment's, which stands above.
std::string missing_nonces(U128 count, U128 nonce) {
  // Needs `count` below `nonce`. Count 4 with nonce 5 leaves one missing, since 4 + 1 == 5; count
  // 4 with nonce 7 gives the range 4 to 6, as 7 - 1 is the last one missing.
  if (count + 1 == nonce) return "nonce " + u128_to_decimal(count);
  return "nonces " + u128_to_decimal(count) + " to " + u128_to_decimal(nonce - 1);
}

// One endpoint's answers about the payment: the owner's latest count, its pending count (asked
// only when the latest stands below the nonce) and whether it knows a receipt or the payment.
struct EndpointReading {
  U128 latest = 0;
  // Stays 0 when it was not asked. That 0 is not mistaken for an answer, because standing_of looks
  // at it only when `latest` is below the nonce, the same condition under which read_endpoint asks
  // for it.
  U128 pending = 0;
  bool knows_payment = false;
};

// Asks one endpoint in sequence and gives up at the first reply that fails, so a reading is
// complete or absent. Its errors do not name the endpoint; read_two_endpoints puts the name in
// front.
Result<EndpointReading> read_endpoint(const app::Services& services, const eth_rpc::EthEndpoint& endpoint,
                                      std::optional<std::string_view> token,
                                      const swap_journal::EvmVaultSwapRecord& record, std::uint64_t chain_id,
                                      U128 nonce) {
  const auto ask = [&](std::string_view method, Json params) {
    return eth_rpc::eth_rpc_call_at(services, endpoint, method, params, token);
  };
  // The chain is checked before anything else: an account's count on another chain says nothing
  // about this payment's nonce.
  auto chain = ask("eth_chainId", Json::array());
  if (!chain) return err(std::move(chain).error());
  if (auto same = eth_rpc::check_eth_chain_id(chain_id, *chain); !same) return err(std::move(same).error());
  EndpointReading reading;
  // The tag picks the view: "latest" counts the transactions in mined blocks, "pending" also those
  // the node holds waiting.
  const auto count = [&](const char* tag) -> Result<U128> {
    auto reply = ask("eth_getTransactionCount", Json::array({record.binding.owner, tag}));
    if (!reply) return err(std::move(reply).error());
    return eth_rpc::read_transaction_count(*reply);
  };
  auto latest = count("latest");
  if (!latest) return err(std::move(latest).error());
  reading.latest = *latest;
  // At or past the nonce the latest count settles the standing alone. Below it, the pending count
  // tells whether the missing nonces are already waiting.
  if (reading.latest < nonce) {
    auto pending = count("pending");
    if (!pending) return err(std::move(pending).error());
    reading.pending = *pending;
  }
  // A reply that holds no receipt is a valid answer and leaves the optional empty; only a reply
  // that cannot be read is an error.
  auto receipt_reply = ask("eth_getTransactionReceipt", Json::array({record.pay_tx}));
  if (!receipt_reply) return err(std::move(receipt_reply).error());
  auto receipt = eth_rpc::parse_eth_receipt(*receipt_reply, record.pay_tx);
  if (!receipt) return err(std::move(receipt).error());
  auto known_reply = ask("eth_getTransactionByHash", Json::array({record.pay_tx}));
  if (!known_reply) return err(std::move(known_reply).error());
  // A reply that fails the envelope check ends the reading with an error, so it cannot pass for
  // the null that means the payment is unknown.
  if (auto envelope = eth_rpc::check_eth_rpc_envelope(*known_reply); !envelope) return err(std::move(envelope).error());
  auto known = eth_rpc::eth_rpc_result(*known_reply);
  if (!known) return err(std::move(known).error());
  // Either sign is enough. A payment still waiting has no receipt but is found by its hash, so
  // both lookups must come back empty before the endpoint counts as not knowing it.
  reading.knows_payment = receipt->has_value() || !known->is_null();
  return reading;
}

// One endpoint's receipt of the payment, backed by its own block at that height listing it.
Result<eth_rpc::EthReceipt> read_backed_receipt(const app::Services& services, const eth_rpc::EthEndpoint& endpoint,
                                                std::optional<std::string_view> token,
                                                const swap_journal::EvmVaultSwapRecord& record,
                                                std::uint64_t chain_id) {
  const auto ask = [&](std::string_view method, Json params) {
    return eth_rpc::eth_rpc_call_at(services, endpoint, method, params, token);
  };
  // Marks the errors where the endpoint gave no usable answer. The refusals below that rest on a
  // usable answer carry the endpoint's name without these words.
  const auto failed = [&](std::string why) { return err(endpoint.name + text::kEndpointCouldNotAnswer + why); };
  auto chain = ask("eth_chainId", Json::array());
  if (!chain) return failed(std::move(chain).error());
  if (auto same = eth_rpc::check_eth_chain_id(chain_id, *chain); !same) return failed(std::move(same).error());
  auto receipt_reply = ask("eth_getTransactionReceipt", Json::array({record.pay_tx}));
  if (!receipt_reply) return failed(std::move(receipt_reply).error());
  auto receipt = eth_rpc::parse_eth_receipt(*receipt_reply, record.pay_tx);
  if (!receipt) return failed(std::move(receipt).error());
  // No receipt is an answer, not a failure, so it is worded differently; it still ends the search,
  // since both endpoints must show one.
  if (!*receipt) return err(endpoint.name + " shows no receipt of it");
  auto height = eth_rpc::source_block_of(*receipt);
  if (!height) return failed(std::move(height).error());
  // The block is asked for by height, not by the receipt's hash, so the reply is the block this
  // endpoint now holds there. The `false` asks for transaction hashes instead of full
  // transactions.
  auto block_reply = ask("eth_getBlockByNumber", Json::array({eth_rpc::block_quantity(*height), false}));
  if (!block_reply) return failed(std::move(block_reply).error());
  auto block = eth_rpc::parse_rpc_block(*block_reply, eth_rpc::text::kSourceBlockLabel);
  if (!block) return failed(std::move(block).error());
  // Ties the receipt to the block just read at its height; a receipt from a block that has since
  // been replaced must not back a reopening.
  if (auto canonical = eth_rpc::require_canonical_source_block(*receipt, *block); !canonical)
    return err(endpoint.name + ": " + canonical.error());
  // The block must also list the payment itself, so the receipt is not the only witness that it
  // was mined there.
  if (auto listed = eth_rpc::require_source_block_lists(*block_reply, record.pay_tx); !listed)
    return err(endpoint.name + ": " + listed.error());
  // The outer dereference opens the Result and the inner one the optional, which was checked above
  // to hold a receipt.
  return **receipt;
}

// How one endpoint's count stands to the payment's nonce.
enum class Standing { next, used, gap };

// For nonce 5: latest 6 is `used`; latest 5 is `next`; latest 3 with pending 4 is `gap`, as nonce
// 4 is still missing; latest 3 with pending 5 is `next` too, because nonces 3 and 4 are waiting
// and the payment can follow them.
Standing standing_of(const EndpointReading& reading, U128 nonce) {
  if (reading.latest > nonce) return Standing::used;
  if (reading.latest < nonce && reading.pending < nonce) return Standing::gap;
  return Standing::next;
}

// Both distinct endpoints' readings, each asked on its own, with the names of the two; none as
// soon as one's reading `stops` the asking (given the payment's nonce).
struct TwoReadings {
  std::array<EndpointReading, 2> readings;
  std::string asked;
  // The nonce parsed from the record, kept here so that callers compare with the same number the
  // readings were taken for.
  U128 nonce = 0;
};
// Has three outcomes: an error when the nonce, the chain id or an endpoint fails, an empty
// optional when `stops` says the reading rules the finding out, and otherwise both readings.
// Callers must tell the empty optional from the error, since the first is an answer and the second
// is not.
template <class Stops>
Result<std::optional<TwoReadings>> read_two_endpoints(const app::Services& services,
                                                      std::optional<std::string_view> token,
                                                      const swap_journal::EvmVaultSwapRecord& record, Stops stops) {
  auto chain_id = parse_decimal_u64(record.tx.chain_id);
  if (!chain_id) return err(std::move(chain_id).error());
  auto nonce = parse_decimal_u64(record.tx.nonce);
  if (!nonce) return err(std::move(nonce).error());
  auto endpoints = eth_rpc::eth_two_endpoints(services, token);
  if (!endpoints) return err(std::move(endpoints).error());
  TwoReadings two;
  two.nonce = U128{*nonce};
  // The endpoints are asked one after the other. When the first reading stops the search the
  // second endpoint is not asked, so a failure there cannot hide an answer already decided.
  for (std::size_t i = 0; i < two.readings.size(); ++i) {
    const eth_rpc::EthEndpoint& endpoint = (*endpoints)[i];
    auto reading = read_endpoint(services, endpoint, token, record, *chain_id, two.nonce);
    if (!reading) return err(endpoint.name + text::kEndpointCouldNotAnswer + reading.error());
    if (stops(*reading, two.nonce)) return std::optional<TwoReadings>();
    two.readings[i] = *reading;
  }
  two.asked = (*endpoints)[0].name + " and " + (*endpoints)[1].name;
  return std::optional<TwoReadings>(std::move(two));
}

// The owner's unsigned closure of `record` under `verification`, with the count two endpoints gave.
swap_journal::EvmVaultSwapClosure closure_of(const app::Services& services, const swap_journal::EvmVaultSwapRecord& record,
                                             std::string_view verification, U128 count) {
  // Fills the closure without asking or checking anything: the caller vouches for `verification`
  // and `count`.
  swap_journal::EvmVaultSwapClosure closure;
  closure.schema = swap::kClosureSchema;
  closure.verification = verification;
  closure.chain_id = record.binding.chain_id;
  closure.pay_tx = record.pay_tx;
  closure.nonce = record.binding.nonce;
  closure.observed_transaction_count = u128_to_decimal(count);
  // Fixed at 2 because both callers reach this point only after read_two_endpoints has returned
  // two readings.
  closure.endpoints_asked = 2;
  closure.observed_at_unix_ms = services.wall_clock->unix_millis();
  return closure;
}

// One journal write under the lifecycle and session locks, its refusal in words; with `epoch`, the
// session must still be the one it names.
template <class Write>
Result<swap_journal::EvmVaultSwapRecord> write_journal(const app::Services& services, app::WalletState& state,
                                                       std::optional<std::uint64_t> epoch, Write&& write) {
  // The steps have an order: the lifecycle lock is taken, an expired session is locked, the epoch
  // is compared, and only then is the session opened for the write. Expiry comes first so that a
  // session past its time is not used for one more write.
  return app::without_lock_wait(state, [&]() -> Result<swap_journal::EvmVaultSwapRecord> {
    auto held = state.lock_lifecycle();
    state.lock_if_expired(held);
    // Evidence and a typed STOP belong to the session they were given in. After a change of
    // session the write is refused, even if a vault is unlocked again.
    if (epoch && state.session_epoch() != *epoch) return err(text::kCloseSessionChanged);
    return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<swap_journal::EvmVaultSwapRecord> {
      if (!session) return err(app::kVaultLockedText);
      const journal::JournalContext context{*session, state.vault_path(), services.data_protection(),
                                            services.journal_memo.get()};
      // `write` returns the journal's own error type, which is turned into words here so that
      // callers handle one kind of error.
      auto written = write(context);
      if (!written) return err(swap_journal::evm_vault_swap_error_message(written.error()));
      return std::move(*written);
    });
  });
}

}  // namespace

std::string unminable_text(const swap_journal::EvmVaultSwapClosure& closure) {
  std::string out = "Two nodes count " + closure.observed_transaction_count +
                    " transactions of this account and neither knows this payment: ";
  // Every verification other than the nonce gap gets the "used already" sentence, so a closure of
  // the receipt-gone kind belongs in receipt_gone_text instead.
  if (closure.verification != swap::kClosureVerificationNonceGap)
    return out + "its nonce " + closure.nonce + " is used already, so this payment cannot be mined as signed.";
  const U128 count = decimal_or_zero(closure.observed_transaction_count);
  const U128 nonce = decimal_or_zero(closure.nonce);
  return out + "its nonce " + closure.nonce + " stands above that count, so it cannot be mined until " +
         missing_nonces(count, nonce) + " are used.";
}

// Needs `count` below the nonce. With count 4 and nonce 5 the text says nonce 4 "is" used and
// offers "it"; with nonce 7 it says nonces 4 to 6 "are" used and offers "them".
std::string nonce_gap_text(std::string_view nonce_text, U128 count, bool held) {
  const U128 nonce = decimal_or_zero(nonce_text);
  std::string out = "This payment's nonce " + std::string(nonce_text) + " stands above the chain's count of " +
                    u128_to_decimal(count) + " transactions of this account: it can be mined only after " +
                    missing_nonces(count, nonce) + (count + 1 == nonce ? " is" : " are") + " used. ";
  // A held payment gets no offer to close: find_unminable gives no evidence while an endpoint it
  // asks knows the payment, so the offer could be refused.
  if (held) return out + text::kGapHeld;
  return out + "Use " + (count + 1 == nonce ? "it" : "them") +
         " with payments from a wallet that holds this account's key, or close this swap.";
}

Result<std::optional<UnminableEvidence>> find_unminable(const app::Services& services,
                                                        std::optional<std::string_view> token,
                                                        const swap_journal::EvmVaultSwapRecord& record) {
  using Found = std::optional<UnminableEvidence>;
  // Answered before any request is sent. A record with a source outcome or a delivery has gone
  // past the state this evidence speaks of, whatever its status says.
  if (record.status != swap::kStatusPrepared || record.source_outcome || record.delivery) return Found();
  // Knowing the payment is reason enough to stop, whatever the count, so the nonce goes unused
  // here.
  auto read = read_two_endpoints(services, token, record, [](const EndpointReading& reading, U128) {
    return reading.knows_payment;
  });
  if (!read) return err(std::move(read).error());
  if (!*read) return Found();
  const auto& [readings, asked, nonce] = **read;
  const Standing first = standing_of(readings[0], nonce);
  // Both must have the same standing, and not `next`. One `used` and one `gap` contradict each
  // other, so they yield no evidence.
  if (first == Standing::next || standing_of(readings[1], nonce) != first) return Found();
  const bool gap = first == Standing::gap;
  // The count least favourable to closing: the lower past the nonce, the higher below it.
  const U128 count = gap ? std::max(readings[0].latest, readings[1].latest) : std::min(readings[0].latest, readings[1].latest);
  // For nonce 5, counts 6 and 8 record 6, still past the nonce; counts 2 and 3 record 3, so the
  // text names nonces 3 to 4 as missing and not one that an endpoint already counts.
  return Found(UnminableEvidence{
      closure_of(services, record,
                 gap ? swap::kClosureVerificationNonceGap : swap::kClosureVerificationNonceUsed, count),
      asked});
}

// Unlike the searches for a closure, there is no empty answer here: a missing receipt, a failed
// check and a disagreement are all errors, whose words tell why the payment is not backed.
Result<BackedReceipt> find_backed_receipt(const app::Services& services, std::optional<std::string_view> token,
                                          const swap_journal::EvmVaultSwapRecord& record) {
  auto chain_id = parse_decimal_u64(record.tx.chain_id);
  if (!chain_id) return err(std::move(chain_id).error());
  auto endpoints = eth_rpc::eth_two_endpoints(services, token);
  if (!endpoints) return err(std::move(endpoints).error());
  std::array<eth_rpc::EthReceipt, 2> seen;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    auto receipt = read_backed_receipt(services, (*endpoints)[i], token, record, *chain_id);
    if (!receipt) return err(std::move(receipt).error());
    seen[i] = std::move(*receipt);
  }
  // Each receipt has passed its own endpoint's checks, yet the two nodes may be on different
  // branches of the chain, so the receipts must also be equal to each other.
  if (seen[0] != seen[1])
    return err((*endpoints)[0].name + " and " + (*endpoints)[1].name + " show it in different blocks or outcomes");
  return BackedReceipt{std::move(seen[0]), (*endpoints)[0].name + " and " + (*endpoints)[1].name};
}

Result<std::optional<UnminableEvidence>> find_receipt_gone(const app::Services& services,
                                                           std::optional<std::string_view> token,
                                                           const swap_journal::EvmVaultSwapRecord& record) {
  using Found = std::optional<UnminableEvidence>;
  // Asks for the recorded outcome as well as the status, and for no delivery: once a delivery is
  // recorded there is nothing left to give up.
  if (record.status != swap::kStatusSourceSucceeded || !record.source_outcome || record.delivery) return Found();
  // Still known, or its nonce not counted used: the payment is not gone on that endpoint.
  auto read = read_two_endpoints(services, token, record, [](const EndpointReading& reading, U128 nonce) {
    // A count below the nonce stops the search just as an equal one does, so a node that lags
    // behind cannot support the finding that the payment is gone.
    return reading.knows_payment || standing_of(reading, nonce) != Standing::used;
  });
  if (!read) return err(std::move(read).error());
  if (!*read) return Found();
  const auto& [readings, asked, nonce] = **read;
  // Both counts are past the nonce by now, so no further comparison is needed. The lower one is
  // recorded as the figure both endpoints reach: 9 and 12 give 9.
  return Found(UnminableEvidence{closure_of(services, record, swap::kClosureVerificationReceiptGone,
                                            std::min(readings[0].latest, readings[1].latest)),
                                 asked});
}

std::string receipt_gone_text(const swap_journal::EvmVaultSwapRecord& record,
                              const swap_journal::EvmVaultSwapClosure& closure) {
  std::string out = "This payment was signed as paid";
  // find_receipt_gone yields evidence only for records with an outcome; the test keeps the text
  // whole for a record without one.
  if (record.source_outcome)
    out += " in block " + record.source_outcome->finalized_block_number + " (" +
           record.source_outcome->finalized_block_hash + ")";
  return out + ", but two nodes no longer show it: each counts " + closure.observed_transaction_count +
         " transactions of this account, past its nonce " + closure.nonce +
         ", and neither knows its receipt or the payment itself. Nodes may no longer index an old payment. The "
         "bridge can only be asked for its delivery while a node shows the payment; this swap may be left.";
}

// Works in two stages: the call's own access settles the cases where the count is at or below the
// nonce, and two endpoints are asked only when it is past it. An error means this first access
// failed; trouble with the two endpoints comes back as a verdict.
Result<UnminedVerdict> judge_unmined_payment(const app::Services& services, const eth_rpc::EthAccess& access,
                                             const swap_journal::EvmVaultSwapRecord& record) {
  using Kind = UnminedVerdict::Kind;
  auto nonce = parse_decimal_u64(record.tx.nonce);
  if (!nonce) return err(std::move(nonce).error());
  const auto count = [&](std::string_view tag) { return access.transaction_count(record.binding.owner, tag); };
  const U128 payment_nonce{*nonce};
  auto latest = count("latest");
  if (!latest) return err(std::move(latest).error());
  // The payment is next in line, and the default verdict is `mineable`.
  if (*latest == payment_nonce) return UnminedVerdict{};

  if (*latest < payment_nonce) {
    // The missing nonces waiting in the network: the payment may join them.
    auto pending = count("pending");
    if (!pending) return err(std::move(pending).error());
    // With count 3, nonce 5 and pending 5, nonces 3 and 4 are already waiting, so nothing is
    // missing and the payment may go out.
    if (*pending >= payment_nonce) return UnminedVerdict{};
    // Not sent again meanwhile: a node that holds it could keep it from being closed.
    auto lookup = access.call("eth_getTransactionByHash", Json::array({record.pay_tx}));
    if (!lookup) return err(std::move(lookup).error());
    auto known = eth_rpc::eth_rpc_result(*lookup);
    if (!known) return err(std::move(known).error());
    // A result that is not null means a node holds the payment, which turns the text from advice
    // on closing into word that it will be mined.
    return UnminedVerdict{Kind::nonce_gap, nonce_gap_text(record.tx.nonce, *latest, !known->is_null())};
  }

  // The count is past the nonce here. One view is not enough to call the payment dead, so two
  // endpoints are asked afresh with the same access token.
  auto found = find_unminable(services, access.endpoints().token, record);
  if (!found)
    return UnminedVerdict{Kind::unanswered,
                          "The chain counts " + u128_to_decimal(*latest) + " transactions of this account, past this "
                          "payment's nonce " + record.tx.nonce + ", and knows no receipt of it. Whether it can still "
                          "be mined needs two nodes, and " + found.error() +
                          ". Nothing was closed; try again later."};
  // Only agreement on a used nonce is final. No evidence, or a gap that contradicts the count read
  // above, falls back to `mineable`, so the caller goes on as usual.
  if (!*found || (*found)->closure.verification != swap::kClosureVerificationNonceUsed) return UnminedVerdict{};
  return UnminedVerdict{Kind::never_minable, unminable_text((*found)->closure)};
}

// Takes the receipt as given and asks no endpoint. The reopening states that two endpoints
// verified it, so the receipt must come from find_backed_receipt.
Result<swap_journal::EvmVaultSwapRecord> reopen_closed_swap(const app::Services& services, app::WalletState& state,
                                                            const swap_journal::EvmVaultSwapRecord& record,
                                                            const eth_rpc::EthReceipt& receipt) {
  swap_journal::EvmVaultSwapReopening reopening;
  reopening.schema = swap::kReopeningSchema;
  reopening.verification = swap::kReopeningVerificationTwoEndpoints;
  reopening.chain_id = record.binding.chain_id;
  reopening.pay_tx = record.pay_tx;
  reopening.receipt_block_number = receipt.block_number;
  reopening.receipt_block_hash = receipt.block_hash;
  reopening.observed_at_unix_ms = services.wall_clock->unix_millis();
  // No epoch is passed, as no typed confirmation is tied to a session here; write_journal still
  // needs an unlocked vault.
  return write_journal(services, state, std::nullopt, [&](const journal::JournalContext& context) {
    return swap_journal::reopen_evm_vault_swap(context, record.pay_tx, reopening);
  });
}

namespace {

// The opening of a typed-STOP window about a swap: its question, what leaves and where, what two
// endpoints found, and which two were asked.
std::string swap_window_head(std::string_view question, const swap_journal::EvmVaultSwapRecord& shown,
                             const std::string& found, const std::string& asked) {
  // `question` must end with a space, because the swap's words follow it directly.
  return std::string(question) + review::vault_swap_words(shown.binding) + "?\n\nChain: " + shown.binding.chain_id +
         "\nAmount: " + review::vault_swap_amount_words(shown.binding) + "\nRail: " + shown.binding.rail +
         "\nPayment: " + shown.pay_tx + "\nNonce: " + shown.binding.nonce + "\n\n" + found + "\n\nAsked: " + asked +
         ", each for the count, the receipt and the payment itself.";
}

// A paid swap whose receipt two endpoints no longer show, left after the typed STOP.
Result<swap_journal::EvmVaultSwapRecord> leave_paid_swap(const app::Services& services, app::WalletState& state,
                                                         std::uint64_t epoch, const swap_journal::EvmVaultSwapRecord& shown,
                                                         const recovery::DialogOpener& open_dialog) {
  // Declared outside the block so that the evidence outlives the network access, which ends before
  // the window opens.
  std::optional<UnminableEvidence> evidence;
  {
    const eth_rpc::EthAccess access(services, state, std::nullopt);
    auto found = find_receipt_gone(services, access.endpoints().token, shown);
    if (!found) return err("Nothing was left: " + found.error() + ". Try again later.");
    // An empty answer means the payment is not shown to be gone; it has its own text, apart from
    // the error above, which asks for another try.
    if (!*found) return err(text::kLeaveStillShown);
    evidence = std::move(*found);
  }
  const swap_journal::EvmVaultSwapClosure& closure = evidence->closure;
  std::string message = swap_window_head("Leave this paid vault swap of ", shown, receipt_gone_text(shown, closure),
                                         evidence->asked);
  message += "\n\nNodes may no longer index an old payment: if it was made, they may not know it any more, and the "
             "bridge may still have delivered it. Leaving stops the wallet from asking the bridge for its delivery. "
             "The swap's record, its signed outcome and what was found are kept; nonce " +
             shown.binding.nonce + " stays taken, and the swap no longer holds up new payments on this chain.";
  message += "\n\nType STOP to leave it.";
  if (auto confirmed = recovery::confirm_typed_stop(
          open_dialog, recovery::typed_stop_dialog_request(text::kLeaveTitle, std::move(message), text::kLeaveConfirmLabel),
          text::kLeaveNotConfirmed);
      !confirmed)
    return err(std::move(confirmed).error());
  // The closure written is the one the window described, with no second asking, and the epoch from
  // before the record was loaded guards the time the window stood open.
  return write_journal(services, state, epoch, [&](const journal::JournalContext& context) {
    return swap_journal::leave_evm_vault_swap_receipt_gone(context, shown.pay_tx, closure);
  });
}

}  // namespace

Result<swap_journal::EvmVaultSwapRecord> close_never_minable_swap(const app::Services& services, app::WalletState& state,
                                                                  std::string_view pay_tx,
                                                                  const recovery::DialogOpener& open_dialog) {
  // A malformed hash is refused before the session, the journal or the network is touched.
  auto hash = eth_rpc::decode_prefixed_hex(pay_tx, "transaction hash");
  if (!hash) return err(std::move(hash).error());
  // Read before the record is loaded, so a change of session at any later step, the wait for STOP
  // included, makes write_journal refuse.
  const std::uint64_t epoch = state.session_epoch();
  auto loaded = load_swap_for_reconcile(services, state, *hash);
  if (!loaded) return err(std::move(loaded).error());
  // Makes a repeated close harmless: a swap already closed or left is answered as it stands, with
  // no request and no write.
  if (loaded->status == swap::kStatusClosedNeverMined || loaded->status == swap::kStatusLeftReceiptGone)
    return std::move(*loaded);
  // A paid swap needs different evidence and a different warning, so it branches off before the
  // test that admits only prepared swaps.
  if (loaded->status == swap::kStatusSourceSucceeded) return leave_paid_swap(services, state, epoch, *loaded, open_dialog);
  if (loaded->status != swap::kStatusPrepared) return err(text::kCloseOnlyUnpaid);

  std::optional<UnminableEvidence> evidence;
  {
    const eth_rpc::EthAccess access(services, state, std::nullopt);
    auto found = find_unminable(services, access.endpoints().token, *loaded);
    if (!found) return err("Nothing was closed: " + found.error() + ". Try again later.");
    if (!*found) return err(text::kCloseStillPossible);
    evidence = std::move(*found);
  }

  const swap_journal::EvmVaultSwapRecord& shown = *loaded;
  const swap_journal::EvmVaultSwapClosure& closure = evidence->closure;
  // With a gap the chain has not reached the nonce, so it can serve another payment; with a used
  // nonce it is gone for good.
  const bool frees = closure.verification == swap::kClosureVerificationNonceGap;
  std::string message = swap_window_head("Close this vault swap of ", shown, unminable_text(closure), evidence->asked);
  const std::uint64_t now = services.wall_clock->unix_millis();
  // The first test protects the unsigned subtraction: a creation time ahead of the clock would
  // wrap to a huge age and bring up the warning wrongly. The limit is 2,592,000,000 ms, and an age
  // of exactly that gives no warning.
  if (now > shown.created_at_unix_ms && now - shown.created_at_unix_ms > text::kOldSwapMillis) {
    message += "\n\nThis swap was prepared more than 30 days ago. Nodes may no longer index an old payment: if it was "
               "made, they may not know it any more. Closing stops the wallet from asking the bridge for its "
               "delivery.";
  }
  message += "\n\nClosing keeps the swap's record and evidence and stops it from holding up new payments on this "
             "chain; ";
  message += frees ? "nonce " + shown.binding.nonce + " is left free for another payment."
                   : "nonce " + shown.binding.nonce + " stays taken.";
  message += " Should a node show this payment mined later, checking the swap opens it again.\n\nType STOP to close it.";
  // Anything but a confirmed STOP returns here, before the journal is touched, so the swap stays
  // as it was.
  if (auto confirmed = recovery::confirm_typed_stop(
          open_dialog, recovery::typed_stop_dialog_request(text::kCloseTitle, std::move(message), text::kCloseConfirmLabel),
          text::kCloseNotConfirmed);
      !confirmed)
    return err(std::move(confirmed).error());

  // Writes the same closure whose counts and nonce the person read, so the record matches what was
  // confirmed.
  return write_journal(services, state, epoch, [&](const journal::JournalContext& context) {
    return swap_journal::close_evm_vault_swap_never_mined(context, shown.pay_tx, closure);
  });
}

}  // namespace velk::vault_swap
