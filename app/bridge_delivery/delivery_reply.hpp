#pragma once
// The check of a bridge delivery reply (HTTP 2xx, "status" "delivered") for a vault swap. The
// reply is trusted in nothing: every field the journaled record fixes must be repeated exactly,
// the bridge must echo the user's authorization and prove the vault it assigned, the delivered
// amount must reach the authenticated floor, and the rail's receipt must be the exact committed
// proof of the delivery. Only then does the reply become the unsigned delivery evidence that the
// journal signs. Pure but for one reading of the wall clock.
//
//   auto evidence = verify_bridge_delivery(settings, clock, std::move(reply.body), reply.object,
//                                          record, request.endpoint_path);

#include <string>
#include <string_view>

#include "app/settings/settings.hpp"
#include "base/common/clock.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::bridge_delivery {

inline constexpr std::string_view kReplyNotObject = "Bridge delivery response was not an object";
inline constexpr std::string_view kNotExecutedBroadcast = "Bridge delivery receipt was not an executed broadcast";
inline constexpr std::string_view kUnsafeConcreteDenom = "Bridge delivery receipt has an unsafe concrete denom";
inline constexpr std::string_view kOutputBelowFloor = "Bridge delivery output is below the authenticated floor";
inline constexpr std::string_view kOmittedSourceAuthorization = "Bridge delivery receipt omitted source_authorization";
inline constexpr std::string_view kSourceAuthorizationNotObject = "Bridge source_authorization must be an object";
inline constexpr std::string_view kSourceAuthorizationNotVerified = "Bridge source authorization was not verified";
inline constexpr std::string_view kUnsupportedChain = "authenticated EVM vault swap has an unsupported chain";
inline constexpr std::string_view kAssignedVaultMismatch =
    "Bridge assigned-vault proof does not match the authenticated source";

// The vault the bridge assigned to the payment, as the reply's "source_authorization" proves it.
struct AssignedVaultProof {
  std::string assigned_vault;
  std::string assigned_vault_account_ref;
  std::string assigned_vault_intake;
  std::string assigned_vault_query_block;
  friend bool operator==(const AssignedVaultProof&, const AssignedVaultProof&) = default;
};

// The reply's "source_authorization" (any JSON value) checked against the record: the echoed
// authorization and the assigned vault, whose intake address is the journal's fixed one for the
// swap's chain.
Result<AssignedVaultProof> verify_source_authorization(const Json& value, const swap_journal::EvmVaultSwapRecord& record);

// The unsigned delivery evidence of a delivered reply, or the first refusal's text. `reply_text`
// is the reply as received (kept byte for byte as bridge_response_json), `reply` its parsed value;
// the evidence names settings.bridge_origin and `endpoint_path`, and fetched_at_unix_ms is read
// once from `clock`.
Result<swap_journal::EvmVaultSwapDeliveryEvidence> verify_bridge_delivery(const settings::Settings& settings, const WallClock& clock,
                                                                     std::string reply_text, const Json& reply,
                                                                     const swap_journal::EvmVaultSwapRecord& record,
                                                                     std::string_view endpoint_path);

}  // namespace velk::bridge_delivery
