/*
 * Checks four small request records, each with its own table of JSON texts. A text is parsed and
 * given to the general reader, then to the named reader for its form where the test has one, and
 * both must give the same error. Two of the records also have writers, and their output is read
 * back and compared. The records differ in which fields may be absent, and that decides how short
 * an array may be.
 */
#include <gtest/gtest.h>

#include <string>

#include "model/requests/small_requests.hpp"
#include "tests/requests/support.hpp"

namespace velk::requests {
namespace {

using testing::failure;
using testing::tree;

TEST(SetSafeRequest, Forms) {
  // Both fields are optional, so an empty object and an empty array are valid and a length error
  // can come only from a surplus. `Eth` is skipped as an unknown key because of its capital. Texts
  // are kept as given: an empty one stays present, and " x " keeps its spaces.
  const struct {
    const char* json;
    const char* error;
    std::optional<std::string> cosmos;
    std::optional<std::string> eth;
  } cases[] = {
      {"{}", "", std::nullopt, std::nullopt},
      {"[]", "", std::nullopt, std::nullopt},
      {R"({"cosmos":null})", "", std::nullopt, std::nullopt},
      {R"(["velk1a"])", "", "velk1a", std::nullopt},
      {R"([null,"0xab"])", "", std::nullopt, "0xab"},
      {R"({"Eth":"0xab"})", "", std::nullopt, std::nullopt},
      {R"({"cosmos":"","eth":" x "})", "", "", " x "},
      {R"({"eth":5})", "invalid type: integer `5`, expected a string", std::nullopt, std::nullopt},
      {R"(["a","b","c"])", "invalid length 3, expected fewer elements in array", std::nullopt, std::nullopt},
      {R"(["a","b","c","d"])", "invalid length 4, expected fewer elements in array", std::nullopt, std::nullopt},
      {R"([1,"b","c"])", "invalid type: integer `1`, expected a string", std::nullopt, std::nullopt},
      {R"("x")", R"(invalid type: string "x", expected struct SetSafeRequest)", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Json value = tree(c.json);
    const auto r = kSetSafeRequest.read(value);
    EXPECT_EQ(failure(r), c.error);
    if (value.is_object()) {
      EXPECT_EQ(failure(read_set_safe_request(value)), c.error);
    }
    if (value.is_array()) {
      EXPECT_EQ(failure(visit_set_safe_seq(value)), c.error);
    }
    // A failed read has no fields to compare; the nullopt values in those rows are fillers.
    if (r.ok()) {
      EXPECT_EQ(r->cosmos, c.cosmos);
      EXPECT_EQ(r->eth, c.eth);
    }
  }
}

TEST(BondIntentSubmitRequest, FormsAndWriter) {
  // The intent is kept as raw JSON, and null counts as a value: {"intent":null} and [null] are
  // accepted, while a missing key or an empty array is refused.
  const struct {
    const char* json;
    const char* error;
    const char* intent;
  } cases[] = {
      {R"({"intent":null})", "", "null"},
      {R"({"intent":{"a":[1,"x"]},"other":1})", "", R"({"a":[1,"x"]})"},
      {"{}", "missing field `intent`", ""},
      {R"([{"a":1}])", "", R"({"a":1})"},
      {"[null]", "", "null"},
      {"[]", "invalid length 0, expected struct SorvatBondIntentSubmitRequest with 1 element", ""},
      {"[1,2]", "invalid length 2, expected fewer elements in array", ""},
      {"true", "invalid type: boolean `true`, expected struct SorvatBondIntentSubmitRequest", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Json value = tree(c.json);
    const auto r = kBondIntentSubmitRequest.read(value);
    EXPECT_EQ(failure(r), c.error);
    if (value.is_object()) {
      EXPECT_EQ(failure(read_bond_intent_submit_request(value)), c.error);
    }
    // Has to come before tree(c.intent), because failing rows carry no JSON text to parse there.
    if (!r.ok()) continue;
    EXPECT_EQ(r->intent, tree(c.intent));
    const Json written = serialize_bond_intent_submit_request(r.value());
    // The second row's input also holds `other`. The writer gives back the intent alone, so an
    // unknown key does not survive the trip.
    EXPECT_EQ(canonical_json_text(written), std::string(R"({"intent":)") + canonical_json_text(tree(c.intent)) + "}");
    const auto back = read_bond_intent_submit_request(written);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), r.value());
  }
}

TEST(WithdrawSubmitRequest, FormsAndWriter) {
  // Both fields are required. An array with one value stops at position 1 and reports length 1; a
  // third value, even null, is surplus.
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"host_id":"h","host_account":"a"})", ""},
      {"{}", "missing field `host_id`"},
      {R"({"host_id":"a"})", "missing field `host_account`"},
      {R"({"host_account":1})", "invalid type: integer `1`, expected a string"},
      {"[]", "invalid length 0, expected struct SorvatWithdrawRequestSubmitRequest with 2 elements"},
      {R"(["h"])", "invalid length 1, expected struct SorvatWithdrawRequestSubmitRequest with 2 elements"},
      {R"(["h","a"])", ""},
      {R"(["h","a",null])", "invalid length 3, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct SorvatWithdrawRequestSubmitRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Json value = tree(c.json);
    EXPECT_EQ(failure(kWithdrawSubmitRequest.read(value)), c.error);
    if (value.is_object()) {
      EXPECT_EQ(failure(read_withdraw_submit_request(value)), c.error);
    }
    if (value.is_array()) {
      EXPECT_EQ(failure(visit_withdraw_submit_seq(value)), c.error);
    }
  }
  // The double quote inside the account has to be escaped again on writing. host_account is
  // written first because keys are sorted, though host_id is the first array value.
  const auto r = visit_withdraw_submit_seq(tree(R"(["host-1","acc\"1"])"));
  ASSERT_TRUE(r.ok());
  const Json written = serialize_withdraw_submit_request(r.value());
  EXPECT_EQ(canonical_json_text(written), R"({"host_account":"acc\"1","host_id":"host-1"})");
  const auto back = read_withdraw_submit_request(written);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), r.value());
}

