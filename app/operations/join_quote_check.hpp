#pragma once
// The native re-quote of a pool join before its deposit is signed: Osmosis itself, through a
// Comet RPC endpoint, is asked what the join would mint now, and the deposit is refused when the
// answer no longer supports the minimum the user reviewed.
//
//   GET <rpc>/status            -> check_quote_source_head(reply, now) = head height H
//   GET <rpc>/abci_query?path="/osmosis.gamm.v1beta1.Query/CalcJoinPoolShares"&data=0x<hex of
//       encode_join_quote_query(join)>   -> verify_join_quote_reply(reply, join, H)
//
// Both replies are read through the 48 KiB service-reply cap; the answer itself is refused above
// 16,384 bytes and above 16 protobuf fields a message before any value is read.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/common/decimal.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/net/http.hpp"

namespace velk::operations {

inline constexpr std::size_t kMaxJoinFields = 16;
inline constexpr std::size_t kMaxQuoteAnswerBytes = 16'384;
// How far the head block's time may be ahead of, or behind, the local clock.
inline constexpr std::int64_t kQuoteHeadAheadMs = 5'000;
inline constexpr std::int64_t kQuoteHeadBehindMs = 30'000;

// The "/status" reply of a synced "osmosis-1" node whose head block is fresh at `now_ms`: its
// head height. "Osmosis quote source is not ready", "invalid Osmosis head time",
// "Osmosis quote source is stale or future-dated" and the join field readers' texts.
Result<U128> check_quote_source_head(const Json& status_reply, std::uint64_t now_ms);

// The CalcJoinPoolShares request of the join record: pool id and the one input coin. The caller
// sends it as "0x" and lower-case hex. "pool exceeds uint64" and the join field readers' texts.
Result<Bytes> encode_join_quote_query(const Json& join);

// One uncached GET of `url` (Cache-Control: no-cache) read through the service-reply cap; the
// reply's JSON object. "native quote unavailable: <client's text>", the capped reader's texts,
// "native Osmosis quote request failed" (a status outside 2xx).
Result<Json> send_osmosis_quote_request(const net::HttpClient& client, std::string_view url);

// The "/abci_query" answer against the signed join, computed at `floor_height` or later.
Status<> verify_join_quote_reply(const Json& reply, const Json& join, U128 floor_height);

// The length-delimited fields of a message, in wire order (views into `bytes`): at most 16.
// "too many join protobuf fields", "unexpected join protobuf field", "truncated join field" and
// the join varint texts.
Result<std::vector<std::pair<std::uint64_t, ByteView>>> decode_join_fields(ByteView bytes);

}  // namespace velk::operations
