// The bond and LP intent checks and the intake receipt check on arbitrary JSON: no crash, neither
// check changes its input, a passing intent returns trimmed texts and roots that are the digests of
// its packet and message, and the same value with its roots computed anew never fails on them. An
// object {"request": ..., "reply": ...} also goes through the receipt check, which, when it passes,
// still passes with "store_path" and "duplicate" changed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/intake/intake_receipt.hpp"
#include "app/intake/intent_checks.hpp"
#include "app/settings/settings.hpp"
#include "base/common/text.hpp"
#include "base/json/json.hpp"

namespace {

constexpr std::string_view kWallet = "sorvat1avgyh77ycn997ja45q5q8ss8y9mr424j2ppu4d";

void require(bool condition) {
  if (!condition) std::abort();
}

bool lower_hex_digest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

const velk::Json* intent_part(const velk::Json& intent, std::string_view key) {
  const velk::Json* message = velk::json_member(intent, "message");
  if (key == "message") return message;
  return message == nullptr ? nullptr : velk::json_member(*message, key);
}

// A passing intent: trimmed texts; roots of one key order (byte order only for LP).
void check_passed(const velk::Json& intent, const velk::intake::IntentRoots& roots, bool folded_allowed) {
  for (const std::string* text : {&roots.created_at, &roots.packet_root, &roots.message_root})
    require(velk::trim_unicode_white_space(*text) == *text && !text->empty());
  require(lower_hex_digest(roots.packet_root) && lower_hex_digest(roots.message_root));
  const velk::Json* packet = intent_part(intent, "packet");
  const velk::Json* message = intent_part(intent, "message");
  require(packet != nullptr && message != nullptr);
  const bool bytes = velk::canonical_json_sha256_hex(*packet) == roots.packet_root &&
                     velk::canonical_json_sha256_hex(*message) == roots.message_root;
  const bool folded = velk::folded_canonical_json_sha256_hex(*packet) == roots.packet_root &&
                      velk::folded_canonical_json_sha256_hex(*message) == roots.message_root;
  require(bytes || (folded_allowed && folded));
}

void check_intent(const velk::Json& intent, const velk::settings::Settings& settings, bool roots_fresh) {
  const velk::Json before = intent;
  const auto bond = velk::intake::verify_bond_intent(intent, kWallet, settings);
  const auto lp = velk::intake::verify_lp_intent(intent, kWallet);
  require(velk::json_structurally_equal(intent, before));
  if (bond) check_passed(intent, *bond, true);
  if (lp) check_passed(intent, *lp, false);
  require(!(bond && lp));  // one message type or the other
  if (roots_fresh) {
    require(bond || bond.error() != "messageRoot mismatch");
    require(lp || lp.error() != "messageRoot mismatch");
  }
}

void check_receipt(const velk::Json& request, const velk::Json& reply) {
  const auto checked = velk::intake::verify_intake_receipt(request, reply);
  if (!checked || !reply.is_object()) return;
  velk::Json moved = reply;
  moved["store_path"] = velk::Json::array({1, "x"});
  const velk::Json* duplicate = velk::json_member(reply, "duplicate");
  moved["duplicate"] = duplicate == nullptr || *duplicate != velk::Json(true);
  require(static_cast<bool>(velk::intake::verify_intake_receipt(request, moved)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const velk::settings::Settings settings = velk::settings::built_in_settings();
  const auto value = velk::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;

  check_intent(*value, settings, false);
  // The same value with both roots computed anew in byte order, so that the packet rules are reached.
  const velk::Json* packet = intent_part(*value, "packet");
  if (value->is_object() && packet != nullptr) {
    velk::Json rooted = *value;
    rooted["packetRoot"] = velk::canonical_json_sha256_hex(*packet);
    rooted["messageRoot"] = velk::canonical_json_sha256_hex(*intent_part(*value, "message"));
    check_intent(rooted, settings, true);
  }

  if (const velk::Json* request = velk::json_member(*value, "request")) {
    if (const velk::Json* reply = velk::json_member(*value, "reply")) check_receipt(*request, *reply);
  }
  check_receipt(velk::Json{{"intent", *value}}, *value);
  return 0;
}
