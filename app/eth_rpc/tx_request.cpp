/*
 * Turns the text fields of a request into the typed fields of an EvmTx, with separate readers for
 * the recipient, the call data and the 64-bit numbers. The readers share no state and stop at the
 * first failure, so eth_tx_request_to_evm_tx returns a complete transaction or an error text,
 * never a partly filled one.
 */
#include "app/eth_rpc/tx_request.hpp"

#include <cstdint>
#include <utility>

#include "base/common/decimal.hpp"
#include "app/eth_rpc/rpc_readers.hpp"
#include "base/common/text.hpp"

namespace velk::eth_rpc {

Result<std::optional<EvmAddress>> read_eth_recipient(std::string_view to) {
  if (trim_unicode_white_space(to).empty()) return std::optional<EvmAddress>{};
  auto address = parse_eth_address(to);
  if (!address) return err(std::move(address).error());
  return std::optional<EvmAddress>{*address};
}

Result<Bytes> read_eth_calldata(std::string_view data) {
  if (data.starts_with("0x")) data.remove_prefix(2);
  // The text "0x" alone, as the sweep sends it, is empty by now and returns here without reaching
  // from_hex.
  if (data.empty()) return Bytes{};
  auto bytes = from_hex(data);
  if (!bytes) return err(kInvalidCalldataText);
  return std::move(*bytes);
}

Status<> read_eth_tx_quantities(const requests::EthTxRequest& request, EvmTx& tx) {
  const std::pair<const std::string*, std::uint64_t*> quantities[] = {
      {&request.nonce, &tx.nonce},
      {&request.max_priority_fee_per_gas, &tx.max_priority_fee_per_gas},
      {&request.max_fee_per_gas, &tx.max_fee_per_gas},
      {&request.gas_limit, &tx.gas_limit},
      {&request.value, &tx.value},
  };
  // Values are stored as they are read, so a bad gas limit still leaves the nonce and both fees
  // set in tx. Callers must drop tx on error.
  for (const auto& [text, out] : quantities) {
    auto value = parse_decimal_u64(*text);
    if (!value) return err(std::move(value).error());
    *out = *value;
  }
  return ok_status;
}

Result<EvmTx> eth_tx_request_to_evm_tx(const requests::EthTxRequest& request) {
  EvmTx tx;
  auto to = read_eth_recipient(request.to);
  if (!to) return err(std::move(to).error());
  tx.to = *to;
  auto data = read_eth_calldata(request.data);
  if (!data) return err(std::move(data).error());
  tx.data = std::move(*data);
  auto chain_id = parse_decimal_u64(request.chain_id);
  if (!chain_id) return err(std::move(chain_id).error());
  tx.chain_id = *chain_id;
  if (auto quantities = read_eth_tx_quantities(request, tx); !quantities) return err(std::move(quantities).error());
  return tx;
}

}  // namespace velk::eth_rpc
