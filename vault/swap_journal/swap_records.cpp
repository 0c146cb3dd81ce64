/*
 * Turns swap records into compact JSON and back, both directions driven by the member tables of
 * swap_fields. write_members walks a table to append an object, while the reader_fields arrays
 * derived from those tables tell FieldReader what to accept, so a change to a table reaches the
 * writer and the reader together. The serializers append to the caller's string and the
 * deserializers continue on the caller's reader; parse_swap_file alone creates a reader and
 * finishes it. stored_tx_to_evm_tx is a separate step that turns the texts of a stored transaction
 * into numbers and bytes, or answers Corrupt. No state is kept between calls.
 */
#include "vault/swap_journal/swap_records.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "base/common/bytes.hpp"
#include "vault/swap_journal/swap_fields.hpp"

namespace velk::swap_journal {
namespace {

// ---- writing ----

// Appends the members of one compact object, in the order of their list; strings escaped as the
// JSON layer escapes them, an absent optional member left out.
template <class R, std::size_t N>
void write_members(const R& record, const std::array<swap_fields::Member<R>, N>& members, std::string& out) {
  // Appends without clearing, so a nested object can be written straight into its parent's text.
  out.push_back('{');
  bool first = true;
  for (const swap_fields::Member<R>& m : members) {
    // Absent members are skipped before the comma is considered. With the first of three members
    // absent, the second still finds `first` true and the text starts with "{" and its key, not
    // "{,".
    if (m.optional_text != nullptr && !(record.*m.optional_text)) continue;
    if (m.nested_present != nullptr && !m.nested_present(record)) continue;
    if (!first) out.push_back(',');
    first = false;
    append_json_string(out, m.key);
    out.push_back(':');
    if (m.text != nullptr) {
      append_json_string(out, record.*m.text);
    } else if (m.number != nullptr) {
      // Written as bare digits, unlike the text members, which are quoted.
      out += std::to_string(record.*m.number);
    } else if (m.optional_text != nullptr) {
      // The skip at the top of the loop guarantees that the optional holds a value here.
      append_json_string(out, *(record.*m.optional_text));
    } else {
      // A member with none of the three pointers above must carry write_nested, since it is called
      // without a check. One without nested_present is written every time.
      m.write_nested(record, out);
    }
  }
  out.push_back('}');
}

// ---- reading ----

constexpr auto kBindingFields = swap_fields::reader_fields<swap_fields::kBinding>();
constexpr auto kAuthorizationFields = swap_fields::reader_fields<swap_fields::kAuthorization>();
constexpr auto kStoredTxFields = swap_fields::reader_fields<swap_fields::kStoredTx>();
constexpr auto kSourceOutcomeFields = swap_fields::reader_fields<swap_fields::kSourceOutcome>();
constexpr auto kDeliveryFields = swap_fields::reader_fields<swap_fields::kDelivery>();
constexpr auto kClosureFields = swap_fields::reader_fields<swap_fields::kClosure>();
constexpr auto kReopeningFields = swap_fields::reader_fields<swap_fields::kReopening>();
// Used for reading alone: the functions here write neither the old completion nor the old record.
constexpr auto kCompletionFields = swap_fields::reader_fields<swap_fields::kCompletion>();
constexpr auto kRecordFields = swap_fields::reader_fields<swap_fields::kRecord<EvmVaultSwapRecord>>();
constexpr auto kLegacyRecordFields = swap_fields::reader_fields<swap_fields::kRecord<LegacyEvmVaultSwapRecord>>();

template <class R, std::size_t N>
Result<R> parse_swap_file(std::string_view bytes, std::string_view name, const std::array<Field<R>, N>& fields) {
  FieldReader reader(bytes, evm_vault_swap_parse_options());
  R out{};
  // A whole file must pass both steps: finish runs only once the record has been read, and a
  // failure of either is reported through the reader's error.
  if (!reader.read_record(out, name, fields, /*refuse_any_repeat=*/true) || !reader.finish()) {
    return err(reader.take_error());
  }
  return out;
}

// Digits only, at most 2^64 - 1.
std::optional<std::uint64_t> plain_u64(std::string_view text) {
  // Without this an empty text would pass the loop untouched and count as 0.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. After
    // 1844674407370955161 a final digit 5 gives exactly 2^64 - 1 and passes; for a 6 the bound
    // drops to 1844674407370955160 and the text is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// "0x" and an even number of hexadecimal digits of either case.
std::optional<Bytes> prefixed_hex_bytes(std::string_view text) {
  // The prefix is two characters, so an even total means whole bytes: "0xab" passes, "0xabc" does
  // not. "0X" is refused.
  if (text.size() < 2 || !text.starts_with("0x") || text.size() % 2 != 0) return std::nullopt;
  return from_hex(text.substr(2));
}

}  // namespace

bool evm_vault_swap_binding_eq(const EvmVaultSwapBinding& a, const EvmVaultSwapBinding& b) { return a == b; }

void serialize_evm_vault_swap_binding(const EvmVaultSwapBinding& binding, std::string& out) {
  write_members(binding, swap_fields::kBinding, out);
}

void serialize_evm_vault_swap_authorization(const EvmVaultSwapAuthorization& authorization, std::string& out) {
  write_members(authorization, swap_fields::kAuthorization, out);
}

namespace {

// The value of a compact object one of the writers above produced.
Json value_of_written(const std::string& compact) {
  // A text that does not parse becomes a JSON null, so callers get no error to check.
  auto value = parse_json(compact);
  return value.ok() ? std::move(value).value() : Json(nullptr);
}

}  // namespace

// Goes through the written text, so the value has the same members, and leaves out the same absent
// ones, as the serialized binding.
Json evm_vault_swap_binding_to_value(const EvmVaultSwapBinding& binding) {
  std::string text;
  serialize_evm_vault_swap_binding(binding, text);
  return value_of_written(text);
}

Json evm_vault_swap_authorization_to_value(const EvmVaultSwapAuthorization& authorization) {
  std::string text;
  serialize_evm_vault_swap_authorization(authorization, text);
  return value_of_written(text);
}

void serialize_evm_vault_swap_stored_tx(const EvmVaultSwapStoredTx& tx, std::string& out) {
  write_members(tx, swap_fields::kStoredTx, out);
}

void serialize_evm_vault_swap_source_outcome(const EvmVaultSwapSourceOutcome& outcome, std::string& out) {
  write_members(outcome, swap_fields::kSourceOutcome, out);
}

void serialize_evm_vault_swap_delivery_evidence(const EvmVaultSwapDeliveryEvidence& evidence, std::string& out) {
  write_members(evidence, swap_fields::kDelivery, out);
}

void serialize_evm_vault_swap_closure(const EvmVaultSwapClosure& closure, std::string& out) {
  write_members(closure, swap_fields::kClosure, out);
}

void serialize_evm_vault_swap_reopening(const EvmVaultSwapReopening& reopening, std::string& out) {
  write_members(reopening, swap_fields::kReopening, out);
}

std::string evm_vault_swap_record_json(const EvmVaultSwapRecord& record) {
  std::string out;
  write_members(record, swap_fields::kRecord<EvmVaultSwapRecord>, out);
  return out;
}

EvmVaultSwapRecordView evm_vault_swap_record_view(const EvmVaultSwapRecord& r) {
  // Filled by position: the order here must follow the view's own declaration, and a misplaced
  // entry of a convertible type would still compile.
  return EvmVaultSwapRecordView{r.status,  r.created_at_unix_ms, r.pay_tx,         r.raw_tx_sha256, r.tx,
                                r.binding, r.authorization,      r.source_outcome, r.delivery,      r.closure,
                                r.reopening,     r.earlier};
}

// Uses the same kRecord template as evm_vault_swap_record_json, instantiated for the view's type.
void serialize_evm_vault_swap_view(const EvmVaultSwapRecordView& view, std::string& out) {
  write_members(view, swap_fields::kRecord<EvmVaultSwapRecordView>, out);
}

std::string encode_evm_swap_record(const EvmVaultSwapRecordView& view) {
  std::string out;
  serialize_evm_vault_swap_view(view, out);
  return out;
}

Result<EvmTx, EvmVaultSwapError> stored_tx_to_evm_tx(const EvmVaultSwapStoredTx& stored) {
  const EvmVaultSwapError corrupt = EvmVaultSwapError::Kind::Corrupt;
  const auto to = prefixed_hex_bytes(stored.to);
  // Exactly 20 bytes, that is "0x" and 40 digits; a transaction with an empty recipient is
  // therefore Corrupt.
  if (!to || to->size() != 20) return Err{corrupt};
  auto data = prefixed_hex_bytes(stored.data);
  if (!data) return Err{corrupt};
  EvmTx tx;
  // Pairs each stored text with the field it fills, so all six quantities pass the same check. The
  // pointers refer to `stored` and the local `tx`, and are used only in the loop below.
  const std::pair<const std::string*, std::uint64_t*> quantities[] = {
      {&stored.chain_id, &tx.chain_id},       {&stored.nonce, &tx.nonce},
      {&stored.max_priority_fee_per_gas, &tx.max_priority_fee_per_gas},
      {&stored.max_fee_per_gas, &tx.max_fee_per_gas},
      {&stored.gas_limit, &tx.gas_limit},     {&stored.value, &tx.value},
  };
  for (const auto& [text, field] : quantities) {
    const auto value = plain_u64(*text);
    // Decimal only: "0x10" fails at the "x", while leading zeros pass ("007" gives 7). A quantity
    // above 64 bits is Corrupt rather than cut short.
    if (!value) return Err{corrupt};
    *field = *value;
  }
  EvmAddress address{};
  // The length check above keeps this copy within the fixed-size address.
  std::copy(to->begin(), to->end(), address.begin());
  tx.to = address;
  tx.data = std::move(*data);
  return tx;
}

// Applied to whole swap files, current and legacy; value_of_written parses with the defaults of
// parse_json instead.
JsonParseOptions evm_vault_swap_parse_options() {
  JsonParseOptions options;
  options.max_depth = 128;
  options.count_skipped_depth = true;
  return options;
}

// Reads one object in the middle of a larger text, so it does not call finish, which belongs to
// whoever owns the reader. On false the error stays in that reader. The other nested deserializers
// below work the same way.
bool deserialize_evm_vault_swap_binding(FieldReader& reader, EvmVaultSwapBinding& out) {
  return reader.read_record(out, "EvmVaultSwapBinding", kBindingFields);
}

bool deserialize_evm_vault_swap_authorization(FieldReader& reader, EvmVaultSwapAuthorization& out) {
  return reader.read_record(out, "EvmVaultSwapAuthorization", kAuthorizationFields);
}

bool deserialize_evm_vault_swap_stored_tx(FieldReader& reader, EvmVaultSwapStoredTx& out) {
  return reader.read_record(out, "EvmVaultSwapStoredTx", kStoredTxFields);
}

bool deserialize_evm_vault_swap_source_outcome(FieldReader& reader, EvmVaultSwapSourceOutcome& out) {
  return reader.read_record(out, "EvmVaultSwapSourceOutcome", kSourceOutcomeFields);
}

bool deserialize_evm_vault_swap_delivery_evidence(FieldReader& reader, EvmVaultSwapDeliveryEvidence& out) {
  return reader.read_record(out, "EvmVaultSwapDeliveryEvidence", kDeliveryFields);
}

bool deserialize_evm_vault_swap_closure(FieldReader& reader, EvmVaultSwapClosure& out) {
  return reader.read_record(out, "EvmVaultSwapClosure", kClosureFields);
}

bool deserialize_evm_vault_swap_reopening(FieldReader& reader, EvmVaultSwapReopening& out) {
  return reader.read_record(out, "EvmVaultSwapReopening", kReopeningFields);
}

bool deserialize_legacy_evm_vault_swap_completion(FieldReader& reader, LegacyEvmVaultSwapCompletion& out) {
  return reader.read_record(out, "LegacyEvmVaultSwapCompletion", kCompletionFields);
}

Result<EvmVaultSwapRecord> parse_evm_vault_swap_record(std::string_view bytes) {
  return parse_swap_file(bytes, "EvmVaultSwapRecord", kRecordFields);
}

// Fills the legacy type as it stands; nothing is converted to the current record here.
Result<LegacyEvmVaultSwapRecord> parse_legacy_evm_vault_swap_record(std::string_view bytes) {
  return parse_swap_file(bytes, "LegacyEvmVaultSwapRecord", kLegacyRecordFields);
}

}  // namespace velk::swap_journal
