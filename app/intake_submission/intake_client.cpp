/*
 * Builds the HTTP client used for the intake and reads single members of a reply, where a missing
 * member or one of the wrong type gives an empty text or false and not an error.
 */
#include "app/intake_submission/intake_client.hpp"

#include <chrono>
#include <utility>

#include "base/common/text.hpp"

namespace velk::intake_submission {

Result<net::HttpClient> intake_http_client(const app::Services& services, const settings::Settings& settings) {
  net::HttpClientOptions options;
  options.timeout = std::chrono::seconds(20);
  options.follow_redirects = false;
  options.transport = settings.transport;
  // A factory set in the services takes precedence over the default builder. Only one branch runs,
  // so the options are moved once.
  auto client = services.http ? services.http->build_client(std::move(options))
                              : net::build_http_client(std::move(options));
  if (!client) return err(net::http_error_text(client.error()));
  return std::move(*client);
}

std::string intake_reply_page_text(const Json& reply, std::string_view key) {
  const Json* value = json_member(reply, key);
  return value && value->is_string() ? peer_text(value->get_ref<const std::string&>()) : std::string();
}

bool intake_reply_accepted(const Json& reply) {
  const Json* status = json_member(reply, "status");
  return status && status->is_string() && status->get_ref<const std::string&>() == "accepted";
}

bool intake_reply_duplicate(const Json& reply) {
  const Json* duplicate = json_member(reply, "duplicate");
  // The string "true" and the number 1 both count as false.
  return duplicate && duplicate->is_boolean() && duplicate->get<bool>();
}

}  // namespace velk::intake_submission
