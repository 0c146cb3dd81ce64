/*
 * Gates the signing of a request on a fresh comparison of its reviewed bridge quote with what the
 * bridge service answers now. require_bridge_quote_binding decides whether a quote is needed,
 * reads the paying account's address with the session epoch, fetches the quote and passes the
 * reply to review_bridge_quote, which does no I/O and gets the time as an argument. The address
 * has to be read before the lookup, because the epoch taken with it is compared again once the
 * reply is in. Checks stop at the first failure, so their order decides which error text the
 * caller gets.
 */
#include "app/bridge_quote/binding.hpp"

#include <array>
#include <utility>

#include "base/common/text.hpp"
#include "model/requests/eth_requests.hpp"
#include "app/bridge_quote/quote.hpp"
#include "app/settings/asset_units.hpp"
#include "app/net/capped_reply.hpp"
#include "app/net/http.hpp"
#include "vault/errors/vault_error.hpp"
#include "vault/keys/keys.hpp"

namespace velk::bridge_quote {
namespace {

constexpr std::string_view kQuoteReadyPrefix = "quote_ready";
// This word and the next must equal the reply's text byte for byte; a service that changes either
// one gets its quotes refused.
constexpr std::string_view kSourceFamily = "bridge_stack";
constexpr std::string_view kSenderBinding = "bridge_chain_sender_and_quote_memo";

// Removes every slash at the end, so "host/rest//" and "host/rest" compare equal, and a text of
// slashes alone becomes empty. The result is a view into the caller's text.
std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

bool is_quote_id_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '_';
}

// The identifier is appended to the lookup path without escaping, so it must stay a single path
// segment: the allowed bytes leave out '/', '?', '#' and '%'. "." and ".." consist of allowed
// bytes but would act as dot segments, hence the separate test. 128 bytes pass, 129 do not.
Status<> check_quote_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxQuoteIdBytes || id == "." || id == "..") return err(kInvalidQuoteIdentityText);
  for (char c : id) {
    if (!is_quote_id_byte(c)) return err(kInvalidQuoteIdentityText);
  }
  return ok_status;
}

// A value that is no object and a key that is absent both give a null pointer, while a key holding
// JSON null gives a valid one. The pointer is good only as long as `value` lives.
const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

