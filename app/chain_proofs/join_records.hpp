#pragma once
// The records of an Osmosis pool join ("lp_join" operations) and the strict readers every outcome
// proof and operation guard reads chain and page JSON with.
//
// The page writes the join record and its two quotes into the deposit's operation context; the
// native side trusts none of it and re-checks the whole record each time a deposit depends on it.
// The operation root is the SHA-256 of the join record's canonical JSON, so a record changed after
// review no longer matches the memo the user approved.
//
//   auto pool = join_integer_field(join, "poolId", true);   // "join poolId must be positive", ...
//   if (auto checked = verify_join_context(settings, request, owner, unix_time_ms()); !checked) ...

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/common/bytes.hpp"
#include "base/common/decimal.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "model/requests/sign_request.hpp"
#include "app/settings/settings.hpp"

namespace velk::chain_proofs {

inline constexpr std::string_view kJoinQuoteSchema = "velk.wallet.osmosisJoinQuote.v1";
inline constexpr std::string_view kJoinOperationSchema = "velk.wallet.osmosisJoinOperation.v1";
inline constexpr std::string_view kJoinQueryPath = "/osmosis.gamm.v1beta1.Query/CalcJoinPoolShares";
// How long a quote may be used after it was observed.
inline constexpr std::uint64_t kJoinQuoteLifetimeMs = 30'000;

// The value under `key`, or null when `object` is not an object or lacks it.
const Json& member_or_null(const Json& object, std::string_view key);

// The value under `key`: a non-empty JSON string with no Unicode White_Space at either end. A
// first argument that is not an object has no key. "join <key> missing or malformed".
Result<std::string> join_text_field(const Json& object, std::string_view key);

// A decimal text read by join_text_field: ASCII digits only, fewer than 40, no leading zero, at
// most 2^128 - 1, and not 0 when `positive`. "join <key> is not an exact integer",
// "join <key> overflows", "join <key> must be positive".
Result<U128> join_integer_field(const Json& object, std::string_view key, bool positive);

// `value` is an object with exactly the listed keys. "join context must be an object",
// "join has unexpected or missing fields".
Status<> require_exact_join_keys(const Json& value, std::initializer_list<std::string_view> keys);
Status<> require_exact_join_keys(const Json& value, std::span<const std::string_view> keys);

// One minimal varint at `position` (advanced past it). "truncated join protobuf",
// "overflowed join protobuf", "noncanonical join protobuf".
Result<std::uint64_t> read_join_varint(ByteView bytes, std::size_t& position);

// A JSON number written without fraction or exponent, 0 to 2^64 - 1.
bool is_json_u64(const Json* value);

// One OsmosisJoinQuote against the join record it belongs to.
Status<> verify_join_quote(const Json& quote, const Json& join);

// The context's intent ({"messageRoot", "join"}) for a wallet whose Sorvat address is `owner`.
Status<> verify_join_operation(const Json& intent, std::string_view owner);

// A join deposit's request: its context, its chain and endpoints (the settings' Sorvat REST and
// RPC bases), its signed join intent and both quotes' windows at `now_ms`.
Status<> verify_join_context(const settings::Settings& settings, const requests::SignRequest& request, std::string_view owner,
                             std::uint64_t now_ms);

}  // namespace velk::chain_proofs
