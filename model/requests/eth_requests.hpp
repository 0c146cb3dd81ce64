#pragma once
// The page's EVM requests: one EIP-1559 transaction (`eth_sign_and_send`, the "tx" of a vault-swap
// preparation, and the saved request of every signed EVM transaction) and one gas estimate.
// Every field is a JSON string kept as received; keys other than the declared ones are skipped.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "base/record/record.hpp"

namespace velk::requests {

struct EthTxRequest {
  std::string chain_id;                  // decimal u64
  std::string nonce;                     // decimal u64
  std::string max_priority_fee_per_gas;  // decimal u64, wei per gas
  std::string max_fee_per_gas;           // decimal u64, wei per gas
  std::string gas_limit;                 // decimal u64
  std::string to;                        // 20-byte hex address, "0x" optional; blank: no recipient
  std::string value;                     // decimal u64, wei
  std::string data;                      // hex call data, "0x" optional; may be empty
  std::optional<std::string> rpc;        // use eth_rpc_endpoint(), never the raw text
  bool operator==(const EthTxRequest&) const = default;
};

inline constexpr auto kEthTxRequest = record::define<EthTxRequest>(
    "EthTxRequest", record::required("chain_id", &EthTxRequest::chain_id),
    record::required("nonce", &EthTxRequest::nonce),
    record::required("max_priority_fee_per_gas", &EthTxRequest::max_priority_fee_per_gas),
    record::required("max_fee_per_gas", &EthTxRequest::max_fee_per_gas),
    record::required("gas_limit", &EthTxRequest::gas_limit), record::required("to", &EthTxRequest::to),
    record::required("value", &EthTxRequest::value), record::required("data", &EthTxRequest::data),
    record::optional("rpc", &EthTxRequest::rpc));

struct EthEstimateRequest {
  std::string from;
  std::string to;
  std::string value;  // decimal u64, wei
  std::string data;
  std::optional<std::string> rpc;  // use eth_rpc_endpoint(), never the raw text
  bool operator==(const EthEstimateRequest&) const = default;
};

inline constexpr auto kEthEstimateRequest = record::define<EthEstimateRequest>(
    "EthEstimateRequest", record::required("from", &EthEstimateRequest::from),
    record::required("to", &EthEstimateRequest::to), record::required("value", &EthEstimateRequest::value),
    record::required("data", &EthEstimateRequest::data), record::optional("rpc", &EthEstimateRequest::rpc));

// Object form and array form. A saved request read back from the transaction journal is read by
// kEthTxRequest.read, which takes either form.
Result<EthTxRequest> read_eth_tx_request(const Json& object);
Result<EthTxRequest> visit_eth_tx_request_seq(const Json& array);
std::optional<std::size_t> eth_tx_request_field_id(std::string_view key);

Result<EthEstimateRequest> read_eth_estimate_request(const Json& object);
Result<EthEstimateRequest> visit_eth_estimate_seq(const Json& array);
std::optional<std::size_t> eth_estimate_request_field_id(std::string_view key);

// All nine keys, the texts as held, rpc null when none. Reads back equal.
Json serialize_eth_tx_request(const EthTxRequest& request);

// The one reading of a caller-given EVM endpoint, for every flow that looks at `rpc` (send,
// estimate, status query, resend): the text with white space (Unicode White_Space) trimmed from
// both ends; none when the field is none or nothing is left. The record itself keeps the text as
// received so that what was approved and journaled is what the page sent.
std::optional<std::string> eth_rpc_endpoint(const std::optional<std::string>& rpc);

}  // namespace velk::requests