bool is_true(const Json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

// A JSON integer without sign, fraction or exponent (a non-negative integer of a tree built in
// memory is held signed) equal to `expected`.
bool unsigned_equals(const Json* value, std::uint64_t expected) {
  if (value == nullptr || !value->is_number_integer()) return false;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>() == expected;
  const std::int64_t signed_value = value->get<std::int64_t>();
  // The sign is tested before the cast, since -1 would otherwise become 2^64-1.
  return signed_value >= 0 && static_cast<std::uint64_t>(signed_value) == expected;
}

// The request is a payment into the pool, or its memo names a bridge intake.
bool needs_quote(const requests::SignRequest& request, const settings::Settings& settings) {
  if (const auto* send = std::get_if<intent::Send>(&request.intent); send && send->to == settings.bridge_pool_address)
    return true;
  // A memo that repeats a key still claims an intake here (its review then refuses it): the
  // lenient read sees the key whichever member a bridge would take.
  auto memo = parse_json(request.memo);
  // Only the presence of the key counts, not its value. A memo that does not parse, such as a
  // plain word, claims no intake and needs no quote on its account.
  return memo && memo->is_object() && memo->contains("bridge_intake");
}

// Tests the shape alone and decodes nothing: the prefix, 95 to 110 bytes inclusive, and ASCII
// letters and digits. review_bridge_quote later requires the reply to repeat the same recipient.
bool is_zephyr_address(std::string_view text) {
  if (!text.starts_with("ZEPHYR") || text.size() < 95 || text.size() > 110) return false;
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Review step 3: the payment is the pool payment of the quote, from this account.
bool binds_native_payment(const requests::SignRequest& request, const intent::Send& send,
                          const requests::Review& quote, std::string_view own_address, const settings::Settings& settings) {
  // The origin is joined as stored, so the setting must not end in a slash; only the request's
  // side is stripped of trailing ones.
  const std::string rest_endpoint = settings.bridge_origin + "/rest";
  const std::string rpc_endpoint = settings.bridge_origin + "/rpc";
  // The RPC endpoint is optional: absent or empty passes, but one that is given must be the
  // bridge's own. The REST endpoint has no such exception.
  const bool rpc_ok = !request.rpc || request.rpc->empty() || without_trailing_slashes(*request.rpc) == rpc_endpoint;
  // The pool is compared twice, once with the destination of the send and once with the reviewed
  // quote's payment address, so a quote made out to a different pool fails even when the send
  // itself is right.
  return request.chain_id == settings::kBridgeChainId && request.prefix == kBridgePrefix &&
         without_trailing_slashes(request.rest) == rest_endpoint && rpc_ok &&
         send.to == settings.bridge_pool_address && quote.payment_address == settings.bridge_pool_address &&
         send.denom == quote.source_denom && send.amount == quote.source_amount_base_units &&
         quote.source_address == own_address;
}

// The paying account's address under the bridge prefix and the session epoch, read under the
// lifecycle and session locks.
Result<std::pair<std::string, std::uint64_t>> own_address_and_epoch(app::WalletState& state) {
  // The lifecycle lock comes first and an expired session is locked before the vault is asked for,
  // so an expired session cannot supply the address. The lock is released on return, before the
  // network lookup starts.
  auto held = state.lock_lifecycle();
  state.lock_if_expired(held);
  return state.with_session(
      [&](std::optional<UnlockedVault>& session) -> Result<std::pair<std::string, std::uint64_t>> {
        // Read inside the session callback so that the epoch and the address describe the same
        // session.
        const std::uint64_t epoch = state.session_epoch();
        auto vault = app::require_unlocked_vault(session);
        if (!vault) return err(std::move(vault).error());
        auto address = active_cosmos_address(vault->get(), kBridgePrefix);
        if (!address) return err(vault_error_message(address.error()));
        return std::pair{std::move(*address), epoch};
      });
}

// Sends the GET through the injected client factory when there is one. The HTTP status is handed
// back unjudged; require_bridge_quote_binding accepts only 200 to 299.
Result<net::CappedJsonReply> look_up_quote(const app::Services& services, const settings::Settings& settings,
                                           std::string_view quote_id) {
  net::HttpClientOptions options;
  options.timeout = kQuoteLookupTimeout;
  // With redirects off, a 3xx answer cannot lead to a quote served from elsewhere.
  options.follow_redirects = false;
  options.transport = settings.transport;
  auto client = services.http ? services.http->build_client(std::move(options))
                              : net::build_http_client(std::move(options));
  if (!client) return err(net::http_error_text(client.error()));
  // Relies on check_quote_id having passed, because the identifier goes into the URL as it is.
  auto sent = client->send(net::HttpRequest::get(settings.bridge_origin + std::string(kQuoteLookupPath) +
                                                 std::string(quote_id)));
  if (!sent) return err(kQuoteLookupFailedPrefix + net::http_error_text(sent.error()));
  return net::read_capped_json_reply(std::move(*sent), net::kBridgeQuoteService);
}

}  // namespace

std::optional<AssetPrecision> asset_precision(std::string_view symbol) {
  const settings::BridgeAsset* row = settings::find_bridge_asset(symbol);
  if (row == nullptr) return std::nullopt;
  return AssetPrecision{row->decimals, row->denom};
}

// The length test keeps the indexing in bounds. Longer symbols match too, so a caller that means
// the four-letter symbol alone must test the size as well.
bool is_zephyr_family(std::string_view symbol) {
  if (symbol.size() < 4) return false;
  constexpr std::string_view kZeph = "zeph";
  for (std::size_t i = 0; i < 4; ++i) {
    if (ascii_lower(symbol[i]) != kZeph[i]) return false;
  }
  return true;
}

// Surrounding white space is refused, not trimmed, and a JSON number 1500 in place of the text
// "1500" gives the same error as a missing key.
Result<std::string> canonical_quote_text(const Json& value, std::string_view key) {
  const Json* found = member(value, key);
  if (found != nullptr && found->is_string()) {
    const std::string& text = found->get_ref<const std::string&>();
    if (!text.empty() && trim_unicode_white_space(text) == text) return text;
  }
  return err("Bridge quote omitted canonical " + std::string(key));
}

// The comparison is byte for byte. An empty `expected` can never match, as empty text is already
// refused as omitted.
Status<> require_quote_text(const Json& value, std::string_view key, std::string_view expected) {
  auto text = canonical_quote_text(value, key);
  if (!text) return err(std::move(text).error());
  if (*text != expected) return err("Bridge quote changed " + std::string(key));
  return ok_status;
}

Status<> review_bridge_quote(const requests::SignRequest& request, std::string_view own_address, const Json& reply,
                             std::uint64_t now_ms, const settings::Settings& settings) {
  // The lifetime check passes when there is no quote, so the next test is what protects the
  // dereference after it.
  if (auto alive = check_bridge_quote_lifetime(request.bridge_quote, now_ms); !alive) return alive;
  if (!request.bridge_quote) return err(kQuoteRequiredText);
  const requests::Review& quote = *request.bridge_quote;

  const auto* send = std::get_if<intent::Send>(&request.intent);
  if (send == nullptr) return err(kQuotedPaymentNotSendText);
  if (!binds_native_payment(request, *send, quote, own_address, settings)) return err(kQuoteChangedPaymentText);

  // Both conversions to base units below rest on these decimals, so they must agree with the local
  // registry: "1.5" is 1500000 with 6 decimals but 150000000 with 8.
  const auto source = asset_precision(quote.source_asset);
  const auto target = asset_precision(quote.target_asset);
  if (!source || source->decimals != quote.source_decimals || !target || target->decimals != quote.target_decimals ||
      target->denom != quote.target_denom)
    return err(kQuotePrecisionText);

  // Only the four-letter symbol, in whatever case, pays out to a Zephyr address. A longer symbol
  // with the same start takes the other branch and must pay the wallet's own bridge account.
  if (quote.target_asset.size() == 4 && is_zephyr_family(quote.target_asset)) {
    if (!is_zephyr_address(quote.recipient)) return err(kInvalidZephyrRecipientText);
  } else if (quote.recipient != own_address) {
    return err(kOutputNotOwnText);
  }

  const Json* instruction = member(reply, "payment_instruction");
  if (instruction == nullptr) return err(kMissingPaymentInstructionText);
  auto status = canonical_quote_text(reply, "public_status");
  if (!status) return err(std::move(status).error());
  // The status is matched by its prefix, so text after "quote_ready" is accepted. Both flags must
  // be JSON true; the string "true" does not count.
  if (!status->starts_with(kQuoteReadyPrefix) || !instruction->is_object() ||
      !is_true(member(*instruction, "deposit_instruction_ready")) || !is_true(member(*instruction, "memo_required")))
    return err(kQuoteNotPayableText);

  const std::string& pool = settings.bridge_pool_address;
  // The first row that differs names its key in the error. The views borrow from the quote, the
  // settings and `own_address`, which outlive the table.
  const std::pair<std::string_view, std::string_view> top_level[] = {
      {"route_id", quote.route_id},
      {"source_asset", quote.source_asset},
      {"target_asset", quote.target_asset},
      {"target_denom", quote.target_denom},
      {"source_denom", quote.source_denom},
      {"source_amount_base_units", quote.source_amount_base_units},
      {"recipient", quote.recipient},
      {"expected_packet_sender_address", own_address},
      {"send_to_address", pool},
      {"bridge_intake_address", pool},
      {"quote_id", quote.quote_id},
      {"source_family", kSourceFamily},
      {"sender_binding", kSenderBinding},
      {"net_output_base_units", quote.target_amount_base_units},
      {"net_output_tokens_exact", quote.target_amount_tokens},
  };
  for (const auto& [key, expected] : top_level) {
    if (auto same = require_quote_text(reply, key, expected); !same) return same;
  }
  // The instruction repeats values of the top level, and checking each copy keeps the two from
  // disagreeing. The memo row ties the text to be signed to the service's memo byte for byte, so
  // different spacing inside the JSON already fails here.
  const std::pair<std::string_view, std::string_view> in_instruction[] = {
      {"source_denom", quote.source_denom},
      {"amount_to_send_base_units", quote.source_amount_base_units},
      {"stack_receiver_address", quote.recipient},
      {"expected_packet_sender_address", own_address},
      {"send_to_address", pool},
      {"bridge_intake_address", pool},
      {"sender_binding", kSenderBinding},
      {"memo", request.memo},
  };
  for (const auto& [key, expected] : in_instruction) {
    if (auto same = require_quote_text(*instruction, key, expected); !same) return same;
  }

  // These are JSON integers rather than texts, so they cannot go through the tables above; a
  // string "6" fails.
  if (!unsigned_equals(member(reply, "source_token_decimals"), source->decimals) ||
      !unsigned_equals(member(*instruction, "source_token_decimals"), source->decimals) ||
      !unsigned_equals(member(reply, "target_token_decimals"), quote.target_decimals))
    return err(kQuoteAmountChangedText);

  // Recomputes the base units from the token text: "2.5" with 6 decimals must give the reviewed
  // "2500000".
  auto source_tokens = canonical_quote_text(reply, "source_amount_tokens_exact");
  if (!source_tokens) return err(std::move(source_tokens).error());
  auto source_units = quote_tokens_to_base_units(*source_tokens, source->decimals);
  if (!source_units) return err(std::move(source_units).error());
  if (*source_units != quote.source_amount_base_units) return err(kQuoteAmountChangedText);

  // The reviewed token and base unit amounts were each matched with the reply above; this shows
  // that they also agree with each other.
  auto target_units = quote_tokens_to_base_units(quote.target_amount_tokens, quote.target_decimals);
  if (!target_units) return err(std::move(target_units).error());
  if (*target_units != quote.target_amount_base_units) return err(kQuoteAmountChangedText);

  auto expires_text = canonical_quote_text(reply, "expires_at");
  if (!expires_text) return err(std::move(expires_text).error());
  // Compared as milliseconds, not text, so "Z" and "+00:00" endings of one instant are equal.
  // Equality also carries the lifetime check made on the reviewed expiry over to the service's.
  auto expires = parse_quote_expiry(*expires_text);
  if (!expires) return err(std::move(expires).error());
  if (*expires != quote.expires_at_ms) return err(kQuoteAmountChangedText);

  // Read with every key once: of a repeated key the reader would keep one member and a bridge
  // might read the other, so the identity compared would not be the one the bridge sees.
  auto memo = parse_json(request.memo, {.refuse_duplicate_keys = true});
  if (!memo) return err(kInvalidQuoteMemoText);
  // The memo must have this structure and nothing more: for quote "q1", one bridge_intake object
  // whose one member is quote_id "q1".
  const Json identity = {{"bridge_intake", {{"quote_id", quote.quote_id}}}};
  if (!json_structurally_equal(*memo, identity)) return err(kMemoNotQuoteIdentityText);
  return ok_status;
}

Status<> require_bridge_quote_binding(const app::Services& services, app::WalletState& state,
                                      const requests::SignRequest& request) {
  // One settings snapshot is held for the whole call, so the pool and origin cannot change between
  // the lookup and the review.
  std::shared_ptr<const settings::Settings> settings = services.settings_or_built_in();
  if (!request.bridge_quote) {
    if (needs_quote(request, *settings)) return err(kQuoteRequiredText);
    return ok_status;
  }
  // From here on a quote is present and gets reviewed even if needs_quote would not have asked for
  // one.
  if (auto id = check_quote_id(request.bridge_quote->quote_id); !id) return id;

  auto own = own_address_and_epoch(state);
  if (!own) return err(std::move(own).error());
  const auto& [own_address, epoch] = *own;

  auto reply = look_up_quote(services, *settings, request.bridge_quote->quote_id);
  if (!reply) return err(std::move(reply).error());
  if (reply->status < 200 || reply->status > 299)
    return err(kQuoteLookupReturnedPrefix + net::status_text(reply->status));
  // No lock is held during the lookup, so the session may change meanwhile. A different epoch
  // means that `own_address` may no longer be the paying account.
  if (state.session_epoch() != epoch) return err(kWalletChangedDuringLookupText);
  // The clock is read after the reply, so time spent waiting counts against the quote's lifetime.
  return review_bridge_quote(request, own_address, reply->object, services.wall_clock->unix_millis(), *settings);
}

}  // namespace velk::bridge_quote
