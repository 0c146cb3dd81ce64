/*
 * Collects repeated JSON keys while parsing and checks which of them refuse_repeated_fields turns
 * into an error. The parser fills the list given through duplicate_keys and still succeeds; the
 * refusal is a separate call that takes the list, a pointer to the record's object and the
 * record's declared keys. An empty pointer stands for the root object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/requests/eth_requests.hpp"
#include "model/requests/repeated_fields.hpp"
#include "model/requests/review.hpp"
#include "tests/requests/support.hpp"

namespace velk::requests {
namespace {

using testing::failure;

// Repeats noted while the tree keeps the last member; only a repeated declared field of the
// record's own object is refused.
TEST(RepeatedFields, RefusedOnlyForTheRecordsOwnFields) {
  // The pointer picks the object judged. The fourth row repeats `nonce` in the root while /tx is
  // asked about, so it passes; the last row has the same repeat, asks about the root and fails.
  const struct {
    const char* text;
    const char* pointer;
    const char* error;
  } cases[] = {
      {R"({"tx":{"nonce":"1","nonce":"2"}})", "/tx", "duplicate field `nonce`"},
      {R"({"tx":{"from":"1","from":"2","to":"a","to":"b"}})", "/tx", "duplicate field `to`"},
      {R"({"tx":{"data":{"x":1,"x":2}}})", "/tx", ""},
      {R"({"nonce":"1","nonce":"2","tx":{}})", "/tx", ""},
      {R"({"tx":{"nonce":"1"},"tx":{"nonce":"2"}})", "/tx", ""},
      {R"({"nonce":"1","nonce":"2"})", "", "duplicate field `nonce`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<JsonDuplicateKey> repeats;
    JsonParseOptions options;
    options.duplicate_keys = &repeats;
    const auto tree = parse_json(c.text, options);
    ASSERT_TRUE(tree.ok());
    EXPECT_EQ(failure(refuse_repeated_fields(repeats, c.pointer, kEthTxRequest.keys())), c.error);
  }
  std::vector<JsonDuplicateKey> repeats;
  JsonParseOptions options;
  options.duplicate_keys = &repeats;
  ASSERT_TRUE(parse_json(R"({"bridge_quote":{"quoteId":"a","quoteId":"b"}})", options).ok());
  EXPECT_EQ(failure(refuse_repeated_fields(repeats, "/bridge_quote", kReview.keys())), "duplicate field `quoteId`");
}

}  // namespace
}  // namespace velk::requests
