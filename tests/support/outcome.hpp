#pragma once
// One line for the common table check of an operation that answers a value or an error text:
// an empty `error` expects success, any other text expects exactly that failure.

#include <gtest/gtest.h>

#include <string_view>

#include "base/common/result.hpp"

namespace velk::test_outcome {

template <class T>
void expect_outcome(const Result<T>& result, std::string_view error) {
  if (error.empty()) {
    EXPECT_TRUE(result.ok()) << result.error();
  } else if (result.ok()) {
    ADD_FAILURE() << "accepted; expected: " << error;
  } else {
    EXPECT_EQ(result.error(), error);
  }
}

}  // namespace velk::test_outcome
