/*
 * Reads and writes the signing request through its descriptor, then turns its number texts into
 * integers as a separate step. Reading therefore succeeds on a bad number text, and
 * parse_sign_params is where it is refused.
 */
#include "model/requests/sign_request.hpp"

#include "model/intents/signing.hpp"
#include "model/requests/field_id.hpp"

namespace velk::requests {

Result<SignRequest> read_sign_request(const Json& object) { return kSignRequest.read_object(object); }

Result<SignRequest> visit_sign_request_seq(const Json& array) { return kSignRequest.read_array(array); }

std::optional<std::size_t> sign_request_field_id(std::string_view key) {
  return field_number(kSignRequest.keys(), key);
}

Json serialize_sign_request(const SignRequest& request) { return kSignRequest.write(request); }

// Prefix, rest, rpc, intent, operation context and bridge quote are not carried over, so a caller
// needing them must keep the request.
Result<SignParams> parse_sign_params(const SignRequest& request) {
  SignParams out;
  out.chain_id = request.chain_id;
  auto account_number = parse_decimal_u64(request.account_number);
  if (!account_number) return Err{std::move(account_number).error()};
  out.account_number = account_number.value();
  auto sequence = parse_decimal_u64(request.sequence);
  if (!sequence) return Err{std::move(sequence).error()};
  out.sequence = sequence.value();
  out.fee_denom = request.fee_denom;
  // The fee is parsed at 128 bits, so 18446744073709551616 (2^64) is accepted here but refused as
  // a gas limit.
  auto fee_amount = parse_decimal_u128(request.fee_amount);
  if (!fee_amount) return Err{std::move(fee_amount).error()};
  out.fee_amount = fee_amount.value();
  auto gas_limit = parse_decimal_u64(request.gas_limit);
  if (!gas_limit) return Err{std::move(gas_limit).error()};
  out.gas_limit = gas_limit.value();
  out.memo = request.memo;
  out.fee_granter = request.fee_granter;
  return out;
}

}  // namespace velk::requests