TEST(MinerStartReq, Forms) {
  // The array order is host, port, account, threads, light, with the optional port between two
  // required texts. So ["h"] passes over port as absent and fails at account, position 2, which
  // gives length 2, the same as ["h",80]. When account follows, port cannot be left out of an
  // array, only set to null. Numbers must be integers in range: 65535 fits a port, 70000 does not,
  // and 8.0 is refused as floating point.
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"host":"h","account":"a"})", ""},
      {R"({"host":"h","account":"a","port":65535,"threads":4294967295,"light":false})", ""},
      {R"({"host":"h","account":"a","port":null,"threads":null,"light":null})", ""},
      {R"({"host":"h","account":"a","port":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"host":"h","account":"a","port":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"host":"h","account":"a","port":8.0})", "invalid type: floating point `8.0`, expected u16"},
      {R"({"host":"h","account":"a","threads":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"host":"h","account":"a","light":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"host":"h"})", "missing field `account`"},
      {R"({})", "missing field `host`"},
      {R"({"account":5})", "invalid type: integer `5`, expected a string"},
      {"[]", "invalid length 0, expected struct MinerStartReq with 5 elements"},
      {R"(["h"])", "invalid length 2, expected struct MinerStartReq with 5 elements"},
      {R"(["h",80])", "invalid length 2, expected struct MinerStartReq with 5 elements"},
      {R"(["h",null,"a"])", ""},
      {R"(["h","80","a"])", R"(invalid type: string "80", expected u16)"},
      {R"(["h",80,"a",2])", ""},
      {R"(["h",80,"a",2,true])", ""},
      {R"(["h",80,"a",2,true,null])", "invalid length 6, expected fewer elements in array"},
      {R"(["h",80,"a",2,true,1,2])", "invalid length 7, expected fewer elements in array"},
      {"1", "invalid type: integer `1`, expected struct MinerStartReq"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Json value = tree(c.json);
    EXPECT_EQ(failure(kMinerStartReq.read(value)), c.error);
    // In the object form a wrong value is reported before a missing field: {"account":5} fails on
    // the number, not on the absent host.
    if (value.is_object()) {
      EXPECT_EQ(failure(read_miner_start_request(value)), c.error);
    }
    if (value.is_array()) {
      EXPECT_EQ(failure(visit_miner_start_seq(value)), c.error);
    }
  }
  // Three values are the shortest valid array; threads and light lie past its end and read as
  // absent.
  const auto r = visit_miner_start_seq(tree(R"(["h",80,"a"])"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->port, std::optional<std::uint16_t>(80));
  EXPECT_FALSE(r->threads);
  EXPECT_FALSE(r->light);
}

}  // namespace
}  // namespace velk::requests
