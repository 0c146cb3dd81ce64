#pragma once
// The argument decoders of the commands whose argument is one of the request records. Each takes
// the command's name and the call's argument object and gives the record, or the call's refusal
// text "invalid args `{key}` for command `{command}`: {reason}" (see base/record/args.hpp).

#include <string_view>
#include <vector>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "model/requests/eth_requests.hpp"
#include "model/requests/operation_context.hpp"
#include "model/requests/provider_requests.hpp"
#include "model/requests/sign_request.hpp"
#include "model/requests/simulate_sweep.hpp"
#include "model/requests/small_requests.hpp"
#include "model/requests/swap_requests.hpp"

namespace velk::requests {

// "req" of sign_and_broadcast.
Result<SignRequest> decode_sign_request_arg(std::string_view command, const Json& args);
// "req" of simulate.
Result<SimulateRequest> decode_simulate_request_arg(std::string_view command, const Json& args);
// "legs" of emergency_sweep.
Result<std::vector<SweepLeg>> decode_sweep_legs_arg(std::string_view command, const Json& args);
// "req" of eth_sign_and_send.
Result<EthTxRequest> decode_eth_tx_request_arg(std::string_view command, const Json& args);
// "req" of eth_estimate_gas.
Result<EthEstimateRequest> decode_estimate_request_arg(std::string_view command, const Json& args);
// "req" of set_safe_address.
Result<SetSafeRequest> decode_set_safe_request_arg(std::string_view command, const Json& args);
// "req" of sorvat_submit_bond_intent and sorvat_submit_lp_intent.
Result<SorvatBondIntentSubmitRequest> decode_intent_submit_arg(std::string_view command, const Json& args);
// "req" of sorvat_submit_withdraw_request.
Result<SorvatWithdrawRequestSubmitRequest> decode_withdraw_submit_arg(std::string_view command, const Json& args);
// "req" of evm_vault_swap_prepare.
Result<EvmVaultSwapPrepareRequest> decode_vault_swap_prepare_arg(std::string_view command, const Json& args);
// "req" of miner_start.
Result<MinerStartReq> decode_miner_start_arg(std::string_view command, const Json& args);
// "req" of provider_list, provider_intake_store, provider_audit_stripe, provider_prove and
// provider_retrieve.
Result<ProviderListReq> decode_provider_list_arg(std::string_view command, const Json& args);
Result<ProviderStoreReq> decode_provider_store_arg(std::string_view command, const Json& args);
Result<ProviderAuditReq> decode_provider_audit_arg(std::string_view command, const Json& args);
Result<ProviderProveReq> decode_provider_prove_arg(std::string_view command, const Json& args);
Result<ProviderRetrieveReq> decode_provider_retrieve_arg(std::string_view command, const Json& args);
// "context" of operation_import.
Result<Context> decode_operation_context_arg(std::string_view command, const Json& args);

}  // namespace velk::requests
