#pragma once
// One chain reply fetched as JSON for an outcome proof: a GET with no header and no body, a 12 s
// time-out for the whole request, redirects never followed, and a hard cap of 2,000,000 bytes
// (by declared length and by running total), so a hostile endpoint cannot make the wallet buffer
// more. Requests go through the services' HTTP transport.
//
//   auto url = endpoint_url(settings.sorvat_rpc_base, "/tx_search");
//   net::append_query_pair(*url, "query", query);
//   auto reply = fetch_receipt_json(services, net::serialize_url(*url));

#include <chrono>
#include <cstddef>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/core/services.hpp"
#include "app/net/url.hpp"

namespace velk::chain_proofs {

inline constexpr std::size_t kReceiptReplyCap = 2'000'000;
inline constexpr std::chrono::seconds kReceiptFetchTimeout{12};

struct ReceiptFetchLimits {
  std::chrono::nanoseconds timeout = kReceiptFetchTimeout;
};

inline constexpr const char* kReceiptTooLargeText = "receipt response too large";
inline constexpr const char* kReceiptMalformedText = "receipt JSON malformed";

// The reply body as one JSON value (only white space after it). The HTTP client's texts,
// "host receipt request returned <code> <reason>", "receipt response too large",
// "receipt JSON malformed".
Result<Json> fetch_receipt_json(const app::Services& services, std::string_view url,
                                const ReceiptFetchLimits& limits = {});

// The maker's locator of an operation, which binds the proof to it: as fetch_receipt_json, and a
// key repeated in any object of the reply is refused as "receipt JSON malformed" (a reader that
// takes the first member would see another operation than the one proved).
Result<Json> fetch_locator_json(const app::Services& services, std::string_view url,
                                const ReceiptFetchLimits& limits = {});

// A Comet "/tx" lookup of `queried_hash`: as fetch_receipt_json, except that a node's not-found
// error for that hash, which CometBFT sends with a 500 status, is answered as the reply (the
// caller reads it as "not included"). Any other status outside 2xx is refused as above.
Result<Json> fetch_comet_tx_json(const app::Services& services, std::string_view url, std::string_view queried_hash,
                                 const ReceiptFetchLimits& limits = {});

// `base` followed directly by `path`, read as an absolute URL; callers then add their query with
// net::append_query_pair. "receipt endpoint is not a valid URL".
Result<net::ParsedUrl> endpoint_url(std::string_view base, std::string_view path);

}  // namespace velk::chain_proofs
