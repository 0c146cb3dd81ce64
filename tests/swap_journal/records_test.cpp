/*
 * Checks the swap journal's JSON readers and writers by taking sample values, spelling them out as
 * objects or positional arrays, spoiling one thing per row and comparing the outcome with an
 * expected value or a refusal. Small builders turn ordered key and value lists into text.
 * read_with and run_rows then drive the readers that work on a FieldReader, while whole records go
 * through parse functions that take the text itself. The lists are edited by index and also feed
 * the array forms, so their order must match the field order of the structs. Later tests cover
 * escaping, transaction conversion, the reduced record view, the legacy record and error messages.
 */
#include "vault/swap_journal/swap_records.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/swap_journal/sample_records.hpp"
#include "vault/swap_journal/swap_constants.hpp"

namespace velk::swap_journal {
namespace {

using namespace swap_test;

// Runs one reader over a whole text. A failed read and a failed finish() both come back as
// nullopt, so a row can't tell which of the two refused its input; a test that needs the message
// has to hold the FieldReader itself.
template <class T>
std::optional<T> read_with(std::string_view text, bool (*read)(FieldReader&, T&)) {
  FieldReader reader(text, evm_vault_swap_parse_options());
  T out{};
  // The order matters: finish() is asked only after the value was read, and out is returned only
  // when both succeed, so a half-filled value can't reach a comparison.
  if (!read(reader, out) || !reader.finish()) return std::nullopt;
  return out;
}

// The writer is handed an empty string, so the result is the text of this one value and can be
// spliced into a larger object or array as it stands.
template <class T>
std::string written(const T& value, void (*write)(const T&, std::string&)) {
  std::string out;
  write(value, out);
  return out;
}

// One line of an acceptance table. The expected value is compared whole with ==, so a row also
// proves that the fields it did not touch were read correctly.
template <class T>
struct Row {
  const char* name;
  std::string input;
  std::optional<T> expected;  // nullopt: refused
};

// Checks each row in order. A failed ASSERT_EQ returns from this function alone: the remaining
// rows are skipped, but the calling test carries on with whatever follows the call.
template <class T>
void run_rows(const std::vector<Row<T>>& rows, bool (*read)(FieldReader&, T&)) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = read_with(row.input, read);
    // This has to be an assertion that stops, because the next step dereferences row.expected once
    // got holds a value; equal has_value() results are what make that dereference valid.
    ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.input;
    if (got) {
      EXPECT_EQ(*got, *row.expected);
    }
  }
}

std::string jstr(std::string_view text) { return json_string_text(text); }

// The binding's members as key and value texts, in field order.
std::vector<std::pair<std::string, std::string>> binding_members(const EvmVaultSwapBinding& b) {
  // Values are raw here and get their quotes from quoted_values or jstr. Tests rely on the
  // positions: chain_id is 0, nonce 1, recipient 8 and pay_denom last. Adding or moving a field
  // means adjusting those indexes and the counts of 13, 14 and 15.
  return {{"chain_id", b.chain_id}, {"nonce", b.nonce}, {"owner", b.owner},
          {"source_amount_base_units", b.source_amount_base_units}, {"rail", b.rail}, {"route_id", b.route_id},
          {"target_asset", b.target_asset}, {"target_denom", b.target_denom}, {"recipient", b.recipient},
          {"min_output_base", b.min_output_base}, {"pool", b.pool}, {"tx_to", b.tx_to},
          {"account_id", b.account_id}, {"pay_denom", b.pay_denom}};
}

// Keys are quoted here but values are pasted in unchanged, so a caller can supply a number, null
// or a nested object. Because the input is a list and not a map, repeated keys survive:
// {"a","1"},{"a","2"} gives {"a":1,"a":2}, which the duplicate-key rows depend on.
std::string object_of(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out = "{";
  for (const auto& [key, value] : members) {
    // A length above 1 means something already follows the opening brace, so the first member gets
    // no comma before it.
    if (out.size() > 1) out += ",";
    out += jstr(key) + ":" + value;
  }
  return out + "}";
}

// Suits lists whose values are all strings. A numeric field has to be overwritten with bare digits
// afterwards, as delivery_members and completion_members do.
std::vector<std::pair<std::string, std::string>> quoted_values(
    const std::vector<std::pair<std::string, std::string>>& members) {
  auto out = members;
  for (auto& member : out) member.second = jstr(member.second);
  return out;
}

// Values must already be JSON text and must not be empty: an empty first value would leave the
// length at 1 and the comma after it would be lost.
std::string array_of(const std::vector<std::string>& values) {
  std::string out = "[";
  for (const auto& value : values) {
    if (out.size() > 1) out += ",";
    out += value;
  }
  return out + "]";
}

// Gives the first count values, quoted, in field order. A count above 14 still yields 14, which is
// why the array of 15 is made by appending to the result.
std::vector<std::string> binding_values(std::size_t count) {
  std::vector<std::string> out;
  for (const auto& [key, value] : binding_members(sample_binding())) {
    if (out.size() < count) out.push_back(jstr(value));
  }
  return out;
}

