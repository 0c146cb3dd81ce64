/*
 * Builds a JSON-RPC request, picks the endpoints it may go to and sends it, treating a reply as
 * good once it is 2xx and readable JSON. Two routes share send_once: eth_rpc_call and
 * eth_rpc_call_reporting work through an ordered list until one endpoint answers, while
 * eth_two_endpoints picks two distinct servers that the caller then asks one by one through
 * eth_rpc_call_at. The token travels beside the endpoint list, and a flag on each entry decides
 * whether it is attached.
 */
#include "app/eth_rpc/rpc_client.hpp"

#include <string>
#include <utility>
#include <vector>

#include "base/common/text.hpp"
#include "app/eth_rpc/endpoint_policy.hpp"
#include "app/eth_rpc/eth_transport.hpp"
#include "app/eth_rpc/texts.hpp"
#include "vault/crypto/secret.hpp"

namespace velk::eth_rpc {
namespace {

// When carries_token is set, the token handed to send_once must be present, since it is
// dereferenced there without a test. Whoever builds an entry keeps this rule.
struct EndpointEntry {
  net::ParsedUrl url;
  bool carries_token = false;
};

// The id is the constant 1 because each request gets its own HTTP exchange; check_eth_rpc_envelope
// expects exactly that number and version "2.0" back.
std::string request_body(std::string_view method, const Json& params) {
  Json request = Json::object();
  request["id"] = 1;
  request["jsonrpc"] = "2.0";
  request["method"] = std::string(method);
  request["params"] = params;
  return canonical_json_text(request);
}

// One POST of `body` to the entry; the reply as JSON, or the client's text for what went wrong.
Result<Json> send_once(const net::HttpClient& client, const EndpointEntry& entry, const std::string& body,
                       std::optional<std::string_view> token) {
  net::HttpRequest post = net::HttpRequest::post_json(net::serialize_url(entry.url), body);
  if (entry.carries_token) {
    post.headers.emplace_back("X-API-Key", std::string());
    post.headers.back().second.assign(token->data(), token->size());  // no stray copy to wipe
  }
  auto response = client.send(post);
  // Wiped before the response is looked at, so the failure returns below also leave no token in
  // the headers.
  for (auto& header : post.headers) crypto::wipe(header.second);
  if (!response) return err(text::kRequestFailedPrefix + net::http_error_text(response.error()));
  const unsigned status = response->status();
  // Redirects are not followed, so a 302 ends here as a failure and the next endpoint in the list
  // gets its turn.
  if (status < 200 || status > 299) return err(text::kReturnedPrefix + net::status_text(status));
  auto reply = read_eth_reply(std::move(*response));
  if (!reply)
    return err((reply.error().transport ? text::kRequestFailedPrefix : text::kBadResponsePrefix) + reply.error().text);
  return std::move(*reply);
}

}  // namespace

Result<net::HttpClient, net::HttpError> build_eth_client(const app::Services& services, const settings::Settings& settings) {
  net::HttpClientOptions options;
  options.timeout = settings.eth_rpc_timeout;
  // A redirect could lead to a host the endpoint policy never checked, and the request might carry
  // the token there.
  options.follow_redirects = false;
  options.transport = settings.transport;
  return services.http ? services.http->build_client(std::move(options)) : net::build_http_client(std::move(options));
}

Result<Json, EthReplyError> read_eth_reply(net::HttpResponse response) {
  auto body = response.read_body(kEthReplyCap);
  if (!body) {
    // An oversized body counts as a bad response and not as a transport fault, which decides the
    // prefix send_once puts before the text.
    if (body.error().kind == net::BodyError::Kind::TooLarge)
      return Err<EthReplyError>{{false, "reply exceeds " + std::to_string(kEthReplyCap) + " bytes"}};
    return Err<EthReplyError>{{true, net::http_error_text(body.error().http)}};
  }
  auto value = parse_json(*body, {.refuse_duplicate_keys = true});
  // The wipe comes before the parse result is tested, so a body that is not valid JSON is cleared
  // too.
  crypto::wipe(*body);
  if (!value) return Err<EthReplyError>{{false, value.error()}};
  return std::move(*value);
}

Result<Json> eth_rpc_call(const app::Services& services, std::string_view method, const Json& params,
                          std::optional<std::string_view> token, std::optional<std::string_view> override_url) {
  auto reply = eth_rpc_call_reporting(services, method, params, token, override_url);
  if (!reply) return err(std::move(reply.error().text));
  return std::move(*reply);
}

Result<Json, EthCallFailure> eth_rpc_call_reporting(const app::Services& services, std::string_view method,
                                                    const Json& params, std::optional<std::string_view> token,
                                                    std::optional<std::string_view> override_url) {
  // Marks a failure that happened before anything was sent. Everything up to the sending loop must
  // leave through this, so that a caller can tell a refused setup from an endpoint that may have
  // received the request.
  auto refuse = [](std::string text) { return Err<EthCallFailure>{{std::move(text), false}}; };
  const std::string body = request_body(method, params);

  const std::shared_ptr<const settings::Settings> settings = services.settings_or_built_in();
  auto client = build_eth_client(services, *settings);
  if (!client) return refuse(text::kClientPrefix + net::http_error_text(client.error()));

  auto primary = eth_endpoint_from_env(*settings, kPrimaryVariable, settings->eth_rpc_primary, EthEndpointRole::Primary);
  if (!primary) return refuse(primary.error());
  auto backup = eth_endpoint_from_env(*settings, kBackupVariable, settings->eth_rpc_backup, EthEndpointRole::Backup);
  if (!backup) return refuse(backup.error());

  std::vector<EndpointEntry> entries;
  if (override_url) {
    // Both override failures give the same text; the policy's more exact reason is not passed on.
    if (!is_valid_utf8(*override_url)) return refuse(text::kOverrideRefused);
    auto checked = check_eth_endpoint(*settings, trim_unicode_white_space(*override_url), EthEndpointRole::Override);
    if (!checked) return refuse(text::kOverrideRefused);
    entries.push_back({std::move(*checked), false});
  } else if (token) {
    // Worked out before the push, because the push moves the URL out of primary and the test would
    // then read an emptied value.
    const bool carries = is_primary_eth_rpc(*settings, *primary);
    entries.push_back({std::move(*primary), carries});
    entries.push_back({std::move(*backup), false});
  } else {
    // Without a token the primary is not tried at all, even when it is a loopback node that would
    // need none.
    entries.push_back({std::move(*backup), false});
  }

  std::optional<std::string> last_error;
  for (const EndpointEntry& entry : entries) {
    auto reply = send_once(*client, entry, body, token);
    if (reply) return std::move(*reply);
    // Only the last failure survives: if the primary returns 503 and the backup then times out,
    // the caller sees the time-out.
    last_error = std::move(reply).error();
  }
  // Each branch above adds at least one entry, so reaching this point means a send was attempted
  // and failed; hence the true flag.
  return Err<EthCallFailure>{{last_error.value_or(text::kUnreachable), true}};
}

Result<std::array<EthEndpoint, 2>> eth_two_endpoints(const app::Services& services,
                                                     std::optional<std::string_view> token) {
  const std::shared_ptr<const settings::Settings> settings = services.settings_or_built_in();
  auto primary = eth_endpoint_from_env(*settings, kPrimaryVariable, settings->eth_rpc_primary, EthEndpointRole::Primary);
  if (!primary) return err(std::move(primary).error());
  auto backup = eth_endpoint_from_env(*settings, kBackupVariable, settings->eth_rpc_backup, EthEndpointRole::Backup);
  if (!backup) return err(std::move(backup).error());
  // Both names are taken while the URLs are whole, since the return below moves them away.
  std::string primary_name = net::serialize_url(*primary);
  std::string backup_name = net::serialize_url(*backup);
  // One server under two texts (another path or query, another name of this machine) is one node.
  if (net::same_server(*primary, *backup)) {
    std::string refusal = "the wallet's two endpoints are the same, " + primary_name;
    // The second name is added only when it differs, so two spellings of one server are both shown
    // while identical ones appear once.
    if (backup_name != primary_name) refusal += " and " + backup_name;
    if (net::is_loopback_host(*primary)) refusal += ": both endpoints reach this machine's node";
    return err(std::move(refusal));
  }
  // The maker's endpoint answers only with its token; any other primary needs none.
  const bool carries = is_primary_eth_rpc(*settings, *primary);
  if (carries && !token)
    return err("the wallet has no access token for " + primary_name + ", so only " + backup_name + " could be asked");
  return std::array<EthEndpoint, 2>{EthEndpoint{std::move(*primary), carries, std::move(primary_name)},
                                    EthEndpoint{std::move(*backup), false, std::move(backup_name)}};
}

Result<Json> eth_rpc_call_at(const app::Services& services, const EthEndpoint& endpoint, std::string_view method,
                             const Json& params, std::optional<std::string_view> token) {
  const std::shared_ptr<const settings::Settings> settings = services.settings_or_built_in();
  auto client = build_eth_client(services, *settings);
  if (!client) return err(text::kClientPrefix + net::http_error_text(client.error()));
  // Dropping the flag when no token is given keeps send_once's rule; the request then goes out
  // without the header. The URL is used as the caller passes it, so it should come from
  // eth_two_endpoints, which ran the policy on it.
  const EndpointEntry entry{endpoint.url, endpoint.carries_token && token.has_value()};
  return send_once(*client, entry, request_body(method, params), token);
}

}  // namespace velk::eth_rpc
