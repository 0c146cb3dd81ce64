/*
 * Passes the EVM transaction and estimate requests to their record descriptors, so keys, their
 * order and which are required come from those definitions; number texts are not parsed here.
 */
#include "model/requests/eth_requests.hpp"

#include <cstdint>

#include "model/requests/field_id.hpp"
#include "base/common/text.hpp"

namespace velk::requests {

Result<EthTxRequest> read_eth_tx_request(const Json& object) { return kEthTxRequest.read_object(object); }
Result<EthTxRequest> visit_eth_tx_request_seq(const Json& array) { return kEthTxRequest.read_array(array); }
std::optional<std::size_t> eth_tx_request_field_id(std::string_view key) {
  return field_number(kEthTxRequest.keys(), key);
}

Result<EthEstimateRequest> read_eth_estimate_request(const Json& object) {
  return kEthEstimateRequest.read_object(object);
}
Result<EthEstimateRequest> visit_eth_estimate_seq(const Json& array) { return kEthEstimateRequest.read_array(array); }
std::optional<std::size_t> eth_estimate_request_field_id(std::string_view key) {
  return field_number(kEthEstimateRequest.keys(), key);
}

Json serialize_eth_tx_request(const EthTxRequest& request) { return kEthTxRequest.write(request); }


std::optional<std::string> eth_rpc_endpoint(const std::optional<std::string>& rpc) {
  if (!rpc) return std::nullopt;
  // The view points into `*rpc`, so what is left is copied into a new string for the caller. A
  // text of spaces alone gives none, just as an absent field does, and " node " gives "node".
  const std::string_view trimmed = trim_unicode_white_space(*rpc);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace velk::requests
