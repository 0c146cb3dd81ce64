#pragma once
// The page's review of an EVM vault swap: the eleven texts the user saw before approving the
// payment. The swap journal binds the payment to them and makes every check; the reader checks
// JSON types only. Keys other than the declared ones are skipped.

#include <string>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "base/record/record.hpp"
#include "model/requests/eth_requests.hpp"

namespace velk::requests {

struct EvmVaultSwapReview {
  std::string owner;                     // the paying account's address, either case
  std::string source_amount_base_units;  // decimal, base units of the source chain's coin
  std::string rail;
  std::string route_id;
  std::string target_asset;
  std::string target_denom;
  std::string recipient;
  std::string min_output_base;  // decimal, base units
  std::string pool;             // the bridge pool's address, either case
  std::string account_id;
  std::string pay_denom;
  bool operator==(const EvmVaultSwapReview&) const = default;
};

inline constexpr auto kEvmVaultSwapReview = record::define<EvmVaultSwapReview>(
    "EvmVaultSwapReview", record::required("owner", &EvmVaultSwapReview::owner),
    record::required("source_amount_base_units", &EvmVaultSwapReview::source_amount_base_units),
    record::required("rail", &EvmVaultSwapReview::rail), record::required("route_id", &EvmVaultSwapReview::route_id),
    record::required("target_asset", &EvmVaultSwapReview::target_asset),
    record::required("target_denom", &EvmVaultSwapReview::target_denom),
    record::required("recipient", &EvmVaultSwapReview::recipient),
    record::required("min_output_base", &EvmVaultSwapReview::min_output_base),
    record::required("pool", &EvmVaultSwapReview::pool),
    record::required("account_id", &EvmVaultSwapReview::account_id),
    record::required("pay_denom", &EvmVaultSwapReview::pay_denom));

// The `evm_vault_swap_prepare` argument: the payment the page composed and the review the user
// approves with it. A missing `tx` is reported before a missing `review`.
struct EvmVaultSwapPrepareRequest {
  EthTxRequest tx;
  EvmVaultSwapReview review;
  bool operator==(const EvmVaultSwapPrepareRequest&) const = default;
};

inline constexpr auto kEvmVaultSwapPrepareRequest = record::define<EvmVaultSwapPrepareRequest>(
    "EvmVaultSwapPrepareRequest", record::required("tx", &EvmVaultSwapPrepareRequest::tx, kEthTxRequest),
    record::required("review", &EvmVaultSwapPrepareRequest::review, kEvmVaultSwapReview));

}  // namespace velk::requests
