#include "app/vault_swap/never_minable.hpp"

#include <functional>
#include <utility>

#include "app/eth_rpc/rpc_client.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "app/vault_swap/reconcile.hpp"
#include "base/common/decimal.hpp"
#include "base/json/json.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_error.hpp"
#include "vault/swap_journal/swap_transitions.hpp"

namespace velk::vault_swap {
namespace {

namespace swap = swap_journal::swap;

using RpcCall = std::function<Result<Json>(std::string_view method, const Json& params)>;

// One endpoint's word: the owner's latest transaction count when it stands past the payment's
// nonce and the endpoint knows neither a receipt nor the payment; none otherwise.
Result<std::optional<U128>> nonce_used_elsewhere(const RpcCall& call, const swap_journal::EvmVaultSwapRecord& record,
                                                 std::uint64_t chain_id, std::uint64_t nonce) {
  auto count_reply = call("eth_getTransactionCount", Json::array({record.binding.owner, "latest"}));
  if (!count_reply) return err(std::move(count_reply).error());
  auto count_text = eth_rpc::eth_rpc_result_string(*count_reply);
  if (!count_text) return err(std::move(count_text).error());
  auto count = eth_rpc::parse_hex_quantity(*count_text);
  if (!count) return err(std::move(count).error());
  if (*count <= U128{nonce}) return std::optional<U128>();
  // A count past the nonce is believed only from a node of the swap's chain.
  auto chain = call("eth_chainId", Json::array());
  if (!chain) return err(std::move(chain).error());
  if (auto same = eth_rpc::check_eth_chain_id(chain_id, *chain); !same) return err(std::move(same).error());
  auto receipt_reply = call("eth_getTransactionReceipt", Json::array({record.pay_tx}));
  if (!receipt_reply) return err(std::move(receipt_reply).error());
  auto receipt = eth_rpc::parse_eth_receipt(*receipt_reply, record.pay_tx);
  if (!receipt) return err(std::move(receipt).error());
  if (*receipt) return std::optional<U128>();
  auto known_reply = call("eth_getTransactionByHash", Json::array({record.pay_tx}));
  if (!known_reply) return err(std::move(known_reply).error());
  auto known = eth_rpc::eth_rpc_result(*known_reply);
  if (!known) return err(std::move(known).error());
  if (!known->is_null()) return std::optional<U128>();
  return std::optional<U128>(*count);
}

}  // namespace

std::string never_minable_text(std::string_view nonce) {
  return "This payment can never be made: nonce " + std::string(nonce) +
         " was used by another transaction. Nothing was paid.";
}

Result<std::optional<swap_journal::EvmVaultSwapClosure>> find_never_minable(const app::Services& services,
                                                                      const eth_rpc::EthAccess& access,
                                                                      const swap_journal::EvmVaultSwapRecord& record) {
  using Found = std::optional<swap_journal::EvmVaultSwapClosure>;
  if (record.status != swap::kStatusPrepared || record.source_outcome || record.delivery) return Found();
  auto chain_id = parse_decimal_u64(record.tx.chain_id);
  if (!chain_id) return err(std::move(chain_id).error());
  auto nonce = parse_decimal_u64(record.tx.nonce);
  if (!nonce) return err(std::move(nonce).error());

  const RpcCall first = [&access](std::string_view method, const Json& params) { return access.call(method, params); };
  auto seen = nonce_used_elsewhere(first, record, *chain_id, *nonce);
  if (!seen) return err(std::move(seen).error());
  if (!*seen) return Found();

  // Asked again: of the settings' second endpoint when the first was the primary with its token,
  // else of the same endpoint.
  const eth_rpc::RpcEndpointChoice choice = access.endpoints();
  const bool two = choice.token.has_value() && !choice.override_url.has_value();
  const RpcCall second = two ? RpcCall([&services](std::string_view method, const Json& params) {
    return eth_rpc::eth_rpc_call(services, method, params, std::nullopt, std::nullopt);
  })
                             : first;
  auto again = nonce_used_elsewhere(second, record, *chain_id, *nonce);
  if (!again) return err(std::move(again).error());
  if (!*again) return Found();

  swap_journal::EvmVaultSwapClosure closure;
  closure.schema = swap::kClosureSchema;
  closure.verification = swap::kClosureVerification;
  closure.chain_id = record.binding.chain_id;
  closure.pay_tx = record.pay_tx;
  closure.nonce = record.binding.nonce;
  closure.observed_transaction_count = u128_to_decimal(std::min(**seen, **again));
  closure.endpoints_asked = two ? 2 : 1;
  closure.observed_at_unix_ms = services.wall_clock->unix_millis();
  return Found(std::move(closure));
}

Result<swap_journal::EvmVaultSwapRecord> close_never_minable_swap(const app::Services& services, app::WalletState& state,
                                                            std::string_view pay_tx,
                                                            const recovery::DialogOpener& open_dialog) {
  auto hash = eth_rpc::decode_prefixed_hex(pay_tx, "transaction hash");
  if (!hash) return err(std::move(hash).error());
  const std::uint64_t epoch = state.session_epoch();
  auto loaded = load_swap_for_reconcile(services, state, *hash);
  if (!loaded) return err(std::move(loaded).error());
  if (loaded->status == swap::kStatusClosedNeverMined) return std::move(*loaded);
  if (loaded->status != swap::kStatusPrepared) return err(text::kCloseOnlyUnpaid);

  std::optional<swap_journal::EvmVaultSwapClosure> closure;
  {
    const eth_rpc::EthAccess access(services, state, std::nullopt);
    auto found = find_never_minable(services, access, *loaded);
    if (!found) return err(std::move(found).error());
    if (!*found) return err(text::kCloseStillPossible);
    closure = std::move(*found);
  }

  const swap_journal::EvmVaultSwapRecord& shown = *loaded;
  std::string message = "Close this vault swap?\n\nChain: " + shown.binding.chain_id + "\nPayment: " + shown.pay_tx +
                        "\nNonce: " + shown.binding.nonce + "\n\n" + never_minable_text(shown.binding.nonce) +
                        " The chain counts " + closure->observed_transaction_count +
                        " transactions of this account, and no node knows this payment.\n\nClosing keeps the "
                        "swap's record and evidence, stops it from holding up new payments on this chain, and "
                        "keeps nonce " +
                        shown.binding.nonce + " taken.\n\nType STOP to close it.";
  if (auto confirmed = recovery::confirm_typed_stop(
          open_dialog, recovery::typed_stop_dialog_request(text::kCloseTitle, std::move(message), text::kCloseConfirmLabel),
          text::kCloseNotConfirmed);
      !confirmed)
    return err(std::move(confirmed).error());

  auto held = state.lock_lifecycle();
  state.lock_if_expired(held);
  if (state.session_epoch() != epoch) return err(text::kCloseSessionChanged);
  return state.with_session([&](std::optional<UnlockedVault>& session) -> Result<swap_journal::EvmVaultSwapRecord> {
    if (!session) return err(app::kVaultLockedText);
    const journal::JournalContext context{*session, state.vault_path(), services.data_protection(), services.journal_memo.get()};
    auto closed = swap_journal::close_evm_vault_swap_never_mined(context, shown.pay_tx, *closure);
    if (!closed) return err(swap_journal::evm_vault_swap_error_message(closed.error()));
    return std::move(*closed);
  });
}

}  // namespace velk::vault_swap
