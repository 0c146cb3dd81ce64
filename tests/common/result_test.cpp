/*
 * Checks that a Result can be built straight from a plain value or from err(text), reports which
 * of the two it holds through ok(), and hands either back unchanged.
 */
#include "base/common/result.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace velk {
namespace {

TEST(Result, CarriesValueOrError) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);

  Result<int> bad = err("wrong password");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "wrong password");

  // Move-only values travel through.
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(3);
  // The Result has to be an rvalue here: a unique_ptr cannot be copied out, only moved.
  std::unique_ptr<int> taken = std::move(owned).value();
  EXPECT_EQ(*taken, 3);
}

}  // namespace
}  // namespace velk