// Rules pinned for a binding object: member order is free, unknown keys are skipped even when
// repeated, and each of the fourteen declared keys must appear exactly once, with matching case
// and a string value. An array must hold exactly fourteen values.
TEST(SwapBinding, AcceptanceTable) {
  const auto b = sample_binding();
  const auto members = quoted_values(binding_members(b));
  auto reversed = members;
  std::reverse(reversed.begin(), reversed.end());
  auto with_extra = members;
  // Lands between owner and source_amount_base_units, so the reader has to skip the whole nested
  // value and still find the next declared key behind it.
  with_extra.insert(with_extra.begin() + 3, {"extra", R"({"a":[1,{"b":null}]})"});
  with_extra.push_back({"extra", "[[]]"});  // unknown keys inside a binding may repeat
  auto twice = members;
  // The second nonce has the same value as the first, so the refusal is due to the repetition and
  // not to a conflict between values.
  twice.push_back({"nonce", jstr(b.nonce)});
  auto case_only = members;
  // Keys match by exact case. "Chain_id" counts as unknown, so on its own it leaves chain_id
  // missing and the object is refused, while beside the real key it is merely skipped.
  case_only[0].first = "Chain_id";
  auto case_and_real = members;
  case_and_real.push_back({"Chain_id", R"("x")"});
  auto no_pay_denom = members;
  no_pay_denom.pop_back();
  auto chain_number = members;
  chain_number[0].second = "1";
  auto nonce_null = members;
  nonce_null[1].second = "null";
  auto empty_recipient = members;
  // An empty string is a valid value at this level: the reader checks that the field is present
  // and is a string, not that its content makes sense.
  empty_recipient[8].second = R"("")";
  auto b_empty_recipient = b;
  b_empty_recipient.recipient.clear();

  auto extra14 = binding_values(14);
  extra14.push_back(R"("x")");

  // Two rows edit the finished text instead of the list. substr(1) drops the opening brace so that
  // one with white space around it can take its place, and inserting at size() - 1 puts a comma
  // just before the closing bracket.
  const std::vector<Row<EvmVaultSwapBinding>> rows = {
      {"as written", written(b, &serialize_evm_vault_swap_binding), b},
      {"keys reversed", object_of(reversed), b},
      {"unknown keys with nested values, one twice", object_of(with_extra), b},
      {"white space around members", " {\n\t" + object_of(members).substr(1), b},
      {"declared key twice", object_of(twice), std::nullopt},
      {"key differing in case only", object_of(case_only), std::nullopt},
      {"key differing in case besides the real one", object_of(case_and_real), b},
      {"thirteen keys", object_of(no_pay_denom), std::nullopt},
      {"chain_id a number", object_of(chain_number), std::nullopt},
      {"nonce null", object_of(nonce_null), std::nullopt},
      {"empty recipient", object_of(empty_recipient), b_empty_recipient},
      {"array of 14", array_of(binding_values(14)), b},
      {"array of 13", array_of(binding_values(13)), std::nullopt},
      {"array of 15", array_of(extra14), std::nullopt},
      {"comma before the closing bracket", array_of(binding_values(14)).insert(array_of(binding_values(14)).size() - 1, ","),
       std::nullopt},
      {"empty array", "[]", std::nullopt},
      {"empty object", "{}", std::nullopt},
      {"a string", R"("binding")", std::nullopt},
      {"null", "null", std::nullopt},
  };
  run_rows(rows, &deserialize_evm_vault_swap_binding);
}

// Two keys are removed, and the message must name owner, which is declared third, although pool,
// declared eleventh, is missing as well. The reader is built by hand because read_with discards
// the error text.
TEST(SwapBinding, MissingFieldNamedInDeclarationOrder) {
  auto members = quoted_values(binding_members(sample_binding()));
  std::erase_if(members, [](const auto& m) { return m.first == "owner" || m.first == "pool"; });
  const std::string text = object_of(members);
  FieldReader reader(text, evm_vault_swap_parse_options());
  EvmVaultSwapBinding out;
  ASSERT_FALSE(deserialize_evm_vault_swap_binding(reader, out));
  const std::string error = reader.take_error();
  EXPECT_NE(error.find("`owner`"), std::string::npos) << error;
}

// Sends all 32 control characters, DEL, a slash, a quote, a backslash and multi-byte UTF-8 through
// the writer and back. It pins the exact escapes as well as the round trip, so switching to
// another valid escape form would fail here.
TEST(SwapBinding, EveryAwkwardByteRoundTrips) {
  std::string awkward;
  // Starts at 0, so the string contains a NUL byte. push_back keeps it, whereas building the
  // string from a C literal would have stopped there.
  for (int c = 0; c < 0x20; ++c) awkward.push_back(static_cast<char>(c));
  // The slash directly after \x7f matters to the C++ compiler: a hex escape runs on for as long as
  // hex digits follow, and "/" ends it.
  awkward += "\x7f/\"\\ Größe ñ 東京";
  auto b = sample_binding();
  b.recipient = awkward;
  b.route_id = "\t\"";
  const auto text = written(b, &serialize_evm_vault_swap_binding);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find(R"(\u0000\u0001)"), std::string::npos);
  EXPECT_NE(text.find(R"(\b\t\n\u000b\f\r)"), std::string::npos);
  EXPECT_NE(text.find("\x7f/\\\"\\\\ Größe"), std::string::npos);  // DEL and "/" as they are
  const auto back = read_with(text, &deserialize_evm_vault_swap_binding);
  ASSERT_TRUE(back);
  EXPECT_TRUE(evm_vault_swap_binding_eq(*back, b));
  auto other = b;
  // Guards against a comparison that passes for any pair: pay_denom is the last field, so an
  // equality that stopped early would miss this difference.
  other.pay_denom = "upol";
  EXPECT_FALSE(evm_vault_swap_binding_eq(other, b));
}

