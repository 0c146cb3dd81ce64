/*
 * Picks the address of each submission and decides whether an address may be used. The two steps
 * are separate: resolve returns an environment value without judging it, so the text must go
 * through check_intake_url before anything is sent to it.
 */
#include "app/intake/endpoints.hpp"

#include <optional>

#include "app/net/endpoint_text.hpp"
#include "base/common/text.hpp"

namespace velk::intake {
namespace {

std::string resolve(const settings::Settings& settings, const char* variable, std::string_view path) {
  if (const char* value = settings::read_environment(settings, variable)) {
    const std::string_view text(value);
    // An unset, badly encoded or blank variable is not an error; each falls through to the default
    // built from the settings.
    if (is_valid_utf8(text)) {
      const std::string_view trimmed = trim_unicode_white_space(text);
      if (!trimmed.empty()) return std::string(trimmed);
    }
  }
  std::string url = "https://";
  url += settings.sorvat_rest_host;
  url += path;
  return url;
}

bool is_approved(const settings::Settings& settings, std::string_view text, const net::ParsedUrl& url) {
  // A missing port means 443 for https, so both spellings pass and 8443 does not.
  if (url.scheme == "https") return url.host == settings.sorvat_rest_host && (!url.port || *url.port == 443);
  // The raw text goes along because the parsed URL no longer shows a written ":80".
  return net::is_loopback_http_with_port(text, url);
}

}  // namespace

std::string lp_intent_url(const settings::Settings& settings) { return resolve(settings, kLpIntentVariable, kLpIntentPath); }

std::string bond_intent_url(const settings::Settings& settings) {
  return resolve(settings, kBondIntentVariable, kBondIntentPath);
}

std::string withdraw_request_url(const settings::Settings& settings) {
  return resolve(settings, kWithdrawRequestVariable, kWithdrawRequestPath);
}

Result<net::ParsedUrl> check_intake_url(const settings::Settings& settings, std::string_view text) {
  if (!net::endpoint_text_allowed(text)) return err(kIntakeUrlMalformedText);
  std::optional<net::ParsedUrl> url = net::parse_url(text);
  if (!url) return err(kIntakeUrlMalformedText);
  if (text.find('@') != std::string_view::npos || !url->username.empty() || !url->password.empty())
    return err(kIntakeUrlCredentialsText);
  if (url->fragment) return err(kIntakeUrlFragmentText);
  if (url->host_kind == net::HostKind::None || url->host_kind == net::HostKind::Empty) return err(kIntakeUrlNoHostText);
  if (!is_approved(settings, text, *url)) return err(kIntakeUrlNotApprovedText);
  return std::move(*url);
}

}  // namespace velk::intake
