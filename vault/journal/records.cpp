#include "vault/journal/records.hpp"

#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>

#include "base/json/cursor.hpp"
#include "base/record/kinds.hpp"
#include "base/record/texts.hpp"

namespace velk::journal {
namespace {

using Step = JsonCursor::Step;

// When a field may be left out.
enum class Presence : std::uint8_t {
  Required,  // object form: the key must occur; array form: the value must be there
  Optional,  // object form: absent when the key does not occur; array form: the value must be there
  Trailing,  // as Optional, and the array may also end before it
};

class FieldReader;

template <class R>
struct Field {
  std::string_view key;
  Presence presence;
  bool (*read)(FieldReader& reader, R& out);
};

// Reads a record field by field from the text, in text order, with the cursor of the JSON
// layer. Every call returns false on the first fault, whose text the cursor holds.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : cursor_(text) {}

  // A JSON string, any content.
  bool text(std::string& out) {
    if (cursor_.peek() == '"') return cursor_.read_string(out);
    return invalid_type_here("a string");
  }

  // A JSON integer from 0 to `max`: a fraction or an exponent is the wrong type, a negative or
  // larger integer the wrong value.
  template <class T>
  bool unsigned_integer(T& out, std::string_view expected) {
    const auto next = cursor_.peek();
    if (next == '[' || next == '{') return invalid_type_here(expected);
    Json value;
    if (!cursor_.read_value(value)) return false;
    auto number = record::read_unsigned_integer(value, std::numeric_limits<T>::max(), expected);
    if (!number) return cursor_.fail(number.error());
    out = static_cast<T>(*number);
    return true;
  }
  bool u32(std::uint32_t& out) { return unsigned_integer(out, "u32"); }
  bool u64(std::uint64_t& out) { return unsigned_integer(out, "u64"); }

  // Any JSON value as a tree; its levels count towards the record's nesting limit.
  bool any(Json& out) { return cursor_.read_value(out); }

  // null reads as none, anything else by `read`.
  template <class T, class Read>
  bool optional(std::optional<T>& out, Read read) {
    if (cursor_.peek() == 'n') {
      Json null;
      if (!cursor_.read_value(null)) return false;  // "nul" and the like fail here
      out.reset();
      return true;
    }
    T value{};
    if (!read(value)) return false;
    out = std::move(value);
    return true;
  }
  bool optional_any(std::optional<Json>& out) {
    return optional(out, [this](Json& value) { return any(value); });
  }
  bool optional_u64(std::optional<std::uint64_t>& out) {
    return optional(out, [this](std::uint64_t& value) { return u64(value); });
  }
  bool optional_text(std::optional<std::string>& out) {
    return optional(out, [this](std::string& value) { return text(value); });
  }

  // An enumeration: its word as a string, or an object whose one member is named by the word
  // and holds null.
  template <class E, std::size_t N>
  bool kind(E& out, const std::string_view (&words)[N]) {
    const auto next = cursor_.peek();
    if (next == '"') return word(out, words);
    if (!next) return cursor_.fail_ahead(json_text::kEofValue);
    if (*next != '{') return cursor_.fail_ahead(json_text::kExpectedValue);
    if (!cursor_.enter()) return false;
    if (cursor_.peek() != '"') return invalid_type_here("variant identifier");
    if (!word(out, words) || !cursor_.colon()) return false;
    if (cursor_.peek() != 'n') return invalid_type_here("unit");
    Json null;
    if (!cursor_.read_value(null)) return false;
    const auto close = cursor_.peek();
    if (!close) return cursor_.fail(json_text::kEofObject);
    if (*close != '}') return cursor_.fail(json_text::kExpectedValue);  // a second member
    cursor_.bump();
    cursor_.leave();
    return true;
  }

  // A record: an object (members by key) or an array (values in field order).
  template <class R, std::size_t N>
  bool read_record(R& out, std::string_view name, const std::array<Field<R>, N>& fields) {
    const auto next = cursor_.peek();
    if (next == '{') return object_form(out, fields);
    if (next == '[') return array_form(out, name, fields);
    return invalid_type_here("struct " + std::string(name));
  }

