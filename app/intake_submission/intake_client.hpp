#pragma once
// The HTTP client of every intake submission: 20 s per request, redirects not followed (a redirect
// reaches the caller as an ordinary reply with its own status), through the process's transport;
// and the members the wallet reads of an intake reply.

#include <memory>
#include <string>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/core/services.hpp"
#include "app/net/http.hpp"
#include "app/settings/settings.hpp"

namespace velk::intake_submission {

// The client's error text when it cannot be made.
Result<net::HttpClient> intake_http_client(const app::Services& services, const settings::Settings& settings);

// The reply's member when it is a string, else "" (a reply that is not an object has none), made
// plain for the page (`peer_text`): control and bidirectional characters written as escapes. What
// is journaled or checked keeps the reply's own bytes.
std::string intake_reply_page_text(const Json& reply, std::string_view key);
// "status" is the string "accepted".
bool intake_reply_accepted(const Json& reply);
// "duplicate" is the JSON value true.
bool intake_reply_duplicate(const Json& reply);

}  // namespace velk::intake_submission
