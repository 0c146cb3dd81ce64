/*
 * Pairs plain structs with constexpr descriptions that bind each JSON key to a member pointer and
 * mark it required or optional. The functions declared beside them run those descriptions to turn
 * JSON into a struct and, for the bond and withdraw submissions, a struct back into JSON. A new
 * field has to be added to both the struct and its description, since a member that is not
 * described takes no part in either direction.
 */
#pragma once
// The small argument records: the safe destinations of `set_safe_address`, the intake requests of
// the bond, LP and withdraw submissions, and the miner start request. Keys other than the
// declared ones are skipped; texts are kept as received.

#include <cstdint>
#include <optional>
#include <string>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "base/record/record.hpp"

namespace velk::requests {

struct SetSafeRequest {
  // An unset destination and one given as an empty text are different values and compare unequal.
  std::optional<std::string> cosmos;
  std::optional<std::string> eth;
  bool operator==(const SetSafeRequest&) const = default;
};
inline constexpr auto kSetSafeRequest =
    record::define<SetSafeRequest>("SetSafeRequest", record::optional("cosmos", &SetSafeRequest::cosmos),
                                   record::optional("eth", &SetSafeRequest::eth));

struct SorvatBondIntentSubmitRequest {
  Json intent;  // any JSON value, null included, held unchanged
  bool operator==(const SorvatBondIntentSubmitRequest&) const = default;
};
// `required` asks for the key itself, so an intent of null satisfies it.
inline constexpr auto kBondIntentSubmitRequest = record::define<SorvatBondIntentSubmitRequest>(
    "SorvatBondIntentSubmitRequest", record::required("intent", &SorvatBondIntentSubmitRequest::intent));

struct SorvatWithdrawRequestSubmitRequest {
  std::string host_id;
  std::string host_account;
  bool operator==(const SorvatWithdrawRequestSubmitRequest&) const = default;
};
inline constexpr auto kWithdrawSubmitRequest = record::define<SorvatWithdrawRequestSubmitRequest>(
    "SorvatWithdrawRequestSubmitRequest", record::required("host_id", &SorvatWithdrawRequestSubmitRequest::host_id),
    record::required("host_account", &SorvatWithdrawRequestSubmitRequest::host_account));

struct MinerStartReq {
  std::string host;
  // The type sets the range, 0 to 65535, so zero can be held here and a value such as 70000
  // cannot.
  std::optional<std::uint16_t> port;
  std::string account;
  std::optional<std::uint32_t> threads;
  // Three states: unset, false and true. Code that uses the request has to decide what unset
  // means.
  std::optional<bool> light;
  bool operator==(const MinerStartReq&) const = default;
};
// The description gives no default for port, threads or light.
inline constexpr auto kMinerStartReq = record::define<MinerStartReq>(
    "MinerStartReq", record::required("host", &MinerStartReq::host), record::optional("port", &MinerStartReq::port),
    record::required("account", &MinerStartReq::account), record::optional("threads", &MinerStartReq::threads),
    record::optional("light", &MinerStartReq::light));

Result<SetSafeRequest> read_set_safe_request(const Json& object);
Result<SetSafeRequest> visit_set_safe_seq(const Json& array);

Result<SorvatBondIntentSubmitRequest> read_bond_intent_submit_request(const Json& object);
// {"intent": <value unchanged>}
Json serialize_bond_intent_submit_request(const SorvatBondIntentSubmitRequest& request);

Result<SorvatWithdrawRequestSubmitRequest> read_withdraw_submit_request(const Json& object);
Result<SorvatWithdrawRequestSubmitRequest> visit_withdraw_submit_seq(const Json& array);
// {"host_account": ..., "host_id": ...}
Json serialize_withdraw_submit_request(const SorvatWithdrawRequestSubmitRequest& request);

Result<MinerStartReq> read_miner_start_request(const Json& object);
Result<MinerStartReq> visit_miner_start_seq(const Json& array);

}  // namespace velk::requests
