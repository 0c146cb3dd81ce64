/*
 * Validates an operation's intent and derives from it the values its deposit needs.
 * check_operation_packet and operation_root_memo both reach the packet through
 * operation_packet_object, so they share its refusals for a missing or malformed one. The memo
 * builder does not repeat the unit checks; a caller that depends on them must run
 * check_operation_packet itself. The remaining functions are fixed lookups for funding chains and
 * channels, plus the IBC denomination hash, and keep no state.
 */
#include "app/operations/operation_packet.hpp"

#include <cctype>
#include <cstdint>

#include "base/hash/hash.hpp"
#include "app/chain_proofs/join_records.hpp"
#include "app/intake/bond_hosts.hpp"
#include "app/intake/intent_checks.hpp"
#include "app/intake/intent_readers.hpp"

namespace velk::operations {

Status<> check_operation_packet(const settings::Settings& settings, const requests::Context& context,
                                std::string_view sorvat_address) {
  // A pool join is settled entirely by its own verifier and never reaches the packet checks below.
  // Kinds other than LpJoin and Lp take the bond verifier.
  if (context.kind == requests::OperationKind::LpJoin)
    return chain_proofs::verify_join_operation(context.intent, sorvat_address);
  if (context.kind == requests::OperationKind::Lp) {
    if (auto verified = intake::verify_lp_intent(context.intent, sorvat_address); !verified)
      return err(std::move(verified).error());
  } else if (auto verified = intake::verify_bond_intent(context.intent, sorvat_address, settings); !verified) {
    return err(std::move(verified).error());
  }
  auto packet = operation_packet_object(context.intent);
  if (!packet) return err(std::move(packet).error());
  std::int64_t units[4] = {};
  const char* keys[4] = {"GrossDepositUnits", "ICAPrincipalUnits", "EnteringRelayerGasUnits", "SorvatRelayerGasUnits"};
  for (int i = 0; i < 4; ++i) {
    auto value = intake::required_json_i64(*packet, keys[i]);
    if (!value) return err(std::move(value).error());
    units[i] = *value;
  }
  // The names bind by position, so their order must stay that of `keys`.
  const auto [gross, principal, entering, relay] = units;
  std::int64_t with_entering = 0;
  std::int64_t total = 0;
  // The sums run left to right and stop at the first failure, so with_entering is filled before
  // the second addition reads it. Principal 1,000,000, entering gas 2,500 and relay gas 500 need a
  // gross of exactly 1,003,000; an overflowing sum is refused like an unequal one.
  if (principal <= 0 || gross <= 0 || entering < 0 || relay < 0 ||
      __builtin_add_overflow(principal, entering, &with_entering) ||
      __builtin_add_overflow(with_entering, relay, &total) || total != gross)
    return err(kConservationText);
  // The value itself is dropped; this step just requires that the field can be read.
  if (auto denom = intake::required_json_string(*packet, "SourceDenom"); !denom) return err(std::move(denom).error());
  return ok_status;
}

// Checks each level for being an object before looking inside, and returns a copy, so the result
// does not depend on the intent's lifetime.
Result<Json> operation_packet_object(const Json& intent) {
  const Json* message = intent.is_object() ? json_member(intent, "message") : nullptr;
  const Json* packet = message != nullptr && message->is_object() ? json_member(*message, "packet") : nullptr;
  if (packet == nullptr) return err(kPacketMissingText);
  if (auto object = intake::require_json_object(*packet, "operation packet"); !object)
    return err(std::move(object).error());
  return *packet;
}

Result<Json> operation_root_memo(const requests::Context& context) {
  auto packet = operation_packet_object(context.intent);
  if (!packet) return err(std::move(packet).error());
  // Any kind but Lp gets the bond type and no venue_id, so the caller has to pick the kinds for
  // which this memo makes sense.
  const bool lp = context.kind == requests::OperationKind::Lp;
  Json memo = Json::object();
  memo["type"] = lp ? "sorvat_venue_lp_bond" : "sorvat_native_yield_bond";
  const Json* root = json_member(context.intent, "messageRoot");
  if (root == nullptr || !root->is_string()) return err(kRootMissingText);
  memo["message_root"] = *root;
  auto port = intake::required_json_string(*packet, "ICAControllerPortID");
  if (!port) return err(std::move(port).error());
  memo["ica_port"] = std::move(*port);
  auto ingress = intake::required_json_string(*packet, "IngressChain");
  if (!ingress) return err(std::move(ingress).error());
  memo["ingress_chain"] = std::move(*ingress);
  if (lp) {
    auto venue = intake::required_json_string(*packet, "VenueID");
    if (!venue) return err(std::move(venue).error());
    memo["venue_id"] = std::move(*venue);
  }
  return memo;
}

// The packet's chain name and the returned prefix can differ: "core" gives "velk". Names match
// exactly, and an unknown one gives nothing rather than a default.
std::optional<FundingSource> funding_source(const settings::Settings& settings, std::string_view source_chain) {
  if (source_chain == "sorvat") return FundingSource{"sorvat", settings.sorvat_rest_base, settings.deposit_accounts.sorvat};
  if (source_chain == "bridge") return FundingSource{"bridge", settings.bridge_chain_rest, settings.deposit_accounts.bridge};
  if (source_chain == "core") return FundingSource{"velk", settings.home_chain_rest, settings.deposit_accounts.home};
  return std::nullopt;
}

bool is_self_stake_host(std::string_view host_id) { return intake::is_self_stake_host_id(host_id); }

std::optional<std::string_view> direct_bond_channel(std::string_view host_id) {
  if (host_id == "cosmoshub-4") return "channel-0";
  if (host_id == "lava-mainnet-1") return "channel-17";
  return std::nullopt;
}

// The hash covers the whole trace, so channel and base denomination must be spelled exactly as on
// the receiving chain; one changed character gives an unrelated denomination.
std::string ics20_denom(std::string_view channel, std::string_view base_denom) {
  std::string trace = "transfer/";
  trace += channel;
  trace += '/';
  trace += base_denom;
  std::string hex = crypto::sha256_hex(as_bytes(trace));
  // Denominations are compared as case-sensitive text, hence the upper case; the cast keeps
  // toupper's argument in its defined range.
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "ibc/" + hex;
}

}  // namespace velk::operations
