/*
 * Unpacks an intent into trimmed texts and pointers to its nested objects, and tests the packet
 * fields whose expected values are fixed or are built from the wallet and the host. The pointers
 * lead into the JSON value the caller passed, so that value must stay alive and unchanged while
 * the envelope is in use. Checks run one after another, and their order decides which text an
 * intent with several faults yields. No digest is computed here, so a returned envelope proves
 * only the length of its roots.
 */
#include "app/intake/intent_envelope.hpp"

#include "app/intake/intent_readers.hpp"

namespace velk::intake {
namespace {

constexpr std::string_view kConnectionPrefix = "connection-";

// A flag in either list must be present as a JSON boolean. A missing one is an error even in the
// false list, where absence might be taken for false.
constexpr std::string_view kTrueFlags[] = {"GasFromBondingIntent",  "GasCoversHandshakeOnly", "PacketDeployOnIntent",
                                           "RenewalRequired",       "AutoRenewUntilICAOpen",  "AutoReturnToSandbox"};
constexpr std::string_view kFalseFlags[] = {"ExpirationAllowed",   "ClaimsSettlementTruth", "MutatesSorvatBalance",
                                            "ClaimsBridgeCustody", "ClaimsYieldGuarantee",  "DirectCoreRoute"};

// Keeps two failures apart: an absent packet gives "packet required", while one that is null or a
// string gives "packet must be an object".
Result<const Json*> required_json_object(const Json& object, std::string_view key) {
  auto member = required_json_value(object, key);
  if (!member) return member;
  return require_json_object(**member, key);
}

}  // namespace

Result<IntentEnvelope> read_intent_envelope(const Json& intent, std::string_view type, std::string_view wallet) {
  if (auto object = require_json_object(intent, "intent"); !object) return err(std::move(object).error());
  IntentEnvelope out;
  auto created_at = required_json_string(intent, "createdAt");
  if (!created_at) return err(std::move(created_at).error());
  auto packet_root = required_json_string(intent, "packetRoot");
  if (!packet_root) return err(std::move(packet_root).error());
  auto message_root = required_json_string(intent, "messageRoot");
  if (!message_root) return err(std::move(message_root).error());
  // Only the length here; the digests pin the content.
  if (packet_root->size() != 64 || message_root->size() != 64)
    return err("packetRoot and messageRoot must be sha256 hex");
  out.created_at = std::move(*created_at);
  out.packet_root = std::move(*packet_root);
  out.message_root = std::move(*message_root);

  auto message = required_json_object(intent, "message");
  if (!message) return err(std::move(message).error());
  out.message = *message;
  // The type tells the two kinds of intent apart, so an LP intent handed to the bond check stops
  // here with "type mismatch" before its packet is looked at.
  if (auto checked = require_json_string_equals(*out.message, "type", type); !checked)
    return err(std::move(checked).error());
  if (auto checked = require_json_string_equals(*out.message, "authority", wallet); !checked)
    return err(std::move(checked).error());
  auto packet = required_json_object(*out.message, "packet");
  if (!packet) return err(std::move(packet).error());
  out.packet = *packet;
  auto boundary = required_json_object(*out.message, "boundary");
  if (!boundary) return err(std::move(boundary).error());
  out.boundary = *boundary;
  return out;
}

// For wallet "sorvat1abc" and host "h1" the packet must hold port "icacontroller-sorvat1abc",
// derivation "sorvat1abc/h1/0" and account "ica-sorvat1abc-h1-0". The trailing 0 is constant.
Status<> check_ica_identifiers(const Json& packet, std::string_view wallet, std::string_view host_id) {
  const std::string port = "icacontroller-" + std::string(wallet);
  if (auto checked = require_json_string_equals(packet, "ICAControllerPortID", port); !checked) return checked;
  auto connection = required_json_string(packet, "ICAConnectionID");
  if (!connection) return err(std::move(connection).error());
  // The connection id does not follow from the wallet or the host, so only its prefix is tested
  // here; "connection-7" passes and "channel-7" does not.
  if (!connection->starts_with(kConnectionPrefix)) return err("ICAConnectionID must be a connection id");
  const std::string derivation = std::string(wallet) + "/" + std::string(host_id) + "/0";
  if (auto checked = require_json_string_equals(packet, "WalletDerivationID", derivation); !checked) return checked;
  const std::string account = "ica-" + std::string(wallet) + "-" + std::string(host_id) + "-0";
  return require_json_string_equals(packet, "InterchainAccountID", account);
}

Status<> check_timer_hours(const Json& packet) {
  auto hours = required_json_i64(packet, "TimerDurationHours");
  if (!hours) return err(std::move(hours).error());
  // A value of 12 is refused here, while 24.0 or "24" has already failed in the reader with
  // "TimerDurationHours must be an integer".
  if (*hours != 24) return err("TimerDurationHours must be 24");
  return ok_status;
}

Status<> check_packet_flags(const Json& packet) {
  for (std::string_view flag : kTrueFlags) {
    if (auto checked = required_json_bool(packet, flag, true); !checked) return checked;
  }
  for (std::string_view flag : kFalseFlags) {
    if (auto checked = required_json_bool(packet, flag, false); !checked) return checked;
  }
  return ok_status;
}

}  // namespace velk::intake
