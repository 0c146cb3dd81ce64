#include "app/review/native_review.hpp"

#include <exception>
#include <optional>

#include "base/hash/hash.hpp"
#include "base/common/text.hpp"

namespace velk::review {

namespace {

std::array<std::uint8_t, 32> digest_of(std::string_view text) {
  auto digest = crypto::sha256(as_bytes(text));
  std::array<std::uint8_t, 32> out{};
  std::copy(digest.begin(), digest.end(), out.begin());
  return out;
}

}  // namespace

DialogOutcome open_native_review(const DialogHost& host, NativeDialogRequest request) {
  if (request.message.size() > kMaxDialogMessageBytes ||
      request.message.find('\0') != std::string::npos || request.fields.size() > kMaxDialogFields) {
    wipe_request(request);
    return err(kReviewBoundsText);
  }
  NativeDialogSlot& slot = host.slot ? *host.slot : process_dialog_slot();
  if (!slot.try_claim()) {
    wipe_request(request);
    return err(kReviewBusyText);
  }
  auto channel = std::make_shared<OutcomeChannel>();
  // From here the task owns the slot: running it or destroying it releases the slot.
  auto task = std::make_shared<DialogTask>(std::move(request), channel, slot);
  if (!host.post || !host.presenter) {
    task.reset();
    return err(kReviewPostFailedText);
  }
  std::shared_ptr<DialogPresenter> presenter = host.presenter;
  bool posted = host.post([task, presenter]() mutable {
    task->run(*presenter);
    task.reset();
  });
  task.reset();
  if (!posted) {
    channel->close_receiver();
    return err(kReviewPostFailedText);
  }
  try {
    std::optional<DialogOutcome> outcome = channel->receive();
    if (!outcome) return err(kReviewNoOutcomeText);
    return std::move(*outcome);
  } catch (const std::exception&) {
    channel->close_receiver();
    return err(kReviewTaskFailedText);
  }
}


Result<NativeApproval> request_native_approval(const DialogHost& host, std::string message,
                                               std::string_view approved_text, std::uint64_t session_epoch) {
  NativeDialogRequest request{kApprovalTitle, std::move(message), {}, kApprovalConfirmLabel};
  DialogOutcome outcome = open_native_review(host, std::move(request));
  if (!outcome) return err(std::move(outcome).error());
  NativeApproval approval;
  approval.expires = host.clock->now() + kApprovalLifetime;
  approval.text_sha256 = digest_of(approved_text);
  approval.session_epoch = session_epoch;
  return approval;
}


Status<> check_native_approval(const NativeApproval& approval, std::string_view approved_text,
                               std::uint64_t current_epoch, MonoInstant now) {
  auto digest = digest_of(approved_text);
  bool same_text = crypto::constant_time_equal(ByteView(digest.data(), digest.size()),
                                               ByteView(approval.text_sha256.data(), approval.text_sha256.size()));
  if (same_text && current_epoch == approval.session_epoch && now < approval.expires) return ok_status;
  return err(kApprovalStaleText);
}

Status<> check_native_approval(const DialogHost& host, const NativeApproval& approval,
                               std::string_view approved_text, std::uint64_t current_epoch) {
  MonoInstant now = host.clock->now();
  return check_native_approval(approval, approved_text, current_epoch, now);
}

// ---------------------------------------------------------------------------------------------
// Review text.

namespace {

constexpr const char* kNotSpecified = "not specified";
constexpr const char* kContractCreation = "(contract creation)";

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* string_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::string text_of(const Json& object, std::string_view key) {
  const std::string* value = string_member(object, key);
  return value ? *value : std::string(kNotSpecified);
}

using U128 = unsigned __int128;

// An optional "+", then one or more ASCII digits, within 128 bits.
std::optional<U128> amount_of(const Json& object, std::string_view key) {
  const std::string* value = string_member(object, key);
  if (!value) return std::nullopt;
  std::string_view digits = *value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  U128 out = 0;
  const U128 max = ~static_cast<U128>(0);
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned d = static_cast<unsigned>(c - '0');
    if (out > (max - d) / 10) return std::nullopt;
    out = out * 10 + d;
  }
  return out;
}

std::string u128_text(U128 value) {
  if (value == 0) return "0";
  std::string out;
  while (value != 0) {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return out;
}

bool is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of a control character that starts at `i`, 0 when none does: C0 controls, DEL, C1
// controls (U+0080..U+009F) and the line and paragraph separators (U+2028, U+2029), each of which
// may break a line or hide one where the summary is drawn.
std::size_t control_at(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x20 || b0 == 0x7F) return 1;
  if (i + 1 < text.size() && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(text[i + 1]);
    if (b1 >= 0x80 && b1 <= 0x9F) return 2;
  }
  if (i + 2 < text.size() && b0 == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80) {
    const auto b2 = static_cast<unsigned char>(text[i + 2]);
    if (b2 == 0xA8 || b2 == 0xA9) return 3;
  }
  return 0;
}

// The summary's lines. A value that holds a control character is shown with U+FFFD in its place,
// so that no value draws a line of its own; the first such value, or one with a directional
// control, is noted for the refusal of checked_review_text.
class Summary {
 public:
  void line(std::string_view label, std::string_view value) {
    if (!text_.empty()) text_ += '\n';
    text_ += label;
    text_ += ": ";
    if (!refusal_ && contains_bidi_control(value)) refusal_ = kMisleadingDirectionText;
    for (std::size_t i = 0; i < value.size();) {
      if (const std::size_t n = control_at(value, i); n != 0) {
        if (!refusal_) refusal_ = kHiddenControlText;
        text_ += "\xEF\xBF\xBD";
        i += n;
      } else {
        text_ += value[i++];
      }
    }
  }
  const std::string& text() const { return text_; }
  const char* refusal() const { return refusal_; }

