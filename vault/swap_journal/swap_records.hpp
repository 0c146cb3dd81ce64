#pragma once
// The records of the EVM vault-swap journal's state files, their compact JSON form and their
// readers, the page's view of a record, and the older (v1) record form that is only read.
//
// Writers: one compact object, members in field order, no white space, an absent optional
// member left out (never null), strings with the standard escapes only.
//
// Readers check JSON types only, never content: a record is an object (keys in any order,
// unknown keys skipped, a field named twice refused, second names included) or an array of
// its values in field order. At the file's own level any key that stands twice is refused,
// unknown ones included. The whole file nests at most 128 levels, skipped values included, and
// only white space may follow the record. Failures are reader texts that reach no user: the
// store reports every refusal as its corrupt-record error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "vault/evm/evm.hpp"
#include "vault/swap_journal/journal_names.hpp"
#include "vault/swap_journal/swap_error.hpp"

namespace velk::swap_journal {

// What a swap's payment is bound to.
struct EvmVaultSwapBinding {
  std::string chain_id;
  std::string nonce;
  std::string owner;
  std::string source_amount_base_units;
  std::string rail;
  std::string route_id;
  std::string target_asset;
  std::string target_denom;
  std::string recipient;
  std::string min_output_base;
  std::string pool;
  std::string tx_to;
  std::string account_id;
  std::string pay_denom;
  friend bool operator==(const EvmVaultSwapBinding&, const EvmVaultSwapBinding&) = default;
};

bool evm_vault_swap_binding_eq(const EvmVaultSwapBinding& a, const EvmVaultSwapBinding& b);

// The user's authorization of the payment.
struct EvmVaultSwapAuthorization {
  std::string schema;
  std::string proof_kind;
  std::string pay_tx;
  std::string evidence_ref;
  EvmVaultSwapBinding binding;
  friend bool operator==(const EvmVaultSwapAuthorization&, const EvmVaultSwapAuthorization&) = default;
};

// The payment transaction's fields as texts.
struct EvmVaultSwapStoredTx {
  std::string chain_id;
  std::string nonce;
  std::string max_priority_fee_per_gas;
  std::string max_fee_per_gas;
  std::string gas_limit;
  std::string to;
  std::string value;
  std::string data;
  friend bool operator==(const EvmVaultSwapStoredTx&, const EvmVaultSwapStoredTx&) = default;
};

// The transaction a stored payment describes: the destination and data decoded from "0x" and
// hexadecimal (either case), the quantities as unsigned 64-bit decimals. Anything else is
// Corrupt.
Result<EvmTx, EvmVaultSwapError> stored_tx_to_evm_tx(const EvmVaultSwapStoredTx& stored);

// How the payment ended on its chain, signed by the owner. "block_number" and "block_hash" are
// read as second names of the two finalized fields.
struct EvmVaultSwapSourceOutcome {
  std::string schema;
  std::string verification;
  std::string chain_id;
  std::string pay_tx;
  std::string outcome;
  std::string finalized_block_number;
  std::string finalized_block_hash;
  std::string finality_method;
  std::string finalized_head_number;
  std::uint64_t finality_confirmations = 0;
  std::uint64_t observed_at_unix_ms = 0;
  std::string outcome_ref;
  std::string native_signer;
  std::string native_signature;
  friend bool operator==(const EvmVaultSwapSourceOutcome&, const EvmVaultSwapSourceOutcome&) = default;
};

// The bridge's delivery, signed by the owner. The three optional texts keep absent apart from
// the empty text: an absent one is left out of the file.
struct EvmVaultSwapDeliveryEvidence {
  std::string schema;
  std::string verification;
  std::string bridge_origin;
  std::string endpoint_path;
  std::string pay_tx;
  std::string authorization_evidence_ref;
  std::string target_asset;
  std::string target_denom;
  std::string recipient;
  std::string source_amount_base_units;
  std::string min_output_base;
  std::string assigned_vault;
  std::optional<std::string> assigned_vault_account_ref;
  std::optional<std::string> assigned_vault_intake;
  std::optional<std::string> assigned_vault_query_block;
  std::string delivery_denom;
  std::string output_base;
  std::string delivery_ref;
  std::string proof_kind;
  std::string bridge_response_json;
  std::string bridge_response_sha256;
  std::uint64_t fetched_at_unix_ms = 0;
  std::string delivery_evidence_ref;
  std::string native_signer;
  std::string native_signature;
  friend bool operator==(const EvmVaultSwapDeliveryEvidence&, const EvmVaultSwapDeliveryEvidence&) = default;
};

// Why a swap was closed without payment, signed by the owner: the chain's count of the owner's
// transactions stood past the payment's nonce and no receipt of the payment existed, on every
// endpoint asked (two where the settings have two).
struct EvmVaultSwapClosure {
  std::string schema;
  std::string verification;
  std::string chain_id;
  std::string pay_tx;
  std::string nonce;
  std::string observed_transaction_count;
  std::uint64_t endpoints_asked = 0;
  std::uint64_t observed_at_unix_ms = 0;
  std::string closure_ref;
  std::string native_signer;
  std::string native_signature;
  friend bool operator==(const EvmVaultSwapClosure&, const EvmVaultSwapClosure&) = default;
};

// Why a closed swap was opened again, signed by the owner: a node showed a receipt of its payment
// after the closure, so the payment was made after all and the swap goes on to its delivery.
struct EvmVaultSwapReopening {
  std::string schema;
  std::string verification;
  std::string chain_id;
  std::string pay_tx;
  std::string closure_ref;  // the closure this reopening ends
  std::string receipt_block_number;
  std::string receipt_block_hash;
  std::uint64_t observed_at_unix_ms = 0;
  std::string reopening_ref;
  std::string native_signer;
  std::string native_signature;
  friend bool operator==(const EvmVaultSwapReopening&, const EvmVaultSwapReopening&) = default;
};

// The first nine members of a state file, the same in the current and the older record.
struct EvmVaultSwapRecordHead {
  std::string schema;
  std::string status;
  std::uint64_t created_at_unix_ms = 0;
  std::string pay_tx;
  std::string raw_tx;
  std::string raw_tx_sha256;
  EvmVaultSwapStoredTx tx;
  EvmVaultSwapBinding binding;
  EvmVaultSwapAuthorization authorization;
  friend bool operator==(const EvmVaultSwapRecordHead&, const EvmVaultSwapRecordHead&) = default;
};

// One swap's state file. The status is held as its word (swap_constants.hpp); the record check
// refuses a word it does not know.
struct EvmVaultSwapRecord : EvmVaultSwapRecordHead {
  std::optional<EvmVaultSwapSourceOutcome> source_outcome;
  std::optional<EvmVaultSwapDeliveryEvidence> delivery;
  std::optional<EvmVaultSwapClosure> closure;  // absent in every record written before closures
  // Only beside the closure it ended: the swap was closed, then its payment was found mined.
  std::optional<EvmVaultSwapReopening> reopening;
  // The closures and reopenings the swap went through before its current ones, oldest first: a
  // JSON array of {"closure":{...},"reopening":{...}}, each as it was signed. Absent until a swap
  // opened again is closed or left.
  std::optional<std::string> earlier;
  friend bool operator==(const EvmVaultSwapRecord&, const EvmVaultSwapRecord&) = default;
};

// The page's form of a record: no schema and no signed transaction, only its SHA-256.
struct EvmVaultSwapRecordView {
  std::string status;
  std::uint64_t created_at_unix_ms = 0;
  std::string pay_tx;
  std::string raw_tx_sha256;
  EvmVaultSwapStoredTx tx;
  EvmVaultSwapBinding binding;
  EvmVaultSwapAuthorization authorization;
  std::optional<EvmVaultSwapSourceOutcome> source_outcome;
  std::optional<EvmVaultSwapDeliveryEvidence> delivery;
  std::optional<EvmVaultSwapClosure> closure;
  std::optional<EvmVaultSwapReopening> reopening;
  std::optional<std::string> earlier;
  friend bool operator==(const EvmVaultSwapRecordView&, const EvmVaultSwapRecordView&) = default;
};

// The older (v1) record's unverified completion.
struct LegacyEvmVaultSwapCompletion {
  std::string schema;
  std::string verification;
  std::string pay_tx;
  std::string authorization_evidence_ref;
  std::string delivery_ref;
  std::string accounting_outcome;
  std::uint64_t recorded_at_unix_ms = 0;
  std::string completion_ref;
  friend bool operator==(const LegacyEvmVaultSwapCompletion&, const LegacyEvmVaultSwapCompletion&) = default;
};

// The older (v1) record: only read, never written.
struct LegacyEvmVaultSwapRecord : EvmVaultSwapRecordHead {
  std::optional<LegacyEvmVaultSwapCompletion> completion;
  friend bool operator==(const LegacyEvmVaultSwapRecord&, const LegacyEvmVaultSwapRecord&) = default;
};

// Writers: each appends one compact object to `out`.
void serialize_evm_vault_swap_binding(const EvmVaultSwapBinding& binding, std::string& out);
void serialize_evm_vault_swap_authorization(const EvmVaultSwapAuthorization& authorization, std::string& out);
void serialize_evm_vault_swap_stored_tx(const EvmVaultSwapStoredTx& tx, std::string& out);
void serialize_evm_vault_swap_source_outcome(const EvmVaultSwapSourceOutcome& outcome, std::string& out);
void serialize_evm_vault_swap_delivery_evidence(const EvmVaultSwapDeliveryEvidence& evidence, std::string& out);
void serialize_evm_vault_swap_closure(const EvmVaultSwapClosure& closure, std::string& out);
void serialize_evm_vault_swap_reopening(const EvmVaultSwapReopening& reopening, std::string& out);
// The whole state file's bytes.
std::string evm_vault_swap_record_json(const EvmVaultSwapRecord& record);

// The binding and the authorization as JSON values, for JSON that other code builds around them
// (the page's prepare request, the bridge's delivery request). Every member is a string or an
// object; written out, the members come in byte order of their keys. Null when a text is not
// valid UTF-8, which no JSON text can carry.
Json evm_vault_swap_binding_to_value(const EvmVaultSwapBinding& binding);
Json evm_vault_swap_authorization_to_value(const EvmVaultSwapAuthorization& authorization);

EvmVaultSwapRecordView evm_vault_swap_record_view(const EvmVaultSwapRecord& record);
void serialize_evm_vault_swap_view(const EvmVaultSwapRecordView& view, std::string& out);
// The view's compact text: the prepare command's answer, and the "record" of the reconcile and
// list answers.
std::string encode_evm_swap_record(const EvmVaultSwapRecordView& view);

// The cursor options of the swap state files: 128 levels, skipped values counted.
JsonParseOptions evm_vault_swap_parse_options();

// Readers of one value at the reader's place (object or array form).
bool deserialize_evm_vault_swap_binding(FieldReader& reader, EvmVaultSwapBinding& out);
bool deserialize_evm_vault_swap_authorization(FieldReader& reader, EvmVaultSwapAuthorization& out);
bool deserialize_evm_vault_swap_stored_tx(FieldReader& reader, EvmVaultSwapStoredTx& out);
bool deserialize_evm_vault_swap_source_outcome(FieldReader& reader, EvmVaultSwapSourceOutcome& out);
bool deserialize_evm_vault_swap_delivery_evidence(FieldReader& reader, EvmVaultSwapDeliveryEvidence& out);
bool deserialize_evm_vault_swap_closure(FieldReader& reader, EvmVaultSwapClosure& out);
bool deserialize_evm_vault_swap_reopening(FieldReader& reader, EvmVaultSwapReopening& out);
bool deserialize_legacy_evm_vault_swap_completion(FieldReader& reader, LegacyEvmVaultSwapCompletion& out);

// Whole state files: exactly one record, only white space around it.
Result<EvmVaultSwapRecord> parse_evm_vault_swap_record(std::string_view bytes);
Result<LegacyEvmVaultSwapRecord> parse_legacy_evm_vault_swap_record(std::string_view bytes);

}  // namespace velk::swap_journal
