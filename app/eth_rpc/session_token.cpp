/*
 * Obtains a token by signing a short text with the active account's key and posting it, with a
 * cache in the wallet state in front. The path runs from the cached entry through the session
 * epoch, the signed body, the client and its URL to the request, the expiry and the store. The
 * epoch is read before signing and handed to the store, which ties the token to the session that
 * signed for it. A refusal before the request goes out leaves the cache untouched, while a failure
 * after it is stored as an entry without a token.
 */
#include "app/eth_rpc/session_token.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/common/bytes.hpp"
#include "base/common/decimal.hpp"
#include "base/json/json.hpp"
#include "app/eth_rpc/endpoint_policy.hpp"
#include "app/eth_rpc/eth_transport.hpp"
#include "vault/cosmos/transaction.hpp"
#include "vault/crypto/secret.hpp"
#include "vault/keys/keys.hpp"

namespace velk::eth_rpc {
namespace {

// The signed request body, or none when no vault is open or the account cannot sign.
std::optional<std::string> sign_token_request(app::WalletState& state, std::uint64_t issued_unix,
                                                std::uint64_t nonce) {
  return state.with_session([&](std::optional<UnlockedVault>& session) -> std::optional<std::string> {
    auto vault = app::require_unlocked_vault(session);
    if (!vault) return std::nullopt;
    auto address = active_cosmos_address(vault->get(), "velk");
    if (!address) return std::nullopt;
    // The four parts, their order and the separators are what the signature covers. The body below
    // repeats the same values, so a change to one must be made in the other.
    const std::string signed_text = std::string(kSessionTokenDomain) + "|" + *address + "|" +
                                    std::to_string(issued_unix) + "|" + std::to_string(nonce);
    auto signature = cosmos::sign_message_secp256k1(vault->get(), as_bytes(signed_text));
    if (!signature) return std::nullopt;
    Json body = Json::object();
    body["address"] = *address;
    body["domain"] = kSessionTokenDomain;
    body["issued_unix"] = issued_unix;
    // Sent as the same decimal text that was signed. A nanosecond clock is beyond 2^53, where JSON
    // readers that hold numbers as doubles lose digits.
    body["nonce"] = std::to_string(nonce);
    body["pubkey"] = to_base64(signature->public_key);
    body["signature"] = to_base64(signature->signature);
    return canonical_json_text(body);
  });
}

// Stops at the maximum instead of wrapping, since a wrapped sum would turn a far expiry into one
// long past.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The service's expiry: a non-negative JSON integer, or a decimal text within 64 bits (one "+"
// allowed); anything else, or none, means an hour from now.
std::uint64_t service_expiry(const Json& reply, std::uint64_t now) {
  const std::uint64_t fallback = saturating_add(now, kTokenDefaultLifetimeSecs);
  auto it = reply.find("expires_unix");
  if (it == reply.end()) return fallback;
  // A negative or fractional number fails this test and is no string either, so it ends at the
  // fallback.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (const std::string* text = it->get_ptr<const std::string*>()) {
    if (auto value = parse_decimal_u64(*text)) return *value;
  }
  return fallback;
}

// Hands the token over and wipes what a move of a short text leaves behind in the source.
std::optional<std::string> take_token(std::optional<std::string>& source) {
  std::optional<std::string> out = std::move(source);
  // A moved-from optional still holds a value, so this test is true whenever there was a token to
  // hand over.
  if (source) crypto::wipe(*source);
  return out;
}


}  // namespace

bool store_eth_session_token(app::WalletState& state, std::uint64_t epoch_at_fetch, app::EthSessionCache entry) {
  return state.store_eth_session(epoch_at_fetch, std::move(entry));
}

std::optional<std::string> eth_rpc_session_token(const app::Services& services, app::WalletState& state) {
  const WallClock& clock = *services.wall_clock;
  // A fresh entry may hold no token: that is a remembered failure, and returning its empty value
  // here is what holds back a new request.
  if (auto fresh = state.fresh_eth_session(clock.unix_secs())) return take_token(fresh->token);

  // Must come before signing. Read any later, an account switch in between would go unnoticed and
  // the old account's token would be stored for the new one.
  const std::uint64_t epoch = state.session_epoch();
  const std::uint64_t issued_unix = clock.unix_secs();
  const std::uint64_t nonce = clock.unix_nanos();
  std::optional<std::string> body = sign_token_request(state, issued_unix, nonce);
  if (!body) return std::nullopt;

  const std::shared_ptr<const settings::Settings> settings = services.settings_or_built_in();
  auto client = build_eth_client(services, *settings);
  if (!client) return std::nullopt;
  auto url = eth_endpoint_from_env(*settings, kSessionUrlVariable, settings->eth_session_url,
                                   EthEndpointRole::SessionToken);
  if (!url) return std::nullopt;

  // From here the request goes out: a fetch that fails now is remembered.
  std::optional<std::string> token;
  Json reply;
  auto response = client->send(net::HttpRequest::post_json(net::serialize_url(*url), std::move(*body)));
  if (response && response->status() >= 200 && response->status() <= 299) {
    if (auto parsed = read_eth_reply(std::move(*response)); parsed && parsed->is_object()) {
      reply = std::move(*parsed);
      if (auto it = reply.find("token"); it != reply.end() && it->is_string()) {
        token.emplace(it->get_ref<const std::string&>());
        // The parsed reply lives on until the function returns, because its expiry is read below,
        // so the token text inside it is wiped as soon as it is copied.
        crypto::wipe(it->get_ref<std::string&>());
      }
    }
  }

  const std::uint64_t now = clock.unix_secs();
  if (!token) {
    (void)store_eth_session_token(state, epoch, app::EthSessionCache{std::nullopt, saturating_add(now, kNegativeEntrySecs)});
    return std::nullopt;
  }
  // The service can shorten the lifetime but not stretch it past a day. With no expiry named, the
  // entry lasts 3600 - 60 = 3540 seconds from now.
  const std::uint64_t expiry = std::min(saturating_add(now, kTokenMaxLifetimeSecs), service_expiry(reply, now));
  // An expiry of 60 or less becomes 0, as the unsigned subtraction would otherwise wrap to a huge
  // time.
  const std::uint64_t expires_unix = expiry > kTokenExpiryMarginSecs ? expiry - kTokenExpiryMarginSecs : 0;
  // Copied before the store takes the token. If the store refuses, it wipes only its own text, so
  // this copy is wiped separately.
  std::optional<std::string> copy = token;
  if (!store_eth_session_token(state, epoch, app::EthSessionCache{take_token(token), expires_unix})) {
    crypto::wipe(*copy);
    return std::nullopt;
  }
  return copy;
}

}  // namespace velk::eth_rpc
