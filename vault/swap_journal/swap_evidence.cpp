/*
 * Signs the evidence that moves a swap through its life and checks it again when a record is
 * verified. Signing fills in the signer, a reference derived from the evidence's text and the
 * owner's signature; checking rebuilds the same text from the stored fields and compares all
 * three, so the two sides must use the same text function and label. Each check also compares the
 * evidence with the record's binding and payment, which keeps evidence of one swap from serving
 * another. verify_evm_vault_swap_record runs the status rules, the payment's authentication and
 * then each piece of evidence present.
 */
#include "vault/swap_journal/swap_evidence.hpp"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <utility>

#include "base/common/decimal.hpp"
#include "base/hash/hash.hpp"
#include "base/json/json.hpp"
#include "vault/crypto/labels.hpp"
#include "vault/evm/evidence.hpp"
#include "vault/evm/evm.hpp"
#include "vault/swap_journal/swap_authorization.hpp"
#include "vault/swap_journal/swap_binding.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_texts.hpp"

namespace velk::swap_journal {
namespace {

constexpr std::string_view kFinalizedTagMethod = "canonical_finalized_block_tag_v1";
constexpr std::string_view kHeadConfirmationsMethod = "canonical_head_confirmations_v1";
// The count includes the payment's own block: a block 100 under a head 111 has 12 confirmations
// and just passes.
constexpr std::uint64_t kHeadConfirmationsMin = 12;
constexpr std::string_view kOutcomeSuccess = "success";
constexpr std::string_view kOutcomeReverted = "reverted";

EvmVaultSwapError evidence_corrupt() { return EvmVaultSwapError::Kind::Corrupt; }
EvmVaultSwapError evidence_invalid_binding() { return EvmVaultSwapError::Kind::InvalidBinding; }

// The boolean checks above the public functions stop at the first broken rule; this turns their
// answer into a status that does not tell which rule it was.
Status<EvmVaultSwapError> corrupt_unless(bool holds) {
  if (!holds) return Err{evidence_corrupt()};
  return ok_status;
}

// Changes only the ASCII letters A to Z, so the result does not depend on the locale.
std::string evidence_lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// The open account's address in lower case when it is the binding's owner.
Result<std::string, EvmVaultSwapError> owner_signer(const UnlockedVault& vault, const EvmVaultSwapRecord& record) {
  auto address = account_eth_address(vault);
  if (!address) return Err{EvmVaultSwapError(address.error())};
  // Binding owners are held in lower case, so the address is lowered before the comparison.
  std::string signer = evidence_lower_ascii(std::move(*address));
  // With another account open, signing ends here, before a signature is made that the record's
  // checks would refuse.
  if (signer != record.binding.owner) return Err{evidence_invalid_binding()};
  return signer;
}

Result<std::string, EvmVaultSwapError> sign_text(const UnlockedVault& vault, std::string_view label,
                                                 std::string_view text) {
  auto signature = sign_evidence_digest(vault, label, as_bytes(text));
  if (!signature) return Err{EvmVaultSwapError(signature.error())};
  return std::move(*signature);
}

// Both canonical decimals: the longer is the larger, equal lengths compare digit by digit.
bool decimal_at_least(std::string_view value, std::string_view floor) {
  // "100" against "99" is decided by length, where a plain text comparison would put "99" higher.
  // Leading zeros would break this, so callers test the canonical form first.
  if (value.size() != floor.size()) return value.size() > floor.size();
  return value >= floor;
}

bool is_string_member(const Json& object, std::string_view key, std::string_view expected) {
  const Json* member = json_member(object, key);
  // The type is tested before the value is read as a string; a JSON number 1 does not pass for the
  // text "1".
  return member != nullptr && member->is_string() && member->get_ref<const std::string&>() == expected;
}

bool is_true_member(const Json& object, std::string_view key) {
  const Json* member = json_member(object, key);
  // Only the JSON value true passes; the string "true" and the number 1 do not.
  return member != nullptr && member->is_boolean() && member->get<bool>();
}

// Takes the fixed arrays that the two echo functions return. Members of the object that are not in
// the list are ignored.
template <typename Pairs>
bool string_members_agree(const Json& object, const Pairs& expected) {
  return std::all_of(std::begin(expected), std::end(expected),
                     [&object](const auto& pair) { return is_string_member(object, pair.first, pair.second); });
}

// A braced list cannot be deduced as the template's parameter, so it needs this overload. The
// template argument is spelled out in the call because without it the call would choose this
// overload again and never end.
bool string_members_agree(const Json& object, std::initializer_list<DeliveryReplyEcho> expected) {
  return string_members_agree<std::initializer_list<DeliveryReplyEcho>>(object, expected);
}

// Matches the stored reply against two sources: the record, for what was asked and paid, and the
// evidence, for what the bridge reported. A field copied wrongly from the reply into the evidence
// is therefore refused here.
bool bridge_reply_agrees(const EvmVaultSwapDeliveryEvidence& e, const EvmVaultSwapRecord& record) {
  const auto reply = parse_json(e.bridge_response_json);
  if (!reply || !reply->is_object()) return false;
  const Json* source_authorization = json_member(*reply, "source_authorization");
  if (source_authorization == nullptr || !source_authorization->is_object()) return false;
  // These three are dereferenced in the last comparison, so they must be present before it.
  if (!e.assigned_vault_account_ref || !e.assigned_vault_intake || !e.assigned_vault_query_block) return false;
  const EvmVaultSwapBinding& b = record.binding;
  const SwapRail* rail = find_swap_rail(b.rail);
  if (rail == nullptr) return false;
  return string_members_agree(*reply, delivery_reply_echo(record)) &&
         string_members_agree(*reply, {{"source", rail->delivery_kind},
                                       {"delivery_denom", e.delivery_denom},
                                       {"output_base", e.output_base},
                                       {"delivery_ref", e.delivery_ref},
                                       {"delivery_proof_kind", e.proof_kind}}) &&
         is_true_member(*reply, "broadcast_requested") &&
         string_members_agree(*source_authorization, delivery_authorization_echo(record)) &&
         is_true_member(*source_authorization, "authorization_verified") &&
         string_members_agree(*source_authorization,
                              {{"assigned_vault", e.assigned_vault},
                               {"assigned_vault_account_ref", *e.assigned_vault_account_ref},
                               {"assigned_vault_intake", *e.assigned_vault_intake},
                               {"assigned_vault_query_block", *e.assigned_vault_query_block}});
}

// Recomputes the number of confirmations from the two block numbers instead of relying on the
// stored count, then checks the identity of the payment, the reference and the signature.
bool outcome_holds(const EvmVaultSwapSourceOutcome& o, const EvmVaultSwapRecord& record) {
  const auto block = parse_canonical_u128(o.finalized_block_number, "finalized_block_number", true);
  if (!block) return false;
  const auto head = parse_canonical_u128(o.finalized_head_number, "finalized_head_number", true);
  if (!head) return false;
  // The head may equal the block but not lie below it, which would wrap the subtraction. The upper
  // limit leaves room for the 1 added next, so the count fits in 64 bits.
  if (*head < *block || *head - *block >= std::numeric_limits<std::uint64_t>::max()) return false;
  const auto confirmations = static_cast<std::uint64_t>(*head - *block) + 1;
  // The finalized tag stands on its own with any count from 1; the other method needs the minimum
  // too. A method word other than these two is refused.
  if (o.finality_method != kFinalizedTagMethod &&
      !(o.finality_method == kHeadConfirmationsMethod && confirmations >= kHeadConfirmationsMin)) {
    return false;
  }
  if (o.schema != swap::kSourceOutcomeSchema || o.verification != swap::kSourceOutcomeVerification) return false;
  if (o.chain_id != record.binding.chain_id || o.pay_tx != record.pay_tx) return false;
  if (o.outcome != kOutcomeSuccess && o.outcome != kOutcomeReverted) return false;
  // The stored count must be exactly the derived one: for block 100 and head 111, a stored 11 or
  // 13 fails.
  if (!is_canonical_hex(o.finalized_block_hash, 32, true, true) || o.finality_confirmations != confirmations ||
      o.observed_at_unix_ms == 0) {
    return false;
  }
  if (o.native_signer != record.binding.owner) return false;
  // The reference is derived again from the fields, so a change to a field it covers shows up even
  // before the signature is checked.
  if (o.outcome_ref != source_outcome_ref(o)) return false;
  const std::string text = source_outcome_text(o);
  return verify_evidence_signature(crypto::labels::kSwapSourceOutcomeSignature, as_bytes(text), o.native_signature,
                                   record.binding.owner)
      .ok();
}

// Checks the delivery from the outside in: where it was asked, which swap it belongs to, which
// vault served it, what was paid out, and last the reply, the reference and the signature.
bool delivery_holds(const EvmVaultSwapDeliveryEvidence& e, const EvmVaultSwapRecord& record) {
  const EvmVaultSwapBinding& b = record.binding;
  std::string_view intake;
  // The intake address depends on the chain of the payment, not on the rail, so two rails of one
  // chain share it. A chain without an address here cannot hold a delivery.
  if (b.chain_id == "1") {
    intake = swap::kChain1IntakeAddress;
  } else if (b.chain_id == "137") {
    intake = swap::kChain137IntakeAddress;
  } else {
    return false;
  }
  const SwapRail* rail = find_swap_rail(b.rail);
  if (e.schema != swap::kDeliverySchema || e.verification != swap::kDeliveryVerification ||
      e.bridge_origin != swap::kBridgeOrigin || rail == nullptr || e.endpoint_path != rail->delivery_path) {
    return false;
  }
  if (e.pay_tx != record.pay_tx || e.authorization_evidence_ref != record.authorization.evidence_ref ||
      e.target_asset != b.target_asset || e.target_denom != b.target_denom || e.recipient != b.recipient ||
      e.source_amount_base_units != b.source_amount_base_units || e.min_output_base != b.min_output_base) {
    return false;
  }
  // The assigned vault must be the very contract the payment called. The presence tests here also
  // guard the dereferences that follow.
  if (!is_canonical_hex(e.assigned_vault, 20, true, true) || e.assigned_vault != b.tx_to ||
      !e.assigned_vault_account_ref || !e.assigned_vault_intake || !e.assigned_vault_query_block) {
    return false;
  }
  if (!is_canonical_hex(*e.assigned_vault_account_ref, 32, true, true)) return false;
  if (*e.assigned_vault_intake != intake) return false;
  if (!is_canonical_quantity(*e.assigned_vault_query_block)) return false;
  if (!is_safe_evidence_text(e.delivery_denom)) return false;
  // The canonical tests must precede the comparison, which relies on them. With a minimum of
  // "1000", an output of "1000" passes and "999" fails.
  if (!is_canonical_decimal(e.output_base, true) || !is_canonical_decimal(e.min_output_base, true) ||
      !decimal_at_least(e.output_base, e.min_output_base)) {
    return false;
  }
  // Unlike the other hashes here, this one is written without "0x".
  if (!is_canonical_hex(e.delivery_ref, 32, false, true)) return false;
  if (!is_safe_evidence_text(e.proof_kind)) return false;
  // Binds the stored reply text byte for byte: the same JSON with other spacing would no longer
  // match.
  if (e.bridge_response_sha256 != swap_evidence_ref(e.bridge_response_json)) return false;
  if (e.fetched_at_unix_ms == 0) return false;
  if (e.native_signer != b.owner) return false;
  if (e.delivery_evidence_ref != delivery_evidence_ref(e)) return false;
  const std::string text = delivery_text(e);
  // The reply's content has to agree as well; the hash above only shows that the text is the one
  // that was recorded.
  if (!verify_bridge_response_json(e, record)) return false;
  return verify_evidence_signature(crypto::labels::kSwapDeliverySignature, as_bytes(text), e.native_signature, b.owner)
      .ok();
}

// The chain's count stood past the payment's nonce (or, for a gap closure, below it), asked of one
// or two endpoints (always two since the verification words of v2), and the owner signed that.
bool closure_holds(const EvmVaultSwapClosure& c, const EvmVaultSwapRecord& record) {
  if (c.schema != swap::kClosureSchema) return false;
  const bool first_form = c.verification == swap::kClosureVerification;
  const bool gap = c.verification == swap::kClosureVerificationNonceGap;
  const bool receipt_gone = c.verification == swap::kClosureVerificationReceiptGone;
  if (!first_form && !gap && !receipt_gone && c.verification != swap::kClosureVerificationNonceUsed) return false;
  // The nonce is compared with the binding and with the stored transaction, since the count below
  // means something only for the nonce the payment really uses.
  if (c.chain_id != record.binding.chain_id || c.pay_tx != record.pay_tx || c.nonce != record.binding.nonce ||
      c.nonce != record.tx.nonce)
    return false;
  if (!is_canonical_decimal(c.nonce, false) || !is_canonical_decimal(c.observed_transaction_count, false)) return false;
  // The count is the next nonce: past the payment's means at least nonce + 1; a gap, below it.
  const bool past = c.observed_transaction_count != c.nonce && decimal_at_least(c.observed_transaction_count, c.nonce);
  // For nonce 7, a count of 8 or more is past and 6 or less is below. A count of exactly 7 is
  // neither, because the payment could then be the next one mined, so no form of closure accepts
  // it.
  const bool below = !decimal_at_least(c.observed_transaction_count, c.nonce);
  if (gap ? !below : !past) return false;
  // Only the first form may have asked a single endpoint; the later forms need exactly two.
  if (first_form ? c.endpoints_asked != 1 && c.endpoints_asked != 2 : c.endpoints_asked != 2) return false;
  if (c.observed_at_unix_ms == 0 || c.native_signer != record.binding.owner) return false;
  const std::string text = closure_text(c);
  if (c.closure_ref != swap_evidence_ref(text)) return false;
  return verify_evidence_signature(crypto::labels::kSwapClosureSignature, as_bytes(text), c.native_signature,
                                   record.binding.owner)
      .ok();
}

// A receipt of the closed payment (block number and hash in their canonical forms), after the
// closure it names, signed by the owner.
bool reopening_holds(const EvmVaultSwapReopening& o, const EvmVaultSwapRecord& record) {
  if (o.schema != swap::kReopeningSchema) return false;
  if (o.verification != swap::kReopeningVerification && o.verification != swap::kReopeningVerificationTwoEndpoints)
    return false;
  // The reopening must name the closure held in this same record, so it cannot be moved onto
  // another closure of the swap.
  if (!record.closure || o.closure_ref != record.closure->closure_ref) return false;
  if (o.chain_id != record.binding.chain_id || o.pay_tx != record.pay_tx) return false;
  // Block number "0" and an all-zero hash are refused.
  if (!is_canonical_decimal(o.receipt_block_number, true) || !is_canonical_hex(o.receipt_block_hash, 32, true, true))
    return false;
  if (o.observed_at_unix_ms == 0 || o.native_signer != record.binding.owner) return false;
  const std::string text = reopening_text(o);
  // The reference is compared before the signature is checked; both are taken over the same
  // rebuilt text.
  if (o.reopening_ref != swap_evidence_ref(text)) return false;
  return verify_evidence_signature(crypto::labels::kSwapReopeningSignature, as_bytes(text), o.native_signature,
                                   record.binding.owner)
      .ok();
}

// The history of earlier closures and reopenings: a JSON array of objects, each with both.
bool earlier_is_list(std::string_view text) {
  auto value = parse_json(text);
  // A record without history leaves the field out; an empty array is refused.
  if (!value || !value->is_array() || value->empty()) return false;
  return std::all_of(value->begin(), value->end(), [](const Json& entry) {
    // Two members in all, with both names present, leaves no room for a third. contains() must
    // come before the lookup, because a lookup by a missing key in a constant object is undefined.
    // The contents of the two objects are not examined here.
    return entry.is_object() && entry.size() == 2 && entry.contains("closure") && entry["closure"].is_object() &&
           entry.contains("reopening") && entry["reopening"].is_object();
  });
}

// The status word and the parts it requires. A closure stands alone in a closed record, and in
// any other only with the reopening that ended it.
bool status_agrees(const EvmVaultSwapRecord& record) {
  const auto& outcome = record.source_outcome;
  const bool delivered = record.delivery.has_value();
  // A reopening refers to a closure, so it cannot stand without one.
  if (record.reopening && !record.closure) return false;
  // This status means no payment took effect, so neither an outcome nor a delivery may be present.
  // The receipt-gone form is kept out because it belongs to a paid swap.
  if (record.status == swap::kStatusClosedNeverMined) {
    return !outcome && !delivered && record.closure && !record.reopening &&
           record.closure->verification != swap::kClosureVerificationReceiptGone;
  }
  // The signed success stays in the record beside the closure, which must be of the receipt-gone
  // form.
  if (record.status == swap::kStatusLeftReceiptGone) {
    return outcome && outcome->outcome == kOutcomeSuccess && !delivered && record.closure && !record.reopening &&
           record.closure->verification == swap::kClosureVerificationReceiptGone;
  }
  // From here on a receipt-gone closure is refused even with a reopening, so a swap that was left
  // cannot appear under a status that goes on.
  if (record.closure && record.closure->verification == swap::kClosureVerificationReceiptGone) return false;
  if (record.closure && !record.reopening) return false;
  // A swap that was opened again is prepared once more and keeps both its closure and its
  // reopening; the test above has already made sure they come together.
  if (record.status == swap::kStatusPrepared) return !outcome && !delivered;
  if (record.status == swap::kStatusSourceSucceeded) return outcome && outcome->outcome == kOutcomeSuccess && !delivered;
  if (record.status == swap::kStatusSourceRevertedManual) {
    return outcome && outcome->outcome == kOutcomeReverted && !delivered;
  }
  if (record.status == swap::kStatusDelivered) return outcome && outcome->outcome == kOutcomeSuccess && delivered;
  // An unknown status word is refused.
  return false;
}

}  // namespace

// Lists the members the reply must repeat from the record. The amount stands under "paid_wei" and
// the owner under "eth_owner" on either chain, so the keys do not vary with the rail.
std::array<DeliveryReplyEcho, 9> delivery_reply_echo(const EvmVaultSwapRecord& record) {
  const EvmVaultSwapBinding& b = record.binding;
  return {{{"status", swap::kDeliveryReplyStatus},
           {"receipt_schema", swap::kDeliveryReceiptSchema},
           {"pay_tx", record.pay_tx},
           {"paid_wei", b.source_amount_base_units},
           {"eth_owner", b.owner},
           {"recipient", b.recipient},
           {"target_asset", b.target_asset},
           {"target_denom", b.target_denom},
           {"min_output_base", b.min_output_base}}};
}

// The same for the nested "source_authorization" object. It repeats the reference of the
// authorization, which ties the reply to this binding and not just to the payment hash.
std::array<DeliveryReplyEcho, 5> delivery_authorization_echo(const EvmVaultSwapRecord& record) {
  return {{{"schema", swap::kAuthorizationSchema},
           {"proof_kind", swap::kAuthorizationProofKind},
           {"pay_tx", record.pay_tx},
           {"evidence_ref", record.authorization.evidence_ref},
           {"route_id", record.binding.route_id}}};
}

bool is_canonical_quantity(std::string_view text) {
  // The size test comes first so that text[2] exists. "0x1a" passes; "0x", "0x0" and "0x01" do
  // not, so zero has no accepted form.
  if (text.size() < 3 || !text.starts_with("0x") || text[2] == '0') return false;
  return std::all_of(text.begin() + 2, text.end(), swap::detail::is_lower_hex_digit);
}

namespace {

// Fills the reference (`ref`), the signer and the signature of an outcome or a closure, over its
// text under `label`; all three must be empty before.
template <class E>
Result<E, EvmVaultSwapError> sign_owner_evidence(const UnlockedVault& vault, const EvmVaultSwapRecord& record,
                                                 E evidence, std::string E::*ref, std::string_view label,
                                                 std::string (*text_of)(const E&)) {
  // Evidence that already carries one of the three is refused rather than signed over.
  if (!(evidence.*ref).empty() || !evidence.native_signer.empty() || !evidence.native_signature.empty()) {
    return Err{evidence_invalid_binding()};
  }
  auto signer = owner_signer(vault, record);
  if (!signer) return Err{std::move(signer).error()};
  // The signer goes in before the text is built, as it will be there when the check rebuilds the
  // text. The reference and the signature are still empty at this point but filled at the check,
  // so the text must not depend on either.
  evidence.native_signer = std::move(*signer);
  const std::string text = text_of(evidence);
  evidence.*ref = swap_evidence_ref(text);
  auto signature = sign_text(vault, label, text);
  if (!signature) return Err{std::move(signature).error()};
  evidence.native_signature = std::move(*signature);
  return evidence;
}

}  // namespace

// Passes the member, label and text function of an outcome. outcome_holds gets the reference from
// source_outcome_ref instead, which must give the same value as the one derived here from the
// text.
Result<EvmVaultSwapSourceOutcome, EvmVaultSwapError> sign_source_outcome(const UnlockedVault& vault,
                                                                         const EvmVaultSwapRecord& record,
                                                                         EvmVaultSwapSourceOutcome outcome) {
  return sign_owner_evidence(vault, record, std::move(outcome), &EvmVaultSwapSourceOutcome::outcome_ref,
                             crypto::labels::kSwapSourceOutcomeSignature, &source_outcome_text);
}

// Signs what it is given and does not apply the rules on counts and endpoints; verify_closure does
// that.
Result<EvmVaultSwapClosure, EvmVaultSwapError> sign_closure(const UnlockedVault& vault, const EvmVaultSwapRecord& record,
                                                            EvmVaultSwapClosure closure) {
  return sign_owner_evidence(vault, record, std::move(closure), &EvmVaultSwapClosure::closure_ref,
                             crypto::labels::kSwapClosureSignature, &closure_text);
}

// The closure's reference must already be in the reopening, since the check compares it with the
// record's closure and signing does not fill it in.
Result<EvmVaultSwapReopening, EvmVaultSwapError> sign_reopening(const UnlockedVault& vault,
                                                                const EvmVaultSwapRecord& record,
                                                                EvmVaultSwapReopening reopening) {
  return sign_owner_evidence(vault, record, std::move(reopening), &EvmVaultSwapReopening::reopening_ref,
                             crypto::labels::kSwapReopeningSignature, &reopening_text);
}

// A delivery has two derived values, the reply's hash and its own reference, so it does not go
// through the shared helper. The order is fixed: hash, signer, reference, text, signature.
Result<EvmVaultSwapDeliveryEvidence, EvmVaultSwapError> sign_delivery_evidence(
    const UnlockedVault& vault, const EvmVaultSwapRecord& record, EvmVaultSwapDeliveryEvidence delivery) {
  if (!delivery.bridge_response_sha256.empty() || !delivery.delivery_evidence_ref.empty() ||
      !delivery.native_signer.empty() || !delivery.native_signature.empty()) {
    return Err{evidence_invalid_binding()};
  }
  delivery.bridge_response_sha256 = swap_evidence_ref(delivery.bridge_response_json);
  auto signer = owner_signer(vault, record);
  if (!signer) return Err{std::move(signer).error()};
  delivery.native_signer = std::move(*signer);
  // Taken once the hash and signer are set, because delivery_holds derives it again from the
  // finished evidence.
  delivery.delivery_evidence_ref = delivery_evidence_ref(delivery);
  const std::string text = delivery_text(delivery);
  auto signature = sign_text(vault, crypto::labels::kSwapDeliverySignature, text);
  if (!signature) return Err{std::move(signature).error()};
  delivery.native_signature = std::move(*signature);
  return delivery;
}

Status<EvmVaultSwapError> verify_source_outcome(const EvmVaultSwapSourceOutcome& outcome,
                                                const EvmVaultSwapRecord& record) {
  return corrupt_unless(outcome_holds(outcome, record));
}

Status<EvmVaultSwapError> verify_closure(const EvmVaultSwapClosure& closure, const EvmVaultSwapRecord& record) {
  return corrupt_unless(closure_holds(closure, record));
}

Status<EvmVaultSwapError> verify_reopening(const EvmVaultSwapReopening& reopening, const EvmVaultSwapRecord& record) {
  return corrupt_unless(reopening_holds(reopening, record));
}

// A gap closure saw a count below the payment's nonce, so that nonce was still unused. In the
// other forms the chain had already counted it as used.
bool closure_frees_nonce(const EvmVaultSwapClosure& closure) {
  return closure.verification == swap::kClosureVerificationNonceGap;
}

Status<EvmVaultSwapError> verify_delivery_evidence(const EvmVaultSwapDeliveryEvidence& delivery,
                                                   const EvmVaultSwapRecord& record) {
  return corrupt_unless(delivery_holds(delivery, record));
}

// Reads neither the hash, the reference nor the signature, so it can also judge a reply whose
// evidence has not been signed yet.
Status<EvmVaultSwapError> verify_bridge_response_json(const EvmVaultSwapDeliveryEvidence& delivery,
                                                      const EvmVaultSwapRecord& record) {
  return corrupt_unless(bridge_reply_agrees(delivery, record));
}

// Takes the record by value and hands it back unchanged when all checks pass, so a caller can go
// on with the returned one as the verified record. Older schemas are refused at once.
Result<EvmVaultSwapRecord, EvmVaultSwapError> verify_evm_vault_swap_record(EvmVaultSwapRecord record) {
  if (record.schema != swap::kRecordSchemaV3 || record.created_at_unix_ms == 0) return Err{evidence_corrupt()};
  // Settles which parts may be present, so the checks below only have to judge those that are.
  if (!status_agrees(record)) return Err{evidence_corrupt()};
  // Runs before the evidence checks, because they measure everything against the binding, the
  // payment hash and the owner authenticated here.
  if (!verify_swap_authorization(record.pay_tx, record.raw_tx, record.raw_tx_sha256, record.tx, record.binding,
                                 record.authorization)) {
    return Err{evidence_corrupt()};
  }
  if (record.source_outcome && !outcome_holds(*record.source_outcome, record)) return Err{evidence_corrupt()};
  if (record.delivery && !delivery_holds(*record.delivery, record)) return Err{evidence_corrupt()};
  // The closure is checked before the reopening that names it, so a reopening is only accepted on
  // a closure that holds.
  if (record.closure && !closure_holds(*record.closure, record)) return Err{evidence_corrupt()};
  if (record.reopening && !reopening_holds(*record.reopening, record)) return Err{evidence_corrupt()};
  if (record.earlier && !earlier_is_list(*record.earlier)) return Err{evidence_corrupt()};
  return record;
}

}  // namespace velk::swap_journal