  // Only white space after the record.
  bool finish() { return cursor_.finish(); }
  std::string take_error() { return cursor_.take_error(); }

 private:
  // "invalid type: ..., expected ..." for the value that starts here. A scalar is read to be
  // described (and its own syntax faults win); an array or object is not entered.
  bool invalid_type_here(std::string_view expected) {
    const auto next = cursor_.peek();
    if (next == '[') return cursor_.fail(record::invalid_type(Json::array(), expected));
    if (next == '{') return cursor_.fail(record::invalid_type(Json::object(), expected));
    Json found;
    if (!cursor_.read_value(found)) return false;
    return cursor_.fail(record::invalid_type(found, expected));
  }

  template <class E, std::size_t N>
  bool word(E& out, const std::string_view (&words)[N]) {
    std::string text;
    if (!cursor_.read_string(text)) return false;
    for (std::size_t i = 0; i < N; ++i) {
      if (text == words[i]) {
        out = static_cast<E>(i);
        return true;
      }
    }
    return cursor_.fail(record::unknown_variant(text, std::span<const std::string_view>(words, N)));
  }

  template <class R, std::size_t N>
  bool object_form(R& out, const std::array<Field<R>, N>& fields) {
    if (!cursor_.enter()) return false;
    std::array<bool, N> seen{};
    for (bool first = true;; first = false) {
      std::string key;
      const Step step = cursor_.next_key(first, key);
      if (step == Step::Failed) return false;
      if (step == Step::End) break;
      std::size_t index = 0;
      while (index < N && fields[index].key != key) ++index;
      if (index == N) {
        // Not a field: skipped, and its levels do not count.
        if (!cursor_.colon() || !cursor_.skip_value()) return false;
        continue;
      }
      if (seen[index]) return cursor_.fail("duplicate field `" + key + "`");
      seen[index] = true;
      if (!cursor_.colon() || !fields[index].read(*this, out)) return false;
    }
    cursor_.bump();  // '}'
    cursor_.leave();
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i] && fields[i].presence == Presence::Required) return cursor_.fail(record::missing_field(fields[i].key));
    }
    return true;
  }

  template <class R, std::size_t N>
  bool array_form(R& out, std::string_view name, const std::array<Field<R>, N>& fields) {
    if (!cursor_.enter()) return false;
    bool ended = false;
    for (std::size_t i = 0; i < N; ++i) {
      if (!ended) {
        const Step step = cursor_.next_element(i == 0);
        if (step == Step::Failed) return false;
        if (step == Step::Item) {
          if (!fields[i].read(*this, out)) return false;
          continue;
        }
        ended = true;  // ']' comes next
      }
      if (fields[i].presence == Presence::Trailing) continue;
      cursor_.bump();
      return cursor_.fail(record::invalid_length(i, record::struct_with_elements(name, N)));
    }
    if (ended) {
      cursor_.bump();
    } else if (!cursor_.close_array()) {
      return false;
    }
    cursor_.leave();
    return true;
  }

  JsonCursor cursor_;
};

const std::array<Field<TransactionOutcome>, 3> kOutcomeFields = {{
    {"code", Presence::Required, [](FieldReader& r, TransactionOutcome& o) { return r.u32(o.code); }},
    {"height", Presence::Required, [](FieldReader& r, TransactionOutcome& o) { return r.text(o.height); }},
    {"block_hash", Presence::Optional,
     [](FieldReader& r, TransactionOutcome& o) { return r.optional_text(o.block_hash); }},
}};

bool read_outcome(FieldReader& r, std::optional<TransactionOutcome>& out) {
  return r.optional(out, [&r](TransactionOutcome& outcome) {
    return r.read_record(outcome, "TransactionOutcome", kOutcomeFields);
  });
}

