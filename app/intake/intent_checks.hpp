#pragma once
// The gates in front of every signature and admission of a bond or LP intent. Both are pure: they
// read the intent (any JSON value) and the wallet's Sorvat address (its current account under the
// prefix "sorvat"), change nothing, and answer the first failed rule's text unchanged.
//
// Both prove that the intent names the wallet as its authority and owner, that its two roots are
// the SHA-256 of its packet and its message, that the packet's ICA identifiers are the ones derived
// from the wallet and the host, that its fixed timer and behaviour flags hold, and that neither the
// packet nor the boundary claims anything. Strings are trimmed of Unicode white space before they
// are tested; what is returned is trimmed too.

#include <string>
#include <string_view>

#include "app/settings/settings.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"

namespace velk::intake {

inline constexpr std::string_view kBondIntentType = "sorvat.native_yield.v1.RecordBondIntentICAPacket";
inline constexpr std::string_view kLpIntentType = "sorvat.venue.v1.RecordVenueLPBondIntent";

// What the signed payload takes from a verified intent, each trimmed; both roots are 64 lowercase
// hexadecimal digits.
struct IntentRoots {
  std::string created_at;
  std::string packet_root;
  std::string message_root;
};

// A native-yield bond through an interchain account to one of the hosts of the bond host table
// (bond_hosts.hpp), with that host's denomination and validator. The roots may be the canonical
// JSON digests with keys in byte order or in folded order, the same order for both.
Result<IntentRoots> verify_bond_intent(const Json& intent, std::string_view wallet, const settings::Settings& settings);

// An LP bond that only joins a pool (no ValidatorAddress at all, the route fixed by the asset).
// The roots are the byte-order digests only; HostID is not looked up anywhere.
Result<IntentRoots> verify_lp_intent(const Json& intent, std::string_view wallet);

}  // namespace velk::intake
