/*
 * Two tests decide whether a reply is accepted. The members it echoes are matched against the
 * request and the intent inside it, then its own root is recomputed over what remains once three
 * members are removed. The first ties the reply to this request, the second ties its remaining
 * fields to the root it carries.
 */
#include "app/intake/intake_receipt.hpp"

#include <string_view>

namespace velk::intake {
namespace {

// Both absent, or both present and equal.
bool same_member(const Json* a, const Json* b) {
  // With one side absent, the pointers are equal only if both are null, so a reply that drops or
  // adds a member is refused.
  if (a == nullptr || b == nullptr) return a == b;
  return json_structurally_equal(*a, *b);
}

bool equals_text(const Json* value, std::string_view expected) {
  return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == expected;
}

bool binds_request(const Json& request, const Json& intent, const Json& reply) {
  // Unlike the signature and the two roots, the echoed intent may not be absent.
  const Json* echoed_intent = json_member(reply, "intent");
  return equals_text(json_member(reply, "status"), "accepted") && equals_text(json_member(reply, "chain_id"), "sorvat-1") &&
         echoed_intent != nullptr && json_structurally_equal(*echoed_intent, intent) &&
         same_member(json_member(reply, "wallet_signature"), json_member(request, "wallet_signature")) &&
         same_member(json_member(reply, "message_root"), json_member(intent, "messageRoot")) &&
         same_member(json_member(reply, "packet_root"), json_member(intent, "packetRoot"));
}

}  // namespace

Status<> verify_intake_receipt(const Json& request, const Json& reply) {
  const Json* intent = json_member(request, "intent");
  if (intent == nullptr) return err("intent missing");
  if (!reply.is_object()) return err("invalid intake receipt");
  if (!binds_request(request, *intent, reply)) return err("intake response does not bind the exact signed operation");

  const Json* receipt_root = json_member(reply, "receipt_root");
  if (receipt_root == nullptr || !receipt_root->is_string()) return err("intake receipt root missing");
  // Works on a copy because the root cannot be part of its own digest. Erasing an absent key does
  // nothing, so a reply with "duplicate" and one without it give the same digest.
  Json fields = reply;
  for (const char* key : {"receipt_root", "store_path", "duplicate"}) fields.erase(key);
  if (canonical_json_sha256_hex(fields) != receipt_root->get_ref<const std::string&>())
    return err("intake receipt root does not authenticate its response fields");
  return ok_status;
}

}  // namespace velk::intake
