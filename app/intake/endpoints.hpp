#pragma once
// Where the intake service's three submissions go, and the one policy that admits an endpoint.
//
// Each role's endpoint is read when its command reaches its submission step: the role's WALLET_*
// variable when it is set, valid UTF-8 and not blank once Unicode white space is trimmed from both
// ends (the trimmed value is used), else "https://" + the Sorvat REST host + the role's path. The
// policy then either parses the text or refuses it; callers report a refusal with their own text.

#include <string>
#include <string_view>

#include "app/net/url.hpp"
#include "app/settings/settings.hpp"
#include "base/common/result.hpp"

namespace velk::intake {

inline constexpr const char* kLpIntentVariable = "WALLET_SORVAT_LP_INTENT_URL";
inline constexpr const char* kBondIntentVariable = "WALLET_SORVAT_BOND_INTENT_URL";
inline constexpr const char* kWithdrawRequestVariable = "WALLET_SORVAT_WITHDRAW_REQUEST_URL";

inline constexpr const char* kLpIntentPath = "/rest/venue/lp-intents";
inline constexpr const char* kBondIntentPath = "/rest/native-yield/bond-intents";
inline constexpr const char* kWithdrawRequestPath = "/rest/native-yield/withdraw-requests";

inline constexpr const char* kIntakeUrlMalformedText = "malformed Sorvat intake URL";
inline constexpr const char* kIntakeUrlCredentialsText = "Sorvat intake URL credentials are not allowed";
inline constexpr const char* kIntakeUrlFragmentText = "Sorvat intake URL fragments are not allowed";
inline constexpr const char* kIntakeUrlNoHostText = "Sorvat intake URL has no host";
inline constexpr const char* kIntakeUrlNotApprovedText = "Sorvat intake URL is not an approved endpoint";

std::string lp_intent_url(const settings::Settings& settings);
std::string bond_intent_url(const settings::Settings& settings);
std::string withdraw_request_url(const settings::Settings& settings);

// The parsed URL when `text` may receive an intake submission, else the first failed check's
// text, in this order: white space, a control character or a "%" without two hexadecimal digits
// after it, or a text the URL parser refuses (malformed); an "@" anywhere, a user name or a
// password (credentials); a fragment, even an empty one; no host; then approved only as https to
// the Sorvat REST host on port 443, or plain http to "localhost" or "127.0.0.1" with the port
// written out (never 0; 80, which the parser drops, counts when the raw text says so).
Result<net::ParsedUrl> check_intake_url(const settings::Settings& settings, std::string_view text);

}  // namespace velk::intake
