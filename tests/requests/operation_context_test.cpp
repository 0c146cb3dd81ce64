/*
 * Checks how an operation's kind and its context are read from JSON and written back. The kind is
 * tested first, as a word or as a map with a single key, and then the context that pairs a kind
 * with an intent, as an object or an array. The tables fix which error is reported when an input
 * has several faults. The last test follows the intent through reading and writing to show that
 * its content stays the same.
 */
#include <gtest/gtest.h>

#include "model/requests/operation_context.hpp"
#include "tests/requests/support.hpp"

namespace velk::requests {
namespace {

using testing::failure;
using testing::tree;

// The map form is the word as a key with null as its value, so `{"lp_join":null}` equals
// `"lp_join"`. The number of keys is checked before the word: `{}` and a map with two valid words
// get the same refusal. Words must match exactly, with no trimming or change of letter case.
TEST(OperationKind, Forms) {
  const struct {
    const char* json;
    // Set only in rows that must be accepted; the loop uses it to decide whether there is a value
    // to compare.
    std::optional<OperationKind> kind;
    const char* error;
  } cases[] = {
      {R"("bond")", OperationKind::Bond, ""},
      {R"("lp")", OperationKind::Lp, ""},
      {R"("lp_join")", OperationKind::LpJoin, ""},
      {R"({"lp_join":null})", OperationKind::LpJoin, ""},
      {R"("Bond")", std::nullopt, "unknown variant `Bond`, expected one of `bond`, `lp`, `lp_join`"},
      {R"("BOND")", std::nullopt, "unknown variant `BOND`, expected one of `bond`, `lp`, `lp_join`"},
      {R"(" bond")", std::nullopt, "unknown variant ` bond`, expected one of `bond`, `lp`, `lp_join`"},
      {R"("")", std::nullopt, "unknown variant ``, expected one of `bond`, `lp`, `lp_join`"},
      {R"({"lp":0})", std::nullopt, "invalid type: integer `0`, expected unit"},
      {R"({"lp":{}})", std::nullopt, "invalid type: map, expected unit"},
      // The word is judged before the value that came with it.
      {R"({"x":1})", std::nullopt, "unknown variant `x`, expected one of `bond`, `lp`, `lp_join`"},
      {R"({})", std::nullopt, "invalid value: map, expected map with a single key"},
      {R"({"bond":null,"lp":null})", std::nullopt, "invalid value: map, expected map with a single key"},
      {"3", std::nullopt, "invalid type: integer `3`, expected string or map"},
      {"null", std::nullopt, "invalid type: null, expected string or map"},
      {R"(["bond"])", std::nullopt, "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto r = operation_kind_from_value(tree(c.json));
    EXPECT_EQ(failure(r), c.error);
    if (c.kind) {
      // Stops the test before value() is called on a failed result.
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r.value(), *c.kind);
    }
    // The context entry reader and the stored-path word check agree with it.
    EXPECT_EQ(failure(read_operation_kind_entry(tree(c.json))), c.error);
  }
  // The word check alone, without a value beside it. The underscore is part of the word, so
  // `lpjoin` is unknown.
  EXPECT_EQ(failure(operation_kind_variant_id("lp_join")), "");
  EXPECT_EQ(failure(operation_kind_variant_id("lpjoin")),
            "unknown variant `lpjoin`, expected one of `bond`, `lp`, `lp_join`");
  // Needs a name because the visitor takes the accompanying value by pointer. A valid word with 1
  // beside it fails just as `{"lp":0}` does in the table.
  const Json one = Json(1);
  EXPECT_EQ(failure(visit_operation_kind("bond", &one)), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(operation_kind_word(OperationKind::LpJoin), "lp_join");
}

// A null intent is accepted but an absent one is not, so presence is what counts. Object keys are
// read in sorted order, and reading ends at the first fault: in `{"kind":"Bond","zz":1}` the kind
// comes before `zz`, so the bad word is reported and not the unknown key.
TEST(OperationContext, ObjectAndArrayForms) {
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"kind":"lp","intent":null})", ""},
      {R"({"kind":"bond","intent":{"messageRoot":"ab"}})", ""},
      {R"({"kind":"lp"})", "missing field `intent`"},
      {R"({})", "missing field `kind`"},
      {R"({"intent":1})", "missing field `kind`"},
      {R"({"kind":"bond","intent":{},"note":1})", "unknown field `note`, expected `kind` or `intent`"},
      // An undeclared key ends the reading before any missing field is sought.
      {R"({"x":1})", "unknown field `x`, expected `kind` or `intent`"},
      // "Kind" sorts before "intent" and is refused first; "intent" before "kind".
      {R"({"Kind":"bond","intent":1})", "unknown field `Kind`, expected `kind` or `intent`"},
      {R"({"kind":"Bond","zz":1})", "unknown variant `Bond`, expected one of `bond`, `lp`, `lp_join`"},
      {R"({"kind":{"lp":0},"intent":1})", "invalid type: integer `0`, expected unit"},
      {R"(["lp",{}])", ""},
      {R"([{"lp_join":null},null])", ""},
      {R"([])", "invalid length 0, expected struct Context with 2 elements"},
      {R"(["lp"])", "invalid length 1, expected struct Context with 2 elements"},
      {R"(["lp",1,2])", "invalid length 3, expected fewer elements in array"},
      // A bad kind is reported before the length.
      {R"(["x"])", "unknown variant `x`, expected one of `bond`, `lp`, `lp_join`"},
      {R"(["x",1,2])", "unknown variant `x`, expected one of `bond`, `lp`, `lp_join`"},
      {R"("bond")", R"(invalid type: string "bond", expected struct Context)"},
      {"7", "invalid type: integer `7`, expected struct Context"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Json value = tree(c.json);
    // Strings and numbers are tested through this reader alone. Objects and arrays also go
    // straight to their own readers below, which must word the error the same way.
    EXPECT_EQ(failure(kContext.read(value)), c.error);
    if (value.is_object()) {
      EXPECT_EQ(failure(read_operation_context(value)), c.error);
    }
    if (value.is_array()) {
      EXPECT_EQ(failure(visit_operation_context_seq(value)), c.error);
    }
  }
}

TEST(OperationContext, IntentKeptUnchangedAndWrittenBack) {
  // The kind uses the map form, and the intent mixes nesting, a fraction and a null, so a reader
  // that reshaped or dropped parts of it would fail the comparison below.
  const Json value = tree(R"({"kind":{"lp":null},"intent":{"messageRoot":"ab","n":[1,2.5,null]}})");
  const auto context = read_operation_context(value);
  ASSERT_TRUE(context.ok());
  EXPECT_EQ(context->kind, OperationKind::Lp);
  EXPECT_EQ(context->intent, value["intent"]);
  const Json written = serialize_operation_context(context.value());
  // The kind comes out as the bare word even though it was read from a map, so the written text
  // can differ from the input while the value stays equal.
  EXPECT_EQ(canonical_json_text(written), R"({"intent":{"messageRoot":"ab","n":[1,2.5,null]},"kind":"lp"})");
  const auto back = kContext.read(written);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), context.value());

  // The array form must keep a null intent as JSON null.
  const auto null_intent = visit_operation_context_seq(tree(R"(["bond",null])"));
  ASSERT_TRUE(null_intent.ok());
  EXPECT_TRUE(null_intent->intent.is_null());
  // The null has to be written out, because a context without the `intent` key would be refused
  // when read back.
  EXPECT_EQ(canonical_json_text(serialize_operation_context(null_intent.value())), R"({"intent":null,"kind":"bond"})");
}

}  // namespace
}  // namespace velk::requests
