#pragma once
// Native review and approval: the entry point for every native dialog, the approval window and
// the proof it returns, the plain-text summary of a transaction request and the refusal of texts
// with bidirectional controls.
//
// Signing flows, in order: render native_review_text, refuse contains_bidi_control, capture the
// session epoch, request_native_approval, and check_native_approval right before they sign.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/common/clock.hpp"
#include "base/common/decimal.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/review/native_dialog.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::review {

inline constexpr const char* kReviewBoundsText = "native review content exceeds its bounds";
inline constexpr const char* kReviewBusyText = "another native review is already open";
inline constexpr const char* kReviewPostFailedText = "could not open native review";
inline constexpr const char* kReviewNoOutcomeText = "native review closed without an outcome";
inline constexpr const char* kReviewTaskFailedText = "native review task failed";
inline constexpr const char* kApprovalStaleText =
    "native approval expired or the wallet/transaction changed; review again";
inline constexpr const char* kMisleadingDirectionText = "transaction contains misleading directional text";
inline constexpr const char* kHiddenControlText =
    "transaction contains control characters that the approval window cannot show";

inline constexpr const char* kApprovalTitle = "VELK Wallet - approve transaction";
inline constexpr const char* kApprovalConfirmLabel = "Approve transaction";
// Between the review text and the indented request in an approval message.
inline constexpr const char* kApprovalNotice =
    "\n\nCancel any request you did not initiate.\n\nExact transaction details (amounts in base units):\n";

inline constexpr std::chrono::seconds kApprovalLifetime{60};

// Proof that the user confirmed exactly one text in one session epoch, valid for 60 s.
struct NativeApproval {
  std::array<std::uint8_t, 32> text_sha256{};
  std::uint64_t session_epoch = 0;
  MonoInstant expires{};
};

// Checks the request's bounds, claims the slot, runs the dialog on the main thread and waits for
// its outcome. Blocks the calling worker; never call it on the main thread or under a lock.
// A host without a way to the main thread refuses with "could not open native review".
DialogOutcome open_native_review(const DialogHost& host, NativeDialogRequest request);

// The approval window (no rows). `approved_text` is what the digest binds; `message` is shown.
Result<NativeApproval> request_native_approval(const DialogHost& host, std::string message,
                                               std::string_view approved_text, std::uint64_t session_epoch);

// Holds when the text's digest, the epoch match and the approval has not expired by `now`.
Status<> check_native_approval(const NativeApproval& approval, std::string_view approved_text,
                               std::uint64_t current_epoch, MonoInstant now);
// As above, reading the host's clock.
Status<> check_native_approval(const DialogHost& host, const NativeApproval& approval,
                               std::string_view approved_text, std::uint64_t current_epoch);

// The text that heads an approval message: first what moves, in words that the request as it will
// be signed and the wallet's own coin and chain table give (whole units only where the table
// names the coin; base units and the denomination otherwise), then a blank line and the labelled
// lines ("Wallet: ", "Chain: ", ...). A control character in a field is shown as U+FFFD, so every
// line is the text's own.
std::string native_review_text(const Json& request, std::string_view wallet, bool evm_layout);
// The same lines for an approval window, or its refusal when a field shown in them holds a
// directional control (kMisleadingDirectionText) or a control character that would break or
// hide a line (kHiddenControlText). The signing flows use this one.
Result<std::string> checked_review_text(const Json& request, std::string_view wallet, bool evm_layout);

// What a bond or LP intent for the intake commits, as its approval's head says it: "Bond 0.9 ATOM
// (900000 uatom) on cosmoshub-4 through Sorvat", "Add ... to venue V on H through Sorvat"; nothing
// when its packet does not read so.
std::optional<std::string> intake_intent_words(const Json& intent);
// An amount of a Cosmos denomination as every head names it: "1.5 VELK (1500000 uvelk)" where the
// coin table knows the coin, else the base units and the denomination.
std::string coin_amount_words(U128 amount, std::string_view denom);

// A vault swap's payment and what it asks for, as the approval of its payment names them:
// "0.001 ETH (1000000000000000 wei) on the eth-cosmos rail, for at least 0.99 ATOM (990000 uatom)
// at cosmos1…" (wei alone on a chain the coin table does not name). For the windows that act on a
// journaled swap.
std::string vault_swap_words(const swap_journal::EvmVaultSwapBinding& binding);
// The payment's amount alone: "0.001 ETH (1000000000000000 wei)".
std::string vault_swap_amount_words(const swap_journal::EvmVaultSwapBinding& binding);

// True when the text holds U+202A..U+202E or U+2066..U+2069 (invalid UTF-8 is scanned
// byte-wise for the same encodings).
bool contains_bidi_control(std::string_view text);

// What an approval window shows for a request signed by `owner`, and what its approval binds.
struct ApprovalTexts {
  std::string subject;  // compact {"transaction": request, "wallet_owner": owner}: its digest is approved
  std::string message;  // the checked review text, kApprovalNotice, the same object indented
};

// The texts of the window, or the first refusal: checked_review_text's, then
// kMisleadingDirectionText for a directional control anywhere in the indented object.
Result<ApprovalTexts> approval_texts(const Json& request, std::string_view owner, bool evm_layout);
// The same window for a transaction signed earlier: the review lines come from its request, and
// `transaction` (what the page knows of the saved transaction) is the object's "transaction".
Result<ApprovalTexts> approval_texts(const Json& request, const Json& transaction, std::string_view owner,
                                     bool evm_layout);

}  // namespace velk::review
