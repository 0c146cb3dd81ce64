#pragma once
// The typed form of an intent, as the signing code consumes it.
//
// parse_intent_payload turns an IntentPayload into a SigningIntent: the same fifteen kinds with the
// same fields, the number-bearing texts parsed into exact unsigned integers and everything else
// copied unchanged. Only the number syntax is checked here; whether a value is acceptable (a zero
// amount, a vote option, a time-out) is the signing code's decision on the typed values.
//
// SigningIntent has its own variant order, which is NOT the kind order of IntentPayload: the
// signing code dispatches on this index. Never convert between the two by index.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/common/decimal.hpp"
#include "base/common/result.hpp"
#include "model/intents/payload.hpp"

namespace velk {
namespace signing {

struct Send {
  std::string to;
  std::string denom;
  U128 amount = 0;
  bool operator==(const Send&) const = default;
};
struct Delegate {
  std::string validator;
  std::string denom;
  U128 amount = 0;
  bool operator==(const Delegate&) const = default;
};
struct GovernanceVote {
  std::uint64_t proposal_id = 0;
  std::uint64_t option = 0;
  bool operator==(const GovernanceVote&) const = default;
};
struct AxelarGovernanceVote {
  std::uint64_t proposal_id = 0;
  std::uint64_t option = 0;
  bool operator==(const AxelarGovernanceVote&) const = default;
};
struct IcaGovernanceVote {
  std::string channel_id;
  std::string host_account;
  std::string denom;
  std::uint64_t proposal_id = 0;
  std::uint64_t option = 0;
  bool operator==(const IcaGovernanceVote&) const = default;
};
using Claim = intent::Claim;  // nothing in it changes type
struct IbcTransfer {
  std::string source_channel;
  std::string receiver;
  std::string denom;
  U128 amount = 0;
  std::uint64_t timeout_timestamp = 0;  // nanoseconds since 1970-01-01 UTC
  std::string packet_memo;
  bool operator==(const IbcTransfer&) const = default;
};
using IcaWithdrawReward = intent::IcaWithdrawReward;  // nothing in it changes type
struct VenueJoin {
  std::string channel_id;
  std::string sender_ica;
  std::uint64_t pool_id = 0;
  std::string token_in_denom;
  std::string token_in_amount;       // stays a decimal text
  std::string share_out_min_amount;  // stays a decimal text
  std::vector<VenueMigrationLegPayload> migration_legs;
  bool operator==(const VenueJoin&) const = default;
};
using VenueMigrationWithdraw = intent::VenueMigrationWithdraw;  // nothing in it changes type
using VenueMigrationConvert = intent::VenueMigrationConvert;  // nothing in it changes type
using VenueMigrationDeposit = intent::VenueMigrationDeposit;  // nothing in it changes type
struct IcaSendHome {
  std::string controller_port;
  std::string channel_id;
  std::string host_account;
  std::string denom;
  std::uint64_t gross_amount = 0;  // the one amount held in 64 bits
  bool operator==(const IcaSendHome&) const = default;
};
struct UserSwap {
  U128 source_amount = 0;
  std::string target_asset;
  std::string recipient;
  U128 min_output = 0;
  bool operator==(const UserSwap&) const = default;
};
struct ClaimYield {
  std::vector<std::string> denoms;
  bool operator==(const ClaimYield&) const = default;
};

}  // namespace signing

// The signing order of the kinds: claimyield last, ibctransfer right after claim, icasendhome and
// userswap after the four venue kinds.
using SigningIntent =
    std::variant<signing::Send, signing::Delegate, signing::GovernanceVote, signing::AxelarGovernanceVote,
                 signing::IcaGovernanceVote, signing::Claim, signing::IbcTransfer, signing::IcaWithdrawReward,
                 signing::VenueJoin, signing::VenueMigrationWithdraw, signing::VenueMigrationConvert,
                 signing::VenueMigrationDeposit, signing::IcaSendHome, signing::UserSwap, signing::ClaimYield>;

// Amount rule: one optional leading "+", then one or more ASCII digits (leading zeros accepted),
// at most 2^128 - 1. Error: "invalid amount: " followed by the whole text as received.
Result<U128> parse_decimal_u128(std::string_view text);

// The least swap output: a text that is empty or only Unicode white space is 0; any other text
// goes whole, untrimmed, through the amount rule (" 5" fails with "invalid amount:  5").
Result<U128> parse_min_output(std::string_view text);

// The typed intent. The fields are parsed in declaration order and the first bad one ends the
// conversion: "invalid amount: {text}" for amount, source_amount and min_output,
// "invalid number: {text}" for proposal_id, option, timeout_timestamp, pool_id and gross_amount.
// The payload is left unchanged.
Result<SigningIntent> parse_intent_payload(const IntentPayload& payload);

}  // namespace velk
