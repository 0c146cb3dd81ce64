#pragma once
// What the page reads of an Ethereum or Polygon chain before and after it composes a
// transaction: an account's chain id, nonce, balance, fees and code; a transaction's receipt
// state; a gas estimate. These only read: no vault, no approval, no journal, and they work while
// the vault is locked. Each blocks on the network; run it on a task.
//
// The endpoint is chosen once per command (EthAccess): a non-blank "rpc" is the one endpoint
// and no access token is fetched or sent; otherwise the session's token, when one can be had,
// and the default endpoints.

#include <optional>
#include <string>
#include <string_view>

#include "base/common/decimal.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "model/requests/eth_requests.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "app/eth_rpc/source_finality.hpp"

namespace velk::eth_rpc {

// The endpoint choice of one command, and its calls. Holds the access token, wiped on
// destruction.
class EthAccess {
 public:
  // `rpc` as the page sent it; blank counts as absent. Without an override the token is asked
  // for here (not getting one is not an error).
  EthAccess(const app::Services& services, app::WalletState& state, const std::optional<std::string>& rpc);
  ~EthAccess();
  EthAccess(const EthAccess&) = delete;
  EthAccess& operator=(const EthAccess&) = delete;

  // Asks for the token again (through the session cache) when there is no override.
  void refresh_token(app::WalletState& state);

  Result<Json> call(std::string_view method, const Json& params) const;
  // The same choice for callers that take it as such (the finality check); borrowed from this.
  RpcEndpointChoice endpoints() const;
  // The call's result as a canonical quantity: the call's text, the result reader's text, or
  // `label` followed by " is not a canonical EVM quantity" or " exceeds native bounds". A node's
  // number is taken only in the form nodes write it ("0x", lower-case digits, no leading zero):
  // "10" is no hex 16 and "0x" no 0.
  Result<U128> quantity(std::string_view method, const Json& params, std::string_view label) const;
  // `address`'s eth_getTransactionCount at `tag` ("latest" or "pending"), read by
  // `read_transaction_count`.
  Result<U128> transaction_count(std::string_view address, std::string_view tag) const;

 private:
  const app::Services& services_;
  std::optional<std::string> override_url_;
  std::optional<std::string> token_;
};

struct EthAccountInfo {
  U128 chain_id = 0;
  U128 nonce = 0;         // the pending count: the next nonce with the node's waiting transactions
  U128 latest_nonce = 0;  // the latest count: the next nonce the chain will mine
  U128 balance_wei = 0;
  U128 base_fee_wei = 0;
  U128 max_priority_wei = 0;
  bool code_present = false;
};

// None: not mined yet (or unknown to the node).
using EthReceiptStatus = std::optional<EthReceipt>;

// {"chain_id","nonce","balance_wei","base_fee_wei","max_priority_wei","code_present","latest_nonce"},
// the numbers as decimal strings.
std::string serialize_eth_account_info(const EthAccountInfo& info);
// {"state":"pending"} or {"state":"success"|"reverted","block_number","block_hash"}.
std::string serialize_eth_receipt_status(const EthReceiptStatus& status);

// The latest block's "baseFeePerGas" (none when the block is not an object or has no such string
// member), the suggested priority fee (0 on any failure) and the balance (pending, else latest) of
// `address` in canonical form; each read as a canonical quantity (labels "base fee", "priority
// fee", "balance").
Result<std::optional<U128>> read_eth_base_fee(const EthAccess& access);
U128 read_eth_priority_fee(const EthAccess& access);
Result<U128> read_eth_balance(const EthAccess& access, const std::string& address);

// The three commands; each runs the session expiry check first.
Result<EthAccountInfo> run_eth_account_info(const app::Services& services, app::WalletState& state,
                                            std::string_view address, const std::optional<std::string>& rpc);
Result<EthReceiptStatus> run_eth_transaction_receipt(const app::Services& services, app::WalletState& state,
                                                     std::string_view hash, const std::optional<std::string>& rpc);
// The estimate in decimal.
Result<std::string> run_eth_estimate_gas(const app::Services& services, app::WalletState& state,
                                         const requests::EthEstimateRequest& request);

// "0x" and the lower-case hexadecimal digits without leading zeros ("0x0" for zero).
std::string eth_quantity_text(U128 value);
// "0x" and the 40 lower-case digits of an address.
std::string eth_address_text(const EthAddressBytes& address);

}  // namespace velk::eth_rpc
