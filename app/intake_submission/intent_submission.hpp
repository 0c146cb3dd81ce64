#pragma once
// The bond and LP intent submissions to the Sorvat intake. Each shows the exact request in the
// native approval window, checks the device, the endpoint, the approval and the intent, signs the
// payload text "domain|sorvat address|messageRoot|createdAt" with the active account's key,
// journals the operation with the signed body as its admission request, posts the body, verifies
// the reply against it and journals the reply as the admission response.
//
// A submission that fails after the first admission leaves the request journaled; the same intent
// submitted again (by the page or by operation recovery) signs the same text and sends the same
// bytes, and once a response is journaled it answers from it without sending anything.

#include <string>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "base/record/record.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"

namespace velk::intake_submission {

inline constexpr const char* kBondDomain = "sorvat/native-yield-bond-intent/v1";
inline constexpr const char* kLpDomain = "sorvat/venue-lp-intent/v1";

inline constexpr const char* kSelfStakeRefusedText =
    "Native self-stake deposits continue through their Bridge dispatcher, not Sorvat ICA admission";
inline constexpr const char* kBondEndpointRefusedText = "refusing to submit Sorvat bond intent to an unapproved endpoint";
inline constexpr const char* kLpEndpointRefusedText = "refusing to submit Sorvat LP intent to an unapproved endpoint";
inline constexpr const char* kLpIntakeRequestFailedPrefix = "Sorvat LP intake request failed: ";

// The answer of both commands. R is the verified reply, or the response already journaled.
struct SorvatIntentReceipt {
  bool accepted = false;      // R["status"] is the string "accepted"
  bool duplicate = false;     // R["duplicate"] is the JSON value true
  std::string receipt_id;     // R["receipt_id"] when a string, else ""
  std::string receipt_root;   // R["receipt_root"] when a string, else ""
  std::string message_root;   // the intent's, trimmed, as the intent check returned it
  std::string packet_root;    // likewise
  std::string raw_log;        // R["reason_tag"] when a string, else ""
  bool operator==(const SorvatIntentReceipt&) const = default;
};
inline constexpr auto kSorvatIntentReceipt = record::define<SorvatIntentReceipt>(
    "SorvatIntentReceipt", record::required("accepted", &SorvatIntentReceipt::accepted),
    record::required("duplicate", &SorvatIntentReceipt::duplicate),
    record::required("receipt_id", &SorvatIntentReceipt::receipt_id),
    record::required("receipt_root", &SorvatIntentReceipt::receipt_root),
    record::required("message_root", &SorvatIntentReceipt::message_root),
    record::required("packet_root", &SorvatIntentReceipt::packet_root),
    record::required("raw_log", &SorvatIntentReceipt::raw_log));

// Compact, members in the order declared above.
std::string serialize_sorvat_intent_receipt(const SorvatIntentReceipt& receipt);

// "Sorvat intake returned 503 Service Unavailable; the exact request is retained for recovery".
std::string intake_status_refusal(unsigned status);

// A bond intent: refused at once for the self-stake hosts (their HostID trimmed), then only when
// this exact root's funding deposit is included on chain with code 0 does the window open. One
// POST. Blocks on the chain, the window and the network: run it on a task.
Result<SorvatIntentReceipt> submit_bond_intent(const app::Services& services, app::WalletState& state,
                                               const Json& intent);

// An LP intent, from the page or from a journaled LP operation being resumed: operation recovery
// knows this procedure as `submit_saved_lp_intent`, and it checks nothing more or less than the
// command. A POST that fails before any status line is repeated once after 300 ms; a reply with
// any status ends the attempts. Blocks on the window and the network: run it on a task.
Result<SorvatIntentReceipt> submit_lp_intent(const app::Services& services, app::WalletState& state,
                                             const Json& intent);

}  // namespace velk::intake_submission
