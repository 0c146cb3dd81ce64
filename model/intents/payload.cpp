/*
 * Turns JSON into typed intents and their legs, and back. Whole intents are read, written and
 * matched to a kind through the one descriptor kIntentPayload, so the two directions share a
 * single declaration. The readers for single kinds go through read_kind and those for single legs
 * through read_leg; both accept an object or a positional array and hand the field work to a
 * record descriptor. Failures come back as a Result holding a text, and no state is kept between
 * calls.
 */
#include "model/intents/payload.hpp"

#include <span>
#include <utility>

#include "base/record/texts.hpp"

namespace velk {
namespace {

constexpr std::string_view kTagKey = "kind";
constexpr std::string_view kEnumName = "IntentPayload";

// A leg in array form. The values come from the intent's buffered copy: a short array is named as
// the record ("struct <leg> with N elements"), surplus values as "N elements in sequence". The
// first N values are read before the surplus is reported, and the surplus is never examined.
template <class Rec>
Result<typename Rec::value_type> read_leg(const Rec& rec, const Json& value) {
  // Only the array form needs the length handling below; an object goes straight to the record.
  if (value.is_object()) return rec.read_object(value);
  if (!value.is_array()) return err(record::invalid_type(value, "struct " + std::string(rec.name())));
  const auto& items = value.get_ref<const Json::array_t&>();
  const std::size_t fields = Rec::kFieldCount;
  // Capping the count keeps the span inside the array. With 2 fields, 3 items give taken = 2 and
  // then the surplus error for length 3; 1 item gives taken = 1, and read_values has to report the
  // missing field.
  const std::size_t taken = items.size() < fields ? items.size() : fields;
  auto leg = rec.read_values(std::span<const Json>(items.data(), taken));
  if (!leg) return leg;
  if (items.size() > fields) {
    return err(record::invalid_length(items.size(), record::elements_in_sequence(fields)));
  }
  return leg;
}

// One kind from the rest of its intent: object members (the tag, if still there, passed over) or
// the values after the tag.
template <class Rec>
Result<typename Rec::value_type> read_kind(const Rec& rec, const Json& rest) {
  if (rest.is_object()) return rec.read_object(rest, kTagKey);
  if (rest.is_array()) {
    const auto& items = rest.get_ref<const Json::array_t&>();
    // Unlike read_leg, the whole array is passed on uncut, so a wrong length in either direction
    // is left to read_values.
    return rec.read_values(std::span<const Json>(items.data(), items.size()), record::SequenceWording{kEnumName});
  }
  // Reached for null, texts, numbers and booleans, which can hold no fields.
  return err(record::invalid_type(rest, record::struct_variant_with_elements(kEnumName, rec.name(),
                                                                             Rec::kFieldCount)));
}

}  // namespace

Result<VenueExactJoinLegPayload> read_exact_join_leg(const Json& value) {
  return read_leg(kExactJoinLegRecord, value);
}
Result<VenueMigrationLegPayload> read_migration_leg(const Json& value) {
  return read_leg(kMigrationLegRecord, value);
}
// List elements are read by the descriptor kExactJoinLeg, while the single-leg reader above names
// kExactJoinLegRecord, so check both paths when the leg's form changes.
Result<std::vector<VenueExactJoinLegPayload>> read_exact_join_legs(const Json& value) {
  return record::list(kExactJoinLeg).read(value);
}
Result<std::vector<VenueMigrationLegPayload>> read_migration_legs(const Json& value) {
  return record::list(kMigrationLeg).read(value);
}

// The keys are spelled out here instead of being taken from the record, so a renamed or added
// field must be changed in both places.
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

// The cast holds only while the IntentKind values equal the positions of the kinds in
// kIntentPayload; reordering one without the other yields a wrong kind with no error. An unknown
// tag's error is passed on unchanged.
Result<IntentKind> intent_kind_from_tag(std::string_view tag) {
  auto index = kIntentPayload.index_from_tag(tag);
  if (!index) return Err{std::move(index).error()};
  return static_cast<IntentKind>(index.value());
}

// For this reader and those below, an array must already have lost its tag, because element 0 is
// read as the first field. An object may keep its tag under "kind".
Result<intent::Send> read_send(const Json& rest) { return read_kind(intent_records::kSend, rest); }
Result<intent::Delegate> read_delegate(const Json& rest) { return read_kind(intent_records::kDelegate, rest); }
Result<intent::GovernanceVote> read_governance_vote(const Json& rest) {
  return read_kind(intent_records::kGovernanceVote, rest);
}
Result<intent::AxelarGovernanceVote> read_axelar_governance_vote(const Json& rest) {
  return read_kind(intent_records::kAxelarGovernanceVote, rest);
}
Result<intent::IcaGovernanceVote> read_ica_governance_vote(const Json& rest) {
  return read_kind(intent_records::kIcaGovernanceVote, rest);
}
Result<intent::Claim> read_claim(const Json& rest) { return read_kind(intent_records::kClaim, rest); }
Result<intent::ClaimYield> read_claim_yield(const Json& rest) { return read_kind(intent_records::kClaimYield, rest); }
Result<intent::IbcTransfer> read_ibc_transfer(const Json& rest) {
  return read_kind(intent_records::kIbcTransfer, rest);
}
Result<intent::UserSwap> read_user_swap(const Json& rest) { return read_kind(intent_records::kUserSwap, rest); }
Result<intent::IcaWithdrawReward> read_ica_withdraw_reward(const Json& rest) {
  return read_kind(intent_records::kIcaWithdrawReward, rest);
}
Result<intent::IcaSendHome> read_ica_send_home(const Json& rest) {
  return read_kind(intent_records::kIcaSendHome, rest);
}
Result<intent::VenueJoin> read_venue_join(const Json& rest) { return read_kind(intent_records::kVenueJoin, rest); }
Result<intent::VenueMigrationWithdraw> read_venue_migration_withdraw(const Json& rest) {
  return read_kind(intent_records::kVenueMigrationWithdraw, rest);
}
Result<intent::VenueMigrationConvert> read_venue_migration_convert(const Json& rest) {
  return read_kind(intent_records::kVenueMigrationConvert, rest);
}
Result<intent::VenueMigrationDeposit> read_venue_migration_deposit(const Json& rest) {
  return read_kind(intent_records::kVenueMigrationDeposit, rest);
}

// What this writes must be readable by deserialize_intent_payload and give the same JSON when
// written again; the intent fuzzer aborts otherwise.
Json serialize_intent_payload(const IntentPayload& payload) { return kIntentPayload.write(payload); }

}  // namespace velk
