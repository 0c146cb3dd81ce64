#pragma once
// The intent of a Cosmos request: what the transaction does, as the page sends it.
//
// An intent is one of fifteen kinds told apart by its member "kind" ("send", "delegate", ...).
// Every field is a JSON string kept exactly as received (amounts and numbers included; they are
// parsed later by parse_intent_payload in signing.hpp), except the lists. An intent reads from a
// JSON object (the tag anywhere among the members) or from a JSON array (the tag first, then the
// kind's fields in declaration order), and is written back as an object holding every field.
//
//   auto intent = deserialize_intent_payload(value);        // Result<IntentPayload>
//   Json back = serialize_intent_payload(intent.value());   // reads back equal
//
// Records that carry an intent declare the field with the descriptor itself:
//   record::required("intent", &SignRequest::intent, kIntentPayload)

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "base/record/record.hpp"

namespace velk {

// One leg of an exact join: a coin and the least pool shares it must give.
struct VenueExactJoinLegPayload {
  std::string denom;
  std::string amount;
  std::string share_out_min_amount;
  bool operator==(const VenueExactJoinLegPayload&) const = default;
};

// One leg of a migration carried with a venue join.
struct VenueMigrationLegPayload {
  std::string denom;
  std::string amount;
  bool operator==(const VenueMigrationLegPayload&) const = default;
};

namespace intent {

struct Send {
  std::string to;
  std::string denom;
  std::string amount;
  bool operator==(const Send&) const = default;
};
struct Delegate {
  std::string validator;
  std::string denom;
  std::string amount;
  bool operator==(const Delegate&) const = default;
};
struct GovernanceVote {
  std::string proposal_id;
  std::string option;
  bool operator==(const GovernanceVote&) const = default;
};
struct AxelarGovernanceVote {
  std::string proposal_id;
  std::string option;
  bool operator==(const AxelarGovernanceVote&) const = default;
};
struct IcaGovernanceVote {
  std::string channel_id;
  std::string host_account;
  std::string denom;
  std::string proposal_id;
  std::string option;
  bool operator==(const IcaGovernanceVote&) const = default;
};
struct Claim {
  std::vector<std::string> validators;
  bool operator==(const Claim&) const = default;
};
struct ClaimYield {
  std::vector<std::string> denoms;  // empty when absent
  bool operator==(const ClaimYield&) const = default;
};
struct IbcTransfer {
  std::string source_channel;
  std::string receiver;
  std::string denom;
  std::string amount;
  std::string timeout_timestamp;  // nanoseconds since 1970-01-01 UTC
  std::string packet_memo;        // empty when absent
  bool operator==(const IbcTransfer&) const = default;
};
struct UserSwap {
  std::string source_amount;
  std::string target_asset;
  std::string recipient;
  std::string min_output;  // a blank text counts as 0
  bool operator==(const UserSwap&) const = default;
};
struct IcaWithdrawReward {
  std::string controller_port;
  std::string channel_id;
  std::string host_account;
  std::string validator;
  std::string denom;
  bool operator==(const IcaWithdrawReward&) const = default;
};
struct IcaSendHome {
  std::string controller_port;
  std::string channel_id;
  std::string host_account;
  std::string denom;
  std::string gross_amount;  // a 64-bit amount, unlike the others
  bool operator==(const IcaSendHome&) const = default;
};
struct VenueJoin {
  std::string channel_id;
  std::string sender_ica;
  std::string pool_id;
  std::string token_in_denom;
  std::string token_in_amount;
  std::string share_out_min_amount;
  std::vector<VenueMigrationLegPayload> migration_legs;  // empty when absent
  bool operator==(const VenueJoin&) const = default;
};
struct VenueMigrationWithdraw {
  std::string channel_id;
  std::string sender_ica;
  std::string share_in_amount;
  bool operator==(const VenueMigrationWithdraw&) const = default;
};
struct VenueMigrationConvert {
  std::string channel_id;
  std::string sender_ica;
  std::string token_in_amount;
  bool operator==(const VenueMigrationConvert&) const = default;
};
struct VenueMigrationDeposit {
  std::string channel_id;
  std::string sender_ica;
  std::vector<VenueExactJoinLegPayload> legs;
  bool operator==(const VenueMigrationDeposit&) const = default;
};

}  // namespace intent

// The fifteen kinds in their fixed order; the variant's index is the kind's ordinal.
using IntentPayload =
    std::variant<intent::Send, intent::Delegate, intent::GovernanceVote, intent::AxelarGovernanceVote,
                 intent::IcaGovernanceVote, intent::Claim, intent::ClaimYield, intent::IbcTransfer, intent::UserSwap,
                 intent::IcaWithdrawReward, intent::IcaSendHome, intent::VenueJoin, intent::VenueMigrationWithdraw,
                 intent::VenueMigrationConvert, intent::VenueMigrationDeposit>;

// The ordinal of a kind, equal to its index in IntentPayload.
enum class IntentKind : std::uint8_t {
  Send = 0,
  Delegate,
  GovernanceVote,
  AxelarGovernanceVote,
  IcaGovernanceVote,
  Claim,
  ClaimYield,
  IbcTransfer,
  UserSwap,
  IcaWithdrawReward,
  IcaSendHome,
  VenueJoin,
  VenueMigrationWithdraw,
  VenueMigrationConvert,
  VenueMigrationDeposit,
};
inline constexpr std::size_t kIntentKindCount = 15;

// ---- Legs -------------------------------------------------------------------------------------
//
// A leg reads from an object (other keys skipped) or from the array of its values. Legs come from
// the intent's buffered copy, so a long array says "invalid length N, expected M elements in
// sequence" while a short one says "invalid length N, expected struct <leg> with M elements";
// any other JSON value is "invalid type: ..., expected struct <leg>".

inline constexpr auto kExactJoinLegRecord = record::define<VenueExactJoinLegPayload>(
    "VenueExactJoinLegPayload",
    record::required("denom", &VenueExactJoinLegPayload::denom),
    record::required("amount", &VenueExactJoinLegPayload::amount),
    record::required("share_out_min_amount", &VenueExactJoinLegPayload::share_out_min_amount));

inline constexpr auto kMigrationLegRecord = record::define<VenueMigrationLegPayload>(
    "VenueMigrationLegPayload",
    record::required("denom", &VenueMigrationLegPayload::denom),
    record::required("amount", &VenueMigrationLegPayload::amount));

Result<VenueExactJoinLegPayload> read_exact_join_leg(const Json& value);
Result<VenueMigrationLegPayload> read_migration_leg(const Json& value);
// A JSON array of legs, read in order; anything else is "invalid type: ..., expected a sequence".
Result<std::vector<VenueExactJoinLegPayload>> read_exact_join_legs(const Json& value);
Result<std::vector<VenueMigrationLegPayload>> read_migration_legs(const Json& value);

// {"amount", "denom", "share_out_min_amount"} / {"amount", "denom"}, every value a string.
Json serialize_exact_join_leg(const VenueExactJoinLegPayload& leg);
Json serialize_migration_leg(const VenueMigrationLegPayload& leg);

inline constexpr auto kExactJoinLeg = record::custom<VenueExactJoinLegPayload>(&read_exact_join_leg,
                                                                               &serialize_exact_join_leg);
inline constexpr auto kMigrationLeg = record::custom<VenueMigrationLegPayload>(&read_migration_leg,
                                                                             &serialize_migration_leg);

// A JSON array of JSON strings, in order ("a sequence", then "a string" for a bad element).
Result<std::vector<std::string>> read_text_list(const Json& value);

// ---- The kinds --------------------------------------------------------------------------------

namespace intent_records {

using namespace ::velk::intent;
using record::defaulted;
using record::required;

inline constexpr auto kSend = record::define<Send>("Send", required("to", &Send::to),
                                                   required("denom", &Send::denom),
                                                   required("amount", &Send::amount));
inline constexpr auto kDelegate = record::define<Delegate>("Delegate", required("validator", &Delegate::validator),
                                                           required("denom", &Delegate::denom),
                                                           required("amount", &Delegate::amount));
inline constexpr auto kGovernanceVote =
    record::define<GovernanceVote>("GovernanceVote", required("proposal_id", &GovernanceVote::proposal_id),
                                   required("option", &GovernanceVote::option));
inline constexpr auto kAxelarGovernanceVote = record::define<AxelarGovernanceVote>(
    "AxelarGovernanceVote", required("proposal_id", &AxelarGovernanceVote::proposal_id),
    required("option", &AxelarGovernanceVote::option));
inline constexpr auto kIcaGovernanceVote = record::define<IcaGovernanceVote>(
    "IcaGovernanceVote", required("channel_id", &IcaGovernanceVote::channel_id),
    required("host_account", &IcaGovernanceVote::host_account), required("denom", &IcaGovernanceVote::denom),
    required("proposal_id", &IcaGovernanceVote::proposal_id), required("option", &IcaGovernanceVote::option));
inline constexpr auto kClaim = record::define<Claim>("Claim", required("validators", &Claim::validators));
inline constexpr auto kClaimYield =
    record::define<ClaimYield>("ClaimYield", defaulted("denoms", &ClaimYield::denoms));
inline constexpr auto kIbcTransfer = record::define<IbcTransfer>(
    "IbcTransfer", required("source_channel", &IbcTransfer::source_channel),
    required("receiver", &IbcTransfer::receiver), required("denom", &IbcTransfer::denom),
    required("amount", &IbcTransfer::amount), required("timeout_timestamp", &IbcTransfer::timeout_timestamp),
    defaulted("packet_memo", &IbcTransfer::packet_memo));
inline constexpr auto kUserSwap = record::define<UserSwap>(
    "UserSwap", required("source_amount", &UserSwap::source_amount),
    required("target_asset", &UserSwap::target_asset), required("recipient", &UserSwap::recipient),
    required("min_output", &UserSwap::min_output));
inline constexpr auto kIcaWithdrawReward = record::define<IcaWithdrawReward>(
    "IcaWithdrawReward", required("controller_port", &IcaWithdrawReward::controller_port),
    required("channel_id", &IcaWithdrawReward::channel_id),
    required("host_account", &IcaWithdrawReward::host_account),
    required("validator", &IcaWithdrawReward::validator), required("denom", &IcaWithdrawReward::denom));
inline constexpr auto kIcaSendHome = record::define<IcaSendHome>(
    "IcaSendHome", required("controller_port", &IcaSendHome::controller_port),
    required("channel_id", &IcaSendHome::channel_id), required("host_account", &IcaSendHome::host_account),
    required("denom", &IcaSendHome::denom), required("gross_amount", &IcaSendHome::gross_amount));
inline constexpr auto kVenueJoin = record::define<VenueJoin>(
    "VenueJoin", required("channel_id", &VenueJoin::channel_id), required("sender_ica", &VenueJoin::sender_ica),
    required("pool_id", &VenueJoin::pool_id), required("token_in_denom", &VenueJoin::token_in_denom),
    required("token_in_amount", &VenueJoin::token_in_amount),
    required("share_out_min_amount", &VenueJoin::share_out_min_amount),
    defaulted("migration_legs", &VenueJoin::migration_legs, record::list(kMigrationLeg)));
inline constexpr auto kVenueMigrationWithdraw = record::define<VenueMigrationWithdraw>(
    "VenueMigrationWithdraw", required("channel_id", &VenueMigrationWithdraw::channel_id),
    required("sender_ica", &VenueMigrationWithdraw::sender_ica),
    required("share_in_amount", &VenueMigrationWithdraw::share_in_amount));
inline constexpr auto kVenueMigrationConvert = record::define<VenueMigrationConvert>(
    "VenueMigrationConvert", required("channel_id", &VenueMigrationConvert::channel_id),
    required("sender_ica", &VenueMigrationConvert::sender_ica),
    required("token_in_amount", &VenueMigrationConvert::token_in_amount));
inline constexpr auto kVenueMigrationDeposit = record::define<VenueMigrationDeposit>(
    "VenueMigrationDeposit", required("channel_id", &VenueMigrationDeposit::channel_id),
    required("sender_ica", &VenueMigrationDeposit::sender_ica),
    required("legs", &VenueMigrationDeposit::legs, record::list(kExactJoinLeg)));

}  // namespace intent_records

// The intent descriptor: a field kind for records that carry an intent. Reads an object or an
// array; any other value is "invalid type: ..., expected internally tagged enum IntentPayload".
inline constexpr auto kIntentPayload = record::define_variant<IntentPayload>(
    "IntentPayload", "kind",
    record::alternative("send", intent_records::kSend),
    record::alternative("delegate", intent_records::kDelegate),
    record::alternative("governancevote", intent_records::kGovernanceVote),
    record::alternative("axelargovernancevote", intent_records::kAxelarGovernanceVote),
    record::alternative("icagovernancevote", intent_records::kIcaGovernanceVote),
    record::alternative("claim", intent_records::kClaim),
    record::alternative("claimyield", intent_records::kClaimYield),
    record::alternative("ibctransfer", intent_records::kIbcTransfer),
    record::alternative("userswap", intent_records::kUserSwap),
    record::alternative("icawithdrawreward", intent_records::kIcaWithdrawReward),
    record::alternative("icasendhome", intent_records::kIcaSendHome),
    record::alternative("venuejoin", intent_records::kVenueJoin),
    record::alternative("venuemigrationwithdraw", intent_records::kVenueMigrationWithdraw),
    record::alternative("venuemigrationconvert", intent_records::kVenueMigrationConvert),
    record::alternative("venuemigrationdeposit", intent_records::kVenueMigrationDeposit));

// ---- Reading and writing ----------------------------------------------------------------------

// The intent of a command argument (the value is only looked at).
Result<IntentPayload> deserialize_intent_payload(const Json& value);
// The intent of a stored request (the value is consumed); the same rules and texts.
Result<IntentPayload> deserialize_intent_payload_value(Json value);

// The kind named by an exact tag text, else
// "unknown variant `{tag}`, expected one of `send`, `delegate`, ..., `venuemigrationdeposit`".
// The tag text of a payload is kIntentPayload.tags()[payload.index()].
Result<IntentKind> intent_kind_from_tag(std::string_view tag);

// Readers of one kind from the rest of an intent whose tag named it: an object of the members
// other than "kind", or the array of the values after the tag.
Result<intent::Send> read_send(const Json& rest);
Result<intent::Delegate> read_delegate(const Json& rest);
Result<intent::GovernanceVote> read_governance_vote(const Json& rest);
Result<intent::AxelarGovernanceVote> read_axelar_governance_vote(const Json& rest);
Result<intent::IcaGovernanceVote> read_ica_governance_vote(const Json& rest);
Result<intent::Claim> read_claim(const Json& rest);
Result<intent::ClaimYield> read_claim_yield(const Json& rest);
Result<intent::IbcTransfer> read_ibc_transfer(const Json& rest);
Result<intent::UserSwap> read_user_swap(const Json& rest);
Result<intent::IcaWithdrawReward> read_ica_withdraw_reward(const Json& rest);
Result<intent::IcaSendHome> read_ica_send_home(const Json& rest);
Result<intent::VenueJoin> read_venue_join(const Json& rest);
Result<intent::VenueMigrationWithdraw> read_venue_migration_withdraw(const Json& rest);
Result<intent::VenueMigrationConvert> read_venue_migration_convert(const Json& rest);
Result<intent::VenueMigrationDeposit> read_venue_migration_deposit(const Json& rest);

// An object with "kind" and every field of the kind (empty texts and lists included).
Json serialize_intent_payload(const IntentPayload& payload);

}  // namespace velk
