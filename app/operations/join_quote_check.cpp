/*
 * Guards a pool join by comparing its signed terms with a fresh Osmosis answer, using functions
 * that share no state. The height returned by check_quote_source_head is meant to come back as
 * floor_height in verify_join_quote_reply, so the status request goes first. In between,
 * encode_join_quote_query turns the join record into request bytes and send_osmosis_quote_request
 * performs a GET. The verifier unwraps the JSON, base64 and two protobuf levels through
 * decode_join_fields, then compares coin, heights and share minimum; the first failed check ends
 * it with its error.
 */
#include "app/operations/join_quote_check.hpp"

#include <limits>
#include <string>

#include "base/common/text.hpp"
#include "base/proto/wire.hpp"
#include "app/bridge_delivery/receipt_texts.hpp"
#include "app/chain_proofs/chain_time.hpp"
#include "app/chain_proofs/join_records.hpp"
#include "app/net/capped_reply.hpp"

namespace velk::operations {
namespace {

using chain_proofs::join_integer_field;
using chain_proofs::join_text_field;

// Walks the keys one level at a time and stops at the first missing one. The result points into
// `value`, so it must not outlive that document.
const Json* at_path(const Json& value, std::initializer_list<std::string_view> keys) {
  const Json* node = &value;
  for (const std::string_view key : keys) {
    node = json_member(*node, key);
    if (node == nullptr) return nullptr;
  }
  return node;
}

std::string_view text_of(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// Exactly two fields, numbered 1 and 2 in either order: their payloads by number.
bool two_fields(const std::vector<std::pair<std::uint64_t, ByteView>>& fields, ByteView& first, ByteView& second) {
  // A repeated number, such as 1 and 1, matches neither order and is refused. The outputs are
  // written only on success.
  if (fields.size() != 2) return false;
  const bool in_order = fields[0].first == 1 && fields[1].first == 2;
  const bool reversed = fields[0].first == 2 && fields[1].first == 1;
  if (!in_order && !reversed) return false;
  first = in_order ? fields[0].second : fields[1].second;
  second = in_order ? fields[1].second : fields[0].second;
  return true;
}

}  // namespace

Result<U128> check_quote_source_head(const Json& status_reply, std::uint64_t now_ms) {
  constexpr const char* kNotReady = "Osmosis quote source is not ready";
  if (json_member(status_reply, "error") != nullptr) return err(kNotReady);
  const Json* network = at_path(status_reply, {"result", "node_info", "network"});
  const Json* catching_up = at_path(status_reply, {"result", "sync_info", "catching_up"});
  if (network == nullptr || !network->is_string() || network->get_ref<const std::string&>() != "osmosis-1" ||
      catching_up == nullptr || !catching_up->is_boolean() || catching_up->get<bool>())
    return err(kNotReady);
  // The dereference cannot meet null: catching_up was found beneath this same sync_info above.
  const Json& sync_info = *at_path(status_reply, {"result", "sync_info"});
  auto time_text = join_text_field(sync_info, "latest_block_time");
  if (!time_text) return err(std::move(time_text).error());
  const auto nanos = chain_proofs::parse_rfc3339_nanos(*time_text);
  if (!nanos) return err("invalid Osmosis head time");
  // Signed 128-bit arithmetic lets a head ahead of the local clock give a negative distance
  // instead of wrapping. A head 4,000 ms ahead gives -4,000 and passes, 5,001 ms ahead is refused;
  // 30,000 ms behind still passes, 30,001 does not.
  const chain_proofs::I128 head_ms = *nanos / 1'000'000;
  const chain_proofs::I128 behind = chain_proofs::I128{now_ms} - head_ms;
  if (behind < -kQuoteHeadAheadMs || behind > kQuoteHeadBehindMs)
    return err("Osmosis quote source is stale or future-dated");
  return join_integer_field(sync_info, "latest_block_height", true);
}

Result<Bytes> encode_join_quote_query(const Json& join) {
  auto pool = join_integer_field(join, "poolId", true);
  if (!pool) return err(std::move(pool).error());
  // The reader yields 128 bits, while the varint below takes 64; without this bound the cast would
  // cut a large id down to a different pool.
  if (*pool > std::numeric_limits<std::uint64_t>::max()) return err("pool exceeds uint64");
  auto denom = join_text_field(join, "tokenInDenom");
  if (!denom) return err(std::move(denom).error());
  auto amount = join_text_field(join, "tokenInAmount");
  if (!amount) return err(std::move(amount).error());
  // Tag bytes are field number times 8 plus wire type: 0x0A is field 1 and 0x12 field 2, both
  // length-delimited, and 0x08 is field 1 as a varint. The coin is built first because its length
  // precedes it in the request. Pool 1 with 100 uosmo gives a 12-byte coin, so the request starts
  // 08 01 12 0C.
  Bytes coin;
  proto::put_length_delimited_field(0x0A, as_bytes(*denom), coin);
  proto::put_length_delimited_field(0x12, as_bytes(*amount), coin);
  Bytes request;
  request.push_back(0x08);
  proto::put_varint(request, static_cast<std::uint64_t>(*pool));
  proto::put_length_delimited_field(0x12, coin, request);
  return request;
}

Result<Json> send_osmosis_quote_request(const net::HttpClient& client, std::string_view url) {
  net::HttpRequest request = net::HttpRequest::get(std::string(url));
  request.headers.emplace_back("Cache-Control", "no-cache");
  auto response = client.send(request);
  if (!response) return err("native quote unavailable: " + net::http_error_text(response.error()));
  // The body is read before the status is judged, so a failed status with an unreadable body
  // reports the reader's error.
  auto reply = net::read_capped_json_reply(std::move(*response), net::kOsmosisRpcService);
  if (!reply) return err(std::move(reply).error());
  if (reply->status < 200 || reply->status > 299) return err("native Osmosis quote request failed");
  return std::move(reply->object);
}

// Loops over key, length and payload until the input is used up; empty input gives an empty list.
// The payloads are not copied, so `bytes` must stay alive while the result is used.
Result<std::vector<std::pair<std::uint64_t, ByteView>>> decode_join_fields(ByteView bytes) {
  std::vector<std::pair<std::uint64_t, ByteView>> fields;
  std::size_t position = 0;
  while (position < bytes.size()) {
    if (fields.size() == kMaxJoinFields) return err("too many join protobuf fields");
    auto key = chain_proofs::read_join_varint(bytes, position);
    if (!key) return err(std::move(key).error());
    // The low three bits are the wire type and the rest the field number: 0x12 is type 2, field 2.
    // Varint and fixed-width fields are refused, as is field number 0.
    if ((*key & 7) != 2 || (*key >> 3) == 0) return err("unexpected join protobuf field");
    auto length = chain_proofs::read_join_varint(bytes, position);
    if (!length) return err(std::move(length).error());
    // Comparing with the bytes left, rather than adding length to position, keeps a huge length
    // from overflowing past the check.
    if (*length > bytes.size() - position) return err("truncated join field");
    fields.emplace_back(*key >> 3, bytes.subspan(position, static_cast<std::size_t>(*length)));
    position += static_cast<std::size_t>(*length);
  }
  return fields;
}

Status<> verify_join_quote_reply(const Json& reply, const Json& join, U128 floor_height) {
  if (json_member(reply, "error") != nullptr) return err("Osmosis quote RPC error");
  const Json* response = at_path(reply, {"result", "response"});
  if (response == nullptr) return err("missing Osmosis quote response");
  const Json* code = json_member(*response, "code");
  // The code is accepted as integer 0 or as the string "0"; an absent code counts as failure.
  const bool code_zero = code != nullptr && ((code->is_number_integer() && code->get<std::int64_t>() == 0) ||
                                             (code->is_string() && code->get_ref<const std::string&>() == "0"));
  if (!code_zero) return err("Osmosis quote query failed");
  auto height = join_integer_field(*response, "height", true);
  if (!height) return err(std::move(height).error());
  auto value = join_text_field(*response, "value");
  if (!value) return err(std::move(value).error());
  const auto answer = from_base64_strict(*value);
  if (!answer) return err("invalid quote base64");
  // Encoding the bytes again and comparing the text admits just one spelling of an answer.
  if (answer->size() > kMaxQuoteAnswerBytes || to_base64(*answer) != *value) return err("noncanonical or oversized quote");

  // These fields, and the coin fields decoded from them, are views into `answer`, which therefore
  // has to live until the last comparison.
  auto fields = decode_join_fields(*answer);
  if (!fields) return err(std::move(fields).error());
  ByteView shares_bytes;
  ByteView coin_bytes;
  if (!two_fields(*fields, shares_bytes, coin_bytes)) return err("quote must contain exact shares and one input coin");
  if (!is_valid_utf8(text_of(shares_bytes))) return err("invalid share UTF-8");
  auto shares = bridge_delivery::receipt_decimal_text(parse_canonical_u128(text_of(shares_bytes), "quoted shares", true));
  if (!shares) return err(std::move(shares).error());
  auto coin = decode_join_fields(coin_bytes);
  if (!coin) return err(std::move(coin).error());
  ByteView denom;
  ByteView amount;
  if (!two_fields(*coin, denom, amount)) return err("quote coin fields are malformed");
  auto signed_denom = join_text_field(join, "tokenInDenom");
  if (!signed_denom) return err(std::move(signed_denom).error());
  auto signed_amount = join_text_field(join, "tokenInAmount");
  if (!signed_amount) return err(std::move(signed_amount).error());
  // Denom and amount are compared as text, not as numbers, so "0100" does not match a signed
  // "100".
  if (text_of(denom) != *signed_denom || text_of(amount) != *signed_amount)
    return err("native quote input differs from signed input");

  // The quote has two lower bounds: the head height given by the caller and, below, the height
  // recorded in the join's signingQuote. Equal heights pass both.
  if (*height < floor_height) return err("native Osmosis quote moved backwards");
  const Json* signing = json_member(join, "signingQuote");
  static const Json kNone;
  const Json& signing_quote = signing != nullptr ? *signing : kNone;
  auto signing_height = join_integer_field(signing_quote, "responseHeight", true);
  if (!signing_height) return err(std::move(signing_height).error());
  if (*height < *signing_height) return err("native Osmosis quote moved backwards");
  const Json* bps = json_member(signing_quote, "slippageBps");
  if (!chain_proofs::is_json_u64(bps)) return err("invalid native quote slippage");
  // The JSON library may hold the number as signed or unsigned, so it is read by its stored kind
  // before the range check.
  const std::uint64_t slippage = bps->is_number_unsigned() ? bps->get<std::uint64_t>()
                                                            : static_cast<std::uint64_t>(bps->get<std::int64_t>());
  if (slippage < 1 || slippage > 1000) return err("invalid native quote slippage");
  auto minimum = join_integer_field(join, "minShareOutAmount", true);
  if (!minimum) return err(std::move(minimum).error());
  // Slippage is in basis points; the range 1 to 1000 leaves `keep` between 9,000 and 9,999, so the
  // division below never meets zero.
  const U128 keep = 10'000 - U128{slippage};
  if (*shares > kU128Max / keep) return err("native quote floor overflow");
  // With 1,000,000 quoted shares and slippage 100, keep is 9,900 and the floor 990,000. A signed
  // minimum of 995,000 passes; 985,000 is under the floor and 1,000,001 is more than the join
  // would now mint, so both are refused. The division rounds down.
  const U128 floor = *shares * keep / 10'000;
  if (floor > *minimum || *minimum > *shares)
    return err("share price changed or the reviewed floor is below native slippage protection; review a fresh quote");
  return ok_status;
}

}  // namespace velk::operations
