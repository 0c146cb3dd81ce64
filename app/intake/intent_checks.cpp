/*
 * Decides whether a bond or LP intent may go on to signing, through a chain of checks that ends at
 * the first failure. Each entry point reads the envelope first, because the later steps follow the
 * packet, message and boundary pointers it fills in. The roots are compared before the packet's
 * fields, so a packet altered after hashing is reported as a root mismatch and not under the
 * altered field's name. Once every check has passed, the trimmed texts are moved out to the
 * caller.
 */
#include "app/intake/intent_checks.hpp"

#include <initializer_list>

#include "app/intake/bond_hosts.hpp"
#include "app/intake/intent_envelope.hpp"
#include "app/intake/intent_readers.hpp"

namespace velk::intake {
namespace {

constexpr std::string_view kBondReasonTag = "native_yield_bond_intent_ica_packet";
constexpr std::string_view kLpReasonTag = "venue_lp_bond_intent_addtopoolnoswap";

struct LpRoute {
  std::string_view asset_denom;
  std::string_view core_forward_route;
};
// The asset fixes the route: "uosmo" passes only with CoreForwardRouteID "osmosis-lp-route", and
// an asset without a row here is refused.
constexpr LpRoute kLpRoutes[] = {
    {"uatom", "cosmoshub-lp-route"},
    {"ulava", "lava-lp-route"},
    {"uosmo", "osmosis-lp-route"},
};

constexpr const char* kRootMismatchText = "messageRoot mismatch";

// Non-blank strings whose values the checks do not use, in order.
Status<> require_strings(const Json& packet, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (auto value = required_json_string(packet, key); !value) return err(std::move(value).error());
  }
  return ok_status;
}

// Zero is refused like a negative: BondUnits 0 gives "BondUnits must be positive", and
// HandshakeGasUnits is then not read.
Status<> require_positive_units(const Json& packet) {
  for (std::string_view key : {"BondUnits", "HandshakeGasUnits"}) {
    if (auto value = required_json_positive_i64(packet, key); !value) return err(std::move(value).error());
  }
  return ok_status;
}

// One digest function serves both comparisons, so a packet root in one key order and a message
// root in the other do not match. The comparison is exact: a root in uppercase digits has the
// right length for the envelope but fails here.
bool roots_match(const IntentEnvelope& intent, std::string (*digest)(const Json&)) {
  return digest(*intent.packet) == intent.packet_root && digest(*intent.message) == intent.message_root;
}

// Moves the strings out of the envelope, so this has to be its last use. The pointers into the
// intent are not carried over, which lets the result outlive the intent.
IntentRoots roots_of(IntentEnvelope&& intent) {
  return IntentRoots{std::move(intent.created_at), std::move(intent.packet_root), std::move(intent.message_root)};
}

Status<> check_bond_packet(const Json& packet, std::string_view wallet, const settings::Settings& settings) {
  if (auto checked = require_json_string_equals(packet, "SorvatWalletAddress", wallet); !checked) return checked;
  if (auto checked = require_strings(packet, {"PacketID", "BondingIntentID", "Owner"}); !checked) return checked;
  auto host_id = required_json_string(packet, "HostID");
  if (!host_id) return err(std::move(host_id).error());
  // The trimmed HostID selects the row that supplies both denominations and the validator, so a
  // packet cannot combine one host with the validator of another. This is why the lookup comes
  // before those comparisons.
  const auto host = bond_host_defaults(settings, *host_id);
  if (!host) return err("HostID " + *host_id + " is not a supported bond host");
  for (std::string_view key : {"SorvatAtomDenom", "HandshakeGasDenom"}) {
    if (auto checked = require_json_string_equals(packet, key, host->staking_denom); !checked) return checked;
  }
  if (auto checked = require_positive_units(packet); !checked) return checked;
  if (auto checked = require_strings(packet, {"GasEscrowReceiptID", "TimerActivationReceiptID"}); !checked)
    return checked;
  // Uses the trimmed HostID, so white space around it in the packet does not enter the derived
  // identifiers.
  if (auto checked = check_ica_identifiers(packet, wallet, *host_id); !checked) return checked;
  if (auto checked = require_json_string_equals(packet, "ValidatorAddress", host->validator); !checked)
    return checked;
  if (auto checked = check_timer_hours(packet); !checked) return checked;
  if (auto checked = require_json_string_equals(packet, "ReasonTag", kBondReasonTag); !checked) return checked;
  return check_packet_flags(packet);
}

Status<> check_lp_packet(const Json& packet, std::string_view wallet) {
  if (auto checked = require_json_string_equals(packet, "SorvatWalletAddress", wallet); !checked) return checked;
  if (auto checked = require_strings(packet, {"PacketID", "BondingIntentID", "Owner"}); !checked) return checked;
  if (auto checked = required_json_bool(packet, "AddToPoolNoSwap", true); !checked) return checked;
  // Presence alone is refused: a ValidatorAddress of null or "" fails just like a real address.
  if (json_member(packet, "ValidatorAddress") != nullptr)
    return err("an LP intent must not name a ValidatorAddress (addtopoolnoswap only joins the pool)");
  // Every failure of these two reads "{} required".
  if (auto checked = require_strings(packet, {"VenueID"}); !checked) return checked;
  auto asset = required_json_string(packet, "AssetDenom");
  if (!asset) return err(std::move(asset).error());
  // Gas must be in the bonded asset itself. AssetDenom "uatom" with HandshakeGasDenom "uosmo"
  // gives "HandshakeGasDenom mismatch" before the route table is searched.
  if (auto checked = require_json_string_equals(packet, "HandshakeGasDenom", *asset); !checked) return checked;
  // Stays null when no row matches. The denominations in the table are distinct, so at most one
  // row is picked and the loop needs no early exit.
  const LpRoute* route = nullptr;
  for (const LpRoute& row : kLpRoutes) {
    if (row.asset_denom == *asset) route = &row;
  }
  if (route == nullptr) return err("AssetDenom " + *asset + " is not LP-enabled");
  if (auto checked = require_json_string_equals(packet, "CoreForwardRouteID", route->core_forward_route); !checked)
    return checked;
  if (auto checked = require_json_string_equals(packet, "ReasonTag", kLpReasonTag); !checked) return checked;
  if (auto checked = require_positive_units(packet); !checked) return checked;
  if (auto checked =
          require_strings(packet, {"SourceChain", "IngressChain", "GasEscrowReceiptID", "TimerActivationReceiptID"});
      !checked)
    return checked;
  // HostID only has to be non-blank and agree with the derived identifiers below; it selects no
  // denomination or validator, as it does for a bond.
  auto host_id = required_json_string(packet, "HostID");
  if (!host_id) return err(std::move(host_id).error());
  if (auto checked = check_ica_identifiers(packet, wallet, *host_id); !checked) return checked;
  if (auto checked = check_timer_hours(packet); !checked) return checked;
  return check_packet_flags(packet);
}

}  // namespace

