#pragma once
// What every guard of an operation deposit reads of the operation itself: its intent record, the
// deposit packet inside it and the conservation of the gross deposit, the root memo a deposit must
// carry, and the fixed funding routes. All pure.
//
//   if (auto checked = check_operation_packet(settings, context, sorvat_address); !checked) ...
//   auto memo = operation_root_memo(context);   // {"type","message_root","ica_port",...}

#include <optional>
#include <string>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "model/requests/operation_context.hpp"
#include "app/settings/settings.hpp"

namespace velk::operations {

inline constexpr const char* kPacketMissingText = "operation packet missing";
inline constexpr const char* kConservationText = "operation gross deposit does not conserve principal and relay gas";
inline constexpr const char* kRootMissingText = "operation root missing";

// The intent record of the context's kind (a pool join, a bond or an LP intent) for the wallet
// whose Sorvat address is `sorvat_address`, then for a bond or an LP its packet: the four unit
// counts as JSON integers with principal and gross above 0, both relayer gas counts not negative,
// gross equal to their sum without overflow, and a non-blank "SourceDenom".
Status<> check_operation_packet(const settings::Settings& settings, const requests::Context& context,
                                std::string_view sorvat_address);

// The intent's "/message/packet" object: "operation packet missing",
// "operation packet must be an object".
Result<Json> operation_packet_object(const Json& intent);

// The memo object a bond or LP deposit carries: "type", "message_root" (untrimmed), "ica_port",
// "ingress_chain", and for an LP "venue_id".
Result<Json> operation_root_memo(const requests::Context& context);

// One funding chain of a bond or LP deposit, by the packet's "SourceChain".
struct FundingSource {
  std::string_view prefix;
  std::string rest;
  std::string deposit_account;
};
std::optional<FundingSource> funding_source(const settings::Settings& settings, std::string_view source_chain);

// Hosts a self-stake bond goes to: funded by an IBC transfer from "core" or a bank send on "bridge".
bool is_self_stake_host(std::string_view host_id);
// The channel on which the home chain sends a self-stake deposit to the bridge chain.
inline constexpr std::string_view kCoreSelfStakeChannel = "channel-12";
// The Sorvat channel of a direct bond to `host_id`; nothing for a host without one.
std::optional<std::string_view> direct_bond_channel(std::string_view host_id);

// The ICS-20 denomination of `base_denom` received over `channel` on port "transfer":
// "ibc/" and the upper-case hexadecimal SHA-256 of "transfer/<channel>/<base_denom>".
std::string ics20_denom(std::string_view channel, std::string_view base_denom);

}  // namespace velk::operations