// An authorization nests a binding, so these rows check that the outer and inner forms are
// independent: an object may contain a binding written as an array. All five fields are required,
// and the array form needs exactly five values.
TEST(SwapAuthorization, AcceptanceTable) {
  const auto a = sample_authorization();
  // Already complete JSON, so it goes into the list without jstr; quoting it would turn the object
  // into a string.
  const std::string binding_object = written(a.binding, &serialize_evm_vault_swap_binding);
  const std::vector<std::pair<std::string, std::string>> members = {
      {"schema", jstr(a.schema)}, {"proof_kind", jstr(a.proof_kind)}, {"pay_tx", jstr(a.pay_tx)},
      {"evidence_ref", jstr(a.evidence_ref)}, {"binding", binding_object}};
  auto reversed = members;
  std::reverse(reversed.begin(), reversed.end());
  auto binding_array = members;
  binding_array[4].second = array_of(binding_values(14));
  auto extra = members;
  extra.push_back({"rpc", R"({"x":[true]})"});
  auto no_binding = members;
  no_binding.pop_back();
  auto binding_null = members;
  binding_null[4].second = "null";
  auto pay_number = members;
  pay_number[2].second = "5";
  auto ref_twice = members;
  ref_twice.push_back({"evidence_ref", jstr(a.evidence_ref)});
  auto odd_schema = members;
  // The reader stores whatever schema text it finds. Code that needs a particular schema must
  // compare it after reading, since a successful read doesn't show that it matched.
  odd_schema[0].second = R"("wallet.evm_vault_swap.authorization.v2")";
  auto a_odd = a;
  a_odd.schema = "wallet.evm_vault_swap.authorization.v2";
  std::vector<std::string> values = {members[0].second, members[1].second, members[2].second, members[3].second,
                                     binding_object};
  auto four = values;
  four.pop_back();
  auto six = values;
  // Even a trailing null makes the array too long; a surplus position is refused, not taken as an
  // absent field.
  six.push_back("null");

  const std::vector<Row<EvmVaultSwapAuthorization>> rows = {
      {"as written", written(a, &serialize_evm_vault_swap_authorization), a},
      {"keys reversed", object_of(reversed), a},
      {"binding as an array", object_of(binding_array), a},
      {"extra key", object_of(extra), a},
      {"array of 5", array_of(values), a},
      {"array of 4", array_of(four), std::nullopt},
      {"array of 6", array_of(six), std::nullopt},
      {"no binding", object_of(no_binding), std::nullopt},
      {"binding null", object_of(binding_null), std::nullopt},
      {"pay_tx a number", object_of(pay_number), std::nullopt},
      {"evidence_ref twice", object_of(ref_twice), std::nullopt},
      {"other schema read as it is", object_of(odd_schema), a_odd},
  };
  run_rows(rows, &deserialize_evm_vault_swap_authorization);
}

