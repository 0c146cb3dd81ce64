#include "app/cosmos/broadcast.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "base/common/text.hpp"
#include "app/cosmos/replies.hpp"

namespace velk::cosmos {
namespace {

constexpr const char* kReplyTooLargeText = "reply larger than 1048576 bytes";
constexpr const char* kCometRefusedText = "Comet broadcast endpoint refused the request";
constexpr const char* kOtherTransactionText = "bad response: the node answered for another transaction";

// The two dialects differ in their requests and in how they read the answers.
struct Dialect {
  // The broadcast request for the base URL and the base64 text.
  net::HttpRequest (*broadcast_request)(std::string_view base, const std::string& tx_base64);
  // The broadcast reply, whatever its status.
  Result<BroadcastReply> (*read_broadcast)(const NodeReply& reply);
  // The inclusion query URL for the upper-case hash.
  std::string (*query_url)(std::string_view base, std::string_view hash);
  // One poll attempt: a block inclusion, none (nothing to note), or a fault text.
  struct Attempt {
    std::optional<TxInclusion> inclusion;
    std::optional<std::string> fault;
  };
  Attempt (*read_query)(net::HttpResponse response, std::string_view hash);
};

// ---- Comet RPC ----

net::HttpRequest comet_broadcast_request(std::string_view base, const std::string& tx_base64) {
  // Keys in byte order: id, jsonrpc, method, params.
  JsonObjectWriter params;
  params.member_string("tx", tx_base64);
  JsonObjectWriter body;
  body.member("id", Json(1)).member_string("jsonrpc", "2.0").member_string("method", "broadcast_tx_sync");
  body.member_text("params", params.finish());
  return net::HttpRequest::post_json(std::string(base), body.finish());
}

// "broadcast returned HTTP 500 Internal Server Error": the status line alone, for a refusal whose
// text from the node is empty.
std::string broadcast_status_text(const NodeReply& reply) {
  return "broadcast returned HTTP " + net::status_text(reply.status);
}

// Outside 2xx: "broadcast returned HTTP <status>: " and the text of the reply's "error"; without
// the separator when that text is empty.
std::string comet_refusal_text(const NodeReply& reply) {
  std::string text = kCometRefusedText;
  const Json& body = reply.body;
  if (body.is_object()) {
    auto error = body.find("error");
    if (error != body.end() && error->is_object()) {
      auto data = error->find("data");
      auto message = error->find("message");
      if (data != error->end()) {
        if (data->is_string()) text = peer_text(data->get_ref<const std::string&>());
      } else if (message != error->end()) {
        if (message->is_string()) text = peer_text(message->get_ref<const std::string&>());
      }
    }
  }
  if (text.empty()) return broadcast_status_text(reply);
  return broadcast_status_text(reply) + ": " + text;
}

// A refusal whose text from the node is empty is worded by the reply's status line instead.
Result<BroadcastReply> with_status_when_silent(Result<BroadcastReply> read, const NodeReply& reply) {
  if (!read && read.error().empty()) return err(broadcast_status_text(reply));
  return read;
}

Result<BroadcastReply> read_comet_broadcast(const NodeReply& reply) {
  if (!reply.status_ok()) return err(comet_refusal_text(reply));
  return with_status_when_silent(parse_comet_broadcast_reply(reply.body), reply);
}

std::string comet_query_url(std::string_view base, std::string_view hash) {
  return std::string(base) + "/tx?hash=0x" + std::string(hash);
}

Dialect::Attempt read_comet_query(net::HttpResponse response, std::string_view hash) {
  std::uint16_t status = response.status();
  bool status_ok = status >= 200 && status <= 299;
  // A real node answers an unknown transaction with status 500 and its not-found error, so the
  // body is read and recognised before the status counts as a fault.
  auto reply = read_node_reply(std::move(response));
  if (reply && is_comet_tx_not_found(reply->body, hash)) return {};
  if (!status_ok) return {std::nullopt, "Comet transaction query returned HTTP " + net::status_text(status)};
  if (!reply) return {};
  auto read = parse_comet_tx_reply(reply->body, hash);
  if (!read) return {std::nullopt, std::move(read).error()};
  if (!read->included) return {};
  return {std::move(*read), std::nullopt};
}

// ---- REST ----

net::HttpRequest rest_broadcast_request(std::string_view base, const std::string& tx_base64) {
  // Keys in byte order: mode, tx_bytes.
  JsonObjectWriter body;
  body.member_string("mode", "BROADCAST_MODE_SYNC").member_string("tx_bytes", tx_base64);
  return net::HttpRequest::post_json(std::string(base) + "/cosmos/tx/v1beta1/txs", body.finish());
}

Result<BroadcastReply> read_rest_broadcast(const NodeReply& reply) {
  return with_status_when_silent(parse_rest_broadcast_reply(reply.status_ok(), reply.body), reply);
}

std::string rest_query_url(std::string_view base, std::string_view hash) {
  return std::string(base) + "/cosmos/tx/v1beta1/txs/" + std::string(hash);
}

Dialect::Attempt read_rest_query(net::HttpResponse response, std::string_view hash) {
  // Outside 2xx (404 with code 5 while the node has not seen it): not yet included.
  if (response.status() < 200 || response.status() > 299) return {};
  auto reply = read_node_reply(std::move(response));
  if (!reply) return {};
  auto read = parse_rest_tx_reply(reply->body, hash);
  if (!read) return {std::nullopt, std::move(read).error()};
  return {std::move(*read), std::nullopt};
}

constexpr Dialect kComet{&comet_broadcast_request, &read_comet_broadcast, &comet_query_url, &read_comet_query};
constexpr Dialect kRest{&rest_broadcast_request, &read_rest_broadcast, &rest_query_url, &read_rest_query};

void wipe(std::string& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
}

Result<BroadcastResult> broadcast(const Dialect& dialect, const NodeAccess& access, std::string_view endpoint_url,
                                  ByteView signed_tx, const std::optional<std::string>& api_token) {
  if (!settings::is_stack_endpoint(*settings_of(access), endpoint_url)) return err(kNonStackBroadcastText);
  std::string_view base = strip_trailing_slashes(endpoint_url);
  std::string tx_base64 = base64_encode(signed_tx);
  auto client = node_client(access);
  if (!client) return err("broadcast client: " + net::http_error_text(client.error()));

  net::HttpRequest request = dialect.broadcast_request(base, tx_base64);
  if (api_token) request.headers.emplace_back("X-API-Key", *api_token);
  auto sent = client->send(request);
  for (auto& header : request.headers) wipe(header.second);
  if (!sent) return err("broadcast failed: " + net::http_error_text(sent.error()));
  auto reply = read_node_reply(std::move(*sent));
  if (!reply) return err("bad response: " + std::move(reply).error());
  auto read = dialect.read_broadcast(*reply);
  if (!read) return err(std::move(read).error());
  // A refusal counts only when it names the bytes we sent; any other hash is an answer about
  // another transaction and leaves ours as it stands.
  if (read->code != 0) {
    auto ours = require_broadcast_hash_match(signed_tx, read->txhash);
    if (!ours) return err(kOtherTransactionText);
    return BroadcastResult{std::move(*ours), read->code, std::move(read->raw_log), false};
  }

  auto hash = require_broadcast_hash_match(signed_tx, read->txhash);
  if (!hash) return err(std::move(hash).error());

  std::optional<std::string> fault;
  const std::string query_url = dialect.query_url(base, *hash);
  for (int attempt = 0; attempt < kInclusionQueries; ++attempt) {
    if (access.pause) access.pause(kInclusionPause);
    else std::this_thread::sleep_for(kInclusionPause);
    auto answer = client->send(net::HttpRequest::get(query_url));
    if (!answer) continue;  // transport failures are not noted
    Dialect::Attempt outcome = dialect.read_query(std::move(*answer), *hash);
    if (outcome.inclusion)
      return BroadcastResult{*hash, outcome.inclusion->code, std::move(outcome.inclusion->raw_log), false};
    if (outcome.fault) fault = std::move(outcome.fault);
  }
  std::string log = fault ? kQueryFaultLogPrefix + *fault : std::string(kPendingInclusionLog);
  return BroadcastResult{std::move(*hash), 0, std::move(log), true};
}

}  // namespace

std::shared_ptr<const settings::Settings> settings_of(const NodeAccess& access) {
  return access.settings ? access.settings : std::make_shared<const settings::Settings>(settings::built_in_settings());
}

std::string_view strip_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

std::string base64_encode(ByteView bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock takes an int length: encode in pieces of a multiple of three bytes.
  constexpr std::size_t kPiece = 3 * (1 << 20);
  std::size_t written = 0;
  for (std::size_t done = 0; done < bytes.size(); done += kPiece) {
    std::size_t n = std::min(kPiece, bytes.size() - done);
    written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                        bytes.data() + done, static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

Result<net::HttpClient, net::HttpError> node_client(const NodeAccess& access) {
  net::HttpClientOptions options;
  options.timeout = access.timeout;
  options.follow_redirects = false;
  options.transport = settings_of(access)->transport;
  return access.transport ? access.transport->build_client(std::move(options))
                          : net::build_http_client(std::move(options));
}

Result<NodeReply> read_node_reply(net::HttpResponse response) {
  std::uint16_t status = response.status();
  auto body = response.read_body(kNodeReplyCap);
  if (!body) {
    if (body.error().kind == net::BodyError::Kind::TooLarge) return err(kReplyTooLargeText);
    return err(net::http_error_text(body.error().http));
  }
  auto value = parse_json(*body);
  if (!value) return err(std::move(value).error());
  return NodeReply{status, std::move(*value)};
}

Result<BroadcastResult> broadcast_via_comet(const NodeAccess& access, std::string_view endpoint_url,
                                            ByteView signed_tx, const std::optional<std::string>& api_token) {
  return broadcast(kComet, access, endpoint_url, signed_tx, api_token);
}

Result<BroadcastResult> broadcast_via_rest(const NodeAccess& access, std::string_view endpoint_url,
                                           ByteView signed_tx, const std::optional<std::string>& api_token) {
  return broadcast(kRest, access, endpoint_url, signed_tx, api_token);
}

}  // namespace velk::cosmos
