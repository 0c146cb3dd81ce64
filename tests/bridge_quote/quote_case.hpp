/*
 * Builds a signing request with its reviewed quote and a matching service reply from the same
 * account and pool address, so an untouched QuoteCase agrees with itself. A test bends one side
 * through quote(), send() or instruction(), or by editing the public fields, and then calls
 * review(). That call passes both sides, the settings and a clock value to review_bridge_quote.
 * Request and reply are filled separately, so a change to one never reaches the other.
 */
#pragma once
// A bridge-pool payment bound to its reviewed quote, and the bridge service's answer that honours
// it: 1.5 ATOM into the pool for 0.0004 ETH back to the paying account, expiring ten minutes after
// the test wall clock's default instant.

#include <cstdint>
#include <string>
#include <utility>

#include "base/json/json.hpp"
#include "model/requests/sign_request.hpp"
#include "app/bridge_quote/binding.hpp"
#include "app/settings/settings.hpp"

namespace velk::bridge_quote::testing {

inline constexpr std::uint64_t kNowMs = 1'700'000'000'000;  // FakeWallClock's default
inline constexpr std::uint64_t kExpiresMs = kNowMs + 600'000;
// The text form of kExpiresMs, 1'700'000'600'000 ms. The quote carries the number and the reply
// carries this text, so moving one without the other makes the two sides disagree.
inline constexpr const char* kExpiresText = "2023-11-14T22:23:20Z";
// Names the same quote id, q-1, as the quote and the reply. The request and the payment
// instruction both take this constant, so the two memos match byte for byte.
inline constexpr const char* kMemo = R"({"bridge_intake":{"quote_id":"q-1"}})";

struct QuoteCase {
  velk::settings::Settings settings;
  std::string own;  // the paying account under the prefix "bridge"
  requests::SignRequest request;
  Json reply;

  QuoteCase(settings::Settings bridge_settings, std::string own_address)
      : settings(std::move(bridge_settings)), own(std::move(own_address)) {
    // Read from the member, because the constructor has already moved out of its parameters.
    const std::string& pool = settings.bridge_pool_address;
    requests::Review q;
    q.route_id = "atom-eth";
    q.source_asset = "ATOM";
    q.target_asset = "ETH";
    q.target_denom = "ueth";
    q.source_denom = "uatom";
    // 1.5 ATOM at 6 decimals is 1.5 * 10^6 = 1500000. The Send intent and two places in the reply
    // repeat this number.
    q.source_amount_base_units = "1500000";
    q.source_address = own;
    q.recipient = own;
    q.payment_address = pool;
    q.source_decimals = 6;
    q.target_decimals = 18;
    q.quote_id = "q-1";
    // 0.0004 ETH at 18 decimals is 4 * 10^14 base units, and the token text below has to stay the
    // same amount.
    q.target_amount_base_units = "400000000000000";
    q.target_amount_tokens = "0.0004";
    q.expires_at_ms = kExpiresMs;
    request.bridge_quote = q;
    request.prefix = "bridge";
    request.rest = settings.bridge_origin + "/rest";
    request.chain_id = "bridge-1";
    request.account_number = "7";
    request.sequence = "0";
    request.fee_denom = "uatom";
    request.fee_amount = "5000";
    request.gas_limit = "200000";
    request.memo = kMemo;
    request.intent = intent::Send{pool, "uatom", "1500000"};

    // Several facts appear twice, at the top level and inside payment_instruction, among them the
    // memo-bound addresses and the source denom. A test that wants a consistently changed reply
    // has to edit both places.
    reply = {{"payment_instruction",
              {{"deposit_instruction_ready", true},
               {"memo_required", true},
               {"source_denom", "uatom"},
               {"amount_to_send_base_units", "1500000"},
               {"stack_receiver_address", own},
               {"expected_packet_sender_address", own},
               {"send_to_address", pool},
               {"bridge_intake_address", pool},
               {"sender_binding", "bridge_chain_sender_and_quote_memo"},
               {"memo", kMemo},
               {"source_token_decimals", 6}}},
             {"public_status", "quote_ready"},
             {"route_id", "atom-eth"},
             {"source_asset", "ATOM"},
             {"target_asset", "ETH"},
             {"target_denom", "ueth"},
             {"source_denom", "uatom"},
             {"source_amount_base_units", "1500000"},
             {"recipient", own},
             {"expected_packet_sender_address", own},
             {"send_to_address", pool},
             {"bridge_intake_address", pool},
             {"quote_id", "q-1"},
             {"source_family", "bridge_stack"},
             {"sender_binding", "bridge_chain_sender_and_quote_memo"},
             {"net_output_base_units", "400000000000000"},
             {"net_output_tokens_exact", "0.0004"},
             {"source_token_decimals", 6},
             {"target_token_decimals", 18},
             {"source_amount_tokens_exact", "1.5"},
             {"expires_at", kExpiresText},
             {"quote_fee_note", "ignored"}};
  }
  // Dereferences the optional without a check. The constructor fills it, so this holds until a
  // test clears request.bridge_quote.
  requests::Review& quote() { return *request.bridge_quote; }
  // std::get throws if a test has put another kind of intent into the request.
  intent::Send& send() { return std::get<intent::Send>(request.intent); }
  Json& instruction() { return reply["payment_instruction"]; }
  // The default clock value lies inside the quote's lifetime. Passing a later one tests expiry
  // without touching the quote or the reply.
  Status<> review(std::uint64_t now = kNowMs) const {
    return review_bridge_quote(request, own, reply, now, settings);
  }
};

}  // namespace velk::bridge_quote::testing
