#pragma once
// The page's EVM transaction request read into the transaction the vault signs.
//
// Every field of an `EthTxRequest` is a text. The readers below are the one reading of each field;
// `eth_tx_request_to_evm_tx` applies them in its own order (recipient, call data, then the six
// numbers), and the sign-and-send flow applies the same readers in the order of its checks.

#include <optional>
#include <string_view>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "model/requests/eth_requests.hpp"
#include "vault/evm/evm.hpp"

namespace velk::eth_rpc {

inline constexpr const char* kInvalidCalldataText = "invalid calldata hex";

// Blank (white space only, or empty): no recipient, a contract creation. Otherwise the text as
// received, untrimmed, must be an address ("invalid eth address hex", "eth address must be 20
// bytes").
Result<std::optional<EvmAddress>> read_eth_recipient(std::string_view to);

// A leading lower-case "0x" is dropped; the rest must be hexadecimal of even length in either
// case ("invalid calldata hex"); nothing left is empty call data.
Result<Bytes> read_eth_calldata(std::string_view data);

// Nonce, priority fee, max fee, gas limit and value, in this order, by the decimal rule
// ("invalid number: " and the text); the first failure is the answer.
Status<> read_eth_tx_quantities(const requests::EthTxRequest& request, EvmTx& tx);

// Recipient, call data, then chain id, nonce, priority fee, max fee, gas limit and value by the
// decimal rule ("invalid number: " and the text). The first failure is the answer; "rpc" is not
// read.
Result<EvmTx> eth_tx_request_to_evm_tx(const requests::EthTxRequest& request);

}  // namespace velk::eth_rpc
