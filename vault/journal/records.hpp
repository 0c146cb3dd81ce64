#pragma once
// The record files of the operation and transaction journals: one record per file, written
// compact in a fixed form and read leniently.
//
// The written bytes are the file and, with "native_signature" set to "", the payload the
// record's signature covers, so the writer gives the same bytes for the same record every time:
// members in field order, no white space, an absent optional as null (except the operation's two
// receipts, which are left out), JSON values compact with object keys in byte order.
//
// The reader takes an object (white space anywhere, members in any order, unknown members
// skipped though they must be well-formed JSON, a repeated field refused) or an array of the
// field values in order (a transaction record's creation time is not one of them). The record's
// own levels and those inside its values count together towards 127 levels of nesting; a skipped
// value does not count. Failures are texts such as
// "missing field `id` at line 1 column 80".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "model/requests/operation_context.hpp"

namespace velk::journal {

using requests::OperationKind;

// The chain family of a signed transaction: "cosmos" or "evm".
enum class TransactionKind : std::uint8_t { Cosmos, Evm };

inline constexpr std::string_view kTransactionKindWords[] = {"cosmos", "evm"};

std::string_view transaction_kind_word(TransactionKind kind);

struct OperationRecord {
  std::uint32_t version = 0;
  std::string id;             // 64 lower-case hex digits; the file is named after it
  std::string native_signer;  // "0x" and 40 lower-case hex digits
  OperationKind kind = OperationKind::Bond;
  std::string root;  // the intent's message root
  Json intent;       // any value, null included
  std::optional<Json> admission_request;
  std::optional<Json> admission_response;
  std::optional<std::uint64_t> abandoned_at_ms;
  std::optional<Json> terminal_receipt;  // left out of the file when absent
  std::optional<Json> funding_receipt;   // left out of the file when absent
  std::string native_signature;
};

struct TransactionOutcome {
  std::uint32_t code = 0;  // 0 is success
  std::string height;
  std::optional<std::string> block_hash;
};

struct TransactionRecord {
  std::uint32_t version = 0;
  std::string id;
  TransactionKind kind = TransactionKind::Cosmos;
  std::string native_signer;
  std::string chain_id;
  std::string sequence;  // account sequence or nonce, decimal
  Json request;          // any value, null included
  std::string raw_hex;
  std::string hash;
  std::optional<TransactionOutcome> outcome;
  std::optional<std::uint64_t> abandoned_at_ms;
  std::string native_signature;
  // When the journal first wrote the record, in milliseconds since 1970-01-01 UTC; absent in
  // records written before it was kept. Written after "native_signature" and only when present,
  // and not part of what the signature covers: a record without it has the bytes and signature
  // it always had, and a reader that does not know the member skips it and still verifies.
  std::optional<std::uint64_t> created_at_ms;
};

// The written form. Never fails for a record in memory.
std::string serialize_operation_record(const OperationRecord& record);
std::string serialize_transaction_record(const TransactionRecord& record);

// The payload a record's signature covers: the written form with "native_signature" as "",
// whatever signature the record carries, and without a transaction record's creation time.
std::string operation_record_signing_bytes(const OperationRecord& record);
std::string transaction_record_signing_bytes(const TransactionRecord& record);

// The record the bytes hold, or the reader's failure text; no partial record.
Result<OperationRecord> parse_operation_record(std::string_view bytes);
Result<TransactionRecord> parse_transaction_record(std::string_view bytes);

// Record equality: every field equal, texts and numbers exactly, an absent field only with an
// absent one, JSON values by json_structurally_equal (so 1 and 1.0 differ).
bool records_equal(const OperationRecord& a, const OperationRecord& b);
bool records_equal(const TransactionRecord& a, const TransactionRecord& b);
bool outcomes_equal(const TransactionOutcome& a, const TransactionOutcome& b);

}  // namespace velk::journal
