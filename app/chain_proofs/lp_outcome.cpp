/*
 * Proves that the LP asset of one saved operation was delivered, by matching the operation's own
 * packet, the locator reply, and Osmosis transactions with their blocks. Control starts in
 * find_lp_outcome, which binds the locator to the packet before searching with its values. Each
 * search hit goes through verify_lp_delivery_tx, which checks the signed bytes, and
 * build_lp_funding_evidence, which repeats that check and ties the bytes to a block inside the
 * funding window. A hit that fails a proof is passed over, while a failed request or an incomplete
 * search ends the run with an error.
 */
#include "app/chain_proofs/lp_outcome.hpp"

#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "base/common/decimal.hpp"
#include "base/common/text.hpp"
#include "base/hash/hash.hpp"
#include "base/proto/wire.hpp"
#include "base/values/json_values.hpp"
#include "app/bridge_delivery/receipt_texts.hpp"
#include "app/chain_proofs/chain_time.hpp"
#include "app/chain_proofs/join_records.hpp"
#include "app/chain_proofs/receipts.hpp"
#include "app/cosmos/replies.hpp"

namespace velk::chain_proofs {
namespace {

constexpr std::string_view kLpBindingText = "LP locator does not bind the saved intent and own host account";
constexpr std::string_view kWindowText = "LP transfer is outside this root's funding window";
// The search reads one page of this many transfers and refuses a larger count.
constexpr std::uint64_t kLpSearchPage = 20;

struct HostDenom {
  std::string_view asset;
  std::string_view denom;
};
constexpr std::array<HostDenom, 3> kHostDenoms = {{
    {"uosmo", "uosmo"},
    {"uatom", "ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2"},
    {"ulava", "ibc/1AEF145C549D4F9847C79E49710B198C294C7F4A107F4610DEE8E725FFC4B378"},
}};

bool same_json(const Json& a, const Json& b) { return json_structurally_equal(a, b); }

// The MsgSend the delivery must be: sender, host account, one coin.
Bytes expected_send(std::string_view sender, std::string_view host_account, std::string_view denom,
                    std::string_view amount) {
  // Each tag byte is the field number shifted left by three plus wire type 2, so fields 1, 2 and 3
  // become 0x0A, 0x12 and 0x1A. The result is compared byte for byte with the real message, so the
  // fields must be written in ascending order; a second coin or an extra field then shows up as a
  // difference.
  Bytes coin;
  proto::put_length_delimited_field(0x0A, as_bytes(denom), coin);
  proto::put_length_delimited_field(0x12, as_bytes(amount), coin);
  Bytes send;
  proto::put_length_delimited_field(0x0A, as_bytes(sender), send);
  proto::put_length_delimited_field(0x12, as_bytes(host_account), send);
  proto::put_length_delimited_field(0x1A, coin, send);
  return send;
}

// A JSON integer of zero or more.
std::optional<std::size_t> json_index(const Json& value) {
  if (value.is_number_unsigned()) return static_cast<std::size_t>(value.get<std::uint64_t>());
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::size_t>(value.get<std::int64_t>());
  return std::nullopt;
}

I128 floor_seconds(I128 nanos) {
  constexpr I128 kBillion = 1'000'000'000;
  I128 seconds = nanos / kBillion;
  // Division rounds toward zero, so times before 1970 need a step down: -1,500,000,000 ns divides
  // to -1 with a negative remainder and becomes -2, while 1,500,000,000 ns stays at 1.
  if (nanos % kBillion < 0) --seconds;
  return seconds;
}

// The reply and its LP locator belong to this operation, this wallet and its host account.
bool lp_locator_binds(const Json& reply, const Json& locator, const Json& packet, std::string_view root,
                     std::string_view wallet, std::string_view sender, std::string_view amount,
                     std::string_view host_denom) {
  const Json& resolved = member_or_null(reply, "resolved");
  // All conditions must hold, and the result does not say which one failed. Equal host accounts
  // are not yet known to be text; find_lp_outcome reads the value with join_text_field and checks
  // its shape afterwards.
  return resolved.is_boolean() && resolved.get<bool>() && is_json_string(member_or_null(reply, "host_id"), settings::kOsmosisChainId) &&
         is_json_string(member_or_null(reply, "sorvat_wallet"), wallet) &&
         is_json_string(member_or_null(locator, "operation_root"), root) &&
         same_json(member_or_null(locator, "host_account"), member_or_null(reply, "ica_address")) &&
         is_json_string(member_or_null(locator, "sender"), sender) &&
         is_json_string(member_or_null(locator, "amount"), amount) &&
         is_json_string(member_or_null(locator, "denom"), host_denom) &&
         same_json(member_or_null(locator, "asset"), member_or_null(packet, "AssetDenom"));
}

// Checks the prefix and the character set only, not the length or the bech32 checksum. As no quote
// or space can pass, the account can stand inside the quoted search condition without ending it
// early.
bool is_osmosis_account(std::string_view account) {
  if (account.size() < 5 || !account.starts_with("osmo1")) return false;
  for (const char c : account) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

Result<std::string> lp_host_denom(std::string_view asset) {
  for (const HostDenom& row : kHostDenoms) {
    if (row.asset == asset) return std::string(row.denom);
  }
  return err("LP host denomination unavailable");
}

Result<Bytes> verify_lp_delivery_tx(const settings::Settings& settings, const Json& candidate, const Json& locator) {
  auto hash = join_text_field(candidate, "hash");
  if (!hash) return err(std::move(hash).error());
  // The search item is wrapped under "result" so that it has the shape of a single /tx reply and
  // the same parser can read it against the hash.
  auto inclusion = cosmos::parse_comet_tx_reply(Json{{"result", candidate}}, *hash);
  if (!inclusion) return err(std::move(inclusion).error());
  if (!inclusion->included) return err("LP delivery is not included");
  if (inclusion->code != 0) return err("LP delivery transaction failed");
  auto tx_text = join_text_field(candidate, "tx");
  if (!tx_text) return err(std::move(tx_text).error());
  auto tx = decode_receipt_base64(*tx_text);
  if (!tx) return err(std::move(tx).error());
  // Ties the raw bytes to the reported hash, so that the fields decoded below belong to the
  // transaction whose inclusion and code were just checked. Letter case is ignored because a hex
  // hash may be written either way.
  if (!ascii_iequals(cosmos::cosmos_tx_hash(*tx), *hash)) return err("LP delivery signed hash mismatch");

  auto fields = decode_proof_fields(*tx);
  if (!fields) return err(std::move(fields).error());
  // Field 1 of the transaction is its body, field 1 of the body is a message packed as Any, and
  // Any holds the type URL in field 1 and the encoded message in field 2. The readers refuse a
  // repeated field, so a transaction with two messages stops here. The decoded fields are views
  // into tx, which must stay unmoved until the last comparison.
  auto body = proof_message_field(*fields, 1);
  if (!body) return err(std::move(body).error());
  auto any = proof_message_field(*body, 1);
  if (!any) return err(std::move(any).error());
  auto type_url = proof_bytes_field(*any, 1);
  if (!type_url) return err(std::move(type_url).error());
  if (bytes_text(*type_url) != kBankSendTypeUrl) return err("LP delivery must be one exact bank send");

  auto denom = join_text_field(locator, "denom");
  if (!denom) return err(std::move(denom).error());
  auto amount = join_text_field(locator, "amount");
  if (!amount) return err(std::move(amount).error());
  auto host_account = join_text_field(locator, "host_account");
  if (!host_account) return err(std::move(host_account).error());
  // The sender comes from the settings, not from the candidate or the locator. The other three
  // values come from the locator, which is why find_lp_outcome has to bind it first.
  const Bytes expected = expected_send(settings.lp_delivery_sender, *host_account, *denom, *amount);
  auto value = proof_bytes_field(*any, 2);
  if (!value) return err(std::move(value).error());
  if (!std::ranges::equal(*value, expected)) return err("LP delivery recipient, amount or denomination changed");
  return std::move(*tx);
}

Result<Json> build_lp_funding_evidence(const settings::Settings& settings, std::string_view operation_root,
                                       const Json& candidate, const Json& block, const Json& locator) {
  auto tx = verify_lp_delivery_tx(settings, candidate, locator);
  if (!tx) return err(std::move(tx).error());
  const Json& result = member_or_null(block, "result");
  const Json& block_body = member_or_null(result, "block");
  const Json& header = member_or_null(block_body, "header");
  if (!is_json_string(member_or_null(header, "chain_id"), settings::kOsmosisChainId) ||
      !same_json(member_or_null(header, "height"), member_or_null(candidate, "height")))
    return err("LP delivery block identity mismatch");
  const auto index = json_index(member_or_null(candidate, "index"));
  if (!index) return err("LP delivery index missing");
  const Json& txs = member_or_null(member_or_null(block_body, "data"), "txs");
  if (!txs.is_array() || *index >= txs.size() || !txs[*index].is_string()) return err("LP delivery block bytes missing");
  auto block_tx = decode_receipt_base64(txs[*index].get_ref<const std::string&>());
  if (!block_tx) return err(std::move(block_tx).error());
  // Hash, height and index come from the search reply alone; finding the same bytes at that index
  // places the delivery in this block, whose time is judged next.
  if (*block_tx != *tx) return err("LP delivery is not the exact indexed transaction in this block");

  auto time = join_text_field(header, "time");
  if (!time) return err(std::move(time).error());
  const auto nanos = parse_rfc3339_nanos(*time);
  if (!nanos) return err("LP block time malformed");
  const I128 block_seconds = floor_seconds(*nanos);
  constexpr U128 kSignedLimit = U128{1} << 63;
  auto start = join_integer_field(locator, "authorized_at_unix", true);
  if (!start) return err(std::move(start).error());
  // Values of 2^63 and above are refused, so the casts and sums below stay far inside I128 and
  // both times fit a signed 64-bit count of seconds.
  if (*start >= kSignedLimit) return err("LP start out of range");
  auto end = join_integer_field(locator, "observed_at_unix", true);
  if (!end) return err(std::move(end).error());
  if (*end >= kSignedLimit) return err("LP end out of range");
  const auto a = static_cast<I128>(*start);
  const auto o = static_cast<I128>(*end);
  const I128 latest = std::min<I128>(o + 60, static_cast<I128>(std::numeric_limits<std::int64_t>::max()));
  // All values are whole Unix seconds, with 60 seconds of slack on either side. For start 1000 and
  // end 1600, a block time from 940 to 1660 fits, and 939 or 1661 does not. The end may not
  // precede the start, nor follow it by more than 3600 seconds.
  if (block_seconds > latest || a > o || o - a > 3600 || block_seconds < a - 60) return err(std::string(kWindowText));

  auto block_hash = join_text_field(member_or_null(result, "block_id"), "hash");
  if (!block_hash) return err(std::move(block_hash).error());
  // is_hex_text accepts an empty text, so the length test is what demands the 64 digits of a
  // 32-byte hash.
  if (block_hash->size() != 64 || !is_hex_text(*block_hash)) return err("LP block hash malformed");

  return Json{{"schema", kLpFundingReceiptEvidenceSchema},
              {"operationRoot", operation_root},
              {"hostVerdict", "success"},
              {"hostTxHash", member_or_null(candidate, "hash")},
              {"hostHeight", member_or_null(candidate, "height")},
              {"hostBlockHash", *block_hash},
              {"hostBlockTime", member_or_null(header, "time")},
              {"hostAccount", member_or_null(locator, "host_account")},
              {"denom", member_or_null(locator, "denom")},
              {"amount", member_or_null(locator, "amount")},
              {"authorizedAtUnix", member_or_null(locator, "authorized_at_unix")},
              {"observedAtUnix", member_or_null(locator, "observed_at_unix")}};
}

Result<std::optional<Json>> find_lp_outcome(const app::Services& services, const journal::OperationRecord& operation,
                                            const ReceiptFetchLimits& limits) {
  using Outcome = std::optional<Json>;
  const Json& packet = member_or_null(member_or_null(operation.intent, "message"), "packet");
  auto wallet = join_text_field(packet, "SorvatWalletAddress");
  if (!wallet) return err(std::move(wallet).error());

  const auto settings = services.settings_or_built_in();
  auto locator_url = endpoint_url(settings->sorvat_rest_base, "/native-yield/ica/" + *wallet);
  if (!locator_url) return err(std::move(locator_url).error());
  net::append_query_pair(*locator_url, "host", settings::kOsmosisChainId);
  net::append_query_pair(*locator_url, "operation_root", operation.root);
  auto reply = fetch_locator_json(services, net::serialize_url(*locator_url), limits);
  if (!reply) return err(std::move(reply).error());
  const Json& locator = member_or_null(*reply, "lp_operation");
  // Tested before the binding, so an operation whose delivery is not located yet gives no outcome,
  // not a binding error.
  if (!is_json_string(member_or_null(locator, "status"), "located")) return Outcome{};

  // The principal is printed afresh from its number, and the locator's amount must equal that text
  // exactly. The same text goes into the search query and, through the bound locator, into the
  // expected message.
  auto principal = bridge_delivery::receipt_decimal_text(json_canonical_u128(member_or_null(packet, "ICAPrincipalUnits"), "LP principal"));
  if (!principal) return err(std::move(principal).error());
  const std::string amount = u128_to_decimal(*principal);
  auto asset = join_text_field(packet, "AssetDenom");
  if (!asset) return err(std::move(asset).error());
  auto host_denom = lp_host_denom(*asset);
  if (!host_denom) return err(std::move(host_denom).error());
  if (!lp_locator_binds(*reply, locator, packet, operation.root, *wallet, settings->lp_delivery_sender, amount,
                       *host_denom))
    return err(std::string(kLpBindingText));
  auto host_account = join_text_field(locator, "host_account");
  if (!host_account) return err(std::move(host_account).error());
  if (!is_osmosis_account(*host_account)) return err("LP host account malformed");

  // For a principal of 2500000 and the asset uosmo, the last condition asks for '2500000uosmo'.
  // The search only narrows the candidates, since each hit is still proven from its signed bytes.
  const std::string query = "transfer.recipient='" + *host_account + "' AND transfer.sender='" +
                            settings->lp_delivery_sender + "' AND transfer.amount='" + amount + *host_denom + "'";
  auto search_url = endpoint_url(settings->osmosis_rpc, "/tx_search");
  if (!search_url) return err(std::move(search_url).error());
  // Comet's URI interface takes string arguments in double quotes, so query and order_by carry
  // them and the two numbers do not.
  net::append_query_pair(*search_url, "query", "\"" + query + "\"");
  net::append_query_pair(*search_url, "per_page", std::to_string(kLpSearchPage));
  net::append_query_pair(*search_url, "page", "1");
  net::append_query_pair(*search_url, "order_by", "\"desc\"");
  auto search = fetch_receipt_json(services, net::serialize_url(*search_url), limits);
  if (!search) return err(std::move(search).error());
  const Json& search_result = member_or_null(*search, "result");
  auto count_text = join_text_field(search_result, "total_count");
  if (!count_text) return err(std::move(count_text).error());
  auto count = parse_decimal_u64(*count_text);
  if (!count) return err("LP search count malformed");
  // The single page is complete only when the count is at most 20 and the number of items equals
  // it. Without both tests a second delivery could stay unseen, and the uniqueness test at the end
  // would prove nothing.
  if (*count > kLpSearchPage) return err("LP transfer search is ambiguous; no completion inferred");
  const Json& items = member_or_null(search_result, "txs");
  if (!items.is_array()) return err("LP transfer search unavailable");
  if (items.size() != *count) return err("LP transfer search is incomplete");

  std::vector<Json> found;
  for (const Json& candidate : items) {
    if (!verify_lp_delivery_tx(*settings, candidate, locator)) continue;
    auto height = join_text_field(candidate, "height");
    if (!height) return err(std::move(height).error());
    auto block_url = endpoint_url(settings->osmosis_rpc, "/block");
    if (!block_url) return err(std::move(block_url).error());
    net::append_query_pair(*block_url, "height", *height);
    auto block = fetch_receipt_json(services, net::serialize_url(*block_url), limits);
    // A block that cannot be fetched ends the run instead of skipping the hit, because the skipped
    // one could be a second fitting delivery.
    if (!block) return err(std::move(block).error());
    auto evidence = build_lp_funding_evidence(*settings, operation.root, candidate, *block, locator);
    if (evidence) found.push_back(std::move(*evidence));
  }
  // Two such sends inside the window agree in sender, account and coin, so nothing here can tell
  // which one belongs to this operation.
  if (found.size() > 1) return err("multiple LP transfers fit this root; completion remains unresolved");
  if (found.empty()) return Outcome{};
  return Outcome{std::move(found.front())};
}

}  // namespace velk::chain_proofs