const std::array<Field<OperationRecord>, 12> kOperationFields = {{
    {"version", Presence::Required, [](FieldReader& r, OperationRecord& o) { return r.u32(o.version); }},
    {"id", Presence::Required, [](FieldReader& r, OperationRecord& o) { return r.text(o.id); }},
    {"native_signer", Presence::Required, [](FieldReader& r, OperationRecord& o) { return r.text(o.native_signer); }},
    {"kind", Presence::Required,
     [](FieldReader& r, OperationRecord& o) { return r.kind(o.kind, requests::kOperationKindWords); }},
    {"root", Presence::Required, [](FieldReader& r, OperationRecord& o) { return r.text(o.root); }},
    {"intent", Presence::Required, [](FieldReader& r, OperationRecord& o) { return r.any(o.intent); }},
    {"admission_request", Presence::Optional,
     [](FieldReader& r, OperationRecord& o) { return r.optional_any(o.admission_request); }},
    {"admission_response", Presence::Optional,
     [](FieldReader& r, OperationRecord& o) { return r.optional_any(o.admission_response); }},
    {"abandoned_at_ms", Presence::Optional,
     [](FieldReader& r, OperationRecord& o) { return r.optional_u64(o.abandoned_at_ms); }},
    {"terminal_receipt", Presence::Trailing,
     [](FieldReader& r, OperationRecord& o) { return r.optional_any(o.terminal_receipt); }},
    {"funding_receipt", Presence::Trailing,
     [](FieldReader& r, OperationRecord& o) { return r.optional_any(o.funding_receipt); }},
    {"native_signature", Presence::Required,
     [](FieldReader& r, OperationRecord& o) { return r.text(o.native_signature); }},
}};

const std::array<Field<TransactionRecord>, 12> kTransactionFields = {{
    {"version", Presence::Required, [](FieldReader& r, TransactionRecord& t) { return r.u32(t.version); }},
    {"id", Presence::Required, [](FieldReader& r, TransactionRecord& t) { return r.text(t.id); }},
    {"kind", Presence::Required, [](FieldReader& r, TransactionRecord& t) { return r.kind(t.kind, kTransactionKindWords); }},
    {"native_signer", Presence::Required,
     [](FieldReader& r, TransactionRecord& t) { return r.text(t.native_signer); }},
    {"chain_id", Presence::Required, [](FieldReader& r, TransactionRecord& t) { return r.text(t.chain_id); }},
    {"sequence", Presence::Required, [](FieldReader& r, TransactionRecord& t) { return r.text(t.sequence); }},
    {"request", Presence::Required, [](FieldReader& r, TransactionRecord& t) { return r.any(t.request); }},
    {"raw_hex", Presence::Required, [](FieldReader& r, TransactionRecord& t) { return r.text(t.raw_hex); }},
    {"hash", Presence::Required, [](FieldReader& r, TransactionRecord& t) { return r.text(t.hash); }},
    {"outcome", Presence::Optional, [](FieldReader& r, TransactionRecord& t) { return read_outcome(r, t.outcome); }},
    {"abandoned_at_ms", Presence::Optional,
     [](FieldReader& r, TransactionRecord& t) { return r.optional_u64(t.abandoned_at_ms); }},
    {"native_signature", Presence::Required,
     [](FieldReader& r, TransactionRecord& t) { return r.text(t.native_signature); }},
}};

template <class R, std::size_t N>
Result<R> parse_record(std::string_view bytes, std::string_view name, const std::array<Field<R>, N>& fields) {
  FieldReader reader(bytes);
  R out{};
  if (!reader.read_record(out, name, fields) || !reader.finish()) return err(reader.take_error());
  return out;
}

const Json& json_or_null(const std::optional<Json>& value) {
  static const Json null;
  return value ? *value : null;
}

Json u64_json(std::uint64_t value) { return Json(value); }

std::string write_outcome(const TransactionOutcome& outcome) {
  JsonObjectWriter w;
  w.member("code", u64_json(outcome.code)).member_string("height", outcome.height);
  if (outcome.block_hash) {
    w.member_string("block_hash", *outcome.block_hash);
  } else {
    w.member_text("block_hash", "null");
  }
  return w.finish();
}

