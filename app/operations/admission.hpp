#pragma once
// Operation admission: the journal writes around every submission of a bond or LP intent to the
// intake service, and the proof that a bond's own funding deposit is on chain before its intent
// is submitted.
//
//   auto pending = admit_operation(services, state, epoch, kind, body, std::nullopt);  // before sending
//   ... send, verify_intake_receipt(body, reply) ...
//   auto admitted = admit_operation(services, state, epoch, kind, body, reply);        // the reply
//
// Both take the lifecycle lock, then the session lock, and release them in reverse order; the
// funding proof holds neither while it asks the chain.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/core/services.hpp"
#include "app/core/wallet_state.hpp"
#include "vault/journal/records.hpp"

namespace velk::operations {

inline constexpr const char* kAdmissionEpochText = "wallet changed during operation admission";
inline constexpr const char* kIntentMissingText = "intent missing";
inline constexpr const char* kFundingIntentDiffersText = "funding intent differs from admission";
inline constexpr const char* kNoFundingReceiptText =
    "bond admission requires this exact root's native included code-0 funding receipt";

// Journals the intake `request` body as the admission request of its operation (the record is
// made when missing) and, when given, the verified `reply` as its admission response. The journal
// keeps the first of each; the stored record is the answer. `epoch` is the session epoch read
// right after the approval: a lock, unlock or account switch since then is refused.
Result<journal::OperationRecord> admit_operation(const app::Services& services, app::WalletState& state,
                                                 std::uint64_t epoch, requests::OperationKind kind,
                                                 const Json& request, const std::optional<Json>& reply);

// Succeeds when this bond's funding is proven: an operation record of the intent's root with a
// funding receipt and the same intent, or a saved deposit of the root with the same context
// intent whose chain status (asked now, the outcome journaled) is included with code 0.
Status<> require_bond_admission_funding(const app::Services& services, app::WalletState& state, const Json& intent);

// The next saved transaction of `root` ("/operation_context/intent/messageRoot", exact bytes) at
// or after `position` in `saved`, in list order; `position` moves past it. Null when used up.
const journal::TransactionRecord* next_root_transaction(const std::vector<journal::TransactionRecord>& saved,
                                                        std::string_view root, std::size_t& position);

}  // namespace velk::operations
