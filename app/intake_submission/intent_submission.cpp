/*
 * Takes a bond or LP intent from the user's approval to the answer for the page. Both kinds share
 * one path and differ in a role record, plus two checks that a bond passes first. After approval
 * the intent is verified and signed, the signed body is admitted, posted, and admitted again
 * together with the verified reply. The first admission comes before any network traffic, so a
 * POST that fails leaves an operation already admitted. Changing this order changes what is on
 * record when a step fails.
 */
#include "app/intake_submission/intent_submission.hpp"

#include <chrono>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "model/requests/small_requests.hpp"
#include "app/intake/bond_hosts.hpp"
#include "app/intake/endpoints.hpp"
#include "app/intake/intake_receipt.hpp"
#include "app/intake/intent_checks.hpp"
#include "app/intake_submission/approval.hpp"
#include "app/intake_submission/intake_client.hpp"
#include "app/intake_submission/wallet_signature.hpp"
#include "app/intake_submission/withdraw_request.hpp"
#include "app/net/capped_reply.hpp"
#include "app/net/http.hpp"
#include "app/operations/admission.hpp"
#include "vault/lifecycle/unlock.hpp"

namespace velk::intake_submission {
namespace {

constexpr std::chrono::milliseconds kLpRepeatPause{300};

// What tells the bond and LP submissions apart.
struct IntakeRole {
  const char* domain;
  requests::OperationKind kind;
  // A function and not a fixed text, because the address is taken from the settings in force at
  // submission.
  std::string (*endpoint)(const settings::Settings&);
  const char* endpoint_refused;
  int attempts;  // POSTs when each fails before any reply
  const char* request_failed_prefix;
};

// With one attempt, a bond POST that fails before a reply is reported at once.
constexpr IntakeRole kBondRole{kBondDomain,  requests::OperationKind::Bond, intake::bond_intent_url, kBondEndpointRefusedText,
                               1,            kIntakeRequestFailedPrefix};
constexpr IntakeRole kLpRole{kLpDomain,  requests::OperationKind::Lp, intake::lp_intent_url, kLpEndpointRefusedText,
                             2,          kLpIntakeRequestFailedPrefix};

// The envelope and the verified roots, made under both locks after the approval check.
struct SignedIntent {
  WalletSignature signature;
  intake::IntentRoots roots;
};

// Verification runs inside the signing callback, so the intent is checked against the address of
// the very vault that then signs, under the same locks. Checking earlier would leave room for the
// account to change in between.
Result<SignedIntent> check_and_sign(const app::Services& services, app::WalletState& state, const settings::Settings& settings,
                                    const IntakeRole& role, const IntakeApproval& approved, const Json& intent) {
  return with_approved_signer(
      services, state, approved, [&](const UnlockedVault& vault, const std::string& sorvat) -> Result<SignedIntent> {
        auto roots = role.kind == requests::OperationKind::Bond ? intake::verify_bond_intent(intent, sorvat, settings)
                                                                : intake::verify_lp_intent(intent, sorvat);
        if (!roots) return err(std::move(roots).error());
        // The packet root is not passed in: the packet is a member of the message, so the message
        // root already covers it.
        std::string payload = intake_payload_text({role.domain, sorvat, roots->message_root, roots->created_at});
        auto signature = sign_intake_payload(vault, role.domain, sorvat, std::move(payload));
        if (!signature) return err(std::move(signature).error());
        return SignedIntent{std::move(*signature), std::move(*roots)};
      });
}

void pause_before_repeat(const app::Services& services) {
  // A pause function set in the services replaces the real sleep.
  if (services.pause) {
    services.pause(kLpRepeatPause);
  } else {
    std::this_thread::sleep_for(kLpRepeatPause);
  }
}

// The reply to `body` once its status is in 200-299; up to `role.attempts` POSTs while each fails
// before any reply.
Result<net::CappedJsonReply> post_intent(const app::Services& services, const settings::Settings& settings,
                                         const IntakeRole& role, const net::ParsedUrl& endpoint,
                                         const std::string& body) {
  auto client = intake_http_client(services, settings);
  if (!client) return err(std::move(client).error());
  // Built once, so a repeat sends the same body to the same address.
  const net::HttpRequest request = net::HttpRequest::post_json(net::serialize_url(endpoint), body);
  auto sent = client->send(request);
  // `attempt` counts the POSTs already made. With attempts 1 the loop is not entered; with 2 there
  // is one pause and one repeat. A reply with an error status still fills `sent` and ends the
  // loop, so only a failure without a reply is repeated.
  for (int attempt = 1; !sent && attempt < role.attempts; ++attempt) {
    pause_before_repeat(services);
    sent = client->send(request);
  }
  if (!sent) return err(role.request_failed_prefix + net::http_error_text(sent.error()));
  // The body is read and parsed before the status is judged.
  auto reply = net::read_capped_json_reply(std::move(*sent), net::kSorvatIntakeService);
  if (!reply) return err(std::move(reply).error());
  // Redirects are not followed, so a 302 ends here and is refused in the same way as a 500.
  if (reply->status < 200 || reply->status > 299) return err(intake_status_refusal(reply->status));
  return std::move(*reply);
}

// The page's answer; the service's texts in it are made plain, while the journal keeps the reply
// as received (its receipt root covers those bytes).
SorvatIntentReceipt receipt_from(const Json& response, const intake::IntentRoots& roots) {
  // Both roots come from the verified intent and not from the reply, so they need no cleaning for
  // the page.
  return SorvatIntentReceipt{intake_reply_accepted(response),
                             intake_reply_duplicate(response),
                             intake_reply_page_text(response, "receipt_id"),
                             intake_reply_page_text(response, "receipt_root"),
                             roots.message_root,
                             roots.packet_root,
                             intake_reply_page_text(response, "reason_tag")};
}

// Everything from the approval window to the answer, for either role.
Result<SorvatIntentReceipt> submit_intent(const app::Services& services, app::WalletState& state,
                                          const IntakeRole& role, const Json& intent) {
  // The user approves the request with the intent alone; the signature does not exist yet and
  // joins the body only later.
  auto approved =
      approve_intake_request(services, state, requests::serialize_bond_intent_submit_request({intent}));
  if (!approved) return err(std::move(approved).error());

  // Read once and given to both admissions, so the second is held to the same epoch as the first
  // and not to whatever session exists after the network call.
  const std::uint64_t admission_epoch = state.session_epoch();
  state.expire_idle_session();
  if (lifecycle::machine_identity_uncertain(state.vault_path(), services.data_protection()))
    return err(kIntakeViewOnlyText);
  // Held for the rest of the call, so the endpoint check, the bond host lookup and the HTTP client
  // read the same settings object.
  std::shared_ptr<const settings::Settings> settings = services.settings_or_built_in();
  // Checked before signing, so a refused endpoint leaves no signature behind.
  auto endpoint = intake::check_intake_url(*settings, role.endpoint(*settings));
  if (!endpoint) return err(role.endpoint_refused);

  auto signed_intent = check_and_sign(services, state, *settings, role, *approved, intent);
  if (!signed_intent) return err(std::move(signed_intent).error());
  // This one object is admitted, posted and compared with the reply. The receipt check looks up
  // "intent" and "wallet_signature" in it, so those two names must stay.
  const Json body = {{"intent", intent}, {"wallet_signature", wallet_signature_json(signed_intent->signature)}};

  // No response is passed because none exists yet. This has to stay ahead of the POST, or a crash
  // or timeout after sending could leave an accepted intent with no local record.
  auto pending = operations::admit_operation(services, state, admission_epoch, role.kind, body, std::nullopt);
  if (!pending) return err(std::move(pending).error());
  // Already answered: the journaled response stands, and nothing is sent again.
  if (pending->admission_response) return receipt_from(*pending->admission_response, signed_intent->roots);

  auto reply = post_intent(services, *settings, role, *endpoint, canonical_json_text(body));
  if (!reply) return err(std::move(reply).error());
  // Comes before the second admission, so a reply that answers another request or fails its own
  // root is not handed over as the response.
  if (auto bound = intake::verify_intake_receipt(body, reply->object); !bound) return err(std::move(bound).error());
  // The same kind, body and epoch as in the first admission, now with the reply added.
  auto admitted = operations::admit_operation(services, state, admission_epoch, role.kind, body, reply->object);
  if (!admitted) return err(std::move(admitted).error());
  return receipt_from(reply->object, signed_intent->roots);
}

}  // namespace

std::string serialize_sorvat_intent_receipt(const SorvatIntentReceipt& receipt) {
  return kSorvatIntentReceipt.write_text(receipt);
}

std::string intake_status_refusal(unsigned status) {
  return "Sorvat intake returned " + net::status_text(status) + "; the exact request is retained for recovery";
}

Result<SorvatIntentReceipt> submit_bond_intent(const app::Services& services, app::WalletState& state,
                                               const Json& intent) {
  // Both bond checks run before the approval window opens, so the user is not asked to approve a
  // bond that they refuse.
  if (intake::is_self_stake_host(intent)) return err(kSelfStakeRefusedText);
  if (auto funded = operations::require_bond_admission_funding(services, state, intent); !funded)
    return err(std::move(funded).error());
  return submit_intent(services, state, kBondRole, intent);
}

Result<SorvatIntentReceipt> submit_lp_intent(const app::Services& services, app::WalletState& state,
                                             const Json& intent) {
  // There is no check ahead of the window here; an LP intent is first examined after approval,
  // when it is about to be signed.
  return submit_intent(services, state, kLpRole, intent);
}

}  // namespace velk::intake_submission
