/*
 * Hands each request over to the constexpr record description of its type, which does the reading
 * or writing, so a change to a field belongs in the description and not here.
 */
#include "model/requests/small_requests.hpp"

namespace velk::requests {

Result<SetSafeRequest> read_set_safe_request(const Json& object) { return kSetSafeRequest.read_object(object); }
Result<SetSafeRequest> visit_set_safe_seq(const Json& array) { return kSetSafeRequest.read_array(array); }

// The bond intent has an object reader and a writer but no array reader, while the safe addresses
// and the miner start have readers only.
Result<SorvatBondIntentSubmitRequest> read_bond_intent_submit_request(const Json& object) {
  return kBondIntentSubmitRequest.read_object(object);
}
Json serialize_bond_intent_submit_request(const SorvatBondIntentSubmitRequest& request) {
  return kBondIntentSubmitRequest.write(request);
}

Result<SorvatWithdrawRequestSubmitRequest> read_withdraw_submit_request(const Json& object) {
  return kWithdrawSubmitRequest.read_object(object);
}
Result<SorvatWithdrawRequestSubmitRequest> visit_withdraw_submit_seq(const Json& array) {
  return kWithdrawSubmitRequest.read_array(array);
}
Json serialize_withdraw_submit_request(const SorvatWithdrawRequestSubmitRequest& request) {
  return kWithdrawSubmitRequest.write(request);
}

Result<MinerStartReq> read_miner_start_request(const Json& object) { return kMinerStartReq.read_object(object); }
Result<MinerStartReq> visit_miner_start_seq(const Json& array) { return kMinerStartReq.read_array(array); }

}  // namespace velk::requests
