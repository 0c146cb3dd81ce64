#include "vault/swap_journal/swap_records.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "base/common/bytes.hpp"

namespace velk::journal {
namespace {

// ---- writing ----

// Appends the members of one compact object; strings escaped as the JSON layer escapes them.
class SwapObjectWriter {
 public:
  explicit SwapObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  SwapObjectWriter& text(std::string_view key, std::string_view value) {
    name(key);
    append_json_string(out_, value);
    return *this;
  }
  SwapObjectWriter& optional_text(std::string_view key, const std::optional<std::string>& value) {
    if (value) text(key, *value);
    return *this;
  }
  SwapObjectWriter& u64(std::string_view key, std::uint64_t value) {
    name(key);
    out_ += std::to_string(value);
    return *this;
  }
  template <class T>
  SwapObjectWriter& nested(std::string_view key, const T& value, void (*write)(const T&, std::string&)) {
    name(key);
    write(value, out_);
    return *this;
  }
  template <class T>
  SwapObjectWriter& optional_nested(std::string_view key, const std::optional<T>& value,
                                    void (*write)(const T&, std::string&)) {
    if (value) nested(key, *value, write);
    return *this;
  }
  void close() { out_.push_back('}'); }

 private:
  void name(std::string_view key) {
    if (!first_) out_.push_back(',');
    first_ = false;
    append_json_string(out_, key);
    out_.push_back(':');
  }
  std::string& out_;
  bool first_ = true;
};

// The members a record and its view share, after the view's first one.
template <class R>
void write_shared_members(const R& r, SwapObjectWriter& w) {
  w.nested("tx", r.tx, &serialize_evm_vault_swap_stored_tx)
      .nested("binding", r.binding, &serialize_evm_vault_swap_binding)
      .nested("authorization", r.authorization, &serialize_evm_vault_swap_authorization)
      .optional_nested("source_outcome", r.source_outcome, &serialize_evm_vault_swap_source_outcome)
      .optional_nested("delivery", r.delivery, &serialize_evm_vault_swap_delivery_evidence)
      .optional_nested("closure", r.closure, &serialize_evm_vault_swap_closure);
}

// ---- reading ----

#define SWAP_TEXT(R, name, presence) \
  Field<R> { #name, Presence::presence, [](FieldReader& r, R& o) { return r.text(o.name); } }
#define SWAP_U64(R, name, presence) \
  Field<R> { #name, Presence::presence, [](FieldReader& r, R& o) { return r.u64(o.name); } }
#define SWAP_OPTIONAL_TEXT(R, name) \
  Field<R> { #name, Presence::Trailing, [](FieldReader& r, R& o) { return r.optional_text(o.name); } }

const std::array<Field<EvmVaultSwapBinding>, 14> kBindingFields = {{
    SWAP_TEXT(EvmVaultSwapBinding, chain_id, Required),
    SWAP_TEXT(EvmVaultSwapBinding, nonce, Required),
    SWAP_TEXT(EvmVaultSwapBinding, owner, Required),
    SWAP_TEXT(EvmVaultSwapBinding, source_amount_base_units, Required),
    SWAP_TEXT(EvmVaultSwapBinding, rail, Required),
    SWAP_TEXT(EvmVaultSwapBinding, route_id, Required),
    SWAP_TEXT(EvmVaultSwapBinding, target_asset, Required),
    SWAP_TEXT(EvmVaultSwapBinding, target_denom, Required),
    SWAP_TEXT(EvmVaultSwapBinding, recipient, Required),
    SWAP_TEXT(EvmVaultSwapBinding, min_output_base, Required),
    SWAP_TEXT(EvmVaultSwapBinding, pool, Required),
    SWAP_TEXT(EvmVaultSwapBinding, tx_to, Required),
    SWAP_TEXT(EvmVaultSwapBinding, account_id, Required),
    SWAP_TEXT(EvmVaultSwapBinding, pay_denom, Required),
}};

const std::array<Field<EvmVaultSwapAuthorization>, 5> kAuthorizationFields = {{
    SWAP_TEXT(EvmVaultSwapAuthorization, schema, Required),
    SWAP_TEXT(EvmVaultSwapAuthorization, proof_kind, Required),
    SWAP_TEXT(EvmVaultSwapAuthorization, pay_tx, Required),
    SWAP_TEXT(EvmVaultSwapAuthorization, evidence_ref, Required),
    {"binding", Presence::Required,
     [](FieldReader& r, EvmVaultSwapAuthorization& o) { return deserialize_evm_vault_swap_binding(r, o.binding); }},
}};

const std::array<Field<EvmVaultSwapStoredTx>, 8> kStoredTxFields = {{
    SWAP_TEXT(EvmVaultSwapStoredTx, chain_id, Required),
    SWAP_TEXT(EvmVaultSwapStoredTx, nonce, Required),
    SWAP_TEXT(EvmVaultSwapStoredTx, max_priority_fee_per_gas, Required),
    SWAP_TEXT(EvmVaultSwapStoredTx, max_fee_per_gas, Required),
    SWAP_TEXT(EvmVaultSwapStoredTx, gas_limit, Required),
    SWAP_TEXT(EvmVaultSwapStoredTx, to, Required),
    SWAP_TEXT(EvmVaultSwapStoredTx, value, Required),
    SWAP_TEXT(EvmVaultSwapStoredTx, data, Required),
}};

const std::array<Field<EvmVaultSwapSourceOutcome>, 14> kSourceOutcomeFields = {{
    SWAP_TEXT(EvmVaultSwapSourceOutcome, schema, Required),
    SWAP_TEXT(EvmVaultSwapSourceOutcome, verification, Required),
    SWAP_TEXT(EvmVaultSwapSourceOutcome, chain_id, Required),
    SWAP_TEXT(EvmVaultSwapSourceOutcome, pay_tx, Required),
    SWAP_TEXT(EvmVaultSwapSourceOutcome, outcome, Required),
    {"finalized_block_number", Presence::Required,
     [](FieldReader& r, EvmVaultSwapSourceOutcome& o) { return r.text(o.finalized_block_number); }, "block_number"},
    {"finalized_block_hash", Presence::Required,
     [](FieldReader& r, EvmVaultSwapSourceOutcome& o) { return r.text(o.finalized_block_hash); }, "block_hash"},
    SWAP_TEXT(EvmVaultSwapSourceOutcome, finality_method, Trailing),
    SWAP_TEXT(EvmVaultSwapSourceOutcome, finalized_head_number, Trailing),
    SWAP_U64(EvmVaultSwapSourceOutcome, finality_confirmations, Trailing),
    SWAP_U64(EvmVaultSwapSourceOutcome, observed_at_unix_ms, Required),
    SWAP_TEXT(EvmVaultSwapSourceOutcome, outcome_ref, Required),
    SWAP_TEXT(EvmVaultSwapSourceOutcome, native_signer, Trailing),
    SWAP_TEXT(EvmVaultSwapSourceOutcome, native_signature, Trailing),
}};

const std::array<Field<EvmVaultSwapDeliveryEvidence>, 25> kDeliveryFields = {{
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, schema, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, verification, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, bridge_origin, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, endpoint_path, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, pay_tx, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, authorization_evidence_ref, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, target_asset, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, target_denom, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, recipient, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, source_amount_base_units, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, min_output_base, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, assigned_vault, Required),
    SWAP_OPTIONAL_TEXT(EvmVaultSwapDeliveryEvidence, assigned_vault_account_ref),
    SWAP_OPTIONAL_TEXT(EvmVaultSwapDeliveryEvidence, assigned_vault_intake),
    SWAP_OPTIONAL_TEXT(EvmVaultSwapDeliveryEvidence, assigned_vault_query_block),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, delivery_denom, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, output_base, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, delivery_ref, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, proof_kind, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, bridge_response_json, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, bridge_response_sha256, Required),
    SWAP_U64(EvmVaultSwapDeliveryEvidence, fetched_at_unix_ms, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, delivery_evidence_ref, Required),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, native_signer, Trailing),
    SWAP_TEXT(EvmVaultSwapDeliveryEvidence, native_signature, Trailing),
}};

const std::array<Field<EvmVaultSwapClosure>, 11> kClosureFields = {{
    SWAP_TEXT(EvmVaultSwapClosure, schema, Required),
    SWAP_TEXT(EvmVaultSwapClosure, verification, Required),
    SWAP_TEXT(EvmVaultSwapClosure, chain_id, Required),
    SWAP_TEXT(EvmVaultSwapClosure, pay_tx, Required),
    SWAP_TEXT(EvmVaultSwapClosure, nonce, Required),
    SWAP_TEXT(EvmVaultSwapClosure, observed_transaction_count, Required),
    SWAP_U64(EvmVaultSwapClosure, endpoints_asked, Required),
    SWAP_U64(EvmVaultSwapClosure, observed_at_unix_ms, Required),
    SWAP_TEXT(EvmVaultSwapClosure, closure_ref, Required),
    SWAP_TEXT(EvmVaultSwapClosure, native_signer, Required),
    SWAP_TEXT(EvmVaultSwapClosure, native_signature, Required),
}};

// The optional members of a record take exactly null as absent.
bool read_optional_source_outcome(FieldReader& r, std::optional<EvmVaultSwapSourceOutcome>& out) {
  return r.optional(out, [&r](EvmVaultSwapSourceOutcome& o) { return deserialize_evm_vault_swap_source_outcome(r, o); });
}
bool read_optional_delivery_evidence(FieldReader& r, std::optional<EvmVaultSwapDeliveryEvidence>& out) {
  return r.optional(out,
                    [&r](EvmVaultSwapDeliveryEvidence& o) { return deserialize_evm_vault_swap_delivery_evidence(r, o); });
}
bool read_optional_closure(FieldReader& r, std::optional<EvmVaultSwapClosure>& out) {
  return r.optional(out, [&r](EvmVaultSwapClosure& o) { return deserialize_evm_vault_swap_closure(r, o); });
}
bool read_optional_legacy_completion(FieldReader& r, std::optional<LegacyEvmVaultSwapCompletion>& out) {
  return r.optional(out,
                    [&r](LegacyEvmVaultSwapCompletion& o) { return deserialize_legacy_evm_vault_swap_completion(r, o); });
}

// The first nine members of the current and the older record.
#define SWAP_RECORD_HEAD(R)                                                                                      \
  SWAP_TEXT(R, schema, Required), SWAP_TEXT(R, status, Required), SWAP_U64(R, created_at_unix_ms, Required),     \
      SWAP_TEXT(R, pay_tx, Required), SWAP_TEXT(R, raw_tx, Required), SWAP_TEXT(R, raw_tx_sha256, Required),     \
      Field<R>{"tx", Presence::Required,                                                                         \
               [](FieldReader& r, R& o) { return deserialize_evm_vault_swap_stored_tx(r, o.tx); }},              \
      Field<R>{"binding", Presence::Required,                                                                    \
               [](FieldReader& r, R& o) { return deserialize_evm_vault_swap_binding(r, o.binding); }},           \
      Field<R>{"authorization", Presence::Required,                                                              \
               [](FieldReader& r, R& o) { return deserialize_evm_vault_swap_authorization(r, o.authorization); }}

const std::array<Field<EvmVaultSwapRecord>, 12> kRecordFields = {{
    SWAP_RECORD_HEAD(EvmVaultSwapRecord),
    {"source_outcome", Presence::Trailing,
     [](FieldReader& r, EvmVaultSwapRecord& o) { return read_optional_source_outcome(r, o.source_outcome); }},
    {"delivery", Presence::Trailing,
     [](FieldReader& r, EvmVaultSwapRecord& o) { return read_optional_delivery_evidence(r, o.delivery); }},
    {"closure", Presence::Trailing,
     [](FieldReader& r, EvmVaultSwapRecord& o) { return read_optional_closure(r, o.closure); }},
}};

const std::array<Field<LegacyEvmVaultSwapRecord>, 10> kLegacyRecordFields = {{
    SWAP_RECORD_HEAD(LegacyEvmVaultSwapRecord),
    {"completion", Presence::Optional,
     [](FieldReader& r, LegacyEvmVaultSwapRecord& o) { return read_optional_legacy_completion(r, o.completion); }},
}};

const std::array<Field<LegacyEvmVaultSwapCompletion>, 8> kCompletionFields = {{
    SWAP_TEXT(LegacyEvmVaultSwapCompletion, schema, Required),
    SWAP_TEXT(LegacyEvmVaultSwapCompletion, verification, Required),
    SWAP_TEXT(LegacyEvmVaultSwapCompletion, pay_tx, Required),
    SWAP_TEXT(LegacyEvmVaultSwapCompletion, authorization_evidence_ref, Required),
    SWAP_TEXT(LegacyEvmVaultSwapCompletion, delivery_ref, Required),
    SWAP_TEXT(LegacyEvmVaultSwapCompletion, accounting_outcome, Required),
    SWAP_U64(LegacyEvmVaultSwapCompletion, recorded_at_unix_ms, Required),
    SWAP_TEXT(LegacyEvmVaultSwapCompletion, completion_ref, Required),
}};

#undef SWAP_RECORD_HEAD
#undef SWAP_OPTIONAL_TEXT
#undef SWAP_U64
#undef SWAP_TEXT

template <class R, std::size_t N>
Result<R> parse_swap_file(std::string_view bytes, std::string_view name, const std::array<Field<R>, N>& fields) {
  FieldReader reader(bytes, evm_vault_swap_parse_options());
  R out{};
  if (!reader.read_record(out, name, fields, /*refuse_any_repeat=*/true) || !reader.finish()) {
    return err(reader.take_error());
  }
  return out;
}

// Digits only, at most 2^64 - 1.
std::optional<std::uint64_t> plain_u64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// "0x" and an even number of hexadecimal digits of either case.
std::optional<Bytes> prefixed_hex_bytes(std::string_view text) {
  if (text.size() < 2 || !text.starts_with("0x") || text.size() % 2 != 0) return std::nullopt;
  return from_hex(text.substr(2));
}

}  // namespace

bool evm_vault_swap_binding_eq(const EvmVaultSwapBinding& a, const EvmVaultSwapBinding& b) { return a == b; }

void serialize_evm_vault_swap_binding(const EvmVaultSwapBinding& b, std::string& out) {
  SwapObjectWriter(out)
      .text("chain_id", b.chain_id)
      .text("nonce", b.nonce)
      .text("owner", b.owner)
      .text("source_amount_base_units", b.source_amount_base_units)
      .text("rail", b.rail)
      .text("route_id", b.route_id)
      .text("target_asset", b.target_asset)
      .text("target_denom", b.target_denom)
      .text("recipient", b.recipient)
      .text("min_output_base", b.min_output_base)
      .text("pool", b.pool)
      .text("tx_to", b.tx_to)
      .text("account_id", b.account_id)
      .text("pay_denom", b.pay_denom)
      .close();
}

void serialize_evm_vault_swap_authorization(const EvmVaultSwapAuthorization& a, std::string& out) {
  SwapObjectWriter(out)
      .text("schema", a.schema)
      .text("proof_kind", a.proof_kind)
      .text("pay_tx", a.pay_tx)
      .text("evidence_ref", a.evidence_ref)
      .nested("binding", a.binding, &serialize_evm_vault_swap_binding)
      .close();
}

namespace {

// The value of a compact object one of the writers above produced.
Json value_of_written(const std::string& compact) {
  auto value = parse_json(compact);
  return value.ok() ? std::move(value).value() : Json(nullptr);
}

}  // namespace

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

void serialize_evm_vault_swap_stored_tx(const EvmVaultSwapStoredTx& t, std::string& out) {
  SwapObjectWriter(out)
      .text("chain_id", t.chain_id)
      .text("nonce", t.nonce)
      .text("max_priority_fee_per_gas", t.max_priority_fee_per_gas)
      .text("max_fee_per_gas", t.max_fee_per_gas)
      .text("gas_limit", t.gas_limit)
      .text("to", t.to)
      .text("value", t.value)
      .text("data", t.data)
      .close();
}

void serialize_evm_vault_swap_source_outcome(const EvmVaultSwapSourceOutcome& o, std::string& out) {
  SwapObjectWriter(out)
      .text("schema", o.schema)
      .text("verification", o.verification)
      .text("chain_id", o.chain_id)
      .text("pay_tx", o.pay_tx)
      .text("outcome", o.outcome)
      .text("finalized_block_number", o.finalized_block_number)
      .text("finalized_block_hash", o.finalized_block_hash)
      .text("finality_method", o.finality_method)
      .text("finalized_head_number", o.finalized_head_number)
      .u64("finality_confirmations", o.finality_confirmations)
      .u64("observed_at_unix_ms", o.observed_at_unix_ms)
      .text("outcome_ref", o.outcome_ref)
      .text("native_signer", o.native_signer)
      .text("native_signature", o.native_signature)
      .close();
}

void serialize_evm_vault_swap_delivery_evidence(const EvmVaultSwapDeliveryEvidence& e, std::string& out) {
  SwapObjectWriter(out)
      .text("schema", e.schema)
      .text("verification", e.verification)
      .text("bridge_origin", e.bridge_origin)
      .text("endpoint_path", e.endpoint_path)
      .text("pay_tx", e.pay_tx)
      .text("authorization_evidence_ref", e.authorization_evidence_ref)
      .text("target_asset", e.target_asset)
      .text("target_denom", e.target_denom)
      .text("recipient", e.recipient)
      .text("source_amount_base_units", e.source_amount_base_units)
      .text("min_output_base", e.min_output_base)
      .text("assigned_vault", e.assigned_vault)
      .optional_text("assigned_vault_account_ref", e.assigned_vault_account_ref)
      .optional_text("assigned_vault_intake", e.assigned_vault_intake)
      .optional_text("assigned_vault_query_block", e.assigned_vault_query_block)
      .text("delivery_denom", e.delivery_denom)
      .text("output_base", e.output_base)
      .text("delivery_ref", e.delivery_ref)
      .text("proof_kind", e.proof_kind)
      .text("bridge_response_json", e.bridge_response_json)
      .text("bridge_response_sha256", e.bridge_response_sha256)
      .u64("fetched_at_unix_ms", e.fetched_at_unix_ms)
      .text("delivery_evidence_ref", e.delivery_evidence_ref)
      .text("native_signer", e.native_signer)
      .text("native_signature", e.native_signature)
      .close();
}

void serialize_evm_vault_swap_closure(const EvmVaultSwapClosure& c, std::string& out) {
  SwapObjectWriter(out)
      .text("schema", c.schema)
      .text("verification", c.verification)
      .text("chain_id", c.chain_id)
      .text("pay_tx", c.pay_tx)
      .text("nonce", c.nonce)
      .text("observed_transaction_count", c.observed_transaction_count)
      .u64("endpoints_asked", c.endpoints_asked)
      .u64("observed_at_unix_ms", c.observed_at_unix_ms)
      .text("closure_ref", c.closure_ref)
      .text("native_signer", c.native_signer)
      .text("native_signature", c.native_signature)
      .close();
}

std::string evm_vault_swap_record_json(const EvmVaultSwapRecord& r) {
  std::string out;
  SwapObjectWriter w(out);
  w.text("schema", r.schema)
      .text("status", r.status)
      .u64("created_at_unix_ms", r.created_at_unix_ms)
      .text("pay_tx", r.pay_tx)
      .text("raw_tx", r.raw_tx)
      .text("raw_tx_sha256", r.raw_tx_sha256);
  write_shared_members(r, w);
  w.close();
  return out;
}

EvmVaultSwapRecordView evm_vault_swap_record_view(const EvmVaultSwapRecord& r) {
  return EvmVaultSwapRecordView{r.status,  r.created_at_unix_ms, r.pay_tx,         r.raw_tx_sha256, r.tx,
                                r.binding, r.authorization,      r.source_outcome, r.delivery,      r.closure};
}

void serialize_evm_vault_swap_view(const EvmVaultSwapRecordView& v, std::string& out) {
  SwapObjectWriter w(out);
  w.text("status", v.status)
      .u64("created_at_unix_ms", v.created_at_unix_ms)
      .text("pay_tx", v.pay_tx)
      .text("raw_tx_sha256", v.raw_tx_sha256);
  write_shared_members(v, w);
  w.close();
}

std::string encode_evm_swap_record(const EvmVaultSwapRecordView& view) {
  std::string out;
  serialize_evm_vault_swap_view(view, out);
  return out;
}

Result<EvmTx, EvmVaultSwapError> stored_tx_to_evm_tx(const EvmVaultSwapStoredTx& stored) {
  const EvmVaultSwapError corrupt = EvmVaultSwapError::Kind::Corrupt;
  const auto to = prefixed_hex_bytes(stored.to);
  if (!to || to->size() != 20) return Err{corrupt};
  auto data = prefixed_hex_bytes(stored.data);
  if (!data) return Err{corrupt};
  EvmTx tx;
  const std::pair<const std::string*, std::uint64_t*> quantities[] = {
      {&stored.chain_id, &tx.chain_id},       {&stored.nonce, &tx.nonce},
      {&stored.max_priority_fee_per_gas, &tx.max_priority_fee_per_gas},
      {&stored.max_fee_per_gas, &tx.max_fee_per_gas},
      {&stored.gas_limit, &tx.gas_limit},     {&stored.value, &tx.value},
  };
  for (const auto& [text, field] : quantities) {
    const auto value = plain_u64(*text);
    if (!value) return Err{corrupt};
    *field = *value;
  }
  EvmAddress address{};
  std::copy(to->begin(), to->end(), address.begin());
  tx.to = address;
  tx.data = std::move(*data);
  return tx;
}

JsonParseOptions evm_vault_swap_parse_options() {
  JsonParseOptions options;
  options.max_depth = 128;
  options.count_skipped_depth = true;
  return options;
}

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

bool deserialize_legacy_evm_vault_swap_completion(FieldReader& reader, LegacyEvmVaultSwapCompletion& out) {
  return reader.read_record(out, "LegacyEvmVaultSwapCompletion", kCompletionFields);
}

Result<EvmVaultSwapRecord> parse_evm_vault_swap_record(std::string_view bytes) {
  return parse_swap_file(bytes, "EvmVaultSwapRecord", kRecordFields);
}

Result<LegacyEvmVaultSwapRecord> parse_legacy_evm_vault_swap_record(std::string_view bytes) {
  return parse_swap_file(bytes, "LegacyEvmVaultSwapRecord", kLegacyRecordFields);
}

}  // namespace velk::journal
