#pragma once
// The withdraw request to the Sorvat intake: the wallet builds the request for one of two host
// chains from the page's host and interchain account, shows it for approval, signs a five-part
// payload with the active account's Sorvat key and posts it once. Nothing is journaled, so a
// failed or interrupted request leaves no trace and cannot be resumed.

#include <string>

#include "base/common/result.hpp"
#include "base/record/record.hpp"
#include "model/requests/small_requests.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"

namespace velk::intake_submission {

inline constexpr const char* kWithdrawDomain = "sorvat/native-yield-withdraw-request/v1";
inline constexpr const char* kWithdrawReasonTag = "sorvat_native_yield_private_withdraw_request_intake";

inline constexpr const char* kIntakeViewOnlyText = "view-only on this device - machine identity is uncertain";
inline constexpr const char* kWithdrawEndpointRefusedText =
    "refusing to submit a Sorvat withdraw request to an unapproved endpoint";
inline constexpr const char* kIntakeClientPrefix = "Sorvat intake client: ";
inline constexpr const char* kIntakeRequestFailedPrefix = "Sorvat intake request failed: ";
inline constexpr const char* kIntakeBadResponsePrefix = "bad Sorvat intake response: ";
inline constexpr const char* kIntakeReplyTooLargeText = "bad Sorvat intake response: reply exceeds the 48KiB limit";
inline constexpr const char* kWithdrawRejectedText = "Sorvat intake rejected the withdraw request";

// The page's answer.
struct SorvatWithdrawReceipt {
  bool accepted = false;   // the reply's "status" is the string "accepted"
  bool duplicate = false;  // the reply's "duplicate" is the JSON value true
  std::string receipt_id;    // the reply's, when a string, else ""
  std::string receipt_root;  // likewise
  std::string sorvat_wallet;  // the address that signed
  std::string host_account;   // trimmed
  std::string raw_log;        // the reply's "reason_tag", when a string, else ""
  bool operator==(const SorvatWithdrawReceipt&) const = default;
};
inline constexpr auto kSorvatWithdrawReceipt = record::define<SorvatWithdrawReceipt>(
    "SorvatWithdrawReceipt", record::required("accepted", &SorvatWithdrawReceipt::accepted),
    record::required("duplicate", &SorvatWithdrawReceipt::duplicate),
    record::required("receipt_id", &SorvatWithdrawReceipt::receipt_id),
    record::required("receipt_root", &SorvatWithdrawReceipt::receipt_root),
    record::required("sorvat_wallet", &SorvatWithdrawReceipt::sorvat_wallet),
    record::required("host_account", &SorvatWithdrawReceipt::host_account),
    record::required("raw_log", &SorvatWithdrawReceipt::raw_log));

// Compact, members in the order declared above.
std::string serialize_sorvat_withdraw_receipt(const SorvatWithdrawReceipt& receipt);

// The whole submission, from the approval window to the service's answer; the first failure's
// text. Blocks on the window and on the network: run it on a task.
Result<SorvatWithdrawReceipt> submit_withdraw_request(const app::Services& services, app::WalletState& state,
                                                      const requests::SorvatWithdrawRequestSubmitRequest& request);

}  // namespace velk::intake_submission