std::string write_operation(const OperationRecord& r, std::string_view signature) {
  JsonObjectWriter w;
  w.member("version", u64_json(r.version))
      .member_string("id", r.id)
      .member_string("native_signer", r.native_signer)
      .member_string("kind", requests::operation_kind_word(r.kind))
      .member_string("root", r.root)
      .member("intent", r.intent)
      .member("admission_request", json_or_null(r.admission_request))
      .member("admission_response", json_or_null(r.admission_response))
      .member("abandoned_at_ms", r.abandoned_at_ms ? u64_json(*r.abandoned_at_ms) : Json(nullptr));
  if (r.terminal_receipt) w.member("terminal_receipt", *r.terminal_receipt);
  if (r.funding_receipt) w.member("funding_receipt", *r.funding_receipt);
  w.member_string("native_signature", signature);
  return w.finish();
}

std::string write_transaction(const TransactionRecord& r, std::string_view signature) {
  JsonObjectWriter w;
  w.member("version", u64_json(r.version))
      .member_string("id", r.id)
      .member_string("kind", transaction_kind_word(r.kind))
      .member_string("native_signer", r.native_signer)
      .member_string("chain_id", r.chain_id)
      .member_string("sequence", r.sequence)
      .member("request", r.request)
      .member_string("raw_hex", r.raw_hex)
      .member_string("hash", r.hash)
      .member_text("outcome", r.outcome ? write_outcome(*r.outcome) : std::string("null"))
      .member("abandoned_at_ms", r.abandoned_at_ms ? u64_json(*r.abandoned_at_ms) : Json(nullptr))
      .member_string("native_signature", signature);
  return w.finish();
}

bool optional_json_equal(const std::optional<Json>& a, const std::optional<Json>& b) {
  if (!a || !b) return !a && !b;
  return json_structurally_equal(*a, *b);
}

}  // namespace

std::string_view transaction_kind_word(TransactionKind kind) {
  return kTransactionKindWords[static_cast<std::size_t>(kind)];
}

std::string serialize_operation_record(const OperationRecord& record) {
  return write_operation(record, record.native_signature);
}

std::string serialize_transaction_record(const TransactionRecord& record) {
  return write_transaction(record, record.native_signature);
}

std::string operation_record_signing_bytes(const OperationRecord& record) { return write_operation(record, ""); }

std::string transaction_record_signing_bytes(const TransactionRecord& record) {
  return write_transaction(record, "");
}

Result<OperationRecord> parse_operation_record(std::string_view bytes) {
  return parse_record(bytes, "OperationRecord", kOperationFields);
}

Result<TransactionRecord> parse_transaction_record(std::string_view bytes) {
  return parse_record(bytes, "TransactionRecord", kTransactionFields);
}

bool outcomes_equal(const TransactionOutcome& a, const TransactionOutcome& b) {
  return a.code == b.code && a.height == b.height && a.block_hash == b.block_hash;
}

bool records_equal(const OperationRecord& a, const OperationRecord& b) {
  return a.version == b.version && a.id == b.id && a.native_signer == b.native_signer && a.kind == b.kind &&
         a.root == b.root && json_structurally_equal(a.intent, b.intent) &&
         optional_json_equal(a.admission_request, b.admission_request) &&
         optional_json_equal(a.admission_response, b.admission_response) && a.abandoned_at_ms == b.abandoned_at_ms &&
         optional_json_equal(a.terminal_receipt, b.terminal_receipt) &&
         optional_json_equal(a.funding_receipt, b.funding_receipt) && a.native_signature == b.native_signature;
}

bool records_equal(const TransactionRecord& a, const TransactionRecord& b) {
  const bool outcomes_match =
      a.outcome.has_value() == b.outcome.has_value() && (!a.outcome || outcomes_equal(*a.outcome, *b.outcome));
  return a.version == b.version && a.id == b.id && a.kind == b.kind && a.native_signer == b.native_signer &&
         a.chain_id == b.chain_id && a.sequence == b.sequence && json_structurally_equal(a.request, b.request) &&
         a.raw_hex == b.raw_hex && a.hash == b.hash && outcomes_match && a.abandoned_at_ms == b.abandoned_at_ms &&
         a.native_signature == b.native_signature;
}

}  // namespace velk::journal
