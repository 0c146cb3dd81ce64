#include "app/intake_submission/withdraw_request.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "base/common/text.hpp"
#include "base/json/json.hpp"
#include "app/intake/endpoints.hpp"
#include "app/intake_submission/approval.hpp"
#include "app/intake_submission/intake_client.hpp"
#include "app/intake_submission/wallet_signature.hpp"
#include "app/net/capped_reply.hpp"
#include "app/net/http.hpp"
#include "app/net/url.hpp"
#include "vault/lifecycle/unlock.hpp"

namespace velk::intake_submission {
namespace {

// The hosts a withdraw request may name, and the prefix of the interchain account on each.
struct WithdrawHost {
  std::string_view host_id;
  std::string_view account_prefix;
};
constexpr WithdrawHost kWithdrawHosts[] = {{"celestia", "celestia1"}, {"cosmoshub-4", "cosmos1"}};

// The trimmed host and account pass the two-row table, or the gate's refusal.
Status<> check_withdraw_host(std::string_view host_id, std::string_view host_account) {
  for (const WithdrawHost& host : kWithdrawHosts) {
    if (host.host_id != host_id) continue;
    if (host_account.starts_with(host.account_prefix)) return ok_status;
    return err("host account must be a " + std::string(host_id) + " (" + std::string(host.account_prefix) +
               "\xE2\x80\xA6) interchain account");
  }
  return err(std::string(host_id) + " does not support the withdraw-yield latch");
}

// The signed envelope and the address that signed, made under both locks after the approval check.
Result<WalletSignature> check_and_sign(const app::Services& services, app::WalletState& state,
                                       const IntakeApproval& approved, std::string_view host_id,
                                       std::string_view host_account, std::uint64_t created_at) {
  return with_approved_signer(services, state, approved, [&](const UnlockedVault& vault, const std::string& sorvat) {
    const std::string created = std::to_string(created_at);
    std::string payload = intake_payload_text({kWithdrawDomain, sorvat, host_id, host_account, created});
    return sign_intake_payload(vault, kWithdrawDomain, sorvat, std::move(payload));
  });
}

// Compact, keys in byte order at every depth.
std::string withdraw_body(const WalletSignature& signature, std::string_view host_id, std::string_view host_account,
                          std::uint64_t created_at) {
  Json boundary = Json::object();
  for (std::string_view flag : {"claims_amount", "claims_bridge_custody", "claims_core_worth",
                                "claims_settlement_truth", "claims_yield_guarantee", "direct_core_route",
                                "moves_value_by_itself", "mutates_sorvat_balance"})
    boundary[std::string(flag)] = false;
  Json request = Json::object();
  request["boundary"] = std::move(boundary);
  request["created_at"] = created_at;
  request["host_account"] = std::string(host_account);
  request["host_id"] = std::string(host_id);
  request["reason_tag"] = kWithdrawReasonTag;
  request["sorvat_wallet"] = signature.sorvat_wallet_address;
  Json body = Json::object();
  body["request"] = std::move(request);
  body["wallet_signature"] = wallet_signature_json(signature);
  return canonical_json_text(body);
}

// The whole reply parsed as one JSON value, no key repeated; its status beside it. The body is read
// through the service reply cap: a declared length over it is refused unread, a longer body as it
// passes it.
Result<std::pair<std::uint16_t, Json>> read_withdraw_reply(net::HttpResponse response) {
  const std::uint16_t status = response.status();
  auto body = response.read_body(net::kServiceReplyCap);
  if (!body) {
    if (body.error().kind == net::BodyError::Kind::TooLarge) return err(kIntakeReplyTooLargeText);
    return err(kIntakeBadResponsePrefix + net::http_error_text(body.error().http));
  }
  auto reply = parse_json(*body, {.refuse_duplicate_keys = true});
  if (!reply) {
    // A redirect is not followed; without a readable body its status is all it says.
    if (net::is_redirect_status(status)) return err(kIntakeBadResponsePrefix + net::unfollowed_redirect_text(status));
    // The reader's text may quote a key of the reply.
    return err(kIntakeBadResponsePrefix + peer_text(reply.error()));
  }
  return std::pair{status, std::move(*reply)};
}

}  // namespace

std::string serialize_sorvat_withdraw_receipt(const SorvatWithdrawReceipt& receipt) {
  return kSorvatWithdrawReceipt.write_text(receipt);
}

Result<SorvatWithdrawReceipt> submit_withdraw_request(const app::Services& services, app::WalletState& state,
                                                      const requests::SorvatWithdrawRequestSubmitRequest& request) {
  auto approved = approve_intake_request(services, state, requests::serialize_withdraw_submit_request(request));
  if (!approved) return err(std::move(approved).error());

  state.expire_idle_session();
  if (lifecycle::machine_identity_uncertain(state.vault_path(), services.data_protection()))
    return err(kIntakeViewOnlyText);
  // The dialog showed the texts as received; from here on they are trimmed.
  const std::string_view host_id = trim_unicode_white_space(request.host_id);
  const std::string_view host_account = trim_unicode_white_space(request.host_account);
  if (auto supported = check_withdraw_host(host_id, host_account); !supported)
    return err(std::move(supported).error());

  std::shared_ptr<const settings::Settings> settings = services.settings_or_built_in();
  auto endpoint = intake::check_intake_url(*settings, intake::withdraw_request_url(*settings));
  if (!endpoint) return err(kWithdrawEndpointRefusedText);

  const std::uint64_t created_at = services.wall_clock->unix_secs();
  auto signature = check_and_sign(services, state, *approved, host_id, host_account, created_at);
  if (!signature) return err(std::move(signature).error());
  const std::string body = withdraw_body(*signature, host_id, host_account, created_at);

  auto client = intake_http_client(services, *settings);
  if (!client) return err(kIntakeClientPrefix + client.error());
  auto sent = client->send(net::HttpRequest::post_json(net::serialize_url(*endpoint), body));
  if (!sent) return err(kIntakeRequestFailedPrefix + net::http_error_text(sent.error()));
  auto reply = read_withdraw_reply(std::move(*sent));
  if (!reply) return err(std::move(reply).error());

  const auto& [status, answer] = *reply;
  if (status < 200 || status > 299) {
    // The service's own words when it gives them, made fit to stand as our error text.
    for (std::string_view key : {"error", "message"}) {
      const Json* text = json_member(answer, key);
      if (text && text->is_string()) return err(peer_text(text->get_ref<const std::string&>()));
    }
    return err(kWithdrawRejectedText);
  }
  SorvatWithdrawReceipt receipt;
  receipt.accepted = intake_reply_accepted(answer);
  receipt.duplicate = intake_reply_duplicate(answer);
  receipt.receipt_id = intake_reply_page_text(answer, "receipt_id");
  receipt.receipt_root = intake_reply_page_text(answer, "receipt_root");
  receipt.sorvat_wallet = signature->sorvat_wallet_address;
  receipt.host_account = std::string(host_account);
  receipt.raw_log = intake_reply_page_text(answer, "reason_tag");
  return receipt;
}

}  // namespace velk::intake_submission
