#pragma once
// The Cosmos signing request of `sign_and_broadcast`, also the saved request of every journaled
// Cosmos transaction.
//
// Fourteen fields; every number in it is a JSON string, kept as received (parse_sign_params
// parses them). Keys other than the fourteen are skipped. The array form takes the fields in
// declaration order; the first two and the last two may be left out or null.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/common/decimal.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "base/record/record.hpp"
#include "model/requests/intent_field.hpp"
#include "model/requests/operation_context.hpp"
#include "model/requests/review.hpp"

namespace velk::requests {

struct SignRequest {
  std::optional<Context> operation_context;
  std::optional<Review> bridge_quote;
  std::string prefix;
  std::string rest;
  std::string chain_id;
  std::string account_number;  // decimal u64
  std::string sequence;        // decimal u64
  std::string fee_denom;
  std::string fee_amount;      // decimal u128
  std::string gas_limit;       // decimal u64
  std::string memo;            // may be empty
  IntentPayload intent;
  std::optional<std::string> fee_granter;
  std::optional<std::string> rpc;  // Comet RPC endpoint; broadcast goes to `rest` when none or empty
  bool operator==(const SignRequest&) const = default;
};

inline constexpr auto kSignRequest = record::define<SignRequest>(
    "SignRequest", record::optional("operation_context", &SignRequest::operation_context, kContext),
    record::optional("bridge_quote", &SignRequest::bridge_quote, kReview),
    record::required("prefix", &SignRequest::prefix), record::required("rest", &SignRequest::rest),
    record::required("chain_id", &SignRequest::chain_id),
    record::required("account_number", &SignRequest::account_number),
    record::required("sequence", &SignRequest::sequence), record::required("fee_denom", &SignRequest::fee_denom),
    record::required("fee_amount", &SignRequest::fee_amount), record::required("gas_limit", &SignRequest::gas_limit),
    record::required("memo", &SignRequest::memo), record::required("intent", &SignRequest::intent, kIntentField),
    record::optional("fee_granter", &SignRequest::fee_granter), record::optional("rpc", &SignRequest::rpc));

// Object form and array form. A request read back from the transaction journal is read by
// kSignRequest.read, which takes either form (the caller replaces a failure's text with its own).
Result<SignRequest> read_sign_request(const Json& object);
Result<SignRequest> visit_sign_request_seq(const Json& array);

// Field number 0..13 of a key (exact match), none for any other key.
std::optional<std::size_t> sign_request_field_id(std::string_view key);

// An object with all fourteen keys; the four optional parts are null when none.
Json serialize_sign_request(const SignRequest& request);

// The transaction parameters of a request with its counters and fee parsed.
struct SignParams {
  std::string chain_id;
  std::uint64_t account_number = 0;
  std::uint64_t sequence = 0;
  std::string fee_denom;
  U128 fee_amount = 0;
  std::uint64_t gas_limit = 0;
  std::string memo;
  std::optional<std::string> fee_granter;
  bool operator==(const SignParams&) const = default;
};

// Copies chain_id, fee_denom, memo and fee_granter; parses account_number, sequence and gas_limit
// ("invalid number: {text}") and fee_amount ("invalid amount: {text}") in field order; the first
// failure is the result.
Result<SignParams> parse_sign_params(const SignRequest& request);

}  // namespace velk::requests
