/*
 * Checks the readers that pull one named argument out of a command's JSON arguments, and the exact
 * text they give when they refuse. A table test sends each row through outcome, which picks the
 * reader by Kind and keeps only the refusal, so it proves that a value is accepted but not what
 * was read. A second test defines a record with a single field and looks at the value too, because
 * its array form has length messages of its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/record/args.hpp"
#include "tests/record/sample_records.hpp"

namespace velk {
namespace {

// Selects the reader in outcome. Request and Legs share read_argument and differ only in the
// descriptor passed, a single record against a list of records.
enum class Kind { Text, OptionalText, Bool, U32, I64, OptionalCount, Request, Legs };

// The refusal text, or "" when the argument reads.
std::string outcome(const char* command, const Json& args, const char* key, Kind kind) {
  // Generic because the readers return results of different value types; the value itself is
  // dropped, and success becomes the empty string.
  const auto text = [](const auto& r) { return r.ok() ? std::string() : r.error(); };
  switch (kind) {
    // An empty string is still text, so {"label":""} reads, while a null label is refused as the
    // wrong type.
    case Kind::Text: return text(read_text_argument(command, args, key));
    // The argument may be left out: asking for rpc in {"payTx":"0x1"} reads. A value of another
    // type, such as 5, is still refused.
    case Kind::OptionalText: return text(read_optional_text_argument(command, args, key));
    case Kind::Bool: return text(read_bool_argument(command, args, key));
    // The range ends at 4294967295; 4294967296 and -1 are invalid values. 2.0 is an invalid type,
    // since a floating point number is refused even when it is whole.
    case Kind::U32: return text(read_u32_argument(command, args, key));
    // The lowest value, -9223372036854775808, reads, and 9223372036854775808 is one past the top
    // and refused. 1e3 is refused as floating point 1000.0.
    case Kind::I64: return text(read_i64_argument(command, args, key));
    // Absent and null both read here, unlike the required readers, which refuse each with its own
    // text. A present value must still be a count, so -12 and "24" are refused.
    case Kind::OptionalCount: return text(read_optional_count_argument(command, args, key));
    case Kind::Request: return text(read_argument(command, args, key, sample::kRequest));
    // One bad element refuses the whole list, and the text does not say which: in the last row the
    // third leg lacks denom, and only the missing field is named.
    case Kind::Legs: return text(read_argument(command, args, key, record::list(sample::kLeg)));
  }
  // Reached only by a value outside the enumerators. It differs from the empty string, so such a
  // case cannot pass for a successful read.
  return "?";
}

// A refusal names the argument and the command, then the reason. Arguments that are not an object,
// such as [1] or null, count as lacking the key, and so does Req when req is asked for. A present
// null is different: it reaches the type check. Extra arguments such as foo are ignored.
TEST(CommandArguments, RefusalTexts) {
  const struct {
    const char* command;
    const char* args;
    const char* key;
    Kind kind;
    // Compared whole, so a change of wording or punctuation in a reader fails the row; empty means
    // the argument reads.
    std::string want;
  } cases[] = {
      {"sign_and_broadcast", "{}", "req", Kind::Request,
       "invalid args `req` for command `sign_and_broadcast`: command sign_and_broadcast missing required key req"},
      {"sign_and_broadcast", "[1]", "req", Kind::Request,
       "invalid args `req` for command `sign_and_broadcast`: command sign_and_broadcast missing required key req"},
      {"sign_and_broadcast", "null", "req", Kind::Request,
       "invalid args `req` for command `sign_and_broadcast`: command sign_and_broadcast missing required key req"},
      {"sign_and_broadcast", R"({"req":null})", "req", Kind::Request,
       "invalid args `req` for command `sign_and_broadcast`: invalid type: null, expected struct Request"},
      {"sign_and_broadcast", R"({"req":"x"})", "req", Kind::Request,
       R"(invalid args `req` for command `sign_and_broadcast`: invalid type: string "x", expected struct Request)"},
      {"sign_and_broadcast", R"({"req":{"intent":["claimyield"],"memo":""}})", "req", Kind::Request,
       "invalid args `req` for command `sign_and_broadcast`: missing field `prefix`"},
      {"sign_and_broadcast", R"({"req":{"intent":["claimyield"],"memo":"","prefix":"p"},"foo":1})", "req",
       Kind::Request, ""},
      {"sign_and_broadcast", R"({"Req":{}})", "req", Kind::Request,
       "invalid args `req` for command `sign_and_broadcast`: command sign_and_broadcast missing required key req"},
      {"account_select", R"({"index":-1})", "index", Kind::U32,
       "invalid args `index` for command `account_select`: invalid value: integer `-1`, expected u32"},
      {"account_select", R"({"index":1.5})", "index", Kind::U32,
       "invalid args `index` for command `account_select`: invalid type: floating point `1.5`, expected u32"},
      {"account_select", R"({"index":2.0})", "index", Kind::U32,
       "invalid args `index` for command `account_select`: invalid type: floating point `2.0`, expected u32"},
      {"account_select", R"({"index":4294967296})", "index", Kind::U32,
       "invalid args `index` for command `account_select`: invalid value: integer `4294967296`, expected u32"},
      {"account_select", R"({"index":4294967295})", "index", Kind::U32, ""},
      {"account_select", R"({"index":null})", "index", Kind::U32,
       "invalid args `index` for command `account_select`: invalid type: null, expected u32"},
      {"transaction_reconcile", R"({"resend":"true"})", "resend", Kind::Bool,
       R"(invalid args `resend` for command `transaction_reconcile`: invalid type: string "true", expected a boolean)"},
      {"transaction_reconcile", R"({"resend":false})", "resend", Kind::Bool, ""},
      {"vault_secure", R"({"words":-12})", "words", Kind::OptionalCount,
       "invalid args `words` for command `vault_secure`: invalid value: integer `-12`, expected usize"},
      {"vault_secure", R"({"words":null})", "words", Kind::OptionalCount, ""},
      {"vault_secure", R"({})", "words", Kind::OptionalCount, ""},
      {"vault_secure", R"({"words":24})", "words", Kind::OptionalCount, ""},
      {"vault_secure", R"({"words":"24"})", "words", Kind::OptionalCount,
       R"(invalid args `words` for command `vault_secure`: invalid type: string "24", expected usize)"},
      {"evm_vault_swap_reconcile", R"({"payTx":"0x1"})", "rpc", Kind::OptionalText, ""},
      {"evm_vault_swap_reconcile", R"({"rpc":5})", "rpc", Kind::OptionalText,
       "invalid args `rpc` for command `evm_vault_swap_reconcile`: invalid type: integer `5`, expected a string"},
      {"evm_vault_swap_reconcile", R"({"rpc":null})", "payTx", Kind::Text,
       "invalid args `payTx` for command `evm_vault_swap_reconcile`: command evm_vault_swap_reconcile missing "
       "required key payTx"},
      {"account_add", R"({"label":""})", "label", Kind::Text, ""},
      {"account_add", R"({"label":null})", "label", Kind::Text,
       "invalid args `label` for command `account_add`: invalid type: null, expected a string"},
      {"provider_onboard_material", R"({"ts":-9223372036854775808})", "ts", Kind::I64, ""},
      {"provider_onboard_material", R"({"ts":9223372036854775808})", "ts", Kind::I64,
       "invalid args `ts` for command `provider_onboard_material`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {"provider_onboard_material", R"({"ts":1e3})", "ts", Kind::I64,
       "invalid args `ts` for command `provider_onboard_material`: invalid type: floating point `1000.0`, expected i64"},
      {"emergency_sweep", R"({"legs":{}})", "legs", Kind::Legs,
       "invalid args `legs` for command `emergency_sweep`: invalid type: map, expected a sequence"},
      {"emergency_sweep", R"({"legs":null})", "legs", Kind::Legs,
       "invalid args `legs` for command `emergency_sweep`: invalid type: null, expected a sequence"},
      {"emergency_sweep", R"({"legs":[]})", "legs", Kind::Legs, ""},
      {"emergency_sweep", R"({"legs":[{"denom":"a"},["b",1],{"weight":2}]})", "legs", Kind::Legs,
       "invalid args `legs` for command `emergency_sweep`: missing field `denom`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.command, Json::parse(c.args), c.key, c.kind), c.want) << c.command << " " << c.args;
  }
}

// A record with one field still has an array form, and the length texts must say "1 element" in
// the singular.
TEST(CommandArguments, OneElementRecordArrayForm) {
  struct Submit {
    Json intent;
    bool operator==(const Submit&) const = default;
  };
  // Static storage lets the lambda below use the descriptor without capturing it.
  static constexpr auto kSubmit = record::define<Submit>("SorvatBondIntentSubmitRequest",
                                                         record::required("intent", &Submit::intent));
  const auto read = [](const char* args) {
    auto r = read_argument("sorvat_submit_bond_intent", Json::parse(args), "req", kSubmit);
    // The "intent=" prefix keeps a value that was read apart from a refusal text, as both come
    // back as strings.
    return r.ok() ? "intent=" + r->intent.dump() : r.error();
  };
  EXPECT_EQ(read(R"({"req":[]})"), "invalid args `req` for command `sorvat_submit_bond_intent`: invalid length 0, "
                                   "expected struct SorvatBondIntentSubmitRequest with 1 element");
  EXPECT_EQ(read(R"({"req":[1,2]})"),
            "invalid args `req` for command `sorvat_submit_bond_intent`: invalid length 2, expected fewer elements "
            "in array");
  // Required means present, not non-null: the field holds any JSON, so null is a value here.
  EXPECT_EQ(read(R"({"req":[null]})"), "intent=null");
  // The undeclared x is skipped, whereas the surplus element of [1,2] above is refused.
  EXPECT_EQ(read(R"({"req":{"intent":{"a":1},"x":2}})"), R"(intent={"a":1})");
  // The empty object names the missing field, while the empty array reports its length.
  EXPECT_EQ(read(R"({"req":{}})"),
            "invalid args `req` for command `sorvat_submit_bond_intent`: missing field `intent`");
}

}  // namespace
}  // namespace velk
