/*
 * Decodes the JSON arguments of a command into typed requests. Each function pairs a fixed
 * argument key with the descriptor of its request, passes both to read_argument along with the
 * command name and the arguments, and returns the outcome, value or error, untouched. The
 * functions share no state and can be called in any order.
 */
#include "model/requests/decoders.hpp"

#include "base/record/args.hpp"

namespace velk::requests {

// Numbers inside the request's intent are still texts after this step; an amount such as "1.5" is
// refused later, by parse_intent_payload.
Result<SignRequest> decode_sign_request_arg(std::string_view command, const Json& args) {
  return read_argument(command, args, "req", kSignRequest);
}
Result<SimulateRequest> decode_simulate_request_arg(std::string_view command, const Json& args) {
  return read_argument(command, args, "req", kSimulateRequest);
}
// Reads a list under "legs" instead of one request under "req", so the descriptor covers the whole
// vector.
Result<std::vector<SweepLeg>> decode_sweep_legs_arg(std::string_view command, const Json& args) {
  return read_argument(command, args, "legs", kSweepLegs);
}
Result<EthTxRequest> decode_eth_tx_request_arg(std::string_view command, const Json& args) {
  return read_argument(command, args, "req", kEthTxRequest);
}
Result<EthEstimateRequest> decode_estimate_request_arg(std::string_view command, const Json& args) {
  return read_argument(command, args, "req", kEthEstimateRequest);
}
Result<SetSafeRequest> decode_set_safe_request_arg(std::string_view command, const Json& args) {
  return read_argument(command, args, "req", kSetSafeRequest);
}
Result<SorvatBondIntentSubmitRequest> decode_intent_submit_arg(std::string_view command, const Json& args) {
  return read_argument(command, args, "req", kBondIntentSubmitRequest);
}
Result<SorvatWithdrawRequestSubmitRequest> decode_withdraw_submit_arg(std::string_view command, const Json& args) {
  return read_argument(command, args, "req", kWithdrawSubmitRequest);
}
Result<EvmVaultSwapPrepareRequest> decode_vault_swap_prepare_arg(std::string_view command, const Json& args) {
  return read_argument(command, args, "req", kEvmVaultSwapPrepareRequest);
}
Result<MinerStartReq> decode_miner_start_arg(std::string_view command, const Json& args) {
  return read_argument(command, args, "req", kMinerStartReq);
}
// The provider decoders all read the "req" key, so the key does not tell their requests apart; the
// caller must pick the function that fits the command.
Result<ProviderListReq> decode_provider_list_arg(std::string_view command, const Json& args) {
  return read_argument(command, args, "req", kProviderListReq);
}
Result<ProviderStoreReq> decode_provider_store_arg(std::string_view command, const Json& args) {
  return read_argument(command, args, "req", kProviderStoreReq);
}
Result<ProviderAuditReq> decode_provider_audit_arg(std::string_view command, const Json& args) {
  return read_argument(command, args, "req", kProviderAuditReq);
}
Result<ProviderProveReq> decode_provider_prove_arg(std::string_view command, const Json& args) {
  return read_argument(command, args, "req", kProviderProveReq);
}
Result<ProviderRetrieveReq> decode_provider_retrieve_arg(std::string_view command, const Json& args) {
  return read_argument(command, args, "req", kProviderRetrieveReq);
}
// Looks under "context", not "req", so one set of arguments can hold a context beside a request.
Result<Context> decode_operation_context_arg(std::string_view command, const Json& args) {
  return read_argument(command, args, "context", kContext);
}

}  // namespace velk::requests
