/*
 * Forwards simulation requests and sweep legs to their record descriptors, with separate entries
 * for the object and array forms.
 */
#include "model/requests/simulate_sweep.hpp"

#include "model/requests/field_id.hpp"

namespace velk::requests {

Result<SimulateRequest> read_simulate_request(const Json& object) { return kSimulateRequest.read_object(object); }
Result<SimulateRequest> visit_simulate_request_seq(const Json& array) { return kSimulateRequest.read_array(array); }
// The number is the key's place in the descriptor, so reordering its fields changes the result; an
// undeclared key gives none.
std::optional<std::size_t> simulate_request_field_id(std::string_view key) {
  return field_number(kSimulateRequest.keys(), key);
}

Result<SweepLeg> read_sweep_leg(const Json& object) { return kSweepLeg.read_object(object); }
Result<SweepLeg> visit_sweep_leg_seq(const Json& array) { return kSweepLeg.read_array(array); }
// Takes the whole list in one value, unlike the two readers above, which each give a single leg.
Result<std::vector<SweepLeg>> read_sweep_legs(const Json& value) { return kSweepLegs.read(value); }
std::optional<std::size_t> sweep_leg_field_id(std::string_view key) { return field_number(kSweepLeg.keys(), key); }

}  // namespace velk::requests
