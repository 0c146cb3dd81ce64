/*
 * Checks how command arguments are decoded into requests and how refusals are worded. A table
 * pairs a command name and a decoder with JSON arguments and the complete error text expected, and
 * one loop runs the rows. The decoders return different request types, so an adapter first reduces
 * their results to plain strings. A second test looks at the decoded values instead: it feeds one
 * request in object form and in array form and expects equal results.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model/requests/decoders.hpp"
#include "tests/requests/support.hpp"

namespace velk::requests {
namespace {

using testing::failure;
using testing::tree;

using Decode = std::function<std::string(std::string_view command, const Json& args)>;

// Keeps only the error text of a decoder's result, so functions with unrelated result types fit
// the one Decode signature. The lambda holds its own copy of f, so the stored Decode does not
// depend on the parameter once this function has returned.
template <class F>
Decode decoder(F f) {
  return [f](std::string_view command, const Json& args) { return failure(f(command, args)); };
}

// A sign request with ten keys that is accepted as it stands. It is kept as text so that it can be
// spliced in after `"req":`. The array in the second test repeats these values by position, so a
// change here needs the same change there.
constexpr const char* kSignReq =
    R"({"prefix":"velk","rest":"r","chain_id":"c","account_number":"1","sequence":"2","fee_denom":"u",)"
    R"("fee_amount":"3","gas_limit":"4","memo":"","intent":{"kind":"claim","validators":[]}})";

// A refusal gives the argument key, the command and then the inner reason. The key goes with the
// decoder: `legs` for the sweep, `context` for the import, `req` for the others. An absent key
// differs from a null one: `{}` and even `[]` give "missing required key", while `{"req":null}`
// gets as far as the type check. Letter case counts, so `Context` does not stand in for `context`.
TEST(ArgumentDecoders, RefusalsCarryTheWrapper) {
  const struct {
    // Passed to the decoder and expected back in the message. decode_intent_submit_arg appears
    // under two command names, so the name in the text has to come from this value.
    const char* command;
    Decode decode;
    // JSON text of the whole argument object. A key beside the wanted one is ignored, as the row
    // with `foo` shows. Inside the request a bad value is reported before a missing field:
    // `{"bridge_quote":"q"}` lacks `prefix` as well, yet the type error is what comes back.
    std::string args;
    // Empty for arguments that must be accepted. An empty array passes for set_safe_address but is
    // refused with length 0 for the bond intent, which needs 1 element. Port 70000 is above 65535,
    // the largest u16, so it is an invalid value and not an invalid type.
    std::string want;
  } cases[] = {
      {"sign_and_broadcast", decoder(decode_sign_request_arg), "{}",
       "invalid args `req` for command `sign_and_broadcast`: command sign_and_broadcast missing required key req"},
      {"sign_and_broadcast", decoder(decode_sign_request_arg), "[]",
       "invalid args `req` for command `sign_and_broadcast`: command sign_and_broadcast missing required key req"},
      {"sign_and_broadcast", decoder(decode_sign_request_arg), R"({"req":null})",
       "invalid args `req` for command `sign_and_broadcast`: invalid type: null, expected struct SignRequest"},
      {"sign_and_broadcast", decoder(decode_sign_request_arg), R"({"req":"a\tb"})",
       R"(invalid args `req` for command `sign_and_broadcast`: invalid type: string "a\tb", expected struct SignRequest)"},
      {"sign_and_broadcast", decoder(decode_sign_request_arg), R"({"req":{"memo":""}})",
       "invalid args `req` for command `sign_and_broadcast`: missing field `prefix`"},
      {"sign_and_broadcast", decoder(decode_sign_request_arg), R"({"req":{"bridge_quote":"q"}})",
       R"(invalid args `req` for command `sign_and_broadcast`: invalid type: string "q", expected struct Review)"},
      {"sign_and_broadcast", decoder(decode_sign_request_arg), std::string(R"({"foo":1,"req":)") + kSignReq + "}", ""},
      {"simulate", decoder(decode_simulate_request_arg), R"({"req":[]})",
       "invalid args `req` for command `simulate`: invalid length 0, expected struct SimulateRequest with 7 elements"},
      {"emergency_sweep", decoder(decode_sweep_legs_arg), R"({"legs":{}})",
       "invalid args `legs` for command `emergency_sweep`: invalid type: map, expected a sequence"},
      {"emergency_sweep", decoder(decode_sweep_legs_arg), R"({"legs":[]})", ""},
      {"emergency_sweep", decoder(decode_sweep_legs_arg), R"({"req":[]})",
       "invalid args `legs` for command `emergency_sweep`: command emergency_sweep missing required key legs"},
      {"eth_sign_and_send", decoder(decode_eth_tx_request_arg), R"({"req":5})",
       "invalid args `req` for command `eth_sign_and_send`: invalid type: integer `5`, expected struct EthTxRequest"},
      {"eth_estimate_gas", decoder(decode_estimate_request_arg), R"({"req":{}})",
       "invalid args `req` for command `eth_estimate_gas`: missing field `from`"},
      {"set_safe_address", decoder(decode_set_safe_request_arg), R"({"req":{"eth":5}})",
       "invalid args `req` for command `set_safe_address`: invalid type: integer `5`, expected a string"},
      {"set_safe_address", decoder(decode_set_safe_request_arg), R"({"req":[]})", ""},
      {"sorvat_submit_bond_intent", decoder(decode_intent_submit_arg), R"({"req":[]})",
       "invalid args `req` for command `sorvat_submit_bond_intent`: invalid length 0, expected struct "
       "SorvatBondIntentSubmitRequest with 1 element"},
      {"sorvat_submit_lp_intent", decoder(decode_intent_submit_arg), R"({"req":[1,2]})",
       "invalid args `req` for command `sorvat_submit_lp_intent`: invalid length 2, expected fewer elements in array"},
      {"sorvat_submit_withdraw_request", decoder(decode_withdraw_submit_arg), R"({"req":{"host_id":"a"}})",
       "invalid args `req` for command `sorvat_submit_withdraw_request`: missing field `host_account`"},
      {"miner_start", decoder(decode_miner_start_arg), R"({"req":{"host":"h","account":"a","port":70000}})",
       "invalid args `req` for command `miner_start`: invalid value: integer `70000`, expected u16"},
      {"evm_vault_swap_prepare", decoder(decode_vault_swap_prepare_arg), R"({"req":{}})",
       "invalid args `req` for command `evm_vault_swap_prepare`: missing field `tx`"},
      {"provider_list", decoder(decode_provider_list_arg), R"({"req":{"blob_dir":"d"}})", ""},
      {"provider_intake_store", decoder(decode_provider_store_arg), R"({"req":{"blob_dir":"d"}})",
       "invalid args `req` for command `provider_intake_store`: missing field `cid`"},
      {"provider_audit_stripe", decoder(decode_provider_audit_arg), "{}",
       "invalid args `req` for command `provider_audit_stripe`: command provider_audit_stripe missing required key "
       "req"},
      {"provider_prove", decoder(decode_provider_prove_arg), R"({"req":null})",
       "invalid args `req` for command `provider_prove`: invalid type: null, expected struct ProviderProveReq"},
      {"provider_retrieve", decoder(decode_provider_retrieve_arg), R"({"req":"x"})",
       R"(invalid args `req` for command `provider_retrieve`: invalid type: string "x", )"
       "expected struct ProviderRetrieveReq"},
      {"operation_import", decoder(decode_operation_context_arg), R"({"context":{"kind":"lp","intent":1,"x":2}})",
       "invalid args `context` for command `operation_import`: unknown field `x`, expected `kind` or `intent`"},
      {"operation_import", decoder(decode_operation_context_arg), R"({"context":"bond"})",
       R"(invalid args `context` for command `operation_import`: invalid type: string "bond", expected struct Context)"},
      {"operation_import", decoder(decode_operation_context_arg), R"({"Context":["bond",null]})",
       "invalid args `context` for command `operation_import`: command operation_import missing required key context"},
  };
  for (const auto& c : cases) {
    // Several rows share a command, so the trace adds the arguments to tell them apart.
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    EXPECT_EQ(c.decode(c.command, tree(c.args)), c.want);
  }
}

TEST(ArgumentDecoders, ArrayAndObjectDecodeAlike) {
  std::string object_args = R"({"req":)";
  object_args.append(kSignReq).append("}");
  const auto from_object = decode_sign_request_arg("sign_and_broadcast", tree(object_args));
  ASSERT_TRUE(from_object.ok());
  Json args = Json::object();
  // Twelve positions against ten keys: the two leading nulls fill fields that the object leaves
  // out, so null and absent have to decode alike. The intent is positional too, with
  // `["claim",[]]` standing for its kind and validators.
  args["req"] = tree(
      R"([null,null,"velk","r","c","1","2","u","3","4","",["claim",[]]])");
  const auto from_array = decode_sign_request_arg("sign_and_broadcast", args);
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  // Compares the requests as a whole, so a field filled differently by one form fails here.
  EXPECT_EQ(from_object.value(), from_array.value());

  // The outer array is the request and its single element is the intent, so the array itself must
  // not end up as the intent. The table above covers lengths 0 and 2, which are refused.
  const auto bond = decode_intent_submit_arg("sorvat_submit_bond_intent", tree(R"({"req":[{"a":1}]})"));
  ASSERT_TRUE(bond.ok());
  EXPECT_EQ(bond->intent, tree(R"({"a":1})"));
}

}  // namespace
}  // namespace velk::requests