Result<IntentRoots> verify_bond_intent(const Json& intent, std::string_view wallet, const settings::Settings& settings) {
  auto envelope = read_intent_envelope(intent, kBondIntentType, wallet);
  if (!envelope) return err(std::move(envelope).error());
  // Either key order, as long as both roots use the same one.
  if (!roots_match(*envelope, canonical_json_sha256_hex) && !roots_match(*envelope, folded_canonical_json_sha256_hex))
    return err(kRootMismatchText);
  // The packet and boundary pointers can be followed without a null test, because a successful
  // envelope read has set both.
  if (auto checked = check_bond_packet(*envelope->packet, wallet, settings); !checked)
    return err(std::move(checked).error());
  if (auto checked = require_false_claim_flags(*envelope->boundary); !checked) return err(std::move(checked).error());
  return roots_of(std::move(*envelope));
}

Result<IntentRoots> verify_lp_intent(const Json& intent, std::string_view wallet) {
  auto envelope = read_intent_envelope(intent, kLpIntentType, wallet);
  if (!envelope) return err(std::move(envelope).error());
  // One digest call is enough here: roots taken over folded keys, which the bond check would also
  // try, are refused when they differ from the byte-order ones.
  if (!roots_match(*envelope, canonical_json_sha256_hex)) return err(kRootMismatchText);
  if (auto checked = check_lp_packet(*envelope->packet, wallet); !checked) return err(std::move(checked).error());
  if (auto checked = require_false_claim_flags(*envelope->boundary); !checked) return err(std::move(checked).error());
  // Moving from the envelope comes last, since the checks above still read from it.
  return roots_of(std::move(*envelope));
}

}  // namespace velk::intake
