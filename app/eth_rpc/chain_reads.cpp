/*
 * Runs the Ethereum read commands: account figures, a transaction receipt and a gas estimate. A
 * command first expires an idle session and checks its addresses or hash, then builds an
 * `EthAccess`, which settles the override or session token that its requests share. Numbers are
 * parsed as 128-bit quantities, and a failure normally ends the command with its error. Two
 * readings are softer: a failed priority fee becomes zero, and a failed pending balance is asked
 * for again as the latest one.
 */
#include "app/eth_rpc/chain_reads.hpp"

#include <utility>

#include "base/common/bytes.hpp"
#include "app/eth_rpc/rpc_client.hpp"
#include "app/eth_rpc/session_token.hpp"
#include "app/eth_rpc/texts.hpp"
#include "vault/crypto/secret.hpp"
#include "base/common/text.hpp"

namespace velk::eth_rpc {

// ---- endpoint choice ------------------------------------------------------------------------------

EthAccess::EthAccess(const app::Services& services, app::WalletState& state, const std::optional<std::string>& rpc)
    : services_(services), override_url_(requests::eth_rpc_endpoint(rpc)) {
  // Runs after `override_url_` is set, because `refresh_token` reads it to decide whether a token
  // is wanted at all.
  refresh_token(state);
}

EthAccess::~EthAccess() {
  // The characters are wiped before the string's memory is released.
  if (token_) crypto::wipe(*token_);
}

void EthAccess::refresh_token(app::WalletState& state) {
  // With an override no token is fetched, so `token_` stays empty and the endpoint choice carries
  // none.
  if (override_url_) return;
  // The old token is wiped first, because plain assignment gives no promise to clear the
  // characters it replaces.
  if (token_) crypto::wipe(*token_);
  token_ = eth_rpc_session_token(services_, state);
}

RpcEndpointChoice EthAccess::endpoints() const {
  RpcEndpointChoice choice;
  if (token_) choice.token = *token_;
  if (override_url_) choice.override_url = *override_url_;
  return choice;
}

Result<Json> EthAccess::call(std::string_view method, const Json& params) const {
  // The choice is built anew for each request, so a token renewed by `refresh_token` is used from
  // the next call on.
  const RpcEndpointChoice choice = endpoints();
  return eth_rpc_call(services_, method, params, choice.token, choice.override_url);
}

Result<U128> EthAccess::quantity(std::string_view method, const Json& params, std::string_view label) const {
  auto reply = call(method, params);
  if (!reply) return err(std::move(reply).error());
  auto text = eth_rpc_result_string(*reply);
  if (!text) return err(std::move(text).error());
  return parse_evm_quantity(*text, label);
}

Result<U128> EthAccess::transaction_count(std::string_view address, std::string_view tag) const {
  auto reply = call("eth_getTransactionCount", Json::array({address, tag}));
  if (!reply) return err(std::move(reply).error());
  return read_transaction_count(*reply);
}

// ---- texts -----------------------------------------------------------------------------------------

std::string eth_quantity_text(U128 value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // The loop below yields no digits for zero, and a bare "0x" is not a valid Ethereum quantity.
  if (value == 0) return "0x0";
  std::string digits;
  while (value != 0) {
    // Digits come out lowest first and are put in front: 1000 gives 8, then e, then 3, so the text
    // is "0x3e8" without leading zeros.
    digits.insert(digits.begin(), kDigits[static_cast<unsigned>(value & 0xF)]);
    value >>= 4;
  }
  return "0x" + digits;
}

std::string eth_address_text(const EthAddressBytes& address) {
  return "0x" + to_hex(ByteView(address.data(), address.size()));
}

std::string serialize_eth_account_info(const EthAccountInfo& info) {
  JsonObjectWriter out;
  // Figures are written as decimal strings because one ether is already 10^18 wei, beyond the 2^53
  // up to which a reader using doubles keeps integers exact.
  out.member_string("chain_id", u128_to_decimal(info.chain_id));
  out.member_string("nonce", u128_to_decimal(info.nonce));
  out.member_string("balance_wei", u128_to_decimal(info.balance_wei));
  out.member_string("base_fee_wei", u128_to_decimal(info.base_fee_wei));
  out.member_string("max_priority_wei", u128_to_decimal(info.max_priority_wei));
  out.member("code_present", Json(info.code_present));
  out.member_string("latest_nonce", u128_to_decimal(info.latest_nonce));
  return out.finish();
}

std::string serialize_eth_receipt_status(const EthReceiptStatus& status) {
  JsonObjectWriter out;
  // An empty status means there is no receipt yet, so the object holds only the state and no block
  // members.
  if (!status) {
    out.member_string("state", "pending");
    return out.finish();
  }
  out.member_string("state", status->outcome == EthReceiptOutcome::Success ? "success" : "reverted");
  out.member_string("block_number", status->block_number);
  out.member_string("block_hash", status->block_hash);
  return out.finish();
}

// ---- readings shared with the sweep ---------------------------------------------------------------

Result<std::optional<U128>> read_eth_base_fee(const EthAccess& access) {
  auto reply = access.call("eth_getBlockByNumber", Json::array({"latest", false}));
  if (!reply) return err(std::move(reply).error());
  auto block = eth_rpc_result(*reply);
  if (!block) return err(std::move(block).error());
  // No block object or no fee string gives an empty optional, which lets a caller tell "no base
  // fee" from a failed request. A fee string that does not parse is still an error.
  if (!block->is_object()) return std::optional<U128>();
  auto it = block->find("baseFeePerGas");
  if (it == block->end() || !it->is_string()) return std::optional<U128>();
  auto fee = parse_evm_quantity(it->get_ref<const std::string&>(), text::kBaseFeeLabel);
  if (!fee) return err(std::move(fee).error());
  return std::optional<U128>(*fee);
}

U128 read_eth_priority_fee(const EthAccess& access) {
  auto fee = access.quantity("eth_maxPriorityFeePerGas", Json::array(), text::kPriorityFeeLabel);
  // The error is dropped, so zero can mean that the node answered zero or that it gave no usable
  // answer.
  return fee ? *fee : U128{0};
}

Result<U128> read_eth_balance(const EthAccess& access, const std::string& address) {
  // The pending balance is tried first. If that fails its error is lost, and the caller sees only
  // the outcome of the "latest" query.
  if (auto pending = access.quantity("eth_getBalance", Json::array({address, "pending"}), text::kBalanceLabel))
    return *pending;
  return access.quantity("eth_getBalance", Json::array({address, "latest"}), text::kBalanceLabel);
}

// ---- the commands -----------------------------------------------------------------------------------

Result<EthAccountInfo> run_eth_account_info(const app::Services& services, app::WalletState& state,
                                            std::string_view address_text, const std::optional<std::string>& rpc) {
  // Expiry comes before `EthAccess` is built, so the token lookup works on the state left after
  // it.
  state.expire_idle_session();
  auto bytes = parse_eth_address(address_text);
  if (!bytes) return err(std::move(bytes).error());
  // The text is rebuilt from the parsed bytes, so the requests carry one spelling however the
  // address was typed.
  const std::string address = eth_address_text(*bytes);
  EthAccess access(services, state, rpc);

  EthAccountInfo info;
  auto chain_id = access.quantity("eth_chainId", Json::array(), text::kChainIdLabel);
  if (!chain_id) return err(std::move(chain_id).error());
  info.chain_id = *chain_id;
  // "pending" also counts transactions waiting in the node's pool: with seven mined and two
  // waiting it gives 9, while "latest" below gives 7.
  auto nonce = access.transaction_count(address, "pending");
  if (!nonce) return err(std::move(nonce).error());
  info.nonce = *nonce;
  // A vault swap takes only the next nonce the chain will mine.
  auto latest = access.transaction_count(address, "latest");
  if (!latest) return err(std::move(latest).error());
  info.latest_nonce = *latest;
  auto balance = read_eth_balance(access, address);
  if (!balance) return err(std::move(balance).error());
  info.balance_wei = *balance;

  auto code_reply = access.call("eth_getCode", Json::array({address, "latest"}));
  if (!code_reply) return err(std::move(code_reply).error());
  auto code = eth_rpc_result_string(*code_reply);
  if (!code) return err(std::move(code).error());
  const std::string_view trimmed = trim_unicode_white_space(*code);
  // A node answers "0x" for an address without code; any other text that is not blank counts as
  // code.
  info.code_present = !trimmed.empty() && trimmed != "0x";

  info.max_priority_wei = read_eth_priority_fee(access);
  auto base_fee = read_eth_base_fee(access);
  if (!base_fee) return err(std::move(base_fee).error());
  // A chain without a base fee is reported as 0 here, which drops the distinction
  // `read_eth_base_fee` makes.
  info.base_fee_wei = base_fee->value_or(0);
  return info;
}

Result<EthReceiptStatus> run_eth_transaction_receipt(const app::Services& services, app::WalletState& state,
                                                     std::string_view hash_text,
                                                     const std::optional<std::string>& rpc) {
  state.expire_idle_session();
  auto hash = decode_prefixed_hex(trim_unicode_white_space(hash_text), "transaction hash");
  if (!hash) return err(std::move(hash).error());
  EthAccess access(services, state, rpc);
  auto reply = access.call("eth_getTransactionReceipt", Json::array({*hash}));
  if (!reply) return err(std::move(reply).error());
  // The hash that was sent is also given to the parser, so the receipt is read against the
  // transaction asked for. An empty receipt is a success and means pending.
  auto receipt = parse_eth_receipt(*reply, *hash);
  if (!receipt) return err(std::move(receipt).error());
  return std::move(*receipt);
}

Result<std::string> run_eth_estimate_gas(const app::Services& services, app::WalletState& state,
                                         const requests::EthEstimateRequest& request) {
  state.expire_idle_session();
  auto from = parse_eth_address(request.from);
  if (!from) return err(std::move(from).error());
  auto to = parse_eth_address(request.to);
  if (!to) return err(std::move(to).error());
  std::string_view data = request.data;
  // One "0x" is removed and then put back, so "ab" and "0xab" both become "0xab", and empty data
  // becomes "0x".
  if (data.size() >= 2 && data.starts_with("0x")) data.remove_prefix(2);
  const std::string call_data = "0x" + std::string(data);

  EthAccess access(services, state, request.rpc);
  auto value = parse_decimal_u64(request.value);  // read after the endpoint choice
  if (!value) return err(std::move(value).error());

  Json call_object = Json::object();
  call_object["data"] = call_data;
  call_object["from"] = eth_address_text(*from);
  call_object["to"] = eth_address_text(*to);
  // The request's decimal value is encoded again as hex, the form JSON-RPC quantities take.
  call_object["value"] = eth_quantity_text(*value);
  auto estimate = access.quantity("eth_estimateGas", Json::array({call_object}), text::kGasEstimateLabel);
  if (!estimate) return err(std::move(estimate).error());
  return u128_to_decimal(*estimate);
}

}  // namespace velk::eth_rpc
