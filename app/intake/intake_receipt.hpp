#pragma once
// The check that binds an intake reply to the exact request that was sent, before the reply is
// journaled. Pure.

#include "base/common/result.hpp"
#include "base/json/json.hpp"

namespace velk::intake {

// `request` is the signed request body that was sent, `reply` the service's answer (any value).
// In order, first failure wins:
//   the request has no "intent": "intent missing";
//   the reply is not an object: "invalid intake receipt";
//   the reply's "status" the string "accepted", "chain_id" the string "sorvat-1", "intent" equal to
//   the request's, "wallet_signature" equal to the request's or absent from both, "message_root"
//   and "packet_root" equal to the intent's messageRoot and packetRoot or absent from both (JSON
//   equality: an integer never equals a float; nothing trimmed):
//   "intake response does not bind the exact signed operation";
//   "receipt_root" a string: "intake receipt root missing";
//   the canonical JSON SHA-256 of the reply without "receipt_root", "store_path" and "duplicate"
//   equal to it byte for byte: "intake receipt root does not authenticate its response fields".
Status<> verify_intake_receipt(const Json& request, const Json& reply);

}  // namespace velk::intake
