#pragma once
// The parts the bond and LP intent checks share: the envelope around the packet, the interchain
// account identifiers and the fixed timer and flags of the packet. Used by intent_checks.cpp's
// two checks only.

#include <string>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"

namespace velk::intake {

struct IntentEnvelope {
  std::string created_at;    // trimmed
  std::string packet_root;   // trimmed, 64 bytes
  std::string message_root;  // trimmed, 64 bytes
  const Json* message = nullptr;
  const Json* packet = nullptr;    // an object
  const Json* boundary = nullptr;  // an object
};

// In order: the intent an object, createdAt, packetRoot and messageRoot strings, both roots 64
// bytes once trimmed, message an object, its type and authority (the wallet), its packet and its
// boundary objects.
Result<IntentEnvelope> read_intent_envelope(const Json& intent, std::string_view type, std::string_view wallet);

// ICAControllerPortID, ICAConnectionID, WalletDerivationID and InterchainAccountID, in this order,
// against the identifiers derived from the wallet and the trimmed host id.
Status<> check_ica_identifiers(const Json& packet, std::string_view wallet, std::string_view host_id);

// TimerDurationHours the integer 24.
Status<> check_timer_hours(const Json& packet);

// The six behaviour flags that must be true, then the six that must be false, in order.
Status<> check_packet_flags(const Json& packet);

}  // namespace velk::intake
