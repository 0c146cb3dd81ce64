/*
 * Works out how much of the account's balance can leave in one transfer and hands that transfer to
 * run_eth_sign_and_send. Local checks come first, then the chain reads, then the arithmetic in 128
 * bits, and last a request whose numbers are written back as decimal texts, the form that flow
 * reads. The amounts are fixed before signing starts and are not worked out again.
 */
#include "app/eth_send/sweep.hpp"

#include <limits>
#include <utility>

#include "base/json/json.hpp"
#include "model/requests/eth_requests.hpp"
#include "app/eth_rpc/chain_reads.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "app/eth_rpc/texts.hpp"
#include "app/eth_send/sign_and_send.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/evm/evm.hpp"
#include "vault/lifecycle/accounts_file.hpp"
#include "vault/lifecycle/unlock.hpp"

namespace velk::eth_send {
namespace {

// Compares with kU128Max - b because a + b could wrap to a small number, while this subtraction
// cannot go below zero.
U128 saturating_add(U128 a, U128 b) { return a > kU128Max - b ? kU128Max : a + b; }

// The numbers of an EvmTx are read into 64-bit fields, so larger amounts cannot be carried by the
// request.
constexpr U128 kU64Max = std::numeric_limits<std::uint64_t>::max();

// The active account's address in lower case, read under the session lock alone.
Result<std::string> own_eth_address(app::WalletState& state) {
  auto address = state.with_session([](std::optional<UnlockedVault>& session) -> Result<std::string> {
    auto vault = app::require_unlocked_vault(session);
    if (!vault) return err(std::move(vault).error());
    auto text = account_eth_address(vault->get());
    if (!text) return err(vault_error_message(text.error()));
    return std::move(*text);
  });
  if (!address) return address;
  // Parsing the address and writing it again gives the lower-case form, whatever case the account
  // text had.
  auto bytes = eth_rpc::parse_eth_address(*address);
  if (!bytes) return err(std::move(bytes).error());
  return eth_rpc::eth_address_text(*bytes);
}

}  // namespace

std::string serialize_eth_sweep_result(const EthSweepResult& result) {
  JsonObjectWriter out;
  out.member_string("to", result.to);
  out.member_string("value_wei", u128_to_decimal(result.value_wei));
  out.member("hash", result.hash ? Json(*result.hash) : Json(nullptr));
  out.member("error", result.error ? Json(*result.error) : Json(nullptr));
  return out.finish();
}

SweepAmounts sweep_amounts(U128 balance, U128 base_fee, U128 priority_fee) {
  SweepAmounts out;
  // With a base fee of 30 gwei and a priority fee of 2 gwei the max fee is 62 gwei and the reserve
  // 0.001302 ETH, so a balance of 1 ETH sends 0.998698 ETH. What the block does not charge of the
  // reserve stays in the account.
  out.max_fee = saturating_add(saturating_add(base_fee, base_fee), priority_fee);
  // Tested by division before multiplying: a wrapped product would give a small reserve and a
  // value the balance cannot cover.
  if (out.max_fee > kU128Max / kTransferGas) return out;  // the reserve does not fit: nothing to sweep
  const U128 reserve = out.max_fee * kTransferGas;
  out.value = balance > reserve ? balance - reserve : 0;
  return out;
}

Result<EthSweepResult> run_emergency_sweep_eth(const app::Services& services, const std::optional<std::string>& rpc,
                                               app::WalletState& state) {
  state.expire_idle_session();
  if (lifecycle::machine_identity_uncertain(state.vault_path(), services.data_protection()))
    return err(kSweepViewOnlyText);
  const std::optional<lifecycle::SafeAddress> safe = lifecycle::load_safe_address(state.vault_path());
  if (!safe) return err(kNoSafeAddressText);
  if (!safe->eth) return err(kNoSafeEthAddressText);
  auto destination = eth_rpc::parse_eth_address(*safe->eth);
  if (!destination) return err(std::move(destination).error());

  EthSweepResult result;
  result.to = eth_rpc::eth_address_text(*destination);
  auto own = own_eth_address(state);
  if (!own) return err(std::move(own).error());

  eth_rpc::EthAccess access(services, state, rpc);
  auto chain_id = access.quantity("eth_chainId", Json::array(), eth_rpc::text::kChainIdLabel);
  if (!chain_id) return err(std::move(chain_id).error());
  // The "pending" count includes transactions the node still holds unmined, so the nonce follows
  // them.
  auto nonce = access.transaction_count(*own, "pending");
  if (!nonce) return err(std::move(nonce).error());
  auto balance = eth_rpc::read_eth_balance(access, *own);
  if (!balance) return err(std::move(balance).error());
  const U128 priority_fee = eth_rpc::read_eth_priority_fee(access);
  auto base_fee = eth_rpc::read_eth_base_fee(access);
  if (!base_fee) return err(std::move(base_fee).error());
  // On any other chain id a missing base fee counts as 0 below, and the sign-and-send flow then
  // decides whether it accepts that chain.
  if (!*base_fee && (*chain_id == 1 || *chain_id == 137)) return err(kNoBaseFeeText);

  const SweepAmounts amounts = sweep_amounts(*balance, base_fee->value_or(0), priority_fee);
  result.value_wei = amounts.value;
  if (amounts.value == 0) {
    result.error = kNothingToSweepText;
    return result;
  }
  // The limit is 2^64 - 1 wei, about 18.4 ETH. A value of 20 ETH is refused whole rather than sent
  // in part, and the result still shows the full value.
  if (amounts.value > kU64Max || amounts.max_fee > kU64Max || priority_fee > kU64Max || *nonce > kU64Max ||
      *chain_id > kU64Max) {
    result.error = kSweepCapText;
    return result;
  }

  requests::EthTxRequest request;
  request.chain_id = u128_to_decimal(*chain_id);
  request.nonce = u128_to_decimal(*nonce);
  request.max_priority_fee_per_gas = u128_to_decimal(priority_fee);
  request.max_fee_per_gas = u128_to_decimal(amounts.max_fee);
  request.gas_limit = std::to_string(kTransferGas);
  request.to = result.to;
  request.value = u128_to_decimal(amounts.value);
  // Read as empty call data, which the gas limit of a plain transfer relies on.
  request.data = "0x";
  request.rpc = rpc;
  // A failure may come after the transaction was journaled, so its text is passed on unchanged: it
  // can name the retained hash.
  auto sent = run_eth_sign_and_send(services, request, state);
  if (sent)
    result.hash = std::move(*sent);
  else
    result.error = std::move(sent).error();
  return result;
}

}  // namespace velk::eth_send
