/*
 * Sends one GET per call and turns the reply into JSON or an error text. The three public fetchers
 * share one routine and differ in two switches: whether repeated keys are refused, and whether a
 * judge may still accept a reply outside 2xx. Nothing is retried or kept between calls.
 */
#include "app/chain_proofs/receipt_fetch.hpp"

#include <optional>
#include <string>
#include <utility>

#include "app/cosmos/replies.hpp"
#include "app/net/http.hpp"

namespace velk::chain_proofs {
namespace {

// What a status outside 2xx is answered with: a reply the caller accepts, or none.
using StatusJudge = std::optional<Json> (*)(net::HttpResponse& response, std::string_view hash);

// Both the normal path and the judge read through here, so the cap holds for error replies too.
Result<std::string> read_capped_body(net::HttpResponse& response) {
  auto body = response.read_body(kReceiptReplyCap);
  if (body) return std::move(*body);
  if (body.error().kind == net::BodyError::Kind::TooLarge) return err(kReceiptTooLargeText);
  return err(net::http_error_text(body.error().http));
}

Result<Json> fetch(const app::Services& services, std::string_view url, const ReceiptFetchLimits& limits,
                   std::string_view queried_hash, StatusJudge judge, bool refuse_duplicate_keys = false) {
  net::HttpClientOptions options;
  options.timeout = limits.timeout;
  options.follow_redirects = false;
  options.transport = services.settings_or_built_in()->transport;
  auto client = services.http ? services.http->build_client(std::move(options))
                              : net::build_http_client(std::move(options));
  if (!client) return err(net::http_error_text(client.error()));
  auto response = client->send(net::HttpRequest::get(std::string(url)));
  if (!response) return err(net::http_error_text(response.error()));
  const std::uint16_t status = response->status();
  if (status < 200 || status > 299) {
    if (judge != nullptr) {
      // The judge reads the body itself, and a reply it turns down is reported by its status
      // alone. With redirects off, a 3xx reply also ends up here.
      if (auto accepted = judge(*response, queried_hash)) return std::move(*accepted);
    }
    return err("host receipt request returned " + net::status_text(status));
  }
  auto body = read_capped_body(*response);
  if (!body) return err(std::move(body).error());
  auto parsed = parse_json(*body, {.refuse_duplicate_keys = refuse_duplicate_keys});
  if (!parsed) return err(kReceiptMalformedText);
  return std::move(*parsed);
}

// An oversized body, bad JSON or a not-found error for another hash all give nullopt, and fetch
// then reports the HTTP status.
std::optional<Json> comet_tx_not_found(net::HttpResponse& response, std::string_view queried_hash) {
  auto body = read_capped_body(response);
  if (!body) return std::nullopt;
  auto parsed = parse_json(*body);
  if (!parsed || !cosmos::is_comet_tx_not_found(*parsed, queried_hash)) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

Result<Json> fetch_receipt_json(const app::Services& services, std::string_view url, const ReceiptFetchLimits& limits) {
  return fetch(services, url, limits, {}, nullptr);
}

Result<Json> fetch_locator_json(const app::Services& services, std::string_view url, const ReceiptFetchLimits& limits) {
  return fetch(services, url, limits, {}, nullptr, /*refuse_duplicate_keys=*/true);
}

Result<Json> fetch_comet_tx_json(const app::Services& services, std::string_view url, std::string_view queried_hash,
                                 const ReceiptFetchLimits& limits) {
  return fetch(services, url, limits, queried_hash, &comet_tx_not_found);
}

Result<net::ParsedUrl> endpoint_url(std::string_view base, std::string_view path) {
  // The parts are joined as they stand: no slash is added or removed, so with a path that starts
  // with one the base should end without.
  std::string text(base);
  text += path;
  auto url = net::parse_url(text);
  if (!url) return err("receipt endpoint is not a valid URL");
  return std::move(*url);
}

}  // namespace velk::chain_proofs
