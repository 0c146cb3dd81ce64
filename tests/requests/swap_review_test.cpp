/*
 * Tests the readers that turn a JSON value into the vault swap review and into the prepare
 * request, which holds a transaction and that review. Tables feed a value to read and compare its
 * failure text, empty on success, so accepted forms and exact error wording are pinned together.
 * Requests start from one good base object, which edited copies and changes by one or two keys.
 * Separate tests check that the values read are unchanged, and that a repeated key is refused from
 * the parser's record of duplicates.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/requests/repeated_fields.hpp"
#include "model/requests/swap_requests.hpp"
#include "tests/requests/support.hpp"

namespace velk::requests {
namespace {

using testing::edited;
using testing::failure;
using testing::strings;
using testing::tree;

Json review() {
  return tree(R"({"owner":"0x9858EfFD232B4033E47d90003D41EC34EcaEda94","source_amount_base_units":"1000",)"
              R"("rail":"eth-cosmos","route_id":"ethereum-eth-atom-opening","target_asset":"atom",)"
              R"("target_denom":"uatom","recipient":"cosmos1abc","min_output_base":"990",)"
              R"("pool":"0x3445B025977CA236335563117B4A69789D0889A4","account_id":"account-0","pay_denom":"ueth"})");
}

// An object is read by key and an array by position, so the array must have exactly eleven
// elements: ten and twelve fail with different texts. With pay_denom and rail both removed the
// error names rail, since the declared field order decides, not the order of the edits.
TEST(EvmVaultSwapReview, Forms) {
  const struct {
    const char* name;
    Json value;
    std::string error;
  } cases[] = {
      {"object", review(), ""},
      {"unknown key skipped", edited(review(), {{"note", R"({"x":[1]})"}}), ""},
      {"missing pay_denom", edited(review(), {{"pay_denom", std::nullopt}}), "missing field `pay_denom`"},
      {"first missing in field order", edited(review(), {{"pay_denom", std::nullopt}, {"rail", std::nullopt}}),
       "missing field `rail`"},
      {"number member", edited(review(), {{"min_output_base", "990"}}),
       "invalid type: integer `990`, expected a string"},
      {"eleven strings", strings(11), ""},
      {"ten strings", strings(10), "invalid length 10, expected struct EvmVaultSwapReview with 11 elements"},
      {"twelve strings", strings(12), "invalid length 12, expected fewer elements in array"},
      {"number", Json(5), "invalid type: integer `5`, expected struct EvmVaultSwapReview"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(kEvmVaultSwapReview.read(c.value)), c.error);
  }
}

TEST(EvmVaultSwapReview, KeepsTextsAsGivenInEitherForm) {
  const auto from_object = kEvmVaultSwapReview.read(review());
  ASSERT_TRUE(from_object.ok());
  EXPECT_EQ(from_object->owner, "0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
  EXPECT_EQ(from_object->target_asset, "atom");
  EXPECT_EQ(from_object->pay_denom, "ueth");

  Json array = Json::array();
  // keys() gives the positional order, so the array carries the object's values where the reader
  // expects them. The key is made a std::string for the lookup.
  for (const auto key : kEvmVaultSwapReview.keys()) array.push_back(review()[std::string(key)]);
  const auto from_array = kEvmVaultSwapReview.read(array);
  ASSERT_TRUE(from_array.ok());
  EXPECT_EQ(*from_array, *from_object);
}

TEST(EvmVaultSwapReview, OwnerTwiceIsRefused) {
  std::vector<JsonDuplicateKey> repeats;
  JsonParseOptions options;
  options.duplicate_keys = &repeats;
  // The parse succeeds despite the repeated owner and records it in repeats. The refusal is a
  // separate call, which is told where the review sits in the document and which keys to look for.
  ASSERT_TRUE(parse_json(R"({"review":{"owner":"0x1","owner":"0x2"}})", options).ok());
  EXPECT_EQ(failure(refuse_repeated_fields(repeats, "/review", kEvmVaultSwapReview.keys())), "duplicate field `owner`");
}

Json payment() {
  return tree(R"({"chain_id":"1","nonce":"0","max_priority_fee_per_gas":"1","max_fee_per_gas":"2",)"
              R"("gas_limit":"90000","to":"0x3445B025977CA236335563117B4A69789D0889A4","value":"0","data":"0x"})");
}

Json prepare_request() {
  Json out = Json::object();
  out["tx"] = payment();
  out["review"] = review();
  return out;
}

// Errors of the nested readers come through unchanged: a review of {"owner":5} fails on the type
// of owner, although ten other fields are missing too. An empty object names tx, as the field read
// first.
TEST(EvmVaultSwapPrepareRequest, Forms) {
  const struct {
    const char* name;
    Json value;
    std::string error;
  } cases[] = {
      {"object", prepare_request(), ""},
      {"array of two", Json::array({payment(), review()}), ""},
      {"unknown key skipped", edited(prepare_request(), {{"note", "1"}}), ""},
      {"tx reported before review", Json::object(), "missing field `tx`"},
      {"review missing", edited(prepare_request(), {{"review", std::nullopt}}), "missing field `review`"},
      {"array of one", Json::array({payment()}),
       "invalid length 1, expected struct EvmVaultSwapPrepareRequest with 2 elements"},
      {"array of three", Json::array({payment(), review(), review()}),
       "invalid length 3, expected fewer elements in array"},
      {"tx a string", edited(prepare_request(), {{"tx", R"("0xf8")"}}),
       R"(invalid type: string "0xf8", expected struct EthTxRequest)"},
      {"review a number", edited(prepare_request(), {{"review", "7"}}),
       "invalid type: integer `7`, expected struct EvmVaultSwapReview"},
      {"review member a number", edited(prepare_request(), {{"review", R"({"owner":5})"}}),
       "invalid type: integer `5`, expected a string"},
      {"number", Json(5), "invalid type: integer `5`, expected struct EvmVaultSwapPrepareRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(kEvmVaultSwapPrepareRequest.read(c.value)), c.error);
  }
}

TEST(EvmVaultSwapPrepareRequest, ReadsBothPartsAsGiven) {
  const auto request = kEvmVaultSwapPrepareRequest.read(prepare_request());
  ASSERT_TRUE(request.ok());
  EXPECT_EQ(request->tx.to, "0x3445B025977CA236335563117B4A69789D0889A4");
  EXPECT_FALSE(request->tx.rpc.has_value());
  EXPECT_EQ(request->review, *kEvmVaultSwapReview.read(review()));
}

}  // namespace
}  // namespace velk::requests
