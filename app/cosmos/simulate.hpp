#pragma once
// The node's gas figure for a signed simulation transaction: one POST of the bytes to the REST
// simulation path, no access token, no other header.

#include <string>
#include <string_view>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/cosmos/broadcast.hpp"

namespace velk::cosmos {

// POSTs {"tx_bytes": base64} to the REST URL (every trailing "/" stripped) followed by
// "/cosmos/tx/v1beta1/simulate" and returns gas_info.gas_used as text. The caller has checked
// that the URL is a stack endpoint. Errors: "simulate client: ...", "request failed: ...",
// "bad response: ..." (also for a reply over the cap), the reply's "message" string or
// "rejected by the node" outside 2xx, "no gas_used in simulate response".
[[nodiscard]] Result<std::string> simulate_gas(const NodeAccess& access, std::string_view rest_url,
                                               ByteView tx_bytes);

// The gas figure of a 2xx simulation reply: gas_info.gas_used as a string (unchanged) or as a
// JSON integer within 64 bits (its decimal text).
Result<std::string> read_simulated_gas(const Json& reply);

}  // namespace velk::cosmos
