/*
 * Turns decoded node replies into either a typed result or one error text, by taking each reply
 * through a fixed ladder of checks. Members are looked up as pointers into the caller's JSON, so
 * that JSON must stay alive and unchanged during a call. The broadcast readers return the node's
 * code with the hash as it was sent, which `require_broadcast_hash_match` can then bind to the
 * signed bytes. The query readers compare the reply's hash with the queried one themselves, before
 * they look at height or code. Node wording used in an error goes through `peer_text`, while a log
 * in a successful result is handed on as received.
 */
#include "app/cosmos/replies.hpp"

#include <limits>
#include <optional>
#include <utility>

#include "base/common/decimal.hpp"
#include "base/common/text.hpp"
#include "base/hash/hash.hpp"
#include "vault/keys/keys.hpp"

namespace velk::cosmos {
namespace {

// A member of an object, or nullptr (also when `value` is no object).
const Json* member(const Json& value, std::string_view key) {
  // The result points into `value` and dies with it. A member that holds null still gives a
  // pointer; `present` is the lookup that counts null as missing.
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// The string member `key`, or `fallback` when it is missing or of another type.
std::string string_member(const Json& value, std::string_view key, std::string_view fallback = "") {
  const Json* m = member(value, key);
  // A wrong type is folded into the fallback, so a log sent as a number reads as an empty log and
  // does not fail the whole reply.
  return m != nullptr && m->is_string() ? m->get<std::string>() : std::string(fallback);
}

// A member that exists and is not null.
const Json* present(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  return m != nullptr && !m->is_null() ? m : nullptr;
}

// A numeric code: a JSON integer, not negative, within 64 bits (the reader keeps every other
// number as a double or a negative integer), below 2^32; else the reader's text for a value that
// is no such integer or for one of 2^32 or more.
Result<std::uint32_t> numeric_code(const Json* value, const char* not_numeric, const char* out_of_range) {
  if (value == nullptr || !value->is_number_unsigned()) return err(not_numeric);
  std::uint64_t code = value->get<std::uint64_t>();
  // The bound is tested before the cast, because 4294967296 would otherwise wrap to 0 and read as
  // an accepted transaction. 4294967295 still passes.
  if (code > std::numeric_limits<std::uint32_t>::max()) return err(out_of_range);
  return static_cast<std::uint32_t>(code);
}

// The same for a code that may be left out, which means 0.
Result<std::uint32_t> optional_code(const Json& object, const char* not_numeric, const char* out_of_range) {
  // `member` and not `present`: only a code that is left out counts as 0. An explicit null reaches
  // `numeric_code` and is refused, as is a code sent as text.
  const Json* value = member(object, "code");
  return value == nullptr ? Result<std::uint32_t>(0u) : numeric_code(value, not_numeric, out_of_range);
}

// A JSON string of decimal digits, no leading zero, not zero, within 64 bits.
bool is_canonical_height(const Json& value) {
  if (!value.is_string()) return false;
  auto height = parse_canonical_u128(value.get_ref<const std::string&>(), "height", true);
  // The parser works in 128 bits, so the 64-bit limit needs its own test: a height of 2^64 or more
  // is refused here.
  return height && *height <= std::numeric_limits<std::uint64_t>::max();
}

}  // namespace

Result<BroadcastReply> parse_rest_broadcast_reply(bool status_ok, const Json& reply) {
  // Outside 2xx the "tx_response" is not even looked up, so a failed request that carries code 0
  // cannot pass as accepted. A null "tx_response" takes the same refusal path.
  const Json* response = status_ok ? present(reply, "tx_response") : nullptr;
  if (response == nullptr) {
    const Json* message = member(reply, "message");
    if (message != nullptr && message->is_string()) return err(peer_text(message->get_ref<const std::string&>()));
    return err(kBroadcastRejectedText);
  }
  auto code = numeric_code(member(*response, "code"), "malformed LCD broadcast reply (no numeric code)",
                           "malformed LCD broadcast reply (code out of range)");
  if (!code) return err(std::move(code).error());
  std::string txhash = string_member(*response, "txhash");
  // A refusal by the node is a value and not an error: code 5 without a hash comes back as code 5
  // with an empty hash. Only an accepted transaction must have a well-formed hash, since that hash
  // identifies it from then on.
  if (*code == 0 && !is_hex64(txhash))
    return err("malformed LCD broadcast reply (accepted but no valid transaction hash)");
  return BroadcastReply{*code, std::move(txhash), string_member(*response, "raw_log")};
}

Result<BroadcastReply> parse_comet_broadcast_reply(const Json& reply) {
  // An "error" of null or of a plain string also enters this branch; the lookups inside then find
  // nothing and the fixed refusal text is used. "data" is tried before "message" because Comet
  // puts the detail there and often only "Internal error" in the message.
  if (const Json* error = member(reply, "error")) {
    const Json* data = member(*error, "data");
    if (data != nullptr && data->is_string()) return err(peer_text(data->get_ref<const std::string&>()));
    const Json* message = member(*error, "message");
    if (message != nullptr && message->is_string()) return err(peer_text(message->get_ref<const std::string&>()));
    return err(kBroadcastRejectedText);
  }
  const Json* result = present(reply, "result");
  if (result == nullptr) return err("broadcast rejected by the node (no result)");
  auto code = numeric_code(member(*result, "code"), "malformed broadcast reply (no code)",
                           "malformed broadcast reply (code out of range)");
  if (!code) return err(std::move(code).error());
  std::string txhash = string_member(*result, "hash");
  std::string raw_log = string_member(*result, "log");
  if (*code == 0 && !is_hex64(txhash))
    return err("malformed broadcast reply (accepted but no valid transaction hash)");
  return BroadcastReply{*code, std::move(txhash), std::move(raw_log)};
}

Result<TxInclusion> parse_rest_tx_reply(const Json& reply, std::string_view queried_hash) {
  // The argument is checked before the reply, so a later mismatch text speaks of the node's hash
  // and not of a badly formed query.
  if (!is_hex64(queried_hash)) return err(kQueriedHashMalformedText);
  const Json* response = member(reply, "tx_response");
  if (response == nullptr || !response->is_object()) return err("malformed LCD tx reply (no tx_response object)");
  const Json* hash = member(*response, "txhash");
  if (hash == nullptr || !hash->is_string()) return err("malformed LCD tx reply (no hash)");
  const std::string& hash_text = hash->get_ref<const std::string&>();
  if (!is_hex64(hash_text) || !ascii_iequals(hash_text, queried_hash))
    return err("LCD tx reply hash does not match the queried transaction");
  // Inclusion is reported only with a usable height. A height sent as a JSON number gives the "no
  // height" text, while a string such as "0" or "007" gives "invalid height".
  const Json* height = member(*response, "height");
  if (height == nullptr || !height->is_string()) return err("malformed LCD tx reply (no height)");
  if (!is_canonical_height(*height)) return err("malformed LCD tx reply (invalid height)");
  auto code =
      optional_code(*response, "malformed LCD tx reply (invalid code)", "malformed LCD tx reply (code out of range)");
  if (!code) return err(std::move(code).error());
  return TxInclusion::in_block(*code, string_member(*response, "raw_log"));
}

bool is_comet_tx_not_found(const Json& reply, std::string_view queried_hash) {
  const Json* error = member(reply, "error");
  if (error == nullptr || !error->is_object()) return false;
  const Json* code = member(*error, "code");
  const Json* message = member(*error, "message");
  const Json* data = member(*error, "data");
  // Unsigned values are ruled out before the conversion: 18446744073709519013 is 2^64 - 32603 and
  // would turn into -32603 as a signed 64-bit integer.
  if (code == nullptr || !code->is_number_integer() || code->is_number_unsigned() ||
      code->get<std::int64_t>() != -32603)
    return false;
  if (message == nullptr || !message->is_string() || message->get_ref<const std::string&>() != "Internal error")
    return false;
  if (data == nullptr || !data->is_string()) return false;
  std::string_view text = data->get_ref<const std::string&>();
  constexpr std::string_view kHead = "tx (";
  constexpr std::string_view kTail = ") not found";
  // The exact length, 4 + 64 + 11 = 79 bytes, keeps the `substr` calls below within the text and
  // leaves no room for extra words around the hash.
  if (text.size() != kHead.size() + 64 + kTail.size()) return false;
  if (text.substr(0, kHead.size()) != kHead || text.substr(kHead.size() + 64) != kTail) return false;
  std::string_view digits = text.substr(kHead.size(), 64);
  return is_hex64(digits) && ascii_iequals(digits, queried_hash);
}

Result<TxInclusion> parse_comet_tx_reply(const Json& reply, std::string_view queried_hash) {
  if (!is_hex64(queried_hash)) return err(kQueriedHashMalformedText);
  if (const Json* error = member(reply, "error")) {
    // Only the not-found error for this very hash means "keep waiting". A not-found error that
    // names another hash, like other node errors, fails the query.
    if (is_comet_tx_not_found(reply, queried_hash)) return TxInclusion::not_yet_included();
    // The fallback is our own text and comes through unchanged.
    return err("Comet transaction query failed: " +
               peer_text(string_member(*error, "data", string_member(*error, "message", "malformed JSON-RPC error"))));
  }
  const Json* result = present(reply, "result");
  if (result == nullptr) return err("malformed tx reply (no result)");
  const Json* hash = member(*result, "hash");
  if (hash == nullptr || !hash->is_string()) return err("malformed tx reply (no hash)");
  const std::string& hash_text = hash->get_ref<const std::string&>();
  if (!is_hex64(hash_text) || !ascii_iequals(hash_text, queried_hash))
    return err("tx reply hash does not match the queried transaction");
  const Json* height = member(*result, "height");
  if (height == nullptr || !height->is_string()) return err("malformed tx reply (no height)");
  if (!is_canonical_height(*height)) return err("malformed tx reply (invalid height)");
  // A tx_result of another shape carries no block result: it never reads as code 0.
  const Json* tx_result = present(*result, "tx_result");
  if (tx_result == nullptr || !tx_result->is_object()) return err("malformed tx reply (no tx_result)");
  auto code = optional_code(*tx_result, "malformed tx reply (invalid code)", "malformed tx reply (code out of range)");
  if (!code) return err(std::move(code).error());
  return TxInclusion::in_block(*code, string_member(*tx_result, "log"));
}

std::string cosmos_tx_hash(ByteView signed_tx) {
  std::string hex = to_hex(crypto::sha256(signed_tx));
  for (char& c : hex)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return hex;
}

Result<std::string> require_broadcast_hash_match(ByteView signed_tx, std::string_view reply_hash) {
  std::string expected = cosmos_tx_hash(signed_tx);
  // The node's spelling is dropped after the comparison: a lower-case hash passes, and the caller
  // gets the upper-case digits computed from its own bytes.
  if (!is_hex64(reply_hash) || !ascii_iequals(reply_hash, expected)) return err(kBroadcastHashMismatchText);
  return expected;
}

}  // namespace velk::cosmos
