/*
 * Builds the HTTP request that asks the bridge to deliver a vault swap, and interprets the reply's
 * status. The rail selects the endpoint path, the configured origin is joined to it, and the
 * resulting URL is checked both as raw text and as parsed parts before the JSON body is encoded
 * from the record. The two functions at the end serve the way back: one recognizes a delivered
 * reply, the other words a refusal for display.
 */
#include "app/bridge_delivery/delivery_request.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "app/bridge_delivery/cosmos_delivery.hpp"
#include "base/common/text.hpp"
#include "vault/swap_journal/swap_binding.hpp"
#include "vault/swap_journal/swap_constants.hpp"

namespace velk::bridge_delivery {
namespace {

constexpr std::string_view kHttpsScheme = "https://";
constexpr std::uint16_t kHttpsPort = 443;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The code point that starts at `pos` of valid UTF-8, and its length.
char32_t code_point_at(std::string_view text, std::size_t pos, std::size_t& length) {
  // The text must be valid UTF-8, because the continuation bytes are read without a bounds check.
  // For E2 82 AC the length is 3, the mask 0xFF >> 4 leaves 2 of the lead byte, and two steps of
  // six bits give 0x82 and then 0x20AC, the euro sign.
  const auto lead = static_cast<unsigned char>(text[pos]);
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  return cp;
}

// No white space, no control character, and every "%" followed by two hex digits.
bool url_text_is_clean(std::string_view text) {
  // Has to come first: code_point_at relies on complete sequences.
  if (!is_valid_utf8(text)) return false;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = 0;
    const char32_t cp = code_point_at(text, pos, length);
    if (is_unicode_white_space(cp) || is_control_code_point(cp)) return false;
    // The bounds test comes before the two reads, so a text ending in "%4" is refused without
    // reading past its end, while a final "%41" passes.
    if (cp == '%' && (pos + 2 >= text.size() || !is_hex_digit(text[pos + 1]) || !is_hex_digit(text[pos + 2]))) {
      return false;
    }
    pos += length;
  }
  return true;
}

// The host as the origin's text names it: after "https://", up to a port, path, query or fragment.
std::string_view origin_host_text(std::string_view origin) {
  // An empty result means that the origin is not https in lower case, and within_contract refuses
  // an empty host.
  if (!origin.starts_with(kHttpsScheme)) return {};
  const std::string_view rest = origin.substr(kHttpsScheme.size());
  // Without any delimiter the search gives npos and the whole rest is the host. From
  // "bridge:8443/x" only "bridge" is left.
  return rest.substr(0, rest.find_first_of(":/?#"));
}

// Compares the parser's view with the written text, so a host that the two read differently is
// refused. The path must equal the delivery path alone, which also rules out an origin with a path
// of its own. The '@' test covers the whole text, not just the host part.
bool within_contract(std::string_view text, const net::ParsedUrl& url, std::string_view origin,
                     std::string_view path) {
  const std::string_view host = origin_host_text(origin);
  return text.find('@') == std::string_view::npos && !url.has_userinfo && url.username.empty() &&
         url.password.empty() && url.scheme == "https" && !host.empty() && url.host == host &&
         net::effective_port(url) == kHttpsPort && url.path == path && !url.query && !url.fragment;
}

const swap_journal::SwapRail* rail_row(std::string_view rail) { return swap_journal::find_swap_rail(rail); }

}  // namespace

// An unknown rail gives an error and not an empty view, so callers need no check for an empty
// kind.
Result<std::string_view> delivery_kind_for_rail(std::string_view rail) {
  const auto* row = rail_row(rail);
  if (row == nullptr) return err(std::string(kUnsupportedRail));
  return row->delivery_kind;
}

Result<std::string_view> delivery_endpoint_path(std::string_view rail) {
  const auto* row = rail_row(rail);
  if (row == nullptr) return err(std::string(kUnsupportedRail));
  return row->delivery_path;
}

Result<BridgeDeliveryRequest> build_bridge_delivery_request(const settings::Settings& settings,
                                                            const swap_journal::EvmVaultSwapRecord& record) {
  const auto& binding = record.binding;
  auto endpoint = delivery_endpoint_path(binding.rail);
  if (!endpoint) return Err{std::move(endpoint).error()};

  // The path is built apart from the origin because within_contract needs it alone to compare with
  // the parsed URL.
  std::string path(kNativeVaultPathPrefix);
  path.append(*endpoint);
  const std::string text = settings.bridge_origin + path;
  // Runs on the text before parsing, so the refusal does not depend on how the parser treats
  // spaces, control characters or broken escapes.
  if (!url_text_is_clean(text)) return err(std::string(kMalformedDeliveryUrl));
  auto url = net::parse_url(text);
  if (!url) return err(std::string(kMalformedDeliveryUrl));
  if (!within_contract(text, *url, settings.bridge_origin, path)) return err(std::string(kDeliveryUrlOutsideContract));

  Json authorization = swap_journal::evm_vault_swap_authorization_to_value(record.authorization);
  if (!authorization.is_object()) return err(std::string(kCouldNotEncodeAuthorization));
  Json body = Json::object();
  body["eth_owner"] = binding.owner;
  body["recipient"] = binding.recipient;
  body["pay_tx"] = record.pay_tx;
  body["min_output_base"] = binding.min_output_base;
  body["authorization"] = std::move(authorization);
  body["broadcast"] = true;
  // Only the Cosmos rails send the target asset; for other rails the key is absent, not null.
  if (cosmos_delivery_rail(binding.rail) != nullptr) body["target_asset"] = binding.target_asset;

  std::string bytes;
  // Encoding may throw, for instance on a string that is not valid UTF-8. The exception is turned
  // into an error here, so callers deal only with the Result.
  try {
    bytes = canonical_json_text(body);
  } catch (const std::exception&) {
    return err(std::string(kCouldNotEncodeDeliveryRequest));
  }
  // The limit applies to the encoded bytes that will be sent, not to the number of characters.
  if (bytes.empty() || bytes.size() > kMaxDeliveryBodyBytes) return err(std::string(kDeliveryRequestTooLarge));
  return BridgeDeliveryRequest{std::move(*url), std::string(*endpoint), std::move(bytes)};
}

// Both conditions are needed: a 2xx reply with another status word is not a delivery, nor is the
// right word under an HTTP error.
bool is_delivered_receipt(std::uint16_t status, const Json& reply) {
  const Json* word = json_member(reply, "status");
  return status >= 200 && status <= 299 && word != nullptr && word->is_string() &&
         word->get_ref<const std::string&>() == swap_journal::swap::kDeliveryReplyStatus;
}

std::string bridge_delivery_error_text(std::uint16_t status, const Json& reply) {
  std::string detail;
  // The first of these members that is a string wins and the rest are ignored. If "error" is an
  // object and "message" is a string, the message is shown.
  for (const std::string_view key : {"error", "message", "reason", "status"}) {
    const Json* member = json_member(reply, key);
    if (member == nullptr || !member->is_string()) continue;
    // Control characters dropped, 320 characters kept; directional marks are shown, not obeyed.
    detail = peer_text(strip_control_chars(member->get_ref<const std::string&>(), kMaxDeliveryErrorDetailChars),
                       std::string::npos);
    break;
  }
  // Also reached when the chosen string was empty or held nothing but control characters; the
  // later members are not tried in that case.
  if (detail.empty()) detail = kNoDeliveredReceipt;
  return "Bridge delivery refused (HTTP " + std::to_string(status) + "): " + detail;
}

}  // namespace velk::bridge_delivery