 private:
  std::string text_;
  const char* refusal_ = nullptr;
};

// The selector of call data: its first four bytes, written as eight digits after an optional
// "0x" that is kept (all of it when it is shorter, or when the cut would fall inside a character).
std::string method_of(const std::string& data) {
  const std::size_t prefix = data.starts_with("0x") ? 2 : 0;
  const std::size_t cut = prefix + 8;
  if (data.size() <= cut || is_utf8_continuation(static_cast<unsigned char>(data[cut]))) return data;
  return data.substr(0, cut);
}

// "to" of an EVM request that creates a contract: a text that is empty or white space only.
bool creates_contract(const Json& tx) {
  const std::string* to = string_member(tx, "to");
  return to && trim_unicode_white_space(*to).empty();
}

Summary review_summary(const Json& request, std::string_view wallet, bool evm_layout) {
  const Json* nested = member(request, "tx");
  const Json& tx = nested ? *nested : request;
  Summary out;
  out.line("Wallet", wallet);
  out.line("Chain", text_of(tx, "chain_id"));

  if (evm_layout) {
    std::string data = text_of(tx, "data");
    bool transfer = data.empty() || data == "0x" || data == kNotSpecified;
    out.line("Action", transfer ? "Native coin transfer" : "Contract call");
    out.line("Destination", creates_contract(tx) ? std::string(kContractCreation) : text_of(tx, "to"));
    out.line("Value (base units)", text_of(tx, "value"));
    if (!transfer) out.line("Method", method_of(data));
    auto gas = amount_of(tx, "gas_limit");
    auto fee = amount_of(tx, "max_fee_per_gas");
    if (gas && fee) {
      const U128 max = ~static_cast<U128>(0);
      if (*fee == 0 || *gas <= max / *fee) out.line("Maximum network fee (base units)", u128_text(*gas * *fee));
    }
    return out;
  }

  const Json* intent = member(tx, "intent");
  if (!intent) return out;
  const std::string* kind = string_member(*intent, "kind");
  if (!kind) {
    out.line("Action", "approve the exact Sorvat intent below");
    return out;
  }
  out.line("Action", *kind);
  const Json* recipient = member(*intent, "to");
  if (!recipient) recipient = member(*intent, "receiver");
  if (recipient && recipient->is_string()) out.line("Recipient", recipient->get_ref<const std::string&>());
  if (const std::string* validator = string_member(*intent, "validator")) out.line("Validator", *validator);
  if (const std::string* amount = string_member(*intent, "amount")) {
    const std::string* denom = string_member(*intent, "denom");
    out.line("Amount (base units)", *amount + " " + (denom ? *denom : std::string()));
  }
  out.line("Network fee (base units)", text_of(tx, "fee_amount") + " " + text_of(tx, "fee_denom"));
  return out;
}

}  // namespace

std::string native_review_text(const Json& request, std::string_view wallet, bool evm_layout) {
  return review_summary(request, wallet, evm_layout).text();
}

Result<std::string> checked_review_text(const Json& request, std::string_view wallet, bool evm_layout) {
  Summary summary = review_summary(request, wallet, evm_layout);
  if (summary.refusal()) return err(summary.refusal());
  return summary.text();
}

bool contains_bidi_control(std::string_view text) {
  // U+202A..U+202E are E2 80 AA..AE; U+2066..U+2069 are E2 81 A6..A9.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 != 0xE2) continue;
    auto b1 = static_cast<unsigned char>(text[i + 1]);
    auto b2 = static_cast<unsigned char>(text[i + 2]);
    if (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) return true;
    if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return true;
  }
  return false;
}

std::string approval_message(const Json& request, std::string_view wallet, bool evm_layout) {
  return native_review_text(request, wallet, evm_layout) + kApprovalNotice + indented_json_text(request);
}

Result<ApprovalTexts> approval_texts(const Json& request, std::string_view owner, bool evm_layout) {
  return approval_texts(request, request, owner, evm_layout);
}

Result<ApprovalTexts> approval_texts(const Json& request, const Json& transaction, std::string_view owner,
                                     bool evm_layout) {
  auto review_text = checked_review_text(request, owner, evm_layout);
  if (!review_text) return err(std::move(review_text).error());
  Json subject = Json::object();
  subject["transaction"] = transaction;
  subject["wallet_owner"] = std::string(owner);
  const std::string indented = indented_json_text(subject);
  if (contains_bidi_control(indented)) return err(kMisleadingDirectionText);
  ApprovalTexts texts;
  texts.subject = canonical_json_text(subject);
  texts.message = *review_text + kApprovalNotice + indented;
  return texts;
}

}  // namespace velk::review
