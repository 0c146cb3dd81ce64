/*
 * Checks that a transaction reported by a Cosmos node really paid for a given operation, and
 * builds the funding receipt from it. The reply must show inclusion with code 0, and its signed
 * bytes must hash to the queried hash. Those bytes are then decoded down to the message, whose
 * sender, recipient and coin are compared with values rebuilt from the operation's packet and the
 * settings. Last, the memo must match the operation's root memo; the first failed check ends the
 * run with its error text.
 */
#include "app/recovery_flows/legacy_funding.hpp"

#include <algorithm>
#include <utility>

#include "base/common/bytes.hpp"
#include "base/common/decimal.hpp"
#include "base/common/text.hpp"
#include "base/proto/wire.hpp"
#include "base/values/json_values.hpp"
#include "app/bridge_delivery/receipt_texts.hpp"
#include "app/chain_proofs/join_records.hpp"
#include "app/cosmos/replies.hpp"
#include "app/operations/operation_packet.hpp"
#include "vault/journal/operation_journal.hpp"

namespace velk::recovery_flows {
namespace {

using chain_proofs::member_or_null;

constexpr std::string_view kMsgTransferType = "/ibc.applications.transfer.v1.MsgTransfer";
constexpr std::string_view kMsgSendType = "/cosmos.bank.v1beta1.MsgSend";

// The packet sits at "message" / "packet" of the intent; the checks below take their expected
// values from it.
const Json& packet_of(const requests::Context& context) {
  return member_or_null(member_or_null(context.intent, "message"), "packet");
}

bool is_string_equal(const Json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

// Changes only the bytes a to z, independent of the locale: "ab12f" becomes "AB12F".
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// One length-delimited field taken as bytes and compared with `expected`.
Result<bool> bytes_field_equals(const std::vector<chain_proofs::ProofField>& fields, std::uint64_t number,
                                ByteView expected) {
  auto bytes = chain_proofs::proof_bytes_field(fields, number);
  if (!bytes) return err(std::move(bytes).error());
  // The sizes are compared first, so std::equal cannot run past the end of a shorter `expected`.
  return bytes->size() == expected.size() && std::equal(bytes->begin(), bytes->end(), expected.begin());
}

// The memo of a self-stake IBC deposit (field 8 of the transfer), after its route and coin.
Result<std::string> transfer_memo(const settings::Settings& settings, const requests::Context& context,
                                  const std::vector<chain_proofs::ProofField>& transfer, ByteView coin,
                                  std::string_view sender) {
  const Json& packet = packet_of(context);
  const Json& host = member_or_null(packet, "HostID");
  // This route exists only for a Bond from "core" to one of these two hosts. Any other combination
  // gets the no-verifiable-root error before a transfer field is read.
  const bool allowed = is_string_equal(member_or_null(packet, "SourceChain"), "core") &&
                       context.kind == requests::OperationKind::Bond &&
                       (is_string_equal(host, "axelar-dojo-1") || is_string_equal(host, "akashnet-2"));
  if (!allowed) return err(kNoVerifiableRootText);
  // The fields are checked in the order 1 to 5, with the coin as field 3 between the two lists, so
  // the first unreadable field decides the error text.
  const std::pair<std::uint64_t, std::string_view> texts_before_coin[] = {
      {1, "transfer"}, {2, operations::kCoreSelfStakeChannel}};
  for (const auto& [number, expected] : texts_before_coin) {
    auto text = parse_funding_text(transfer, number);
    if (!text) return err(std::move(text).error());
    if (*text != expected) return err(kIbcFundingChangedText);
  }
  auto same_coin = bytes_field_equals(transfer, 3, coin);
  if (!same_coin) return err(std::move(same_coin).error());
  if (!*same_coin) return err(kIbcFundingChangedText);
  const std::pair<std::uint64_t, std::string_view> texts_after_coin[] = {
      {4, sender}, {5, settings.deposit_accounts.bridge}};
  for (const auto& [number, expected] : texts_after_coin) {
    auto text = parse_funding_text(transfer, number);
    if (!text) return err(std::move(text).error());
    if (*text != expected) return err(kIbcFundingChangedText);
  }
  return parse_funding_text(transfer, 8);
}

}  // namespace

// Picks node, chain id and deposit address by the packet's "SourceChain" word. The words are
// matched exactly, and an unlisted one is an error, not a default.
Result<LegacyFundingSource> legacy_funding_source(const settings::Settings& settings, const requests::Context& context) {
  auto word = chain_proofs::join_text_field(packet_of(context), "SourceChain");
  if (!word) return err(std::move(word).error());
  if (*word == "bridge")
    return LegacyFundingSource{settings.bridge_chain_rpc, settings::kBridgeChainId, "bridge", settings.deposit_accounts.bridge};
  if (*word == "sorvat")
    return LegacyFundingSource{settings.sorvat_rpc_base, settings::kSorvatChainId, "sorvat", settings.deposit_accounts.sorvat};
  // For this word the third value differs from the word itself: "core" gives "velk".
  if (*word == "core")
    return LegacyFundingSource{settings.home_chain_rpc, settings::kHomeChainId, "velk", settings.deposit_accounts.home};
  return err(kFundingSourceUnsupportedText);
}

Result<std::string> parse_funding_text(const std::vector<chain_proofs::ProofField>& fields, std::uint64_t number) {
  auto bytes = chain_proofs::proof_bytes_field(fields, number);
  if (!bytes) return err(std::move(bytes).error());
  std::string text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Protobuf strings must be UTF-8, but the field was read as plain bytes, so the check is made
  // here before the text is compared or parsed as JSON.
  if (!is_valid_utf8(text)) return err(kInvalidFundingText);
  return text;
}

Result<Json> verify_legacy_funding_tx(const settings::Settings& settings, const Json& reply, std::string_view queried_hash,
                                      const requests::Context& context, std::string_view sender,
                                      const Json& root_memo) {
  auto inclusion = cosmos::parse_comet_tx_reply(reply, queried_hash);
  if (!inclusion) return err(std::move(inclusion).error());
  // Not being included and being included with a non-zero code are told apart, as the first may
  // still change and the second may not.
  if (!inclusion->included) return err(kFundingNotIncludedText);
  if (inclusion->code != 0) return err(kFundingFailedText);
  const Json& result = member_or_null(reply, "result");
  auto tx_text = chain_proofs::join_text_field(result, "tx");
  if (!tx_text) return err(std::move(tx_text).error());
  auto signed_bytes = chain_proofs::decode_receipt_base64(*tx_text);
  if (!signed_bytes) return err(std::move(signed_bytes).error());
  const std::string hash = ascii_upper(queried_hash);
  // Ties the signed bytes to the queried hash. Everything decoded below comes from these bytes, so
  // without this check a reply could pair one transaction's hash with another's content.
  if (cosmos::cosmos_tx_hash(*signed_bytes) != hash) return err(kFundingHashMismatchText);

  // TxRaw -> body bytes -> TxBody -> its one message (an Any) -> type URL and value.
  auto raw = chain_proofs::decode_proof_fields(*signed_bytes);
  if (!raw) return err(std::move(raw).error());
  auto body = chain_proofs::proof_message_field(*raw, 1);
  if (!body) return err(std::move(body).error());
  auto any = chain_proofs::proof_message_field(*body, 1);
  if (!any) return err(std::move(any).error());
  auto type_url = parse_funding_text(*any, 1);
  if (!type_url) return err(std::move(type_url).error());
  auto value_bytes = chain_proofs::proof_bytes_field(*any, 2);
  if (!value_bytes) return err(std::move(value_bytes).error());
  auto value = chain_proofs::decode_proof_fields(*value_bytes);
  if (!value) return err(std::move(value).error());

  auto source = legacy_funding_source(settings, context);
  if (!source) return err(std::move(source).error());
  const Json& packet = packet_of(context);
  auto gross = bridge_delivery::receipt_decimal_text(json_canonical_u128(member_or_null(packet, "GrossDepositUnits"),
                                                                "gross deposit"));
  if (!gross) return err(std::move(gross).error());
  // The amount in a Cosmos coin is decimal text, not a binary number, so the u128 is written out
  // before encoding.
  const std::string amount = u128_to_decimal(*gross);
  auto denom = chain_proofs::join_text_field(packet, "SourceDenom");
  if (!denom) return err(std::move(denom).error());
  Bytes coin;
  // The tags are field number times 8 plus wire type 2: 0x0A is field 1 (denom) and 0x12 is field
  // 2 (amount). Denom "uatom" and amount "150" give 2 + 5 + 2 + 3 = 12 bytes.
  proto::put_length_delimited_field(0x0A, as_bytes(*denom), coin);
  proto::put_length_delimited_field(0x12, as_bytes(amount), coin);

  // Starts as an error, which stays in place when the message is neither of the two known types.
  Result<std::string> memo = err(std::string(kNoVerifiableRootText));
  if (*type_url == kMsgTransferType) {
    memo = transfer_memo(settings, context, *value, coin, sender);
  } else if (*type_url == kMsgSendType) {
    Bytes expected;
    proto::put_length_delimited_field(0x0A, as_bytes(sender), expected);
    proto::put_length_delimited_field(0x12, as_bytes(source->deposit_address), expected);
    proto::put_length_delimited_field(0x1A, coin, expected);
    // The whole message is compared byte for byte with one built from sender, deposit address and
    // coin. A second coin or an extra field therefore fails as well, not only a wrong value.
    if (!std::equal(value_bytes->begin(), value_bytes->end(), expected.begin(), expected.end()))
      return err(kBankFundingChangedText);
    // A bank send has no memo of its own, so the memo is field 2 of the transaction body; an IBC
    // transfer carries it inside the message.
    memo = parse_funding_text(*body, 2);
  }
  if (!memo) return err(std::move(memo).error());

  auto parsed_memo = parse_json(*memo);
  if (!parsed_memo) return err(kFundingMemoMissingText);
  // Both sides are compared as parsed JSON, so whitespace in the memo text makes no difference.
  // This is what binds the payment to this operation and not to another with the same sender and
  // amount.
  if (!json_structurally_equal(*parsed_memo, root_memo)) return err(kFundingMemoUnboundText);

  // Built only after the checks have passed, which is why the code can be written as a fixed 0.
  // The height is copied from the reply as it stands, and the signed bytes are kept as hex.
  Json receipt = Json::object();
  receipt["chainId"] = std::string(source->chain_id);
  receipt["code"] = 0;
  receipt["hash"] = hash;
  receipt["height"] = member_or_null(result, "height");
  receipt["operationRoot"] = member_or_null(context.intent, "messageRoot");
  receipt["rawHex"] = to_hex(*signed_bytes);
  receipt["schema"] = std::string(journal::kFundingReceiptSchema);
  receipt["sender"] = std::string(sender);
  return receipt;
}

}  // namespace velk::recovery_flows
