/*
 * Checks a saved pool join against the request to sign it, refusing at the first mismatch with an
 * error text. verify_join_context first runs verify_join_operation on the saved intent, which
 * checks the join record and passes its reviewed and signing quotes to verify_join_quote; after
 * that it compares the request's own fields and the clock. The order matters, because later steps
 * dereference members and convert numbers that earlier steps have proven present and well formed.
 * Nothing is stored between calls: the verdict depends on the arguments and on constants. The
 * field readers and the varint reader turn malformed input into the error texts of the join.
 */
#include "app/chain_proofs/join_records.hpp"

#include <array>
#include <limits>
#include <variant>

#include "base/common/text.hpp"
#include "base/proto/wire.hpp"
#include "app/cosmos/broadcast.hpp"

namespace velk::chain_proofs {
namespace {

std::string join_text(std::string_view before, std::string_view key, std::string_view after) {
  std::string text(before);
  text += key;
  text += after;
  return text;
}

// The exact member set of a quote: verify_join_quote refuses a missing key as well as an extra
// one, so a new quote field has to be added here too.
constexpr std::string_view kQuoteKeys[] = {
    "schema",         "queryPath",         "poolId",    "tokenInDenom",   "tokenInAmount",
    "senderIca",      "slippageBps",       "shareOutAmount", "minShareOutAmount", "tokensOut",
    "responseHeight", "observedAtMs",      "expiresAtMs"};

constexpr std::string_view kOperationKeys[] = {
    "schema",       "venueId",       "controllerPort",          "controllerChannelId", "senderIca",
    "poolId",       "tokenInDenom",  "tokenInAmount",           "poolShareDenom",      "baselinePoolShareAmount",
    "minShareOutAmount", "reviewedQuote", "signingQuote"};

// The value must have passed is_json_u64 first, since a negative integer would wrap to a huge
// unsigned number here.
std::uint64_t json_u64(const Json& value) {
  return value.is_number_unsigned() ? value.get<std::uint64_t>() : static_cast<std::uint64_t>(value.get<std::int64_t>());
}

// Slippage in basis points: 1 (0.01 %) to 1,000 (10 %).
bool valid_slippage(const Json* bps) {
  if (!is_json_u64(bps)) return false;
  const std::uint64_t value = json_u64(*bps);
  return value >= 1 && value <= 1000;
}

}  // namespace

Result<std::string> join_text_field(const Json& object, std::string_view key) {
  const Json* value = json_member(object, key);
  if (value == nullptr || !value->is_string()) return err(join_text("join ", key, " missing or malformed"));
  const std::string& text = value->get_ref<const std::string&>();
  // Outer white space is refused rather than trimmed, so the text returned is exactly the text
  // that was saved and hashed.
  if (text.empty() || trim_unicode_white_space(text).size() != text.size())
    return err(join_text("join ", key, " missing or malformed"));
  return text;
}

Result<U128> join_integer_field(const Json& object, std::string_view key, bool positive) {
  auto text = join_text_field(object, key);
  if (!text) return err(std::move(text).error());
  const std::string& digits = *text;
  // The largest 128-bit value has 39 digits, so longer text is refused before any arithmetic. "0"
  // passes but "007" does not: each number has one spelling, which lets other checks compare
  // amounts as plain text.
  bool exact = digits.size() < 40 && !(digits.size() > 1 && digits[0] == '0');
  for (const char c : digits) exact = exact && c >= '0' && c <= '9';
  if (!exact) return err(join_text("join ", key, " is not an exact integer"));
  U128 value = 0;
  for (const char c : digits) {
    const auto digit = static_cast<unsigned>(c - '0');
    // Tests before multiplying, because U128 arithmetic would wrap silently. The largest value
    // ends in 5: with its first 38 digits read, a last digit 5 just fits, while 6 lowers the bound
    // by one and is refused.
    if (value > (kU128Max - digit) / 10) return err(join_text("join ", key, " overflows"));
    value = value * 10 + digit;
  }
  if (positive && value == 0) return err(join_text("join ", key, " must be positive"));
  return value;
}

Status<> require_exact_join_keys(const Json& value, std::initializer_list<std::string_view> keys) {
  return require_exact_join_keys(value, std::span<const std::string_view>(keys.begin(), keys.size()));
}

Status<> require_exact_join_keys(const Json& value, std::span<const std::string_view> keys) {
  if (!value.is_object()) return err("join context must be an object");
  // The listed keys are distinct, so an equal count plus each key being found leaves no room for
  // an unknown member.
  if (value.size() != keys.size()) return err("join has unexpected or missing fields");
  for (const std::string_view key : keys) {
    if (json_member(value, key) == nullptr) return err("join has unexpected or missing fields");
  }
  return ok_status;
}

// Translates the wire reader's errors into join texts; whatever is neither too long nor
// non-minimal is reported as truncated.
Result<std::uint64_t> read_join_varint(ByteView bytes, std::size_t& position) {
  auto value = proto::read_varint(bytes, position);
  if (value) return *value;
  switch (value.error()) {
    case proto::WireError::VarintTooLong:
      return err("overflowed join protobuf");
    case proto::WireError::VarintNotMinimal:
      return err("noncanonical join protobuf");
    default:
      return err("truncated join protobuf");
  }
}

bool is_json_u64(const Json* value) {
  if (value == nullptr) return false;
  if (value->is_number_unsigned()) return true;
  // A non-negative integer may be held as a signed number, for instance when built in code rather
  // than parsed, so it is accepted too. Fractions are refused.
  return value->is_number_integer() && value->get<std::int64_t>() >= 0;
}

// Checks one quote by itself and against the join's pool, input coin and sender. The exact key
// check comes first so that the later lookups in the quote cannot return null; the join gets no
// such check here, so its members are tested for null one by one.
Status<> verify_join_quote(const Json& quote, const Json& join) {
  if (auto keys = require_exact_join_keys(quote, kQuoteKeys); !keys) return keys;
  auto schema = join_text_field(quote, "schema");
  if (!schema) return err(std::move(schema).error());
  if (*schema != kJoinQuoteSchema) return err("untrusted join quote schema");
  auto path = join_text_field(quote, "queryPath");
  if (!path) return err(std::move(path).error());
  if (*path != kJoinQueryPath) return err("untrusted join quote schema");

  for (const std::string_view key : {"poolId", "tokenInDenom", "tokenInAmount", "senderIca"}) {
    const Json* bound = json_member(join, key);
    if (bound == nullptr || !json_structurally_equal(*json_member(quote, key), *bound))
      return err(join_text("join quote ", key, " changed"));
  }

  const Json* bps = json_member(quote, "slippageBps");
  if (!valid_slippage(bps)) return err("join slippage must be 0.01% to 10%");
  // The share of the output to keep, in basis points. With slippage limited to 1 to 1,000 it lies
  // between 9,000 and 9,999, so the division by it below cannot be by zero.
  const U128 keep = 10'000 - U128{json_u64(*bps)};

  auto shares = join_integer_field(quote, "shareOutAmount", true);
  if (!shares) return err(std::move(shares).error());
  if (*shares > kU128Max / keep) return err("join share floor overflows");
  const U128 product = *shares * keep;
  // A product under 10,000 would round down to a minimum of zero, which would leave the join
  // without a floor: 1 share at 50 basis points gives 9,950 and is refused.
  if (product < 10'000) return err("join minimum does not match reviewed slippage");
  auto minimum = join_integer_field(quote, "minShareOutAmount", true);
  if (!minimum) return err(std::move(minimum).error());
  // The minimum has to be the rounded-down result exactly. For 1,000,001 shares at 50 basis points
  // the product is 9,950,009,950, so only 995,000 is accepted.
  if (*minimum != product / 10'000) return err("join minimum does not match reviewed slippage");

  if (auto height = join_integer_field(quote, "responseHeight", true); !height) return err(std::move(height).error());

  const Json* observed = json_member(quote, "observedAtMs");
  if (!is_json_u64(observed)) return err("join observation missing");
  const Json* expires = json_member(quote, "expiresAtMs");
  if (!is_json_u64(expires)) return err("join expiry missing");
  const std::uint64_t observed_ms = json_u64(*observed);
  // The first comparison keeps the addition from wrapping past the 64-bit limit. The expiry must
  // equal observation plus the fixed lifetime, so a quote can be neither stretched nor shortened.
  if (observed_ms > std::numeric_limits<std::uint64_t>::max() - kJoinQuoteLifetimeMs ||
      observed_ms + kJoinQuoteLifetimeMs != json_u64(*expires))
    return err("join quote lifetime changed");

  const Json* amount = json_member(join, "tokenInAmount");
  const Json* denom = json_member(join, "tokenInDenom");
  if (amount == nullptr || denom == nullptr) return err("join quote does not bind its input coin");
  // "tokensOut" must be a list of exactly one coin, and that coin is the join's input amount and
  // denom.
  const Json coin = Json::array({Json::object({{"amount", *amount}, {"denom", *denom}})});
  if (!json_structurally_equal(*json_member(quote, "tokensOut"), coin)) return err("join quote does not bind its input coin");
  return ok_status;
}

// Checks the saved record without a request or a clock: its shape, its root hash, its ties to the
// owner and pool, and then how its two quotes relate.
Status<> verify_join_operation(const Json& intent, std::string_view owner) {
  if (auto keys = require_exact_join_keys(intent, {"messageRoot", "join"}); !keys) return keys;
  const Json& join = *json_member(intent, "join");
  if (auto keys = require_exact_join_keys(join, kOperationKeys); !keys) return keys;
  auto schema = join_text_field(join, "schema");
  if (!schema) return err(std::move(schema).error());
  if (*schema != kJoinOperationSchema) return err("join root does not bind the saved quote");
  auto root = join_text_field(intent, "messageRoot");
  if (!root) return err(std::move(root).error());
  // The root is the SHA-256 of the join's canonical JSON, both quotes included, so changing any
  // field of the join breaks the match.
  if (*root != canonical_json_sha256_hex(join)) return err("join root does not bind the saved quote");

  auto port = join_text_field(join, "controllerPort");
  if (!port) return err(std::move(port).error());
  if (*port != join_text("icacontroller-", owner, "")) return err("join controller is not owned by this wallet");

  auto pool = join_integer_field(join, "poolId", true);
  if (!pool) return err(std::move(pool).error());
  // The reader accepts 128-bit numbers, but a pool id has to fit in 64 bits. Pool 42 then requires
  // the share denom "gamm/pool/42".
  if (*pool > std::numeric_limits<std::uint64_t>::max()) return err("join pool share identity changed");
  auto share_denom = join_text_field(join, "poolShareDenom");
  if (!share_denom) return err(std::move(share_denom).error());
  if (*share_denom != "gamm/pool/" + u128_to_decimal(*pool)) return err("join pool share identity changed");

  // The baseline share amount may be zero; the other two amounts must be positive.
  for (const auto& [key, positive] : {std::pair<std::string_view, bool>{"tokenInAmount", true},
                                      {"baselinePoolShareAmount", false},
                                      {"minShareOutAmount", true}}) {
    if (auto value = join_integer_field(join, key, positive); !value) return err(std::move(value).error());
  }
  for (const std::string_view key : {"venueId", "controllerChannelId", "senderIca", "tokenInDenom"}) {
    if (auto value = join_text_field(join, key); !value) return err(std::move(value).error());
  }

  const Json& reviewed = *json_member(join, "reviewedQuote");
  const Json& signing = *json_member(join, "signingQuote");
  if (auto checked = verify_join_quote(reviewed, join); !checked) return checked;
  if (auto checked = verify_join_quote(signing, join); !checked) return checked;

  constexpr const char* kProgression = "join quote progression or reviewed minimum changed";
  // The join's minimum comes from the reviewed quote, and the signing quote must use the same
  // slippage. The signing quote's own minimum may differ from the join's.
  if (!json_structurally_equal(member_or_null(signing, "slippageBps"), member_or_null(reviewed, "slippageBps")) ||
      !json_structurally_equal(member_or_null(reviewed, "minShareOutAmount"), member_or_null(join, "minShareOutAmount")))
    return err(kProgression);
  auto signing_height = join_integer_field(signing, "responseHeight", true);
  if (!signing_height) return err(std::move(signing_height).error());
  auto reviewed_height = join_integer_field(reviewed, "responseHeight", true);
  if (!reviewed_height) return err(std::move(reviewed_height).error());
  if (*signing_height < *reviewed_height) return err(kProgression);
  // The plain conversion relies on verify_join_quote having accepted both times above. Equal times
  // and equal heights pass; only going backwards is refused.
  if (json_u64(*json_member(signing, "observedAtMs")) < json_u64(*json_member(reviewed, "observedAtMs")))
    return err(kProgression);
  auto signing_shares = join_integer_field(signing, "shareOutAmount", true);
  if (!signing_shares) return err(std::move(signing_shares).error());
  auto minimum = join_integer_field(join, "minShareOutAmount", true);
  if (!minimum) return err(std::move(minimum).error());
  // A fresher quote may promise fewer shares, but not fewer than the reviewed floor. If 1,000,000
  // reviewed shares gave a minimum of 995,000, a signing quote of 996,000 passes and one of
  // 994,999 fails.
  if (*signing_shares < *minimum) return err(kProgression);
  return ok_status;
}

Status<> verify_join_context(const settings::Settings& settings, const requests::SignRequest& request, std::string_view owner,
                             std::uint64_t now_ms) {
  if (!request.operation_context) return err("join requires its complete saved quote");
  const requests::Context& context = *request.operation_context;
  if (context.kind != requests::OperationKind::LpJoin) return err("join context kind changed");
  if (auto checked = verify_join_operation(context.intent, owner); !checked) return checked;
  const Json& intent = context.intent;
  const Json& join = *json_member(intent, "join");

  auto root = join_text_field(intent, "messageRoot");
  if (!root) return err(std::move(root).error());
  // The memo must equal the root, which ties the transaction to be signed to the whole saved join.
  // Trailing slashes are stripped from the request's endpoints only, and the optional RPC is
  // tested before it is read.
  if (request.prefix != "sorvat" || request.chain_id != "sorvat-1" ||
      cosmos::strip_trailing_slashes(request.rest) != settings.sorvat_rest_base || !request.rpc ||
      cosmos::strip_trailing_slashes(*request.rpc) != settings.sorvat_rpc_base || request.memo != *root)
    return err("join chain, endpoint or root memo changed");

  const auto* signed_join = std::get_if<intent::VenueJoin>(&request.intent);
  if (signed_join == nullptr) return err("saved join context requires a join transaction");
  const std::array<std::pair<std::string_view, const std::string*>, 6> pairs = {{
      {"controllerChannelId", &signed_join->channel_id},
      {"senderIca", &signed_join->sender_ica},
      {"poolId", &signed_join->pool_id},
      {"tokenInDenom", &signed_join->token_in_denom},
      {"tokenInAmount", &signed_join->token_in_amount},
      {"minShareOutAmount", &signed_join->share_out_min_amount},
  }};
  for (const auto& [key, signed_value] : pairs) {
    auto value = join_text_field(join, key);
    if (!value) return err(std::move(value).error());
    // Text comparison is enough for the numbers because verify_join_operation has already refused
    // leading zeros and other spellings.
    if (*value != *signed_value) return err(join_text("signed join ", key, " differs from its quote"));
  }
  if (!signed_join->migration_legs.empty()) return err("ordinary join context cannot authorize migration legs");

  for (const std::string_view name : {"reviewedQuote", "signingQuote"}) {
    const Json& quote = *json_member(join, name);
    const Json* observed = json_member(quote, "observedAtMs");
    if (!is_json_u64(observed)) return err("quote time missing");
    const Json* expires = json_member(quote, "expiresAtMs");
    if (!is_json_u64(expires)) return err("quote expiry missing");
    // The window includes the observation time and excludes the expiry. Both quotes must be
    // current; as they share one lifetime and the signing quote is no older, the reviewed quote's
    // expiry sets the deadline and the signing quote's observation the earliest time.
    if (now_ms < json_u64(*observed) || now_ms >= json_u64(*expires))
      return err("join quote expired or is from the future; review again");
  }
  return ok_status;
}

const Json& member_or_null(const Json& object, std::string_view key) {
  // Static, so that the returned reference stays valid after the call when the key is absent.
  static const Json null_value;
  const Json* found = json_member(object, key);
  return found ? *found : null_value;
}

}  // namespace velk::chain_proofs
