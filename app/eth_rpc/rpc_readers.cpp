/*
 * Judges the replies that the RPC client hands back unexamined and turns them into typed values.
 * The typed readers go the same way: envelope first, then the result or the node's own error, then
 * the expected members in a fixed order, so the first thing wrong names the failure. Hashes are
 * re-encoded to one spelling before they are compared or returned. The transaction-list and
 * finalized-tag tests answer only true or false and take what they cannot read as false.
 */
#include "app/eth_rpc/rpc_readers.hpp"

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "base/common/bytes.hpp"
#include "base/common/text.hpp"
#include "app/eth_rpc/texts.hpp"

namespace velk::eth_rpc {
namespace {

// Takes both letter cases, so a reader that wants lower case alone must test for it separately, as
// parse_evm_quantity does. The result is -1 for anything else.
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The member's value when the reply is an object holding the key; else null.
const Json* member(const Json& object, const char* key) {
  // A key whose value is JSON null still gives a pointer. That difference matters: "result": null
  // is an answer, a missing "result" is not.
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Null covers a missing key and a value of another type alike, so callers report both with one
// text.
const std::string* string_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value == nullptr ? nullptr : value->get_ptr<const std::string*>();
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

}  // namespace

// Exactly one of "result" and "error" must be there: both or neither is refused, and a null member
// counts as present, so {"result":"0x1","error":null} fails. The id must be the number 1; the
// string "1" does not pass.
Status<> check_eth_rpc_envelope(const Json& reply) {
  const std::string* version = string_member(reply, "jsonrpc");
  const Json* id = member(reply, "id");
  const bool has_result = member(reply, "result") != nullptr;
  const bool has_error = member(reply, "error") != nullptr;
  if (version == nullptr || *version != "2.0" || id == nullptr || !id->is_number_unsigned() ||
      id->get<std::uint64_t>() != 1 || has_result == has_error)
    return err(text::kMalformedEnvelope);
  return ok_status;
}

// The error is looked at first, so it wins if a caller skipped the envelope check and both members
// exist. A null result is returned as a JSON null for the caller to interpret; it is not a failure
// here.
Result<Json> eth_rpc_result(const Json& reply) {
  if (const Json* error = member(reply, "error")) {
    if (const std::string* message = string_member(*error, "message")) return err(peer_text(*message));
    return err(text::kRpcError);
  }
  if (const Json* result = member(reply, "result")) return *result;
  return err(text::kNoResult);
}

Result<std::string> eth_rpc_result_string(const Json& reply) {
  auto result = eth_rpc_result(reply);
  if (!result) return err(result.error());
  if (const std::string* text = result->get_ptr<const std::string*>()) return *text;
  return err(text::kResultNotString);
}

// With 1 expected and "0x89" in the reply, the value is 8 * 16 + 9 = 137 and the refusal ends in
// "1, got 137".
Status<> check_eth_chain_id(std::uint64_t expected, const Json& reply) {
  if (auto envelope = check_eth_rpc_envelope(reply); !envelope) return envelope;
  auto text = eth_rpc_result_string(reply);
  if (!text) return err(text.error());
  auto value = parse_evm_quantity(*text, text::kChainIdLabel);
  if (!value) return err(value.error());
  if (*value != expected)
    return err(std::string(text::kChainIdMismatchPrefix) + std::to_string(expected) + ", got " +
               u128_to_decimal(*value));
  return ok_status;
}

// The strict reader. "0x1a" gives 1, then 1 * 16 + 10 = 26; "1a", "0x", "0x1A" and "0x01" are all
// refused as not canonical.
Result<U128> parse_evm_quantity(std::string_view text, std::string_view label) {
  const std::string not_canonical = std::string(label) + text::kNotCanonicalQuantity;
  if (text.size() < 3 || text.substr(0, 2) != "0x") return err(not_canonical);
  const std::string_view digits = text.substr(2);
  for (char c : digits)
    if (hex_digit_value(c) < 0 || (c >= 'A' && c <= 'F')) return err(not_canonical);
  // A lone "0" is let through as zero. Refusing other leading zeros first makes the digit count
  // below a true measure of size: 33 digits then mean at least 2^128.
  if (digits.size() > 1 && digits[0] == '0') return err(not_canonical);
  if (digits.size() > 32) return err(std::string(label) + text::kExceedsNativeBounds);
  U128 value = 0;
  for (char c : digits) value = value << 4 | static_cast<U128>(hex_digit_value(c));
  return value;
}

Result<U128> read_transaction_count(const Json& reply) {
  if (auto envelope = check_eth_rpc_envelope(reply); !envelope) return err(std::move(envelope).error());
  auto text = eth_rpc_result_string(reply);
  if (!text) return err(std::move(text).error());
  return parse_evm_quantity(*text, text::kTransactionCountLabel);
}

// The lenient counterpart of parse_evm_quantity: the prefix is optional, upper case and leading
// zeros pass, and an empty text or a bare "0x" reads as 0. Use it only where such spellings are
// acceptable.
Result<U128> parse_hex_quantity(std::string_view text) {
  if (text.substr(0, 2) == "0x") text.remove_prefix(2);
  if (text.empty()) return U128{0};
  // One plus sign is taken after the prefix, so "0x+1f" reads as 31, while a sign with no digits
  // behind it is an error.
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return err(text::kBadHexNumber);
  U128 value = 0;
  for (char c : text) {
    const int digit = hex_digit_value(c);
    // Tested before the shift, which would otherwise push the top four bits out unnoticed.
    // Thirty-two 'f' digits still fit; one more digit is refused. Leading zeros do not count
    // towards the limit.
    if (digit < 0 || value > (kU128Max >> 4)) return err(text::kBadHexNumber);
    value = value << 4 | static_cast<U128>(digit);
  }
  return value;
}

Result<std::string> decode_prefixed_hex(std::string_view text, std::string_view label) {
  if (text.size() >= 2 && (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X")) text.remove_prefix(2);
  auto bytes = from_hex(text);
  if (!bytes) return err("invalid " + std::string(label) + " hex");
  if (bytes->size() != 32) return err(std::string(label) + text::kMustBe32Bytes);
  // Encoding the bytes again gives each hash a single spelling, whatever prefix the input had,
  // which lets callers compare hashes as plain strings.
  return "0x" + to_hex(*bytes);
}

Result<EthAddressBytes> parse_eth_address(std::string_view text) {
  if (text.substr(0, 2) == "0x") text.remove_prefix(2);
  auto bytes = from_hex(text);
  if (!bytes) return err(text::kInvalidAddressHex);
  if (bytes->size() != 20) return err(text::kAddressNot20Bytes);
  EthAddressBytes address{};
  std::copy(bytes->begin(), bytes->end(), address.begin());
  return address;
}

// The label leads the texts for faults in the block itself, so a caller reading several blocks can
// tell which one failed; envelope and node errors come without it.
Result<RpcBlock> parse_rpc_block(const Json& reply, std::string_view label) {
  const std::string l(label);
  if (auto envelope = check_eth_rpc_envelope(reply); !envelope) return err(envelope.error());
  auto result = eth_rpc_result(reply);
  if (!result) return err(result.error());
  // Null is how a node says it does not have the block, so it gets its own text apart from a
  // malformed result.
  if (result->is_null()) return err(l + text::kBlockIsNull);
  if (!result->is_object()) return err(l + text::kBlockNotObject);
  const std::string* number_text = string_member(*result, "number");
  if (number_text == nullptr) return err(l + text::kBlockNoNumber);
  auto number = parse_evm_quantity(*number_text, l + " number");
  if (!number) return err(number.error());
  // Zero is the genesis block's number, which is not accepted as an answer here.
  if (*number == 0) return err(l + text::kBlockZeroNumber);
  const std::string* hash_text = string_member(*result, "hash");
  if (hash_text == nullptr) return err(l + text::kBlockNoHash);
  auto hash = decode_prefixed_hex(*hash_text, l + " hash");
  if (!hash) return err(hash.error());
  return RpcBlock{*number, std::move(*hash)};
}

// `tx_hash` must already be in the form decode_prefixed_hex returns, because the comparison is by
// text. The envelope is not checked, so false means "not seen in this reply" and is no proof that
// the block lacks the transaction.
bool rpc_block_lists_transaction(const Json& reply, std::string_view tx_hash) {
  const Json* result = member(reply, "result");
  if (result == nullptr || !result->is_object()) return false;
  const Json* listed = member(*result, "transactions");
  if (listed == nullptr || !listed->is_array()) return false;
  for (const Json& entry : *listed) {
    // Nodes list either full transaction objects or bare hashes, depending on the request; both
    // are read. An entry without a readable hash is skipped and does not end the search.
    const std::string* hash = entry.is_object() ? string_member(entry, "hash") : entry.get_ptr<const std::string*>();
    if (hash == nullptr) continue;
    auto canonical = decode_prefixed_hex(*hash, "block transaction hash");
    if (canonical && *canonical == tx_hash) return true;
  }
  return false;
}

Result<std::optional<EthReceipt>> parse_eth_receipt(const Json& reply, std::string_view requested_hash) {
  if (auto envelope = check_eth_rpc_envelope(reply); !envelope) return err(envelope.error());
  auto result = eth_rpc_result(reply);
  if (!result) return err(result.error());
  // An empty optional is a success meaning no receipt yet; callers must keep it apart from the
  // error results.
  if (result->is_null()) return std::optional<EthReceipt>{};
  if (!result->is_object()) return err(text::kReceiptNotObject);

  const std::string* tx_hash_text = string_member(*result, "transactionHash");
  if (tx_hash_text == nullptr) return err(text::kReceiptNoHash);
  auto tx_hash = decode_prefixed_hex(*tx_hash_text, "receipt transaction hash");
  if (!tx_hash) return err(tx_hash.error());
  // The requested hash is brought to the same spelling as the receipt's, so a "0X" prefix on one
  // side does not cause a false mismatch.
  auto requested = decode_prefixed_hex(requested_hash, "transaction hash");
  if (!requested) return err(requested.error());
  // A receipt for another transaction must not decide this one's outcome, so this is settled
  // before the block and status are read.
  if (*tx_hash != *requested) return err(text::kReceiptHashMismatch);

  const std::string* block_hash_text = string_member(*result, "blockHash");
  if (block_hash_text == nullptr) return err(text::kReceiptNoBlockHash);
  auto block_hash = decode_prefixed_hex(*block_hash_text, "receipt block hash");
  if (!block_hash) return err(block_hash.error());

  const std::string* block_number_text = string_member(*result, "blockNumber");
  if (block_number_text == nullptr) return err(text::kReceiptNoBlockNumber);
  auto block_number = parse_evm_quantity(*block_number_text, "receipt block number");
  if (!block_number) return err(block_number.error());
  if (*block_number == 0) return err(text::kReceiptZeroBlockNumber);

  const std::string* status_text = string_member(*result, "status");
  if (status_text == nullptr) return err(text::kReceiptNoStatus);
  auto status = parse_evm_quantity(*status_text, "receipt execution status");
  if (!status) return err(status.error());
  // Past this test the status is 0 or 1, which is why the outcome below can treat anything but 1
  // as reverted.
  if (*status > 1) return err(text::kReceiptBadStatus);

  EthReceipt receipt;
  receipt.outcome = *status == 1 ? EthReceiptOutcome::Success : EthReceiptOutcome::Reverted;
  receipt.block_number = u128_to_decimal(*block_number);
  receipt.block_hash = std::move(*block_hash);
  return std::optional<EthReceipt>{std::move(receipt)};
}

bool finalized_tag_unsupported(const Json& reply) {
  if (!check_eth_rpc_envelope(reply) || member(reply, "result") != nullptr) return false;
  // The dereference relies on the line above: a valid envelope without a result must hold an
  // error.
  const Json& error = *member(reply, "error");
  const Json* code_value = member(error, "code");
  if (code_value == nullptr || !code_value->is_number_integer()) return false;
  // Without this bound a huge unsigned code would wrap when read as signed: 18446744073709519015
  // is 2^64 - 32601 and would pass for -32601.
  if (code_value->is_number_unsigned() &&
      code_value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return false;
  const std::int64_t code = code_value->get<std::int64_t>();
  const std::string* message = string_member(error, "message");
  if (message == nullptr) return false;
  const std::string_view trimmed = trim_unicode_white_space(*message);
  if (trimmed.empty()) return false;
  std::string probe = ascii_lowercase(trimmed);
  // The error's data joins the searched text, since a node may name the tag there and keep the
  // message general. An empty message has already been answered with false, whatever the data
  // says.
  if (const Json* data = member(error, "data")) probe += " " + ascii_lowercase(canonical_json_text(*data));
  // The standard JSON-RPC code for an unknown method. The wording must agree too, so the code with
  // an unrelated message is not taken as missing support.
  if (code == -32601)
    return probe.find("method") != std::string::npos && contains_any(probe, {"not found", "not supported", "unsupported"});
  // Invalid parameters can mean many things, so one word must point at the tag and another at its
  // refusal: "invalid block tag" passes, "invalid params" alone does not.
  if (code == -32602)
    return contains_any(probe, {"finalized", "block tag", "block parameter"}) &&
           contains_any(probe, {"invalid", "unknown", "not supported", "unsupported"});
  return false;
}

}  // namespace velk::eth_rpc
