#pragma once
// Helpers shared by the intent tests.

#include <gtest/gtest.h>

#include <string>

#include "model/intents/payload.hpp"
#include "base/json/json.hpp"

namespace velk::testing_intents {

// The project's reader; a test text that does not parse is a fault of the test.
inline Json parse(const std::string& text) {
  auto r = parse_json(text);
  EXPECT_TRUE(r.ok()) << text;
  return r.ok() ? std::move(r).value() : Json();
}

// "" when the intent reads, else the failure text. The stored-value reader must give the same
// outcome, and an intent that reads must also write back into a value that reads as the same
// intent.
inline std::string intent_outcome(const std::string& text) {
  auto r = deserialize_intent_payload(parse(text));
  auto stored = deserialize_intent_payload_value(parse(text));
  EXPECT_EQ(stored.ok(), r.ok()) << text;
  if (!r) {
    if (!stored.ok()) {
      EXPECT_EQ(stored.error(), r.error()) << text;
    }
    return r.error();
  }
  if (stored.ok()) {
    EXPECT_TRUE(stored.value() == r.value()) << text;
  }
  auto again = deserialize_intent_payload(serialize_intent_payload(r.value()));
  EXPECT_TRUE(again.ok()) << text;
  if (again.ok()) {
    EXPECT_TRUE(again.value() == r.value()) << text;
  }
  return "";
}

struct Case {
  std::string json;
  std::string want;  // "" = reads
};

}  // namespace velk::testing_intents
