#pragma once
// The members of the vault-swap journal's records, each record's listed once, in field order. The
// JSON writers, the readers and the key=value texts (swap_texts.hpp) all walk these lists, so the
// three forms of a record cannot name its fields differently.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vault/swap_journal/journal_names.hpp"
#include "vault/swap_journal/swap_records.hpp"

namespace velk::swap_journal::swap_fields {

// Where a member stands in its record's key=value text.
enum class InText : std::uint8_t {
  Line,       // a "key=value" line
  Left,       // not in the text (the text's own reference, a signature, a reply kept beside it)
  FirstLine,  // the value alone, as the text's first line (the schema)
};

// One member: its key, the one place of the record it is, when a reader may miss it, and its
// place in the text. A nested record has its writer and reader instead of a place, and a test of
// presence where it may be absent (an absent one is left out of the JSON).
template <class R>
struct Member {
  using Record = R;
  std::string_view key;
  std::string R::*text = nullptr;
  std::uint64_t R::*number = nullptr;
  std::optional<std::string> R::*optional_text = nullptr;  // left out of the JSON when absent
  void (*write_nested)(const R&, std::string&) = nullptr;
  bool (*read_nested)(FieldReader&, R&) = nullptr;
  bool (*nested_present)(const R&) = nullptr;  // none: always there
  Presence presence = Presence::Required;
  InText in_text = InText::Line;
  std::string_view second_key = {};  // a second name the readers take
};

template <class P>
struct PlaceOf;
template <class R, class T>
struct PlaceOf<T R::*> {
  using Record = R;
  using Type = T;
};

template <class R>
constexpr Member<R> text(std::string_view key, std::string R::*place, Presence presence = Presence::Required,
                         InText in_text = InText::Line) {
  return {.key = key, .text = place, .presence = presence, .in_text = in_text};
}
template <class R>
constexpr Member<R> number(std::string_view key, std::uint64_t R::*place, Presence presence = Presence::Required) {
  return {.key = key, .number = place, .presence = presence};
}
template <class R>
constexpr Member<R> optional_text(std::string_view key, std::optional<std::string> R::*place) {
  return {.key = key, .optional_text = place, .presence = Presence::Trailing};
}
// A record inside the record, written by `Write` and read by `Read`. `Place` may be a member of a
// base of R.
template <auto Place, auto Write, auto Read, class R = typename PlaceOf<decltype(Place)>::Record>
constexpr Member<R> nested(std::string_view key) {
  return Member<R>{.key = key,
                   .write_nested = [](const R& r, std::string& out) { Write(r.*Place, out); },
                   .read_nested = [](FieldReader& reader, R& r) { return Read(reader, r.*Place); },
                   .in_text = InText::Left};
}
// The same where it may be absent: null reads as absent, and an absent one is not written. A
// record only read has no `Write` (nullptr).
template <auto Place, auto Write, auto Read, class R = typename PlaceOf<decltype(Place)>::Record>
constexpr Member<R> optional_nested(std::string_view key, Presence presence) {
  using T = typename PlaceOf<decltype(Place)>::Type::value_type;
  Member<R> member{.key = key,
                   .read_nested = [](FieldReader& reader, R& r) {
                     return reader.optional(r.*Place, [&reader](T& value) { return Read(reader, value); });
                   },
                   .nested_present = [](const R& r) { return (r.*Place).has_value(); },
                   .presence = presence,
                   .in_text = InText::Left};
  if constexpr (!std::is_null_pointer_v<decltype(Write)>) {
    member.write_nested = [](const R& r, std::string& out) { Write(*(r.*Place), out); };
  }
  return member;
}

inline constexpr Presence kTrailing = Presence::Trailing;
inline constexpr InText kLeft = InText::Left;
inline constexpr InText kFirstLine = InText::FirstLine;

// The binding's text begins with the authorization schema, a constant, not a member.
inline constexpr std::array<Member<EvmVaultSwapBinding>, 14> kBinding{{
    text("chain_id", &EvmVaultSwapBinding::chain_id),
    text("nonce", &EvmVaultSwapBinding::nonce),
    text("owner", &EvmVaultSwapBinding::owner),
    text("source_amount_base_units", &EvmVaultSwapBinding::source_amount_base_units),
    text("rail", &EvmVaultSwapBinding::rail),
    text("route_id", &EvmVaultSwapBinding::route_id),
    text("target_asset", &EvmVaultSwapBinding::target_asset),
    text("target_denom", &EvmVaultSwapBinding::target_denom),
    text("recipient", &EvmVaultSwapBinding::recipient),
    text("min_output_base", &EvmVaultSwapBinding::min_output_base),
    text("pool", &EvmVaultSwapBinding::pool),
    text("tx_to", &EvmVaultSwapBinding::tx_to),
    text("account_id", &EvmVaultSwapBinding::account_id),
    text("pay_denom", &EvmVaultSwapBinding::pay_denom),
}};

inline constexpr std::array<Member<EvmVaultSwapStoredTx>, 8> kStoredTx{{
    text("chain_id", &EvmVaultSwapStoredTx::chain_id),
    text("nonce", &EvmVaultSwapStoredTx::nonce),
    text("max_priority_fee_per_gas", &EvmVaultSwapStoredTx::max_priority_fee_per_gas),
    text("max_fee_per_gas", &EvmVaultSwapStoredTx::max_fee_per_gas),
    text("gas_limit", &EvmVaultSwapStoredTx::gas_limit),
    text("to", &EvmVaultSwapStoredTx::to),
    text("value", &EvmVaultSwapStoredTx::value),
    text("data", &EvmVaultSwapStoredTx::data),
}};

inline constexpr std::array<Member<EvmVaultSwapSourceOutcome>, 14> kSourceOutcome = [] {
  using O = EvmVaultSwapSourceOutcome;
  std::array<Member<O>, 14> m{{
      text("schema", &O::schema, Presence::Required, kFirstLine),
      text("verification", &O::verification),
      text("chain_id", &O::chain_id),
      text("pay_tx", &O::pay_tx),
      text("outcome", &O::outcome),
      text("finalized_block_number", &O::finalized_block_number),
      text("finalized_block_hash", &O::finalized_block_hash),
      text("finality_method", &O::finality_method, kTrailing),
      text("finalized_head_number", &O::finalized_head_number, kTrailing),
      number("finality_confirmations", &O::finality_confirmations, kTrailing),
      number("observed_at_unix_ms", &O::observed_at_unix_ms),
      text("outcome_ref", &O::outcome_ref, Presence::Required, kLeft),
      text("native_signer", &O::native_signer, kTrailing),
      text("native_signature", &O::native_signature, kTrailing, kLeft),
  }};
  m[5].second_key = "block_number";
  m[6].second_key = "block_hash";
  return m;
}();

inline constexpr std::array<Member<EvmVaultSwapDeliveryEvidence>, 25> kDelivery = [] {
  using D = EvmVaultSwapDeliveryEvidence;
  return std::array<Member<D>, 25>{{
      text("schema", &D::schema, Presence::Required, kFirstLine),
      text("verification", &D::verification),
      text("bridge_origin", &D::bridge_origin),
      text("endpoint_path", &D::endpoint_path),
      text("pay_tx", &D::pay_tx),
      text("authorization_evidence_ref", &D::authorization_evidence_ref),
      text("target_asset", &D::target_asset),
      text("target_denom", &D::target_denom),
      text("recipient", &D::recipient),
      text("source_amount_base_units", &D::source_amount_base_units),
      text("min_output_base", &D::min_output_base),
      text("assigned_vault", &D::assigned_vault),
      optional_text("assigned_vault_account_ref", &D::assigned_vault_account_ref),
      optional_text("assigned_vault_intake", &D::assigned_vault_intake),
      optional_text("assigned_vault_query_block", &D::assigned_vault_query_block),
      text("delivery_denom", &D::delivery_denom),
      text("output_base", &D::output_base),
      text("delivery_ref", &D::delivery_ref),
      text("proof_kind", &D::proof_kind),
      text("bridge_response_json", &D::bridge_response_json, Presence::Required, kLeft),
      text("bridge_response_sha256", &D::bridge_response_sha256),
      number("fetched_at_unix_ms", &D::fetched_at_unix_ms),
      text("delivery_evidence_ref", &D::delivery_evidence_ref, Presence::Required, kLeft),
      text("native_signer", &D::native_signer, kTrailing),
      text("native_signature", &D::native_signature, kTrailing, kLeft),
  }};
}();

inline constexpr std::array<Member<EvmVaultSwapClosure>, 11> kClosure = [] {
  using C = EvmVaultSwapClosure;
  return std::array<Member<C>, 11>{{
      text("schema", &C::schema, Presence::Required, kFirstLine),
      text("verification", &C::verification),
      text("chain_id", &C::chain_id),
      text("pay_tx", &C::pay_tx),
      text("nonce", &C::nonce),
      text("observed_transaction_count", &C::observed_transaction_count),
      number("endpoints_asked", &C::endpoints_asked),
      number("observed_at_unix_ms", &C::observed_at_unix_ms),
      text("closure_ref", &C::closure_ref, Presence::Required, kLeft),
      text("native_signer", &C::native_signer),
      text("native_signature", &C::native_signature, Presence::Required, kLeft),
  }};
}();

inline constexpr std::array<Member<EvmVaultSwapReopening>, 11> kReopening = [] {
  using O = EvmVaultSwapReopening;
  return std::array<Member<O>, 11>{{
      text("schema", &O::schema, Presence::Required, kFirstLine),
      text("verification", &O::verification),
      text("chain_id", &O::chain_id),
      text("pay_tx", &O::pay_tx),
      text("closure_ref", &O::closure_ref),
      text("receipt_block_number", &O::receipt_block_number),
      text("receipt_block_hash", &O::receipt_block_hash),
      number("observed_at_unix_ms", &O::observed_at_unix_ms),
      text("reopening_ref", &O::reopening_ref, Presence::Required, kLeft),
      text("native_signer", &O::native_signer),
      text("native_signature", &O::native_signature, Presence::Required, kLeft),
  }};
}();

// Only read, and its text written to check it; never written as JSON.
inline constexpr std::array<Member<LegacyEvmVaultSwapCompletion>, 8> kCompletion = [] {
  using C = LegacyEvmVaultSwapCompletion;
  return std::array<Member<C>, 8>{{
      text("schema", &C::schema, Presence::Required, kFirstLine),
      text("verification", &C::verification),
      text("pay_tx", &C::pay_tx),
      text("authorization_evidence_ref", &C::authorization_evidence_ref),
      text("delivery_ref", &C::delivery_ref),
      text("accounting_outcome", &C::accounting_outcome),
      number("recorded_at_unix_ms", &C::recorded_at_unix_ms),
      text("completion_ref", &C::completion_ref, Presence::Required, kLeft),
  }};
}();

inline constexpr std::array<Member<EvmVaultSwapAuthorization>, 5> kAuthorization{{
    text("schema", &EvmVaultSwapAuthorization::schema),
    text("proof_kind", &EvmVaultSwapAuthorization::proof_kind),
    text("pay_tx", &EvmVaultSwapAuthorization::pay_tx),
    text("evidence_ref", &EvmVaultSwapAuthorization::evidence_ref),
    nested<&EvmVaultSwapAuthorization::binding, &serialize_evm_vault_swap_binding,
           &deserialize_evm_vault_swap_binding>("binding"),
}};

// The members of a state file, of its page view and of the older record, in one list: each takes
// those its type has (the view has no schema and no signed transaction; the older record ends in
// its completion instead of the evidence). The two records have their first nine in their common
// head.
template <class R>
constexpr std::pair<std::array<Member<R>, 14>, std::size_t> record_members() {
  std::array<Member<R>, 14> all{};
  std::size_t n = 0;
  if constexpr (requires { &R::schema; }) all[n++] = text<R>("schema", &R::schema);
  all[n++] = text<R>("status", &R::status);
  all[n++] = number<R>("created_at_unix_ms", &R::created_at_unix_ms);
  all[n++] = text<R>("pay_tx", &R::pay_tx);
  if constexpr (requires { &R::raw_tx; }) all[n++] = text<R>("raw_tx", &R::raw_tx);
  all[n++] = text<R>("raw_tx_sha256", &R::raw_tx_sha256);
  all[n++] = nested<&R::tx, &serialize_evm_vault_swap_stored_tx, &deserialize_evm_vault_swap_stored_tx, R>("tx");
  all[n++] = nested<&R::binding, &serialize_evm_vault_swap_binding, &deserialize_evm_vault_swap_binding, R>("binding");
  all[n++] = nested<&R::authorization, &serialize_evm_vault_swap_authorization,
                    &deserialize_evm_vault_swap_authorization, R>("authorization");
  if constexpr (requires { &R::source_outcome; }) {
    all[n++] = optional_nested<&R::source_outcome, &serialize_evm_vault_swap_source_outcome,
                               &deserialize_evm_vault_swap_source_outcome>("source_outcome", Presence::Trailing);
    all[n++] = optional_nested<&R::delivery, &serialize_evm_vault_swap_delivery_evidence,
                               &deserialize_evm_vault_swap_delivery_evidence>("delivery", Presence::Trailing);
    all[n++] = optional_nested<&R::closure, &serialize_evm_vault_swap_closure, &deserialize_evm_vault_swap_closure>(
        "closure", Presence::Trailing);
    all[n++] = optional_nested<&R::reopening, &serialize_evm_vault_swap_reopening,
                               &deserialize_evm_vault_swap_reopening>("reopening", Presence::Trailing);
    all[n++] = optional_text<R>("earlier", &R::earlier);
  }
  if constexpr (requires { &R::completion; }) {
    all[n++] = optional_nested<&R::completion, nullptr, &deserialize_legacy_evm_vault_swap_completion>(
        "completion", Presence::Optional);
  }
  return {all, n};
}

template <class R>
inline constexpr auto kRecordMembersUpTo = record_members<R>();

// `EvmVaultSwapRecord`, `EvmVaultSwapRecordView` or `LegacyEvmVaultSwapRecord`.
template <class R>
inline constexpr auto kRecord = [] {
  std::array<Member<R>, kRecordMembersUpTo<R>.second> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = kRecordMembersUpTo<R>.first[i];
  return out;
}();

// The readers' field table of a member list: one entry per member, in the same order.
template <const auto& kMembers, std::size_t I>
bool read_member(FieldReader& reader, typename std::remove_cvref_t<decltype(kMembers[0])>::Record& out) {
  constexpr const auto& member = kMembers[I];
  if constexpr (member.text != nullptr) {
    return reader.text(out.*member.text);
  } else if constexpr (member.number != nullptr) {
    return reader.u64(out.*member.number);
  } else if constexpr (member.optional_text != nullptr) {
    return reader.optional_text(out.*member.optional_text);
  } else {
    return member.read_nested(reader, out);
  }
}

template <const auto& kMembers>
constexpr auto reader_fields() {
  using R = typename std::remove_cvref_t<decltype(kMembers[0])>::Record;
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Field<R>, sizeof...(I)>{
        {Field<R>{kMembers[I].key, kMembers[I].presence, &read_member<kMembers, I>, kMembers[I].second_key}...}};
  }(std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(kMembers)>>>{});
}

}  // namespace velk::swap_journal::swap_fields
