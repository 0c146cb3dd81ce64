#include "model/intents/payload.hpp"

#include <span>
#include <utility>

#include "base/record/texts.hpp"

namespace velk {
namespace {

// A leg in array form. The values come from the intent's buffered copy: a short array is named as
// the record ("struct <leg> with N elements"), surplus values as "N elements in sequence". The
// first N values are read before the surplus is reported, and the surplus is never examined.
template <class Rec>
Result<typename Rec::value_type> read_leg(const Rec& rec, const Json& value) {
  if (value.is_object()) return rec.read_object(value);
  if (!value.is_array()) return err(record::invalid_type(value, "struct " + std::string(rec.name())));
  const auto& items = value.get_ref<const Json::array_t&>();
  const std::size_t fields = Rec::kFieldCount;
  const std::size_t taken = items.size() < fields ? items.size() : fields;
  auto leg = rec.read_values(std::span<const Json>(items.data(), taken));
  if (!leg) return leg;
  if (items.size() > fields) {
    return err(record::invalid_length(items.size(), record::elements_in_sequence(fields)));
  }
  return leg;
}

}  // namespace

Result<VenueExactJoinLegPayload> read_exact_join_leg(const Json& value) {
  return read_leg(kExactJoinLegRecord, value);
}
Result<VenueMigrationLegPayload> read_migration_leg(const Json& value) {
  return read_leg(kMigrationLegRecord, value);
}
Result<std::vector<VenueExactJoinLegPayload>> read_exact_join_legs(const Json& value) {
  return record::list(kExactJoinLeg).read(value);
}
Result<std::vector<VenueMigrationLegPayload>> read_migration_legs(const Json& value) {
  return record::list(kMigrationLeg).read(value);
}

Json serialize_exact_join_leg(const VenueExactJoinLegPayload& leg) {
  Json out = Json::object();
  out["denom"] = leg.denom;
  out["amount"] = leg.amount;
  out["share_out_min_amount"] = leg.share_out_min_amount;
  return out;
}
Json serialize_migration_leg(const VenueMigrationLegPayload& leg) {
  Json out = Json::object();
  out["denom"] = leg.denom;
  out["amount"] = leg.amount;
  return out;
}

Result<std::vector<std::string>> read_text_list(const Json& value) { return record::list(record::text).read(value); }

Result<IntentPayload> deserialize_intent_payload(const Json& value) { return kIntentPayload.read(value); }

Result<IntentPayload> deserialize_intent_payload_value(Json value) {
  // The payload copies every text it keeps, so the consumed value can simply go out of scope.
  return kIntentPayload.read(value);
}

Result<IntentKind> intent_kind_from_tag(std::string_view tag) {
  auto index = kIntentPayload.index_from_tag(tag);
  if (!index) return Err{std::move(index).error()};
  return static_cast<IntentKind>(index.value());
}

Json serialize_intent_payload(const IntentPayload& payload) { return kIntentPayload.write(payload); }

}  // namespace velk
