#pragma once
// The argument of `simulate` and the legs of `emergency_sweep`. Every field is required; keys
// other than the declared ones are skipped. Texts are kept as received (numbers included).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "base/record/record.hpp"
#include "model/requests/intent_field.hpp"

namespace velk::requests {

struct SimulateRequest {
  std::string prefix;
  std::string rest;
  std::string chain_id;
  std::string account_number;  // decimal u64
  std::string sequence;        // decimal u64
  std::string fee_denom;
  IntentPayload intent;
  bool operator==(const SimulateRequest&) const = default;
};

inline constexpr auto kSimulateRequest = record::define<SimulateRequest>(
    "SimulateRequest", record::required("prefix", &SimulateRequest::prefix),
    record::required("rest", &SimulateRequest::rest), record::required("chain_id", &SimulateRequest::chain_id),
    record::required("account_number", &SimulateRequest::account_number),
    record::required("sequence", &SimulateRequest::sequence),
    record::required("fee_denom", &SimulateRequest::fee_denom),
    record::required("intent", &SimulateRequest::intent, kIntentField));

struct SweepLeg {
  std::string prefix;
  std::string rest;
  std::string chain_id;
  std::string account_number;  // decimal u64
  std::string sequence;        // decimal u64
  std::string denom;
  std::string amount;          // decimal u128, base units of denom
  std::string fee_denom;
  std::string fee_amount;      // decimal
  std::string gas_limit;       // decimal u64
  bool operator==(const SweepLeg&) const = default;
};

inline constexpr auto kSweepLeg = record::define<SweepLeg>(
    "SweepLeg", record::required("prefix", &SweepLeg::prefix), record::required("rest", &SweepLeg::rest),
    record::required("chain_id", &SweepLeg::chain_id), record::required("account_number", &SweepLeg::account_number),
    record::required("sequence", &SweepLeg::sequence), record::required("denom", &SweepLeg::denom),
    record::required("amount", &SweepLeg::amount), record::required("fee_denom", &SweepLeg::fee_denom),
    record::required("fee_amount", &SweepLeg::fee_amount), record::required("gas_limit", &SweepLeg::gas_limit));

// The list "legs": a JSON array of legs, in order ("invalid type: ..., expected a sequence"
// otherwise); the first failing leg ends the reading with its own text.
inline constexpr auto kSweepLegs = record::list(kSweepLeg);

Result<SimulateRequest> read_simulate_request(const Json& object);
Result<SimulateRequest> visit_simulate_request_seq(const Json& array);
// Field number 0..6 of a key, none ("ignore") for any other key.
std::optional<std::size_t> simulate_request_field_id(std::string_view key);

Result<SweepLeg> read_sweep_leg(const Json& object);
Result<SweepLeg> visit_sweep_leg_seq(const Json& array);
Result<std::vector<SweepLeg>> read_sweep_legs(const Json& value);
// Field number 0..9 of a key, none ("ignore") for any other key.
std::optional<std::size_t> sweep_leg_field_id(std::string_view key);

}  // namespace velk::requests
