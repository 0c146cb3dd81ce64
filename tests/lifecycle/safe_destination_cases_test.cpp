// The safe-destination forms that the page checks before it asks for the password, read from
// the table the page's own test reads (web/test/safe_destinations.json): the wallet's check must
// accept and refuse exactly the same texts, and store what the table says.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json/json.hpp"
#include "tests/support/files.hpp"
#include "vault/lifecycle/account_ops.hpp"

namespace velk::lifecycle {
namespace {

std::optional<std::string> optional_text(const Json& object, const char* key) {
  const Json& value = object.at(key);
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

TEST(SafeDestinationForms, SameVerdictsAsThePage) {
  auto table = parse_json(test_files::read_text(VELK_SOURCE_DIR "/web/test/safe_destinations.json"));
  ASSERT_TRUE(table.ok()) << table.error();
  const Json& cases = table->at("cases");
  ASSERT_GE(cases.size(), 20u);
  for (const Json& c : cases) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    auto result = validate_safe_address({}, optional_text(c, "cosmos"), optional_text(c, "eth"));
    ASSERT_EQ(result.ok(), c.at("accepted").get<bool>());
    if (!result.ok()) {
      EXPECT_EQ(vault_error_message(result.error()), "address encoding failed");
      continue;
    }
    const Json& stored = c.at("stored");
    EXPECT_EQ(result->cosmos, optional_text(stored, "cosmos"));
    EXPECT_EQ(result->eth, optional_text(stored, "eth"));
  }
}

}  // namespace
}  // namespace velk::lifecycle