// The eight fields of a stored transaction are all JSON strings, numbers included, so
// quoted_values can cover the full list. Whether those strings hold usable numbers or hex is
// decided later, in stored_tx_to_evm_tx.
TEST(SwapStoredTx, AcceptanceTable) {
  const auto t = sample_tx();
  const std::vector<std::pair<std::string, std::string>> members = quoted_values(
      {{"chain_id", t.chain_id}, {"nonce", t.nonce}, {"max_priority_fee_per_gas", t.max_priority_fee_per_gas},
       {"max_fee_per_gas", t.max_fee_per_gas}, {"gas_limit", t.gas_limit}, {"to", t.to}, {"value", t.value},
       {"data", t.data}});
  std::vector<std::string> values;
  for (const auto& m : members) values.push_back(m.second);
  auto extra = members;
  extra.push_back({"rpc", R"("https://x")"});
  auto nonce_twice = members;
  nonce_twice.push_back({"nonce", R"("7")"});
  auto no_gas = members;
  // Index 4 is gas_limit. Erasing it from the object leaves a gap in the middle, while the array
  // of seven loses its last value, data.
  no_gas.erase(no_gas.begin() + 4);
  auto seven = values;
  seven.pop_back();
  auto nine = values;
  nine.push_back(R"("x")");
  const std::vector<Row<EvmVaultSwapStoredTx>> rows = {
      {"as written", written(t, &serialize_evm_vault_swap_stored_tx), t},
      {"extra key", object_of(extra), t},
      {"array of 8", array_of(values), t},
      {"array of 7", array_of(seven), std::nullopt},
      {"array of 9", array_of(nine), std::nullopt},
      {"nonce twice", object_of(nonce_twice), std::nullopt},
      {"no gas_limit", object_of(no_gas), std::nullopt},
  };
  run_rows(rows, &deserialize_evm_vault_swap_stored_tx);
}

// Reading a stored transaction keeps text; this conversion turns decimal strings into integers and
// 0x-prefixed hex into bytes. The good case is checked field by field, then single changes show
// where the conversion draws the line.
TEST(SwapStoredTx, ConvertsToTheSignedTransaction) {
  const auto good = stored_tx_to_evm_tx(sample_tx());
  ASSERT_TRUE(good);
  EXPECT_EQ(good->chain_id, 1u);
  EXPECT_EQ(good->nonce, 7u);
  EXPECT_EQ(good->max_priority_fee_per_gas, 1000000000u);
  EXPECT_EQ(good->max_fee_per_gas, 30000000000u);
  EXPECT_EQ(good->gas_limit, 120000u);
  ASSERT_TRUE(good->to);
  EXPECT_EQ((*good->to)[0], 0xbb);
  EXPECT_EQ(good->value, 0u);
  ASSERT_EQ(good->data.size(), 100u);
  EXPECT_EQ(good->data[0], 0xf4);

  // change is a plain function pointer, so the lambdas in the table can't capture anything; each
  // one gets its own fresh sample to alter.
  struct Case {
    const char* name;
    void (*change)(EvmVaultSwapStoredTx&);
    bool converts;
  };
  // 18446744073709551615 is 2^64 - 1 and fits, one more does not. For the address, 38 digits make
  // 19 bytes instead of 20, and 42 digits without a prefix have the right total length but still
  // fail. "0x" means no data, whereas an empty string lacks the prefix, and "0xf4c" has three
  // digits, which don't form whole bytes.
  const Case cases[] = {
      {"upper-case data", [](EvmVaultSwapStoredTx& t) { t.data = "0xF4C6D9E0"; }, true},
      {"empty data", [](EvmVaultSwapStoredTx& t) { t.data = "0x"; }, true},
      {"largest gas limit", [](EvmVaultSwapStoredTx& t) { t.gas_limit = "18446744073709551615"; }, true},
      {"gas limit above 64 bits", [](EvmVaultSwapStoredTx& t) { t.gas_limit = "18446744073709551616"; }, false},
      {"signed nonce", [](EvmVaultSwapStoredTx& t) { t.nonce = "+7"; }, false},
      {"empty value", [](EvmVaultSwapStoredTx& t) { t.value.clear(); }, false},
      {"to of 19 bytes", [](EvmVaultSwapStoredTx& t) { t.to = "0x" + std::string(38, 'b'); }, false},
      {"to without prefix", [](EvmVaultSwapStoredTx& t) { t.to = std::string(42, 'b'); }, false},
      {"odd data", [](EvmVaultSwapStoredTx& t) { t.data = "0xf4c"; }, false},
      {"data without prefix", [](EvmVaultSwapStoredTx& t) { t.data = ""; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = sample_tx();
    c.change(t);
    const auto result = stored_tx_to_evm_tx(t);
    EXPECT_EQ(static_cast<bool>(result), c.converts);
    if (!result) {
      // The failures share one kind, so a caller can't learn from it which field was bad.
      EXPECT_EQ(result.error().kind(), EvmVaultSwapError::Kind::Corrupt);
    }
  }
}

// Values are finished JSON texts here, with the two numeric fields as bare digits, so the list
// must not go through quoted_values. Positions 5 and 6 are renamed by the test, and the two
// native_ fields stay last so that shortened arrays drop them first.
std::vector<std::pair<std::string, std::string>> outcome_members(const EvmVaultSwapSourceOutcome& o) {
  return {{"schema", jstr(o.schema)},
          {"verification", jstr(o.verification)},
          {"chain_id", jstr(o.chain_id)},
          {"pay_tx", jstr(o.pay_tx)},
          {"outcome", jstr(o.outcome)},
          {"finalized_block_number", jstr(o.finalized_block_number)},
          {"finalized_block_hash", jstr(o.finalized_block_hash)},
          {"finality_method", jstr(o.finality_method)},
          {"finalized_head_number", jstr(o.finalized_head_number)},
          {"finality_confirmations", std::to_string(o.finality_confirmations)},
          {"observed_at_unix_ms", std::to_string(o.observed_at_unix_ms)},
          {"outcome_ref", jstr(o.outcome_ref)},
          {"native_signer", jstr(o.native_signer)},
          {"native_signature", jstr(o.native_signature)}};
}

// Takes the first n values and stops at the end of the list if n is larger. Cutting from the end
// is the one way a positional array can leave fields out.
std::vector<std::string> values_of(const std::vector<std::pair<std::string, std::string>>& members, std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n && i < members.size(); ++i) out.push_back(members[i].second);
  return out;
}

// Takes the list by value, as with and replaced do, so calls can be nested and the caller's list
// stays as it was for the next row.
std::vector<std::pair<std::string, std::string>> without(std::vector<std::pair<std::string, std::string>> members,
                                                         std::initializer_list<std::string_view> keys) {
  std::erase_if(members, [&](const auto& m) { return std::find(keys.begin(), keys.end(), m.first) != keys.end(); });
  return members;
}

// Appends without looking for the key, which is how rows produce duplicates: adding a key already
// in the list makes it occur twice.
std::vector<std::pair<std::string, std::string>> with(std::vector<std::pair<std::string, std::string>> members,
                                                      std::string key, std::string value) {
  members.emplace_back(std::move(key), std::move(value));
  return members;
}

// Rewrites the value in place and keeps the position. A key that isn't in the list changes nothing
// and raises no error, so the spelling must match or the row tests the unaltered input.
std::vector<std::pair<std::string, std::string>> replaced(std::vector<std::pair<std::string, std::string>> members,
                                                          std::string_view key, std::string value) {
  for (auto& m : members) {
    if (m.first == key) m.second = value;
  }
  return members;
}

// Here some fields may be missing. Five fall back to an empty string or 0, the others are
// required, and the two finalized block fields each answer to a second name.
TEST(SwapSourceOutcome, AcceptanceTable) {
  const auto o = sample_outcome();
  const auto members = outcome_members(o);
  auto second_names = members;
  // block_number and finalized_block_number fill the same field, so giving both counts as a
  // duplicate and is refused, just like giving block_hash twice.
  second_names[5].first = "block_number";
  second_names[6].first = "block_hash";
  // What the reader must produce when the five optional keys are left out of the object: empty
  // strings and a confirmation count of 0.
  auto defaults = o;
  defaults.finality_method.clear();
  defaults.finalized_head_number.clear();
  defaults.finality_confirmations = 0;
  defaults.native_signer.clear();
  defaults.native_signature.clear();
  auto no_signature = o;
  no_signature.native_signature.clear();
  auto fifteen = values_of(members, 14);
  fifteen.push_back("null");
  const auto all = values_of(members, 14);

  // The shortest accepted array has 12 values, ending at outcome_ref. With 11 that required field
  // is gone, and with 10 observed_at_unix_ms is gone too. The defaults for finality_method and its
  // neighbours therefore help objects only, since required values follow them in an array.
  const std::vector<Row<EvmVaultSwapSourceOutcome>> rows = {
      {"as written", written(o, &serialize_evm_vault_swap_source_outcome), o},
      {"second names", object_of(second_names), o},
      {"block_number and finalized_block_number", object_of(with(members, "block_number", R"("100")")), std::nullopt},
      {"block_hash twice", object_of(with(second_names, "block_hash", jstr(o.finalized_block_hash))), std::nullopt},
      {"defaulted fields left out",
       object_of(without(members, {"finality_method", "finalized_head_number", "finality_confirmations",
                                   "native_signer", "native_signature"})),
       defaults},
      {"no observed_at_unix_ms", object_of(without(members, {"observed_at_unix_ms"})), std::nullopt},
      {"no outcome_ref", object_of(without(members, {"outcome_ref"})), std::nullopt},
      {"confirmations as a string", object_of(replaced(members, "finality_confirmations", R"("12")")), std::nullopt},
      {"negative observed_at", object_of(replaced(members, "observed_at_unix_ms", "-1")), std::nullopt},
      {"unknown key with nested value, twice",
       object_of(with(with(members, "x", R"({"y":[[1]]})"), "x", "[{}]")), o},
      {"array of 14", array_of(all), o},
      {"array of 13", array_of(values_of(members, 13)), no_signature},
      {"array of 12", array_of(values_of(members, 12)),
       [&] {
         // Twelve values end at outcome_ref, so the signer takes its default along with the
         // signature, which no_signature has already cleared.
         auto r = no_signature;
         r.native_signer.clear();
         return r;
       }()},
      {"array of 11", array_of(values_of(members, 11)), std::nullopt},
      {"array of 10", array_of(values_of(members, 10)), std::nullopt},
      {"array of 15", array_of(fifteen), std::nullopt},
      {"a string", R"("null")", std::nullopt},
  };
  run_rows(rows, &deserialize_evm_vault_swap_source_outcome);
  // Written again, the finalized names come back.
  const auto reread = read_with(object_of(second_names), &deserialize_evm_vault_swap_source_outcome);
  ASSERT_TRUE(reread);
  EXPECT_EQ(written(*reread, &serialize_evm_vault_swap_source_outcome),
            written(o, &serialize_evm_vault_swap_source_outcome));
}

// Meant for evidence whose optional fields are set. An absent one becomes "" through value_or, and
// that reads back as present but empty, not as absent; the bare sample is therefore tested through
// its written text or with explicit nulls.
std::vector<std::pair<std::string, std::string>> delivery_members(const EvmVaultSwapDeliveryEvidence& e) {
  std::vector<std::pair<std::string, std::string>> m = quoted_values(
      {{"schema", e.schema},
       {"verification", e.verification},
       {"bridge_origin", e.bridge_origin},
       {"endpoint_path", e.endpoint_path},
       {"pay_tx", e.pay_tx},
       {"authorization_evidence_ref", e.authorization_evidence_ref},
       {"target_asset", e.target_asset},
       {"target_denom", e.target_denom},
       {"recipient", e.recipient},
       {"source_amount_base_units", e.source_amount_base_units},
       {"min_output_base", e.min_output_base},
       {"assigned_vault", e.assigned_vault},
       {"assigned_vault_account_ref", e.assigned_vault_account_ref.value_or("")},
       {"assigned_vault_intake", e.assigned_vault_intake.value_or("")},
       {"assigned_vault_query_block", e.assigned_vault_query_block.value_or("")},
       {"delivery_denom", e.delivery_denom},
       {"output_base", e.output_base},
       {"delivery_ref", e.delivery_ref},
       {"proof_kind", e.proof_kind},
       {"bridge_response_json", e.bridge_response_json},
       {"bridge_response_sha256", e.bridge_response_sha256},
       {"fetched_at_unix_ms", ""},
       {"delivery_evidence_ref", e.delivery_evidence_ref},
       {"native_signer", e.native_signer},
       {"native_signature", e.native_signature}});
  // Position 21 is fetched_at_unix_ms. quoted_values put quotes around its empty text, so the
  // entry is overwritten with bare digits, because the reader refuses this field as a string.
  m[21].second = std::to_string(e.fetched_at_unix_ms);
  return m;
}

// Separates three kinds of field: required ones, three optional ones that may be null or left out,
// and the two native_ ones that may be left out but not be null.
TEST(SwapDeliveryEvidence, AcceptanceTable) {
  const auto full = sample_delivery(true);
  const auto bare = sample_delivery(false);
  const auto members = delivery_members(full);
  auto intake_absent = full;
  intake_absent.assigned_vault_intake.reset();
  auto unsigned_ = full;
  unsigned_.native_signer.clear();
  unsigned_.native_signature.clear();
  auto largest = full;
  // 2^64 - 1, the largest value the field can hold; the row with a number one higher must be
  // refused, not wrapped round to 0.
  largest.fetched_at_unix_ms = 18446744073709551615ull;
  auto all = values_of(members, 25);
  auto nulls = all;
  // Positions 12, 13 and 14 are the account reference, the intake and the query block. Nulls keep
  // the later values in place, since an array can't skip a position in the middle.
  nulls[12] = nulls[13] = nulls[14] = "null";
  auto twenty_three = values_of(members, 23);
  auto twenty_six = all;
  twenty_six.push_back(R"("")");
  auto empty_optional = full;
  // An empty string in an optional field is a value of its own and must not compare equal to an
  // absent one.
  empty_optional.assigned_vault_account_ref = "";

  // A null still uses up its key: in the query block row the first occurrence is null and the
  // second has a value, yet the object is refused as a duplicate. Arrays may end after 23, 24 or
  // 25 values; at 22, delivery_evidence_ref is missing.
  const std::vector<Row<EvmVaultSwapDeliveryEvidence>> rows = {
      {"as written, optional fields present", written(full, &serialize_evm_vault_swap_delivery_evidence), full},
      {"as written, optional fields absent", written(bare, &serialize_evm_vault_swap_delivery_evidence), bare},
      {"present empty optional", object_of(replaced(members, "assigned_vault_account_ref", R"("")")), empty_optional},
      {"intake null", object_of(replaced(members, "assigned_vault_intake", "null")), intake_absent},
      {"query block twice, first null",
       object_of(with(replaced(members, "assigned_vault_query_block", "null"), "assigned_vault_query_block",
                      R"("0x1f")")),
       std::nullopt},
      {"unsigned, keys left out", object_of(without(members, {"native_signer", "native_signature"})), unsigned_},
      {"signer null", object_of(replaced(members, "native_signer", "null")), std::nullopt},
      {"fetched_at as a string", object_of(replaced(members, "fetched_at_unix_ms", R"("0")")), std::nullopt},
      {"fetched_at largest", object_of(replaced(members, "fetched_at_unix_ms", "18446744073709551615")), largest},
      {"fetched_at above 64 bits", object_of(replaced(members, "fetched_at_unix_ms", "18446744073709551616")),
       std::nullopt},
      {"schema with a capital S",
       object_of([&] {
         // As "Schema" is an unknown key, it is skipped and the row fails because the required
         // schema is then missing.
         auto m = members;
         m[0].first = "Schema";
         return m;
       }()),
       std::nullopt},
      {"unknown member", object_of(with(members, "extra", R"({"deep":[null,1.5,"x"]})")), full},
      {"array of 25", array_of(all), full},
      {"array of 25 with null optionals", array_of(nulls), bare},
      {"array of 24", array_of(values_of(members, 24)),
       [&] {
         // Twenty-four values end at native_signer, so only the signature falls back to empty.
         auto r = full;
         r.native_signature.clear();
         return r;
       }()},
      {"array of 23", array_of(twenty_three), unsigned_},
      {"array of 22", array_of(values_of(members, 22)), std::nullopt},
      {"array of 26", array_of(twenty_six), std::nullopt},
  };
  run_rows(rows, &deserialize_evm_vault_swap_delivery_evidence);
}

// Looks at the written text itself, because reading it back couldn't tell an omitted key from one
// written as null.
TEST(SwapDeliveryEvidence, AbsentOptionalsAreLeftOut) {
  const auto text = written(sample_delivery(false), &serialize_evm_vault_swap_delivery_evidence);
  // delivery_denom must follow assigned_vault directly. The three optional fields sit between them
  // in field order, so neither their keys nor nulls may appear there.
  EXPECT_NE(text.find(R"("assigned_vault":"0x)" + std::string(40, 'b') + R"(","delivery_denom")"), std::string::npos);
  // The bridge reply is stored as a JSON string, not as a nested object. Its quotes become \", its
  // line break \n, and a quote already escaped inside it turns into \\\", so the original reply
  // bytes can be recovered.
  EXPECT_NE(text.find(R"("bridge_response_json":"{\"ok\":true,\n\"note\":\"a \\\"quoted\\\" reply\"}")"),
            std::string::npos);
  EXPECT_NE(text.find(R"("fetched_at_unix_ms":1700000000456,)"), std::string::npos);
}

// A record's text with `member` spliced in after the opening brace.
std::string record_with(const std::string& member, std::string_view status = swap::kStatusPrepared) {
  // The splice puts the new member first, ahead of the record's own. For a declared key this means
  // the added copy is met before the real one, which the "null first" row needs.
  const std::string text = evm_vault_swap_record_json(sample_record(status));
  return "{" + member + "," + text.substr(1);
}

// nested_arrays(3) gives [[[]]], so the argument is the number of levels the value adds by itself,
// not counting the object that holds it.
std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// The nine values a record array must have, in field order. The source outcome and delivery are
// left out even when the record has them; tests append those positions themselves.
std::vector<std::string> record_values(const EvmVaultSwapRecord& r) {
  return {jstr(r.schema),
          jstr(r.status),
          std::to_string(r.created_at_unix_ms),
          jstr(r.pay_tx),
          jstr(r.raw_tx),
          jstr(r.raw_tx_sha256),
          written(r.tx, &serialize_evm_vault_swap_stored_tx),
          written(r.binding, &serialize_evm_vault_swap_binding),
          written(r.authorization, &serialize_evm_vault_swap_authorization)};
}

// Whole records are stricter than the values nested in them: a repeated unknown key is refused at
// the top level but accepted inside the binding or the outcome. Arrays may have 9 to 14 values,
// with null or a missing tail standing for absent parts.
TEST(SwapRecordJson, AcceptanceTable) {
  const auto prepared = sample_record();
  const auto succeeded = sample_record(swap::kStatusSourceSucceeded);
  const std::string text = evm_vault_swap_record_json(prepared);
  const std::string succeeded_text = evm_vault_swap_record_json(succeeded);
  auto zero_time = prepared;
  zero_time.created_at_unix_ms = 0;
  auto largest_time = prepared;
  largest_time.created_at_unix_ms = 18446744073709551615ull;
  // Swaps the timestamp for arbitrary raw text, so rows can try forms that no integer writer would
  // produce. It needs the writer to emit exactly the searched text; if that changed, find would
  // return npos and replace would throw.
  const auto created_as = [&](const std::string& value) {
    std::string t = text;
    const std::string written_time = "\"created_at_unix_ms\":1700000000000";
    return t.replace(t.find(written_time), written_time.size(), "\"created_at_unix_ms\":" + value);
  };
  auto nine = record_values(prepared);
  auto ten_null = nine;
  ten_null.push_back("null");
  // Position 10 is the source outcome and position 11 the delivery, which is null because this
  // status has none yet.
  auto eleven = record_values(succeeded);
  eleven.push_back(written(*succeeded.source_outcome, &serialize_evm_vault_swap_source_outcome));
  eleven.push_back("null");
  auto twelve = eleven;
  twelve.push_back("null");  // the closure, absent
  auto thirteen = twelve;
  thirteen.push_back("null");  // the reopening, absent
  auto fourteen = thirteen;
  fourteen.push_back("null");  // the history, absent
  auto fifteen = fourteen;
  fifteen.push_back("null");
  auto eight = nine;
  eight.pop_back();
  // The binding is the second level: its unknown member may hold 126 more.
  const auto binding_text = written(prepared.binding, &serialize_evm_vault_swap_binding);
  const auto binding_deep = [&](std::size_t levels) {
    // find takes the first match. The authorization also holds a binding, but one level deeper,
    // where the depth counts worked out for these rows would be one too low.
    std::string t = text;
    return t.replace(t.find(binding_text), binding_text.size(),
                     "{\"deep\":" + nested_arrays(levels) + "," + binding_text.substr(1));
  };

  // Nesting is limited to 128 levels, counting the record as the first: 1 + 127 arrays pass and 1
  // + 128 do not, and inside the binding 2 + 126 pass and 2 + 127 do not. The timestamp takes
  // plain digits only, so -0, 1.0 and 1e0 are refused although their values are whole numbers.
  const std::vector<Row<EvmVaultSwapRecord>> rows = {
      {"prepared as written", text, prepared},
      {"source_succeeded as written", succeeded_text, succeeded},
      {"white space around", " \t\r\n" + text + "\n ", prepared},
      {"source_outcome null", record_with(R"("source_outcome":null,"delivery":null)"), prepared},
      {"source_outcome the string null", record_with(R"("source_outcome":"null")"), std::nullopt},
      {"source_outcome nul", record_with(R"("source_outcome":nul)"), std::nullopt},
      {"unknown key", record_with(R"("note":{"a":[1,2]})"), prepared},
      {"unknown key twice", record_with(R"("note":1,"note":2)"), std::nullopt},
      {"declared key twice", record_with(R"("pay_tx":"0x")"), std::nullopt},
      {"declared key twice, null first", record_with(R"("source_outcome":null)", swap::kStatusSourceSucceeded),
       std::nullopt},
      {"unknown key twice inside the binding",
       [&] {
         std::string t = text;
         return t.replace(t.find(binding_text), binding_text.size(), "{\"n\":1,\"n\":2," + binding_text.substr(1));
       }(),
       prepared},
      {"unknown key twice inside the outcome",
       [&] {
         std::string t = succeeded_text;
         const std::string head = "\"source_outcome\":{";
         // Inserted right after the outcome's opening brace. The trailing comma joins the two
         // extra members to the outcome's own first one.
         return t.insert(t.find(head) + head.size(), "\"n\":1,\"n\":[],");
       }(),
       succeeded},
      {"byte after the record", text + "x", std::nullopt},
      {"second record after the record", text + text, std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF" + text, std::nullopt},
      {"empty", "", std::nullopt},
      {"a string", "\"record\"", std::nullopt},
      {"created_at zero", created_as("0"), zero_time},
      {"created_at largest", created_as("18446744073709551615"), largest_time},
      {"created_at above 64 bits", created_as("18446744073709551616"), std::nullopt},
      {"created_at as a string", created_as("\"1700000000000\""), std::nullopt},
      {"created_at -0", created_as("-0"), std::nullopt},
      {"created_at 1.0", created_as("1.0"), std::nullopt},
      {"created_at 1e0", created_as("1e0"), std::nullopt},
      {"created_at nul", created_as("nul"), std::nullopt},
      {"created_at null", created_as("null"), std::nullopt},
      {"array of 9", array_of(nine), prepared},
      {"array of 10, null", array_of(ten_null), prepared},
      {"array of 11", array_of(eleven), succeeded},
      {"array of 8", array_of(eight), std::nullopt},
      {"array of 12, the closure null", array_of(twelve), succeeded},
      {"array of 13, the reopening null", array_of(thirteen), succeeded},
      {"array of 14, the history null", array_of(fourteen), succeeded},
      {"array of 15", array_of(fifteen), std::nullopt},
      {"128 levels in an unknown member", record_with("\"deep\":" + nested_arrays(127)), prepared},
      {"129 levels in an unknown member", record_with("\"deep\":" + nested_arrays(128)), std::nullopt},
      {"128 levels inside the binding", binding_deep(126), prepared},
      {"129 levels inside the binding", binding_deep(127), std::nullopt},
  };
  // run_rows doesn't fit here, because the parser takes text and returns a result in place of
  // filling an out parameter. With the loop in the test body, a failed ASSERT_EQ ends the whole
  // test.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = parse_evm_vault_swap_record(row.input);
    ASSERT_EQ(static_cast<bool>(got), row.expected.has_value()) << row.input;
    if (got) {
      EXPECT_EQ(*got, *row.expected);
      // Unknown keys and nulls are not written back.
      EXPECT_EQ(evm_vault_swap_record_json(*got), evm_vault_swap_record_json(*row.expected));
    }
  }
}

// For each of four statuses the written text must have a fixed start, contain no nulls and no line
// breaks, and carry an outcome or delivery exactly when the record does. Reading and writing it
// again must give the same bytes.
TEST(SwapRecordJson, WrittenFormPerStatus) {
  for (const auto status : {swap::kStatusPrepared, swap::kStatusSourceSucceeded, swap::kStatusSourceRevertedManual,
                            swap::kStatusDelivered}) {
    SCOPED_TRACE(status);
    const auto record = sample_record(status);
    const auto text = evm_vault_swap_record_json(record);
    EXPECT_TRUE(text.starts_with(R"({"schema":"wallet.evm_vault_swap.journal.v3","status":")" + std::string(status) +
                                 R"(","created_at_unix_ms":1700000000000,"pay_tx":")"));
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find("\"source_outcome\"") != std::string::npos, record.source_outcome.has_value());
    EXPECT_EQ(text.find("\"delivery\"") != std::string::npos, record.delivery.has_value());
    const auto back = parse_evm_vault_swap_record(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, record);
    EXPECT_EQ(evm_vault_swap_record_json(*back), text);

    const auto view = encode_evm_swap_record(evm_vault_swap_record_view(record));
    // The search includes the start of the journal schema's value, because nested parts such as
    // the authorization have schema members too and those remain in the view.
    EXPECT_EQ(view.find("\"schema\":\"wallet.evm_vault_swap.journal"), std::string::npos);
    // The closing quote in the pattern keeps raw_tx_sha256, which the view retains, from matching.
    EXPECT_EQ(view.find("raw_tx\""), std::string::npos);
    // The view is the record less its schema and raw transaction, the rest byte for byte.
    std::string expected = text;
    // The comma belongs to the removed piece, so what remains is still valid JSON. If the text
    // were not found, erase would throw on npos and not pass unnoticed.
    const std::string schema = R"("schema":"wallet.evm_vault_swap.journal.v3",)";
    expected.erase(expected.find(schema), schema.size());
    // Built without escaping, which works as long as raw_tx contains no characters that JSON has
    // to escape.
    const std::string raw = R"("raw_tx":")" + record.raw_tx + "\",";
    expected.erase(expected.find(raw), raw.size());
    EXPECT_EQ(view, expected);
  }
}

std::vector<std::pair<std::string, std::string>> completion_members(const LegacyEvmVaultSwapCompletion& c) {
  auto m = quoted_values({{"schema", c.schema},
                          {"verification", c.verification},
                          {"pay_tx", c.pay_tx},
                          {"authorization_evidence_ref", c.authorization_evidence_ref},
                          {"delivery_ref", c.delivery_ref},
                          {"accounting_outcome", c.accounting_outcome},
                          {"recorded_at_unix_ms", ""},
                          {"completion_ref", c.completion_ref}});
  // Position 6 is recorded_at_unix_ms, a number, so its quoted placeholder is replaced by bare
  // digits.
  m[6].second = std::to_string(c.recorded_at_unix_ms);
  return m;
}

// The legacy form shares its first nine fields with the current record and adds an optional
// completion. Both expected records are derived from the current sample, so a change to that
// sample carries over to this table.
TEST(SwapLegacyRecord, AcceptanceTable) {
  const LegacyEvmVaultSwapCompletion completion{std::string(swap::kCompletionSchema),
                                                std::string(swap::kCompletionVerification),
                                                hex64('1'),
                                                hex64('2'),
                                                std::string(64, '7'),
                                                "delivered",
                                                1700000000999,
                                                hex64('e')};
  const auto current = sample_record();
  LegacyEvmVaultSwapRecord prepared{std::string(swap::kRecordSchemaV1), "prepared", current.created_at_unix_ms,
                                    current.pay_tx, current.raw_tx, current.raw_tx_sha256, current.tx, current.binding,
                                    current.authorization, std::nullopt};
  auto completed = prepared;
  completed.status = "completed";
  completed.completion = completion;

  auto base = record_values(current);
  // Only the schema differs from the current record's values; it must be changed before members
  // and the array variants are copied from base.
  base[0] = jstr(swap::kRecordSchemaV1);
  // Paired with base by index, so the names must stay in the order in which record_values lists
  // its values.
  const std::vector<std::string> keys = {"schema", "status", "created_at_unix_ms", "pay_tx", "raw_tx",
                                         "raw_tx_sha256", "tx", "binding", "authorization"};
  std::vector<std::pair<std::string, std::string>> members;
  for (std::size_t i = 0; i < keys.size(); ++i) members.emplace_back(keys[i], base[i]);
  const auto completion_text = object_of(completion_members(completion));
  // A completed record needs two changes together: the added completion and the new status. The
  // expected record above is altered in the same two places.
  const auto completed_members = replaced(with(members, "completion", completion_text), "status", jstr("completed"));
  std::vector<std::string> completion_values;
  for (const auto& m : completion_members(completion)) completion_values.push_back(m.second);
  auto seven = completion_values;
  seven.pop_back();

  auto array_null = base;
  // The legacy array has exactly ten positions, so an absent completion must be written as null.
  // Nine values are refused here, although the current format accepts them.
  array_null.push_back("null");
  auto array_completed = base;
  array_completed[1] = jstr("completed");
  array_completed.push_back(array_of(completion_values));
  auto eleven = array_null;
  eleven.push_back("null");

  // A completion is either null, left out or complete: an empty object and one lacking
  // completion_ref are both refused. The current format's source_outcome and delivery are unknown
  // keys here, so even contents of the wrong shape, such as [1], are skipped.
  const std::vector<Row<LegacyEvmVaultSwapRecord>> rows = {
      {"prepared without completion", object_of(members), prepared},
      {"completion null", object_of(with(members, "completion", "null")), prepared},
      {"completed", object_of(completed_members), completed},
      {"completion as an array", object_of(replaced(completed_members, "completion", array_of(completion_values))),
       completed},
      {"completion of 7 values", object_of(replaced(completed_members, "completion", array_of(seven))),
       std::nullopt},
      {"completion empty", object_of(with(members, "completion", "{}")), std::nullopt},
      {"completion without completion_ref",
       object_of(replaced(completed_members, "completion",
                          object_of(without(completion_members(completion), {"completion_ref"})))),
       std::nullopt},
      {"completion with an unknown key",
       object_of(replaced(completed_members, "completion",
                          object_of(with(completion_members(completion), "x", "{}")))),
       completed},
      {"current members skipped",
       object_of(with(with(members, "source_outcome", "{}"), "delivery", "[1]")), prepared},
      {"created_at as a string", object_of(replaced(members, "created_at_unix_ms", "\"1\"")), std::nullopt},
      {"key twice", object_of(with(members, "status", jstr("prepared"))), std::nullopt},
      {"array of 10, null", array_of(array_null), prepared},
      {"array of 10, completed", array_of(array_completed), completed},
      {"array of 9", array_of(base), std::nullopt},
      {"array of 11", array_of(eleven), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = parse_legacy_evm_vault_swap_record(row.input);
    ASSERT_EQ(static_cast<bool>(got), row.expected.has_value()) << row.input;
    if (got) {
      EXPECT_EQ(*got, *row.expected);
    }
  }
}

// Pins the message texts word for word, then the rules for fixed-length hex. A wrapped streaming
// error passes on its own message, while the bare Streaming kind gives a general one; io and json
// errors return the text they were built with.
TEST(SwapErrors, MessagesAndHexTest) {
  using Kind = EvmVaultSwapError::Kind;
  EXPECT_EQ(evm_vault_swap_error_message(Kind::Corrupt),
            "EVM vault-swap recovery record is corrupt or unauthenticated");
  EXPECT_EQ(evm_vault_swap_error_message(Kind::BadTransition),
            "the EVM vault swap cannot make that lifecycle transition");
  EXPECT_EQ(evm_vault_swap_error_message(StreamingRecoveryError(StreamingRecoveryError::Kind::Corrupt)),
            "streaming recovery record is corrupt");
  EXPECT_EQ(evm_vault_swap_error_message(Kind::Streaming), "streaming recovery io error");
  EXPECT_EQ(evm_vault_swap_error_message(EvmVaultSwapError::io({0, "failed to write whole buffer"})),
            "failed to write whole buffer");
  EXPECT_EQ(evm_vault_swap_error_message(EvmVaultSwapError::json("bad")), "bad");

  const std::string digits(64, 'a');
  struct Case {
    std::string text;
    bool prefixed;
    bool expected;
  };
  // 32 bytes need 64 digits, so 63 and 65 fail. Digits must be lower case, the prefix must be "0x"
  // and not "0X", and it must be there exactly when the third argument asks for it. With the
  // fourth argument true, a value of nothing but zeros is refused as well.
  const Case cases[] = {
      {"0x" + digits, true, true},
      {"0x" + std::string(63, 'a') + "A", true, false},
      {"0X" + digits, true, false},
      {"0x" + std::string(63, 'a'), true, false},
      {"0x" + std::string(65, 'a'), true, false},
      {"0x" + std::string(64, '0'), true, false},
      {"0x" + std::string(63, 'a') + "g", true, false},
      {"0", true, false},
      {digits, false, true},
      {"0x" + digits, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_canonical_hex(c.text, 32, c.prefixed, true), c.expected) << c.text;
  }
  // The same all-zero text passes once the fourth argument is false, which shows that its refusal
  // above came from that flag and not from its form.
  EXPECT_TRUE(is_canonical_hex("0x" + std::string(64, '0'), 32, true, false));
}

}  // namespace
}  // namespace velk::swap_journal
